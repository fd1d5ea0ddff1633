// The headers of the results grid. A header is one dimension of the table
// (results, time bins, trials, arenas, subjects, parameters, pins, statistics,
// independent variables); its items are the values of that dimension. The
// header manager places headers on the rows or the columns, where they nest:
// the first header on an axis is the outermost, so every data row and column
// is one combination of items, and a position along the axis turns into an
// item of each header by the arithmetic of GetItemAt.
//
// Headers are entries of the host's view-control panel too: ticking one shows
// its labels in the grid, unticking hides them, and its settings button opens
// the header items dialog.
//
// A header keeps an index of its items (the checked ones in order, the first
// item of each value among all and among the checked items), so that a count,
// the k-th checked item and a lookup by value never walk the items. An
// appended item is added to the index as it comes; any other change of the
// items or of their checked states has the index rebuilt when next read.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <concepts>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <string>
#include <vector>

#include "QMVAnaGridHeaderItem.h"
#include "QMVAnaGridHeaderIterator.h"
#include "experiment/QMVPars.h"
#include "framework/QMVZcfViewControl.h"
#include "general/QMGenTime.h"
#include "win/types.h"

class QMVAnaDoc;

class QMVAnaGridHeaderBase : public QMVZcfViewControlItem {
public:
    // Where the header manager put the header.
    enum Placement : int32_t { PlacementRows = 0, PlacementColumns = 1, PlacementNone = 3 };

    QMVAnaGridHeaderBase(std::string title, QMVAnaDoc* document);

    // The panel entry: the title, ticked while shown, with a settings button when the header has settings.
    QMVInfsViewControlItemData GetItemData() const override;
    // Shows or hides the header's labels; the grid rebuilds (headers changed, 1001).
    bool OnChecked() override;
    bool OnUnchecked() override;
    // The header items dialog; false for a header without settings.
    bool OnSettingsClicked() override;
    ~QMVAnaGridHeaderBase() override;

    // An iterator's positions are 32-bit: a header (with those inside it, nested) of more
    // positions than that has none that an iterator can reach, and its iterator counts 0.
    // GetPositionCount tells them apart: the whole count, beyond 32 bits too.
    static constexpr uint64_t kMostPositions = INT32_MAX;
    virtual QMVAnaGridHeaderIterator GetIterator(bool nested, bool allItems) const = 0;
    virtual uint64_t GetPositionCount(bool nested, bool allItems) const = 0;
    // The label of the item at the position; "" when there is none.
    virtual std::string GetLabel(const QMVAnaGridHeaderIterator& position) const = 0;
    // False when the position has no item.
    virtual bool SetLabel(const QMVAnaGridHeaderIterator& position, const std::string& label) = 0;
    // Whether two positions show the same item here and in every header outside this one
    // (for a nested position): the grid merges the label cells of such positions.
    virtual bool IsSameItem(const QMVAnaGridHeaderIterator& a, const QMVAnaGridHeaderIterator& b) const = 0;
    virtual bool IsChecked(const QMVAnaGridHeaderIterator& position) const = 0;
    virtual void SetChecked(const QMVAnaGridHeaderIterator& position, bool checked) = 0;
    // Forgets the row order and sorts the items (stably) by label or value, as set.
    virtual void SortItems() = 0;

