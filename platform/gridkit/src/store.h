// The grid's cell store and its covered blocks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gridkit/grid.h"

namespace gridkit::detail {

// The value texts of the cells. A short text (as a number is) stands in its cell; a longer one
// (a label, a variable's value, a marker shown in many cells) is kept once for every cell that
// holds the same text: a million rows that show one name hold one copy of it.
// A long text and the number of cells that hold it.
using SharedText = std::pair<const std::string, std::size_t>;

class CellText {
public:
    static constexpr std::size_t kInline = 15;

    bool IsShared() const { return static_cast<unsigned char>(m_bytes[kInline]) == kSharedMark; }
    std::string_view View() const;
    bool Equals(std::string_view text) const { return View() == text; }

    // The text kept for the cells that hold it; only for a shared text.
    SharedText* GetShared() const;

private:
    friend class TextPool;
    static constexpr unsigned char kSharedMark = 0xFF;

    // Inline: the characters, the last byte their count; shared: the text's address, the last byte the mark.
    char m_bytes[kInline + 1] = {};
};

// The longer texts and how many cells hold each.
class TextPool {
public:
    TextPool() = default;
    ~TextPool();
    TextPool(const TextPool&) = delete;
    TextPool& operator=(const TextPool&) = delete;

    // A cell's text (it held none, or one already let go); a long text is taken from the pool.
    void Assign(CellText& cell, std::string_view text);
    // A cell lets its text go.
    void Release(CellText& cell);
    // Forgets every text: no cell refers to one any more.
    void Clear();
    std::size_t Size() const { return m_texts.size(); }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    // By text, with the number of cells that hold it; a node stays where it is while its text is held.
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> m_texts;
    // The text taken last: the cells of a column or a row mostly hold the same few texts in runs.
    SharedText* m_last = nullptr;
};

// Cells with a style of their own, row by row: a row is found by its number, and in each row
// the cells are kept by column (a row filled from its first cell on, as most are, finds a cell
// by its place). A cell is its value text and an index into the table of the distinct attribute
// sets in use.
class CellStore {
public:
    struct Entry {
        ROWCOL col;
        std::uint32_t attributes;
        CellText value;
    };

    ~CellStore();

    bool Get(ROWCOL row, ROWCOL col, CGXStyle& style) const;
    // The cell's value; null without one. Valid until the next call or change.
    const std::string* Value(ROWCOL row, ROWCOL col) const;
    // The entry's own read-only attribute: -1 when its style does not include one, else 0 or 1.
    int ReadOnly(const Entry& entry) const;
    // The cell's entry; null without one.
    Entry* Find(ROWCOL row, ROWCOL col);
    const Entry* Find(ROWCOL row, ROWCOL col) const;
    const CGXStyle::Attributes& Attributes(const Entry& entry) const { return m_table[entry.attributes]; }
    // Stores the cell's attributes and its value: the text given, or with none the entry's own text; attributes
    // that include nothing remove the cell. entry: the cell's entry as Find gave it (no change to the store
    // since), null for a cell without one (which then needs a text).
    void Store(ROWCOL row, ROWCOL col, const CGXStyle::Attributes& attributes, const std::string* value, Entry* entry);
    // The stored cells of a range, row by row.
    std::vector<std::pair<ROWCOL, ROWCOL>> CellsIn(const CGXRange& range) const;
    void Erase(ROWCOL row, ROWCOL col);
    // Drops every cell below row maxRow or right of column maxCol (the grid's new counts).
    void Truncate(ROWCOL maxRow, ROWCOL maxCol);
    // The distinct long texts kept (for tests).
    std::size_t SharedTexts() const { return m_texts.Size(); }

private:
    struct Hash {
        size_t operator()(const CGXStyle::Attributes& a) const;
    };
    using Row = std::vector<Entry>;

    std::uint32_t Intern(const CGXStyle::Attributes& attributes);

    std::vector<Row> m_rows;  // by row number; a row without cells is empty
    std::vector<CGXStyle::Attributes> m_table;
    std::unordered_map<CGXStyle::Attributes, std::uint32_t, Hash> m_index;
    // The attribute sets interned last: cells are mostly stored in runs of the same few styles.
    std::uint32_t m_recent[4] = {0, 0, 0, 0};
    std::uint32_t m_nextRecent = 0;
    std::uint32_t m_lastInterned = 0;
    size_t m_count = 0;
    size_t m_columns = 0;  // of the grid, counting the header column, as the last Truncate gave them
    TextPool m_texts;
    // What Value hands out for a text kept in its cell.
    mutable std::string m_shown;
};

// Blocks of covered cells. Blocks never overlap. Each block is kept by its top-left cell, and
// each column it covers keeps it by its top row, so finding the block of a cell is a lookup
// and a search in one column. A block that grows from its top-left cell (as the grid widens a
// header label's block one column at a time, or lengthens a row label's block one row at a
// time) is only looked at and registered where it grows.
class CoveredCells {
public:
    const CGXRange* Find(ROWCOL row, ROWCOL col) const;
    // Uncovers every block the new one overlaps, then covers it.
    void Add(const CGXRange& block);
    // Uncovers the block whose top-left cell this is; false when there is none.
    bool RemoveAt(ROWCOL row, ROWCOL col);
    // Drops the blocks outside the counts and cuts those that reach beyond them.
    void Truncate(ROWCOL maxRow, ROWCOL maxCol);
    std::vector<CGXRange> All() const;

private:
    using Key = std::pair<ROWCOL, ROWCOL>;  // top row, left column
    // The blocks through one column: the top row of each to its left column.
    using Column = std::map<ROWCOL, ROWCOL>;

    // Adds the keys of the blocks that cover any cell of the range (a valid range) to keys.
    void Overlapping(ROWCOL top, ROWCOL left, ROWCOL bottom, ROWCOL right, std::vector<Key>& keys) const;
    void Register(const CGXRange& block, ROWCOL fromCol);
    void Remove(const CGXRange& block);

    std::map<Key, CGXRange> m_blocks;
    std::unordered_map<ROWCOL, Column> m_columns;
};

}  // namespace gridkit::detail
