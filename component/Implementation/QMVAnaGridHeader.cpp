/*
 * Implements the headers of the results grid: the panel behaviour every header shares, the
 * arithmetic that turns a grid position into an item, and the label rules of the pin, time-bin and
 * statistics headers. Value, label, checked-state and removal calls all go through GetItemAt,
 * which reads the lazily rebuilt item index and, for nested positions, the inner header's position
 * count. Changes of items, order or neighbours bump one counter shared by all headers, so every
 * cached nested count is recounted on its next read. Changes of the items themselves also mark the
 * index stale.
 */
#include "QMVAnaGridHeader.h"

#include <algorithm>
#include <set>

#include "QMVAnaCmChangeManager.h"
#include "QMVAnaDlgHeader.h"
#include "QMVAnaDoc.h"
#include "QMVAnaGridHeaderManager.h"
#include "experiment/QMVAnas.h"
#include "experiment/QMVDsls.h"
#include "framework/Txts.h"

namespace {

// Resource ids of the texts a time-bin label shows in place of a zero start or a zero stop time.
constexpr UINT kStartText = 14012;
constexpr UINT kStopText = 14013;

// Sums and products of times, stopped at the ends of 64 bits instead of wrapping.
int64_t SaturatedSum(int64_t a, int64_t b)
{
    int64_t sum = 0;
    // Only a positive b can overflow upward, so its sign picks the end: INT64_MAX + 1 gives
    // INT64_MAX, INT64_MIN + -1 gives INT64_MIN.
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}
int64_t SaturatedProduct(int64_t a, int64_t b)
{
    int64_t product = 0;
    // A true product is negative exactly when the signs differ: INT64_MAX * -2 gives INT64_MIN,
    // INT64_MIN * -1 gives INT64_MAX.
    if (__builtin_mul_overflow(a, b, &product)) return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
    return product;
}

}  // namespace

// ---------------------------------------------------------------------------
// What every header is as a panel entry.

QMVAnaGridHeaderBase::QMVAnaGridHeaderBase(std::string title, QMVAnaDoc* document)
    : m_document(document), m_title(std::move(title))
{
}

QMVAnaGridHeaderBase::~QMVAnaGridHeaderBase() = default;

QMVInfsViewControlItemData QMVAnaGridHeaderBase::GetItemData() const
{
    return QMVInfsViewControlItemData(m_title, m_shown, m_hasSettings);
}

void QMVAnaGridHeaderBase::FireHeadersChanged()
{
    // A header without a document changes its state without telling any view.
    if (m_document) m_document->GetChangeManager()->NotifyHeadersChanged(m_document);
}

bool QMVAnaGridHeaderBase::OnChecked()
{
    // The flag is set before the notification so that the grid's rebuild reads the new state; the
    // call always reports it was handled.
    m_shown = true;
    FireHeadersChanged();
    return true;
}

bool QMVAnaGridHeaderBase::OnUnchecked()
{
    m_shown = false;
    FireHeadersChanged();
    return true;
}

bool QMVAnaGridHeaderBase::OnSettingsClicked()
{
    // No dialog opens without settings or without a document, and the panel is told nothing
    // changed.
    if (!m_hasSettings || !m_document) return false;
    QMVAnaDlgHeader dialog(this, m_document, m_needOneChecked);
    // A cancelled dialog leaves the layout and the grid as they were.
    if (dialog.DoModal() != IDOK) return false;
    // Shown and hidden items change the layout of the whole grid.
    m_document->GetHeaderManager()->Layout();
    FireHeadersChanged();
    return true;
}

// ---------------------------------------------------------------------------
// The position arithmetic and the items of a header.

template <class T>
QMVAnaGridHeader<T>::QMVAnaGridHeader(std::string title, QMVAnaDoc* document, T noneValue)
    : QMVAnaGridHeaderBase(std::move(title), document), m_noneValue(noneValue)
{
}

