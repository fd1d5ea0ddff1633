// The grid's cell store and its covered blocks.
#include "store.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>

namespace gridkit::detail {

namespace {

void Mix(size_t& seed, size_t value) { seed ^= value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2); }

}  // namespace

SharedText* CellText::GetShared() const
{
    SharedText* shared = nullptr;
    std::memcpy(&shared, m_bytes, sizeof shared);
    return shared;
}

std::string_view CellText::View() const
{
    if (IsShared()) return GetShared()->first;
    return std::string_view(m_bytes, static_cast<unsigned char>(m_bytes[kInline]));
}

TextPool::~TextPool() = default;

void TextPool::Assign(CellText& cell, std::string_view text)
{
    if (text.size() <= CellText::kInline) {
        std::memcpy(cell.m_bytes, text.data(), text.size());
        cell.m_bytes[CellText::kInline] = static_cast<char>(text.size());
        return;
    }
    SharedText* shared = m_last;
    if (!shared || shared->first != text) {
        auto found = m_texts.find(text);
        if (found == m_texts.end()) found = m_texts.emplace(std::string(text), 0).first;
        shared = &*found;
        m_last = shared;
    }
    ++shared->second;
    std::memcpy(cell.m_bytes, &shared, sizeof shared);
    cell.m_bytes[CellText::kInline] = static_cast<char>(CellText::kSharedMark);
}

void TextPool::Release(CellText& cell)
{
    if (cell.IsShared()) {
        SharedText* shared = cell.GetShared();
        if (--shared->second == 0) {
            if (m_last == shared) m_last = nullptr;
            m_texts.erase(m_texts.find(std::string_view(shared->first)));
        }
    }
    cell.m_bytes[CellText::kInline] = 0;
}

void TextPool::Clear()
{
    m_texts.clear();
    m_last = nullptr;
}

// ---------------------------------------------------------------------------

CellStore::~CellStore() = default;

size_t CellStore::Hash::operator()(const CGXStyle::Attributes& a) const
{
    size_t seed = a.include;
    Mix(seed, static_cast<size_t>(a.readOnly));
    Mix(seed, a.horizontal);
    Mix(seed, a.vertical);
    Mix(seed, a.control);
    Mix(seed, a.interior.GetColor());
    Mix(seed, a.textColor);
    Mix(seed, std::hash<std::string>()(a.font.GetFaceName()));
    Mix(seed, std::hash<double>()(a.font.GetSize()));
    Mix(seed, static_cast<size_t>(a.font.GetWeight()));
    Mix(seed, static_cast<size_t>(a.font.GetItalic()) * 2 + static_cast<size_t>(a.font.GetUnderline()));
    return seed;
}

namespace {

auto ColumnLess = [](const CellStore::Entry& e, ROWCOL c) { return e.col < c; };

}  // namespace

const CellStore::Entry* CellStore::Find(ROWCOL row, ROWCOL col) const
{
    if (row >= m_rows.size()) return nullptr;
    const Row& cells = m_rows[row];
    // Outside the row's first and last cells (a row being filled left to right asks past its end).
    if (cells.empty() || col < cells.front().col || col > cells.back().col) return nullptr;
    // A row without gaps holds the cell at its place.
    const size_t place = col - cells.front().col;
    if (place < cells.size() && cells[place].col == col) return &cells[place];
    auto at = std::lower_bound(cells.begin(), cells.end(), col, ColumnLess);
    return at != cells.end() && at->col == col ? &*at : nullptr;
}

CellStore::Entry* CellStore::Find(ROWCOL row, ROWCOL col)
{
    return const_cast<Entry*>(static_cast<const CellStore*>(this)->Find(row, col));
}

std::uint32_t CellStore::Intern(const CGXStyle::Attributes& attributes)
{
    // The set the last cell took first: a run of cells of one style finds it at once.
    if (m_lastInterned < m_table.size() && m_table[m_lastInterned] == attributes) return m_lastInterned;
    for (std::uint32_t recent : m_recent)
        if (recent < m_table.size() && m_table[recent] == attributes) return m_lastInterned = recent;
    auto it = m_index.find(attributes);
    std::uint32_t index;
    if (it != m_index.end()) {
        index = it->second;
    } else {
        index = static_cast<std::uint32_t>(m_table.size());
        m_table.push_back(attributes);
        m_index.emplace(attributes, index);
    }
    m_recent[m_nextRecent] = index;
    m_nextRecent = (m_nextRecent + 1) % 4;
    return m_lastInterned = index;
}

bool CellStore::Get(ROWCOL row, ROWCOL col, CGXStyle& style) const
{
    const Entry* entry = Find(row, col);
    if (!entry) return false;
    style.m_attributes = m_table[entry->attributes];
    style.m_value.assign(entry->value.View());
    return true;
}