    std::string GetTitle() const { return m_title; }
    QMVAnaDoc* GetDocument() const { return m_document; }
    bool IsShown() const { return m_shown; }
    void SetShown(bool shown) { m_shown = shown; }
    int32_t GetPlacement() const { return m_placement; }
    void SetPlacement(int32_t placement) { m_placement = placement; }
    int32_t GetLevel() const { return m_level; }
    void SetLevel(int32_t level) { m_level = level; }
    QMVAnaGridHeaderBase* GetOuter() const { return m_outer; }
    QMVAnaGridHeaderBase* GetInner() const { return m_inner; }
    void SetNeighbours(QMVAnaGridHeaderBase* outer, QMVAnaGridHeaderBase* inner)
    {
        m_outer = outer;
        m_inner = inner;
        CountsChanged();
    }
    bool HasSettings() const { return m_hasSettings; }
    bool IsSortAscending() const { return m_sortAscending; }
    void SetSortAscending(bool ascending) { m_sortAscending = ascending; }
    bool IsNeedOneChecked() const { return m_needOneChecked; }
    void SetAllowNoneChecked(bool allow) { m_needOneChecked = !allow; }

protected:
    void SetHasSettings(bool hasSettings) { m_hasSettings = hasSettings; }
    // Takes an item in or lets it go: an item tells its header when its checked state changes.
    void Adopt(QMVAnaGridHeaderItemBase& item) { item.m_header = this; }
    void Disown(QMVAnaGridHeaderItemBase& item)
    {
        if (item.m_header == this) item.m_header = nullptr;
    }
    // The items changed: the index is rebuilt when next read.
    void ItemsChanged() const
    {
        m_indexStale = true;
        CountsChanged();
    }
    // Some header's items, order or neighbours changed: every count of positions kept is counted afresh.
    static void CountsChanged() { ++s_counts; }
    // The counts of nested positions kept (over all items and over the checked ones), while no header changed.
    struct NestedCounts {
        uint64_t counts = 0;  // s_counts when they were counted; 0: never
        bool known[2] = {false, false};
        uint64_t positions[2] = {0, 0};
    };
    static uint64_t CountsNow() { return s_counts; }
    bool IsIndexStale() const { return m_indexStale; }
    void IndexBuilt() const { m_indexStale = false; }

private:
    friend class QMVAnaGridHeaderItemBase;
    void FireHeadersChanged();

    QMVAnaGridHeaderBase* m_outer = nullptr;
    QMVAnaGridHeaderBase* m_inner = nullptr;
    bool m_hasSettings = true;
    bool m_sortAscending = true;
    QMVAnaDoc* m_document;
    int32_t m_level = 0;
    bool m_shown = true;
    bool m_needOneChecked = true;
    std::string m_title;
    int32_t m_placement = PlacementRows;
    mutable bool m_indexStale = true;
    // Grows with every change of a header that a count of nested positions reads (from 1).
    static inline uint64_t s_counts = 1;
};

inline void QMVAnaGridHeaderItemBase::SetChecked(bool checked)
{
    if (m_checked == checked) return;
    m_checked = checked;
    if (m_header) m_header->ItemsChanged();
}

template <class T>
class QMVAnaGridHeader : public QMVAnaGridHeaderBase {
public:
    using Item = QMVAnaGridHeaderItem<T>;
    using ItemPtr = boost::intrusive_ptr<Item>;

    QMVAnaGridHeader(std::string title, QMVAnaDoc* document, T noneValue);
    // Releases every item.
    ~QMVAnaGridHeader() override;

    QMVAnaGridHeaderIterator GetIterator(bool nested, bool allItems) const override;
    uint64_t GetPositionCount(bool nested, bool allItems) const override;
    std::string GetLabel(const QMVAnaGridHeaderIterator& position) const override;
    bool SetLabel(const QMVAnaGridHeaderIterator& position, const std::string& label) override;
    bool IsSameItem(const QMVAnaGridHeaderIterator& a, const QMVAnaGridHeaderIterator& b) const override;
    bool IsChecked(const QMVAnaGridHeaderIterator& position) const override;
    void SetChecked(const QMVAnaGridHeaderIterator& position, bool checked) override;
    void SortItems() override;