template <class T>
QMVAnaGridHeader<T>::~QMVAnaGridHeader()
{
    // Items may outlive the header through other references; disowning them stops their SetChecked
    // from calling into a destroyed header.
    for (const ItemPtr& item : m_items) Disown(*item);
}

template <class T>
const typename QMVAnaGridHeader<T>::Index& QMVAnaGridHeader<T>::GetIndex() const
{
    // Rebuilt only when stale. emplace keeps the first entry of a value: items [5, 7, 5] with only
    // the last checked give firstItem {5:0, 7:1}, checked [2], firstChecked {5:0}.
    if (!IsIndexStale()) return m_index;
    m_index = Index();
    for (uint32_t i = 0; i < m_items.size(); ++i) {
        const Item& item = *m_items[i];
        m_index.firstItem.emplace(item.GetValue(), i);
        if (!item.IsChecked()) continue;
        m_index.firstChecked.emplace(item.GetValue(), static_cast<uint32_t>(m_index.checked.size()));
        m_index.checked.push_back(i);
    }
    IndexBuilt();
    return m_index;
}

template <class T>
QMVAnaGridHeaderIterator QMVAnaGridHeader<T>::GetIterator(bool nested, bool allItems) const
{
    const uint64_t count = GetPositionCount(nested, allItems);
    // Past kMostPositions the iterator counts 0, so none of its positions can be reached.
    return QMVAnaGridHeaderIterator(allItems, nested, count > kMostPositions ? 0 : static_cast<uint32_t>(count));
}

template <class T>
uint64_t QMVAnaGridHeader<T>::GetPositionCount(bool nested, bool allItems) const
{
    // Sorted rows: a nested walk runs over the rows in their order.
    if (nested && !m_order.empty()) return m_order.size();
    const uint64_t items = allItems ? m_items.size() : CheckedCount();
    // An outermost-only walk, a header with nothing inside it, or one with no items counts just
    // its own items.
    if (!nested || !GetInner() || items == 0) return items;
    // A grid asks for the nested counts at each of its positions: they are kept until a header changes.
    if (m_nested.counts != CountsNow()) m_nested = NestedCounts{CountsNow(), {false, false}, {0, 0}};
    const int slot = allItems ? 1 : 0;
    if (m_nested.known[slot]) return m_nested.positions[slot];
    // Recurses inward; each inner header keeps its own cached count.
    const uint64_t inner = GetInner()->GetPositionCount(true, allItems);
    // Beyond 64 bits is as far beyond what an iterator can count as any other.
    uint64_t count = 0;
    // Three checked items over an inner count of 4 give 12 positions; an overflow saturates to
    // UINT64_MAX, which GetIterator turns into a count of 0.
    if (__builtin_mul_overflow(items, inner, &count)) count = UINT64_MAX;
    m_nested.known[slot] = true;
    m_nested.positions[slot] = count;
    return count;
}

template <class T>
typename QMVAnaGridHeader<T>::Item* QMVAnaGridHeader<T>::GetItemAt(const QMVAnaGridHeaderIterator& position) const
{
    const int32_t p = position.GetPosition();
    // A negative position has no item.
    if (p < 0) return nullptr;
    const Index& index = GetIndex();
    if (position.IsNested() && !m_order.empty()) {
        // The rows are sorted: the item is the checked one that holds the row's value.
        if (static_cast<std::size_t>(p) >= m_order.size()) return nullptr;
        // m_order holds values, not indexes; a value that no checked item holds gives null.
        auto found = index.firstChecked.find(m_order[static_cast<std::size_t>(p)]);
        return found == index.firstChecked.end() ? nullptr : m_items[index.checked[found->second]].get();
    }
    if (m_items.empty()) return nullptr;
    // Worked case: two checked items outside an inner header of 3 positions; position 4 gives step
    // 4 / 3 = 1, the second checked item, while the inner header takes 4 % 3 = 1, its second item.
    uint64_t step = static_cast<uint64_t>(p);
    if (GetInner() && position.IsNested()) {
        // The outer header changes slowest: one of its items spans every position of the inner ones.
        const uint64_t inner = GetInner()->GetPositionCount(true, position.IsAllItems());
        // An inner count of 0 would divide by zero; the step is then left whole.
        if (inner != 0) step /= inner;
    }
    if (position.IsAllItems()) return m_items[step % m_items.size()].get();
    if (index.checked.empty()) return nullptr;
    // The modulo makes an inner header repeat its items under each item of the outer one.
    return m_items[index.checked[step % index.checked.size()]].get();
}