const std::string* CellStore::Value(ROWCOL row, ROWCOL col) const
{
    const Entry* entry = Find(row, col);
    if (!entry || !(m_table[entry->attributes].include & CGXStyle::kValue)) return nullptr;
    if (entry->value.IsShared()) return &entry->value.GetShared()->first;
    m_shown.assign(entry->value.View());
    return &m_shown;
}

int CellStore::ReadOnly(const Entry& entry) const
{
    const CGXStyle::Attributes& attributes = m_table[entry.attributes];
    if (!(attributes.include & CGXStyle::kReadOnly)) return -1;
    return attributes.readOnly ? 1 : 0;
}

void CellStore::Store(ROWCOL row, ROWCOL col, const CGXStyle::Attributes& attributes, const std::string* value,
                      Entry* entry)
{
    if (attributes.include == 0) {
        if (entry) Erase(row, col);
        return;
    }
    const std::uint32_t interned = Intern(attributes);
    // What the attributes do not include keeps no text.
    static const std::string none;
    if (!(attributes.include & CGXStyle::kValue)) value = &none;
    if (entry) {
        entry->attributes = interned;
        // A cell stored again with its own text (its colours changed, say) keeps it as it is.
        if (value && !entry->value.Equals(*value)) {
            m_texts.Release(entry->value);
            m_texts.Assign(entry->value, *value);
        }
        return;
    }
    Entry added{col, interned, CellText()};
    m_texts.Assign(added.value, value ? *value : none);
    if (row >= m_rows.size()) m_rows.resize(static_cast<size_t>(row) + 1);
    Row& cells = m_rows[row];
    ++m_count;
    // A full row grows to the room of the row above when that has more cells (the rows of a table
    // are mostly alike, and the row then grows in one step), else a short row to double its room and a
    // longer one by an eighth: a cell added to each full row of a large table (a column coloured after
    // the rest) does not double the table.
    if (cells.size() == cells.capacity()) {
        const size_t above = row > 0 ? m_rows[row - 1].size() : 0;
        // A row's first cell: room for the columns of a narrow grid at once (the grid's rows are mostly
        // full, and are filled a column at a time as often as a row at a time).
        const size_t grown = cells.empty()         ? std::min<size_t>(m_columns, 256)
                             : cells.size() < 64 ? 2 * cells.size() + 4
                                                 : cells.size() + cells.size() / 8;
        cells.reserve(std::max({above, grown, size_t(1)}));
    }
    // Cells are mostly filled left to right: appending is the common case.
    if (cells.empty() || cells.back().col < col) {
        cells.push_back(added);
        return;
    }
    auto at = std::lower_bound(cells.begin(), cells.end(), col, ColumnLess);
    cells.insert(at, added);
}

void CellStore::Erase(ROWCOL row, ROWCOL col)
{
    if (row >= m_rows.size()) return;
    Row& cells = m_rows[row];
    auto at = std::lower_bound(cells.begin(), cells.end(), col, ColumnLess);
    if (at == cells.end() || at->col != col) return;
    m_texts.Release(at->value);
    cells.erase(at);
    --m_count;
}

std::vector<std::pair<ROWCOL, ROWCOL>> CellStore::CellsIn(const CGXRange& range) const
{
    std::vector<std::pair<ROWCOL, ROWCOL>> cells;
    if (range.top >= m_rows.size()) return cells;
    const ROWCOL last = std::min<ROWCOL>(range.bottom, static_cast<ROWCOL>(m_rows.size() - 1));
    for (ROWCOL row = range.top;; ++row) {
        const Row& entries = m_rows[row];
        auto at = std::lower_bound(entries.begin(), entries.end(), range.left, ColumnLess);
        for (; at != entries.end() && at->col <= range.right; ++at) cells.emplace_back(row, at->col);
        if (row == last) break;
    }
    return cells;
}

void CellStore::Truncate(ROWCOL maxRow, ROWCOL maxCol)
{
    m_columns = static_cast<size_t>(maxCol) + 1;
    if (m_rows.size() > static_cast<size_t>(maxRow) + 1) {
        for (size_t row = static_cast<size_t>(maxRow) + 1; row < m_rows.size(); ++row) {
            for (Entry& entry : m_rows[row]) m_texts.Release(entry.value);
            m_count -= m_rows[row].size();
        }
        m_rows.resize(static_cast<size_t>(maxRow) + 1);
    }
    for (Row& cells : m_rows) {
        auto cut = std::upper_bound(cells.begin(), cells.end(), maxCol,
                                    [](ROWCOL c, const Entry& e) { return c < e.col; });
        for (auto dropped = cut; dropped != cells.end(); ++dropped) m_texts.Release(dropped->value);
        m_count -= static_cast<size_t>(cells.end() - cut);
        cells.erase(cut, cells.end());
    }
    if (m_count == 0) {  // nothing refers to the attribute table or a text any more
        std::vector<Row>().swap(m_rows);
        m_table.clear();
        m_index.clear();
        m_texts.Clear();
    }
}

