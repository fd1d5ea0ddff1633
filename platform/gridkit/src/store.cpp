// The grid's cell store and its covered blocks.
#include "store.h"

#include <algorithm>
#include <functional>
#include <iterator>

namespace gridkit::detail {

namespace {

void Mix(size_t& seed, size_t value) { seed ^= value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2); }

}  // namespace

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

const CellStore::Entry* CellStore::Find(ROWCOL row, ROWCOL col) const
{
    auto it = m_rows.find(row);
    if (it == m_rows.end()) return nullptr;
    const Row& cells = it->second;
    auto at = std::lower_bound(cells.begin(), cells.end(), col, [](const Entry& e, ROWCOL c) { return e.col < c; });
    return at != cells.end() && at->col == col ? &*at : nullptr;
}

std::uint32_t CellStore::Intern(const CGXStyle::Attributes& attributes)
{
    auto it = m_index.find(attributes);
    if (it != m_index.end()) return it->second;
    const auto index = static_cast<std::uint32_t>(m_table.size());
    m_table.push_back(attributes);
    m_index.emplace(attributes, index);
    return index;
}

bool CellStore::Get(ROWCOL row, ROWCOL col, CGXStyle& style) const
{
    const Entry* entry = Find(row, col);
    if (!entry) return false;
    style.m_attributes = m_table[entry->attributes];
    style.m_value = entry->value;
    return true;
}

const std::string* CellStore::Value(ROWCOL row, ROWCOL col) const
{
    const Entry* entry = Find(row, col);
    if (!entry || !(m_table[entry->attributes].include & CGXStyle::kValue)) return nullptr;
    return &entry->value;
}

const CGXStyle::Attributes* CellStore::Attributes(ROWCOL row, ROWCOL col) const
{
    const Entry* entry = Find(row, col);
    return entry ? &m_table[entry->attributes] : nullptr;
}

void CellStore::Put(ROWCOL row, ROWCOL col, const CGXStyle& style)
{
    if (style.IsEmpty()) {
        Erase(row, col);
        return;
    }
    const std::uint32_t attributes = Intern(style.m_attributes);
    std::string value = style.GetIncludeValue() ? style.m_value : std::string();
    Row& cells = m_rows[row];
    // Cells are mostly filled left to right: appending is the common case.
    if (cells.empty() || cells.back().col < col) {
        cells.push_back(Entry{col, attributes, std::move(value)});
        ++m_count;
        return;
    }
    auto at = std::lower_bound(cells.begin(), cells.end(), col, [](const Entry& e, ROWCOL c) { return e.col < c; });
    if (at != cells.end() && at->col == col) {
        at->attributes = attributes;
        at->value = std::move(value);
        return;
    }
    cells.insert(at, Entry{col, attributes, std::move(value)});
    ++m_count;
}

void CellStore::Erase(ROWCOL row, ROWCOL col)
{
    auto it = m_rows.find(row);
    if (it == m_rows.end()) return;
    Row& cells = it->second;
    auto at = std::lower_bound(cells.begin(), cells.end(), col, [](const Entry& e, ROWCOL c) { return e.col < c; });
    if (at == cells.end() || at->col != col) return;
    cells.erase(at);
    --m_count;
    if (cells.empty()) m_rows.erase(it);
}

std::vector<std::pair<ROWCOL, ROWCOL>> CellStore::CellsIn(const CGXRange& range) const
{
    std::vector<std::pair<ROWCOL, ROWCOL>> cells;
    auto collect = [&](ROWCOL row, const Row& entries) {
        auto at = std::lower_bound(entries.begin(), entries.end(), range.left,
                                   [](const Entry& e, ROWCOL c) { return e.col < c; });
        for (; at != entries.end() && at->col <= range.right; ++at) cells.emplace_back(row, at->col);
    };
    // Walk whichever is smaller: the rows of the range or the rows that hold cells.
    if (static_cast<size_t>(range.bottom - range.top) < m_rows.size()) {
        for (ROWCOL row = range.top;; ++row) {
            if (auto it = m_rows.find(row); it != m_rows.end()) collect(row, it->second);
            if (row == range.bottom) break;
        }
    } else {
        std::vector<ROWCOL> rows;
        for (const auto& [row, entries] : m_rows)
            if (row >= range.top && row <= range.bottom) rows.push_back(row);
        std::sort(rows.begin(), rows.end());
        for (ROWCOL row : rows) collect(row, m_rows.at(row));
    }
    return cells;
}

void CellStore::Truncate(ROWCOL maxRow, ROWCOL maxCol)
{
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        Row& cells = it->second;
        if (it->first > maxRow) {
            m_count -= cells.size();
            it = m_rows.erase(it);
            continue;
        }
        auto cut = std::upper_bound(cells.begin(), cells.end(), maxCol,
                                    [](ROWCOL c, const Entry& e) { return c < e.col; });
        m_count -= static_cast<size_t>(cells.end() - cut);
        cells.erase(cut, cells.end());
        it = cells.empty() ? m_rows.erase(it) : std::next(it);
    }
    if (m_rows.empty()) {  // nothing refers to the attribute table any more
        m_table.clear();
        m_index.clear();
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