template <class T>
T QMVAnaGridHeader<T>::GetValue(const QMVAnaGridHeaderIterator& position) const
{
    const Item* item = GetItemAt(position);
    return item ? item->GetValue() : m_noneValue;
}

template <class T>
bool QMVAnaGridHeader<T>::FindValue(T value, QMVAnaGridHeaderIterator* position) const
{
    QMVAnaGridHeaderIterator walk =
        position ? GetIterator(position->IsNested(), position->IsAllItems()) : GetIterator(false, true);
    if (walk.IsNested()) {
        // Not asked for by the component; a walk over the counted positions.
        while (walk.Next() && static_cast<uint32_t>(walk.GetPosition()) < walk.GetCount()) {
            if (GetValue(walk) != value) continue;
            if (position) *position = walk;
            return true;
        }
        return false;
    }
    const Index& index = GetIndex();
    // The map matches the position's flags: item indexes for all items, checked ranks otherwise,
    // each equal to the outermost position of that item.
    const std::unordered_map<T, uint32_t>& first = walk.IsAllItems() ? index.firstItem : index.firstChecked;
    auto found = first.find(value);
    if (found == first.end()) return false;
    walk.Advance(static_cast<int32_t>(found->second) + 1);
    if (position) *position = walk;
    return true;
}

template <class T>
std::string QMVAnaGridHeader<T>::GetLabel(const QMVAnaGridHeaderIterator& position) const
{
    const Item* item = GetItemAt(position);
    return item ? item->GetLabel() : std::string();
}

template <class T>
bool QMVAnaGridHeader<T>::SetLabel(const QMVAnaGridHeaderIterator& position, const std::string& label)
{
    Item* item = GetItemAt(position);
    if (!item) return false;
    item->SetLabel(label);
    return true;
}

template <class T>
bool QMVAnaGridHeader<T>::IsSameItem(const QMVAnaGridHeaderIterator& a, const QMVAnaGridHeaderIterator& b) const
{
    // Only nested positions also compare the outer headers, recursively outward; a non-nested or
    // outermost comparison looks at this header's value alone.
    if (GetValue(a) != GetValue(b)) return false;
    if (!GetOuter() || !a.IsNested()) return true;
    return GetOuter()->IsSameItem(a, b);
}

template <class T>
bool QMVAnaGridHeader<T>::IsChecked(const QMVAnaGridHeaderIterator& position) const
{
    const Item* item = GetItemAt(position);
    return item && item->IsChecked();
}

template <class T>
void QMVAnaGridHeader<T>::SetChecked(const QMVAnaGridHeaderIterator& position, bool checked)
{
    // A position without an item is ignored; a real change marks the index stale through the item.
    if (Item* item = GetItemAt(position)) item->SetChecked(checked);
}

template <class T>
void QMVAnaGridHeader<T>::SortItems()
{
    // The row order is dropped so that positions follow the new item order.
    m_order.clear();
    const bool byLabel = m_sortByLabel;
    const bool ascending = IsSortAscending();
    // The comparison takes no memory: a sort whose comparison throws leaves its items moved from.
    std::stable_sort(m_items.begin(), m_items.end(), [byLabel, ascending](const ItemPtr& a, const ItemPtr& b) {
        if (byLabel) {
            // Byte-wise: std::string compares its characters as unsigned char.
            const std::string& la = a->GetLabel();
            const std::string& lb = b->GetLabel();
            return ascending ? la < lb : lb < la;
        }
        return ascending ? a->GetValue() < b->GetValue() : b->GetValue() < a->GetValue();
    });
    // Item indexes moved, so the index must be rebuilt.
    ItemsChanged();
}