// ---------------------------------------------------------------------------

const CGXRange* CoveredCells::Find(ROWCOL row, ROWCOL col) const
{
    auto it = m_columns.find(col);
    if (it == m_columns.end()) return nullptr;
    const Column& spans = it->second;
    auto after = spans.upper_bound(row);
    if (after == spans.begin()) return nullptr;
    --after;
    const CGXRange& block = m_blocks.at({after->first, after->second});
    return block.bottom < row ? nullptr : &block;
}

void CoveredCells::Overlapping(ROWCOL top, ROWCOL left, ROWCOL bottom, ROWCOL right, std::vector<Key>& keys) const
{
    for (ROWCOL col = left;; ++col) {
        if (auto it = m_columns.find(col); it != m_columns.end()) {
            const Column& spans = it->second;
            // The blocks of one column do not overlap: those from the one over row top (if any)
            // to the last one starting at or above row bottom.
            auto at = spans.upper_bound(top);
            if (at != spans.begin() && m_blocks.at({std::prev(at)->first, std::prev(at)->second}).bottom >= top) --at;
            for (; at != spans.end() && at->first <= bottom; ++at) keys.emplace_back(at->first, at->second);
        }
        if (col == right) break;
    }
}

void CoveredCells::Register(const CGXRange& block, ROWCOL fromCol)
{
    for (ROWCOL col = fromCol;; ++col) {
        m_columns[col].emplace(block.top, block.left);
        if (col == block.right) break;
    }
}

void CoveredCells::Remove(const CGXRange& block)
{
    for (ROWCOL col = block.left;; ++col) {
        auto it = m_columns.find(col);
        if (it != m_columns.end()) {
            it->second.erase(block.top);
            if (it->second.empty()) m_columns.erase(it);
        }
        if (col == block.right) break;
    }
    m_blocks.erase({block.top, block.left});
}

void CoveredCells::Add(const CGXRange& block)
{
    std::vector<Key> overlapping;
    auto grown = m_blocks.find({block.top, block.left});
    if (grown != m_blocks.end() && grown->second.bottom <= block.bottom && grown->second.right <= block.right) {
        // The block at the same top-left cell lies inside the new one: only the cells the new one
        // adds (the columns to its right, the rows below it) can meet other blocks.
        const CGXRange old = grown->second;
        if (old.right < block.right) Overlapping(block.top, old.right + 1, block.bottom, block.right, overlapping);
        if (old.bottom < block.bottom) Overlapping(old.bottom + 1, block.left, block.bottom, old.right, overlapping);
        std::sort(overlapping.begin(), overlapping.end());
        overlapping.erase(std::unique(overlapping.begin(), overlapping.end()), overlapping.end());
        for (const Key& key : overlapping) Remove(CGXRange(m_blocks.at(key)));
        // Its columns keep it by its top row, which stays; the new columns take it in.
        grown->second = block;
        if (old.right < block.right) Register(block, old.right + 1);
        return;
    }
    Overlapping(block.top, block.left, block.bottom, block.right, overlapping);
    std::sort(overlapping.begin(), overlapping.end());
    overlapping.erase(std::unique(overlapping.begin(), overlapping.end()), overlapping.end());
    for (const Key& key : overlapping) Remove(CGXRange(m_blocks.at(key)));
    m_blocks.emplace(Key(block.top, block.left), block);
    Register(block, block.left);
}

bool CoveredCells::RemoveAt(ROWCOL row, ROWCOL col)
{
    auto it = m_blocks.find({row, col});
    if (it == m_blocks.end()) return false;
    Remove(CGXRange(it->second));
    return true;
}

void CoveredCells::Truncate(ROWCOL maxRow, ROWCOL maxCol)
{
    const std::vector<CGXRange> blocks = All();
    m_blocks.clear();
    m_columns.clear();
    for (CGXRange block : blocks) {
        if (block.top > maxRow || block.left > maxCol) continue;
        block.bottom = std::min(block.bottom, maxRow);
        block.right = std::min(block.right, maxCol);
        if (block.top != block.bottom || block.left != block.right) Add(block);
    }
}

std::vector<CGXRange> CoveredCells::All() const
{
    std::vector<CGXRange> blocks;
    blocks.reserve(m_blocks.size());
    for (const auto& [key, block] : m_blocks) blocks.push_back(block);
    return blocks;
}

}  // namespace gridkit::detail