    // The item at a position, or null (no reference taken).
    Item* GetItemAt(const QMVAnaGridHeaderIterator& position) const;
    // The value at a position, or the none value.
    T GetValue(const QMVAnaGridHeaderIterator& position) const;
    // Finds the first position with the value among the positions of position's
    // flags (among every item when position is null); there, when given.
    bool FindValue(T value, QMVAnaGridHeaderIterator* position) const;
    // Appends an item; the header holds a reference.
    void AddItem(const ItemPtr& item);
    bool RemoveItem(const QMVAnaGridHeaderIterator& position);
    // The value of this header in each data row, in display order (the rows are sorted); empty: unsorted.
    void SetOrder(std::vector<T> order);
    void ClearItems();
    // Synchronises the items with ids: items of other ids go, the others keep
    // their place and checked state and get the label of their id, new ids are
    // appended checked.
    void UpdateItems(const std::vector<LONG>& ids, const std::function<std::string(LONG)>& label)
        requires std::same_as<T, LONG>;

    void SetSortByValue(bool byValue)
    {
        m_sortByLabel = !byValue;
    }
    bool IsSortByLabel() const { return m_sortByLabel; }
    T GetNoneValue() const { return m_noneValue; }
    const std::vector<ItemPtr>& GetItems() const { return m_items; }
    const std::vector<T>& GetOrder() const { return m_order; }

private:
    // What the index keeps: the item indexes of the checked items in order, and
    // for each value the index of its first item and the rank of its first checked item.
    struct Index {
        std::vector<uint32_t> checked;
        std::unordered_map<T, uint32_t> firstItem;
        std::unordered_map<T, uint32_t> firstChecked;
    };
    const Index& GetIndex() const;
    uint32_t CheckedCount() const { return static_cast<uint32_t>(GetIndex().checked.size()); }

    std::vector<ItemPtr> m_items;
    std::vector<T> m_order;
    bool m_sortByLabel = true;
    T m_noneValue;
    mutable Index m_index;
    mutable NestedCounts m_nested;
};

extern template class QMVAnaGridHeader<LONG>;
extern template class QMVAnaGridHeader<int64_t>;
extern template class QMVAnaGridHeader<Pars::StatisticsType>;

// The pins of the parameters: a pin's label is the name the parameter at the
// same position gives it. The header holds a reference to the parameters header.
class QMVAnaGridHeaderPin : public QMVAnaGridHeader<LONG> {
public:
    QMVAnaGridHeaderPin(std::string title, QMVAnaDoc* document, LONG noneValue,
                        boost::intrusive_ptr<QMVAnaGridHeader<LONG>> parameters, LONG profile);

    // The parameter's name for the pin (the parameter's label when the name is
    // empty and the parameters header is hidden); "" past the parameter's pins.
    std::string GetLabel(const QMVAnaGridHeaderIterator& position) const override;

    QMVAnaGridHeader<LONG>* GetParameters() const { return m_parameters.get(); }
    LONG GetProfile() const { return m_profile; }

private:
    boost::intrusive_ptr<QMVAnaGridHeader<LONG>> m_parameters;
    LONG m_profile;
};

// The time bins of the results: a bin's label is its span, "H:mm:ss-H:mm:ss",
// within the result at the same position. The header holds a reference to the results header.
class QMVAnaGridHeaderTimeBin : public QMVAnaGridHeader<int64_t> {
public:
    QMVAnaGridHeaderTimeBin(std::string title, QMVAnaDoc* document, int64_t noneValue,
                            boost::intrusive_ptr<QMVAnaGridHeader<LONG>> results);

    std::string GetLabel(const QMVAnaGridHeaderIterator& position) const override;

    QMVAnaGridHeader<LONG>* GetResults() const { return m_results.get(); }

private:
    boost::intrusive_ptr<QMVAnaGridHeader<LONG>> m_results;
    QMGenTimeStringFormatter m_formatter;
    std::string m_separator;
    // The texts of a zero start and a zero stop time.
    std::string m_startText;
    std::string m_stopText;
};

// The statistics: no settings, neither in the panel nor from the grid's menu.
class QMVAnaGridHeaderStatistics : public QMVAnaGridHeader<Pars::StatisticsType> {
public:
    QMVAnaGridHeaderStatistics(std::string title, QMVAnaDoc* document);

    QMVInfsViewControlItemData GetItemData() const override;
    bool OnSettingsClicked() override { return false; }
};