template <class T>
void QMVAnaGridHeader<T>::AddItem(const ItemPtr& item)
{
    // A null item is ignored.
    if (!item) return;
    Adopt(*item);
    m_items.push_back(item);
    CountsChanged();
    // A stale index is left for the next full rebuild rather than patched.
    if (IsIndexStale()) return;
    // An index in step with the items takes the new one in as it is: the header's
    // builders append item after item and look each id up before they do.
    const auto position = static_cast<uint32_t>(m_items.size() - 1);
    // A duplicate value keeps its earlier entry, as in the full rebuild.
    m_index.firstItem.emplace(item->GetValue(), position);
    if (!item->IsChecked()) return;
    m_index.firstChecked.emplace(item->GetValue(), static_cast<uint32_t>(m_index.checked.size()));
    m_index.checked.push_back(position);
}

template <class T>
bool QMVAnaGridHeader<T>::RemoveItem(const QMVAnaGridHeaderIterator& position)
{
    Item* item = GetItemAt(position);
    if (!item) return false;
    // The pointer came from m_items, so found is a valid iterator.
    auto found = std::find_if(m_items.begin(), m_items.end(), [item](const ItemPtr& p) { return p.get() == item; });
    // Disowned before the erase, which may release the last reference to the item.
    Disown(*item);
    m_items.erase(found);
    ItemsChanged();
    return true;
}

template <class T>
void QMVAnaGridHeader<T>::SetOrder(std::vector<T> order)
{
    m_order = std::move(order);
    // A nested count is now the size of the order, so cached counts go.
    CountsChanged();
}

template <class T>
void QMVAnaGridHeader<T>::ClearItems()
{
    for (const ItemPtr& item : m_items) Disown(*item);
    m_items.clear();
    ItemsChanged();
}

template <class T>
void QMVAnaGridHeader<T>::UpdateItems(const std::vector<LONG>& ids, const std::function<std::string(LONG)>& label)
    requires std::same_as<T, LONG>
{
    // Items of ids no longer there go; the rest keep their place.
    const std::set<LONG> wanted(ids.begin(), ids.end());
    // Wanted items stay in front in their old order; gone marks the first item to drop.
    auto gone = std::stable_partition(m_items.begin(), m_items.end(),
                                      [&wanted](const ItemPtr& item) { return wanted.count(item->GetValue()) != 0; });
    for (auto it = gone; it != m_items.end(); ++it) Disown(**it);
    // Only a real removal stales the index, so that an index still in step can take the appended
    // items in directly.
    if (gone != m_items.end()) {
        m_items.erase(gone, m_items.end());
        ItemsChanged();
    }
    for (LONG id : ids) {
        // Without a label function every label is empty.
        const std::string text = label ? label(id) : std::string();
        QMVAnaGridHeaderIterator found = GetIterator(false, true);
        // T is LONG; the casts let a compiler that instantiates this for every header type build it.
        if (FindValue(static_cast<T>(id), &found))
            SetLabel(found, text);
        else
            AddItem(ItemPtr(new Item(text, static_cast<T>(id))));
    }
}

// ---------------------------------------------------------------------------
// Pins, time bins and statistics.

QMVAnaGridHeaderPin::QMVAnaGridHeaderPin(std::string title, QMVAnaDoc* document, LONG noneValue,
                                         boost::intrusive_ptr<QMVAnaGridHeader<LONG>> parameters, LONG profile)
    : QMVAnaGridHeader<LONG>(std::move(title), document, noneValue), m_parameters(std::move(parameters)),
      m_profile(profile)
{
    // Pins get no settings button.
    SetHasSettings(false);
}

std::string QMVAnaGridHeaderPin::GetLabel(const QMVAnaGridHeaderIterator& position) const
{
    const LONG pin = GetValue(position);
    // The same position is read through the parameters header's own arithmetic, which gives the
    // parameter of this pin's row or column.
    const QMVAnaGridHeaderItem<LONG>* item = m_parameters ? m_parameters->GetItemAt(position) : nullptr;
    if (!item || !GetDocument()) return std::string();
    const QMVParsParameter* parameter = GetDocument()->GetAnasServices()->GetParameter(m_profile, item->GetValue());
    // Empty for an unknown parameter or a pin outside 0 .. pin count - 1.
    if (!parameter || pin < 0 || pin >= parameter->GetPinCount()) return std::string();
    std::string label = parameter->GetPinName(pin);
    // While the parameter labels are hidden, a nameless pin shows its parameter's label instead.
    if (label.empty() && !m_parameters->IsShown()) label = item->GetLabel();
    return label;
}

QMVAnaGridHeaderTimeBin::QMVAnaGridHeaderTimeBin(std::string title, QMVAnaDoc* document, int64_t noneValue,
                                                 boost::intrusive_ptr<QMVAnaGridHeader<LONG>> results)
    : QMVAnaGridHeader<int64_t>(std::move(title), document, noneValue), m_results(std::move(results)),
      m_formatter("H:mm:ss", 1024), m_separator("-"), m_startText(Txts::GetString(kStartText)),
      m_stopText(Txts::GetString(kStopText))
{
    SetHasSettings(false);
}

std::string QMVAnaGridHeaderTimeBin::GetLabel(const QMVAnaGridHeaderIterator& position) const
{
    const int64_t bin = GetValue(position);
    // The result at the same position, -1 when there is no results header.
    const LONG result = m_results ? m_results->GetValue(position) : -1;
    QMVAnaDoc* document = GetDocument();
    QMVDslsAdmSinkInfo info;
    if (document) info = document->GetDslsServices()->GetSinkInfo(document->GetCurrentDataProfileHandle(), result);
    const auto [hasInterval, interval] = info.GetIntervalInfo();
    const auto [hasStart, startTime] = info.GetStartTime();
    const auto [hasStop, stopTime] = info.GetStopTime();
    QMGenTimeDiff start = hasStart ? startTime : QMGenTimeDiff();
    QMGenTimeDiff stop = hasStop ? stopTime : QMGenTimeDiff();
    // Without an interval the sink's own start and stop times are shown unchanged for every bin.
    if (hasInterval) {
        // The bin's start and stop in microseconds, never beyond the times that 64 bits hold: a bin that
        // ends beyond them shows the last time they hold.
        const int64_t from = SaturatedSum(start.GetMicroseconds(), SaturatedProduct(interval.GetMicroseconds(), bin));
        start = QMGenTimeDiff::FromMicroseconds(from);
        stop = QMGenTimeDiff::FromMicroseconds(SaturatedSum(from, interval.GetMicroseconds()));
    }
    // A zero time shows the start or stop text, so bin 0 of a result starting at zero shows the
    // start text.
    const std::string from = start.IsZero() ? m_startText : m_formatter.Format(start, 1);
    const std::string to = stop.IsZero() ? m_stopText : m_formatter.Format(stop, 1);
    return from + m_separator + to;
}

QMVAnaGridHeaderStatistics::QMVAnaGridHeaderStatistics(std::string title, QMVAnaDoc* document)
    : QMVAnaGridHeader<Pars::StatisticsType>(std::move(title), document, static_cast<Pars::StatisticsType>(-1))
{
}

QMVInfsViewControlItemData QMVAnaGridHeaderStatistics::GetItemData() const
{
    // Never offers a settings button, in line with OnSettingsClicked always returning false.
    return QMVInfsViewControlItemData(GetTitle(), IsShown(), false);
}

// These match the extern declarations of the header, so every other file links to these three
// instantiations.
template class QMVAnaGridHeader<LONG>;
template class QMVAnaGridHeader<int64_t>;
template class QMVAnaGridHeader<Pars::StatisticsType>;
