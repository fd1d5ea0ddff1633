// The grid headers without a document: positions along an axis turned into
// items, value lookups, item updates and sorting.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "GridFixture.h"
#include "QMVAnaGridHeader.h"

namespace {

using Header = QMVAnaGridHeader<LONG>;
using HeaderPtr = boost::intrusive_ptr<Header>;
using Iterator = QMVAnaGridHeaderIterator;

// Builds a header titled "Title" with no document, and appends the items in the order given;
// labels and values may repeat. The none value, -1 by default, is what the lookups below answer
// for a position with no item.
HeaderPtr MakeHeader(const std::vector<std::pair<std::string, LONG>>& items, LONG noneValue = -1)
{
    HeaderPtr header(new Header("Title", nullptr, noneValue));
    for (const auto& [label, value] : items) header->AddItem(Header::ItemPtr(new Header::Item(label, value)));
    return header;
}

using grid_test::At;

// Reads the stored items in their stored order, checked or not. No iterator is involved, so
// neither checks nor a row order affect the result.
std::vector<LONG> Values(const Header& header)
{
    std::vector<LONG> values;
    for (const Header::ItemPtr& item : header.GetItems()) values.push_back(item->GetValue());
    return values;
}

std::vector<std::string> Labels(const Header& header)
{
    std::vector<std::string> labels;
    for (const Header::ItemPtr& item : header.GetItems()) labels.push_back(item->GetLabel());
    return labels;
}

// Results (outer: 10, 20, 30) and trials (inner: 1, 2) nested on one axis.
struct Axis {
    // Links the two headers into one nested axis. The outer header has no outer neighbour and the
    // inner has no inner one. Nested, the outer counts 3 x 2 = 6 positions, and the inner item
    // changes fastest.
    Axis()
    {
        outer = MakeHeader({{"R10", 10}, {"R20", 20}, {"R30", 30}});
        inner = MakeHeader({{"T1", 1}, {"T2", 2}});
        outer->SetNeighbours(nullptr, inner.get());
        inner->SetNeighbours(outer.get(), nullptr);
    }
    HeaderPtr outer;
    HeaderPtr inner;
};

// One row of the position table. The prepare function changes a fresh axis before the iterator is
// made, and outerCount is the count of the outer header's iterator. outerValue and innerValue of
// -1 mean no item, which is MakeHeader's none value.
struct PositionCase {
    const char* what;
    void (*prepare)(Axis&);
    bool nested;
    bool allItems;
    int32_t position;
    uint32_t outerCount;
    LONG outerValue;
    LONG innerValue;
};

void Nothing(Axis&) {}
void UncheckR20(Axis& axis) { axis.outer->GetItems()[1]->SetChecked(false); }
// Unchecks through the item's panel handler rather than SetChecked; the counts must follow either
// way.
void UncheckT1(Axis& axis) { axis.inner->GetItems()[0]->OnUnchecked(); }
// Row orders by value. The table pairs them position by position: sorted row 2 is outer 20 with
// inner 7. No inner item has the value 7, so the inner answers none there. The outer order's
// length of 3 sets the nested count.
void Sorted(Axis& axis)
{
    axis.outer->SetOrder({30, 10, 20});
    axis.inner->SetOrder({2, 1, 7});
}
// R20 is both in the order and unchecked: the table expects none for outer and inner at that
// sorted row.
void SortedUncheckedR20(Axis& axis)
{
    Sorted(axis);
    UncheckR20(axis);
}
// With no inner items the nested count is 0, yet a nested position 0 still reads outer 10. The
// plain count stays 3.
void EmptyInner(Axis& axis) { axis.inner->ClearItems(); }

TEST(GridHeader, PositionsAlongAnAxisTurnIntoItems)
{
    // Worked examples: nested position 13 wraps to 13 mod 6 = 1, that is R10 T2. With R20
    // unchecked, 4 positions remain, so position 2 is R30 T1. With T1 unchecked, 3 remain (R10 T2,
    // R20 T2, R30 T2), so position 1 is R20 T2. Negative positions answer none whatever the mode.
    const PositionCase cases[] = {
        {"3x2 nested, first", Nothing, true, false, 0, 6, 10, 1},
        {"3x2 nested, second", Nothing, true, false, 1, 6, 10, 2},
        {"3x2 nested, outer changes slowest", Nothing, true, false, 2, 6, 20, 1},
        {"3x2 nested, last", Nothing, true, false, 5, 6, 30, 2},
        {"nested past the count wraps", Nothing, true, false, 6, 6, 10, 1},
        {"nested far past the count", Nothing, true, false, 13, 6, 10, 2},
        {"plain: one header's items", Nothing, false, false, 2, 3, 30, 1},
        {"plain past the count wraps", Nothing, false, false, 4, 3, 20, 1},
        {"unchecked outer item skipped", UncheckR20, true, false, 2, 4, 30, 1},
        {"unchecked outer item counted with all items", UncheckR20, true, true, 2, 6, 20, 1},
        {"unchecked inner item", UncheckT1, true, false, 1, 3, 20, 2},
        {"unchecked inner item with all items", UncheckT1, true, true, 1, 6, 10, 2},
        {"sorted rows", Sorted, true, false, 0, 3, 30, 2},
        {"sorted rows, second", Sorted, true, true, 1, 3, 10, 1},
        {"sorted row of a value not among the items", Sorted, true, false, 2, 3, 20, -1},
        {"past the sorted rows", Sorted, true, false, 3, 3, -1, -1},
        {"sorted rows are ignored by a plain iterator", Sorted, false, false, 0, 3, 10, 1},
        {"sorted row of an unchecked item", SortedUncheckedR20, true, false, 2, 3, -1, -1},
        {"empty inner header: the outer counts nothing", EmptyInner, true, false, 0, 0, 10, -1},
        {"empty inner header, plain", EmptyInner, false, false, 1, 3, 20, -1},
        {"before the first position", Nothing, true, false, -1, 6, -1, -1},
        {"negative position", Nothing, true, false, -2, 6, -1, -1},
        {"negative position, plain", Nothing, false, true, -7, 3, -1, -1},
        {"negative position, sorted", Sorted, true, false, -3, 3, -1, -1},
    };
    // Each case builds its own axis, so one case's unchecks and orders never leak into the next.
    for (const PositionCase& c : cases) {
        SCOPED_TRACE(c.what);
        Axis axis;
        c.prepare(axis);
        // The count does not depend on the position; it is taken from a fresh iterator.
        EXPECT_EQ(axis.outer->GetIterator(c.nested, c.allItems).GetCount(), c.outerCount);
        // At steps position + 1 times from before the first position. A position of -1 therefore
        // never steps, and the iterator stays invalid.
        const Iterator it = At(*axis.outer, c.nested, c.allItems, c.position);
        EXPECT_EQ(axis.outer->GetValue(it), c.outerValue);
        EXPECT_EQ(axis.inner->GetValue(it), c.innerValue);
        // The outer item is missing exactly where the table expects the none value.
        EXPECT_EQ(axis.outer->GetItemAt(it) == nullptr, c.outerValue == -1);
        EXPECT_EQ(axis.outer->GetLabel(it), c.outerValue == -1 ? "" : "R" + std::to_string(c.outerValue));
    }
}

TEST(GridHeader, AnEmptyHeaderCountsNothingAndAnswersItsNoneValue)
{
    // A none value of 77 tells it apart from the -1 the other tests use.
    HeaderPtr header = MakeHeader({}, 77);
    for (bool nested : {false, true})
        for (bool allItems : {false, true}) EXPECT_EQ(header->GetIterator(nested, allItems).GetCount(), 0u);
    // An empty header's iterator cannot step, and stepping it by force still gives no item. Every
    // lookup answers the none value, an empty label or unchecked, and every change through it
    // fails.
    Iterator it = header->GetIterator(false, true);
    EXPECT_FALSE(it.Next());
    EXPECT_FALSE(it.IsValid());
    it.Advance(1);
    EXPECT_EQ(header->GetValue(it), 77);
    EXPECT_EQ(header->GetLabel(it), "");
    EXPECT_FALSE(header->IsChecked(it));
    EXPECT_FALSE(header->SetLabel(it, "x"));
    EXPECT_FALSE(header->RemoveItem(it));
    // The none value is not an item's value, so finding it fails even with no iterator to move.
    EXPECT_FALSE(header->FindValue(77, nullptr));
}

TEST(GridHeader, IteratorsStepToTheirCountUnlessNested)
{
    // A fresh iterator sits before position 0. Two steps reach positions 0 and 1; the third fails
    // and leaves the position at 1.
    Iterator plain(false, false, 2);
    EXPECT_FALSE(plain.IsValid());
    EXPECT_TRUE(plain.Next());
    EXPECT_TRUE(plain.Next());
    EXPECT_FALSE(plain.Next());
    EXPECT_EQ(plain.GetPosition(), 1);

    // This iterator differs from the first only in its second flag, and it keeps stepping past its
    // count of 2: five steps reach position 4.
    Iterator nested(false, true, 2);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(nested.Next());
    EXPECT_EQ(nested.GetPosition(), 4);

    // A default iterator counts nothing and sits at -1 with both flags clear.
    const Iterator none;
    EXPECT_EQ(none.GetPosition(), -1);
    EXPECT_FALSE(none.IsAllItems());
    EXPECT_FALSE(none.IsNested());
    EXPECT_EQ(none.GetCount(), 0u);
}

// Positions are 32-bit signed: an axis of more positions is counted whole in 64 bits, and its iterator
// counts none rather than a wrapped part of them (65,537 squared wraps to 131,073 in 32 bits, 2,048
// cubed to 0; 65,537 x 32,768 fits 32 unsigned bits, but its last positions are not 32-bit signed).
TEST(GridHeader, AnAxisOfMorePositionsThanAnIteratorCountsHasNone)
{
    // positions is the 64-bit count of the nested positions; count is what a 32-bit iterator must
    // report.
    struct Case {
        std::vector<LONG> sizes;  // items of each header, outermost first
        uint64_t positions;
        uint32_t count;
    };
    // 65,537 x 32,768 = 2,147,516,416 exceeds 2,147,483,647, the largest signed 32-bit value, so
    // it counts 0. 65,537 x 32,767 = 2,147,450,879 fits. An empty outermost header makes the whole
    // axis 0, however large the headers inside.
    const Case cases[] = {
        {{65537, 65537}, 65537ull * 65537ull, 0},
        {{2048, 2048, 2048}, 2048ull * 2048ull * 2048ull, 0},
        {{65537, 32768}, 65537ull * 32768ull, 0},
        {{65537, 32767}, 65537ull * 32767ull, 65537u * 32767u},
        {{0, 65537, 65537}, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<HeaderPtr> headers;
        for (LONG size : c.sizes) {
            HeaderPtr header = MakeHeader({});
            // Items are valued 0 to size - 1 with empty labels; only their number matters here.
            for (LONG v = 0; v < size; ++v) header->AddItem(Header::ItemPtr(new Header::Item("", v)));
            headers.push_back(header);
        }
        // Chains the headers outermost first, each to its neighbours.
        for (std::size_t k = 0; k < headers.size(); ++k)
            headers[k]->SetNeighbours(k > 0 ? headers[k - 1].get() : nullptr,
                                      k + 1 < headers.size() ? headers[k + 1].get() : nullptr);
        // The 64-bit position count is exact even where the iterator's count gives up.
        EXPECT_EQ(headers[0]->GetPositionCount(true, false), c.positions) << c.positions;
        EXPECT_EQ(headers[0]->GetIterator(true, false).GetCount(), c.count) << c.positions;
        EXPECT_EQ(headers[0]->GetIterator(true, true).GetCount(), c.count) << c.positions;
        // Each header alone is counted as it is.
        EXPECT_EQ(headers[0]->GetIterator(false, true).GetCount(), static_cast<uint32_t>(c.sizes[0])) << c.positions;
    }
}

TEST(GridHeader, CheckingAnItemDirectlyChangesTheCountsWithoutAllItems)
{
    HeaderPtr header = MakeHeader({{"a", 1}, {"b", 2}, {"c", 3}});
    // The item is kept so that it can be changed directly, bypassing the header.
    Header::ItemPtr b = header->GetItems()[1];
    b->SetChecked(false);  // as the header items dialog does
    EXPECT_EQ(header->GetIterator(false, false).GetCount(), 2u);
    EXPECT_EQ(header->GetIterator(false, true).GetCount(), 3u);
    // With b unchecked, the checked positions are a and c, so position 1 is c = 3.
    EXPECT_EQ(header->GetValue(At(*header, false, false, 1)), 3);
    // Checking b again restores it to the checked positions at its old place, between a and c.
    b->OnChecked();
    EXPECT_EQ(header->GetIterator(false, false).GetCount(), 3u);
    EXPECT_EQ(header->GetValue(At(*header, false, false, 1)), 2);
    // Unchecking through the header at checked position 0 unchecks a, so b becomes the first
    // checked item.
    header->SetChecked(At(*header, false, false, 0), false);
    EXPECT_EQ(header->GetValue(At(*header, false, false, 0)), 2);
    // All-items positions still see a, now unchecked, at 0.
    EXPECT_FALSE(header->IsChecked(At(*header, false, true, 0)));
    EXPECT_TRUE(header->IsChecked(At(*header, false, true, 2)));
}

TEST(GridHeader, AnItemOutlivingItsHeaderNoLongerReachesIt)
{
    // Both item pointers outlive the header's scope below.
    Header::ItemPtr kept;
    Header::ItemPtr removed;
    {
        HeaderPtr header = MakeHeader({{"a", 1}, {"b", 2}});
        kept = header->GetItems()[0];
        removed = header->GetItems()[1];
        // Removes b at all-items position 1.
        EXPECT_TRUE(header->RemoveItem(At(*header, false, true, 1)));
        EXPECT_EQ(Values(*header), std::vector<LONG>{1});
        // A removed item's check no longer reaches the header: the checked count stays 1.
        removed->SetChecked(false);
        EXPECT_EQ(header->GetIterator(false, false).GetCount(), 1u);
    }
    // The header is gone; its items only change themselves (clean under the address sanitizer).
    kept->SetChecked(false);
    // After the header is gone the item's own flag and its panel data still change.
    EXPECT_FALSE(kept->IsChecked());
    EXPECT_FALSE(kept->GetItemData().checked);
}

TEST(GridHeader, FindValueGivesTheFirstPositionAmongTheIteratorsItems)
{
    // Value 6 appears twice, and the first 6 (b) is unchecked.
    HeaderPtr header = MakeHeader({{"a", 5}, {"b", 6}, {"c", 7}, {"d", 6}});
    header->GetItems()[1]->SetChecked(false);

    // Without an iterator, FindValue only reports whether the value exists.
    EXPECT_TRUE(header->FindValue(6, nullptr));
    Iterator all = header->GetIterator(false, true);
    // An all-items iterator is moved to b, the first 6, and keeps its count and flag.
    ASSERT_TRUE(header->FindValue(6, &all));
    EXPECT_EQ(all.GetPosition(), 1);
    EXPECT_EQ(all.GetCount(), 4u);
    EXPECT_TRUE(all.IsAllItems());

    // Among checked items b is skipped, so the first 6 is d at position 2, after a and c.
    Iterator checked = header->GetIterator(false, false);
    ASSERT_TRUE(header->FindValue(6, &checked));
    EXPECT_EQ(checked.GetPosition(), 2);  // the checked one, after a and c
    EXPECT_EQ(header->GetLabel(checked), "d");

    // A value that is not found leaves the iterator invalid.
    Iterator missing = header->GetIterator(false, false);
    EXPECT_FALSE(header->FindValue(8, &missing));
    EXPECT_FALSE(missing.IsValid());
}

TEST(GridHeader, UpdateItemsKeepsPlacesAndChecksAndAppendsNewIds)
{
    // The update keeps id 1 in its place and unchecked, drops id 2, and appends the new id 3
    // checked. The label function relabels every item, so only 3 is checked and sits at checked
    // position 0.
    HeaderPtr header = MakeHeader({{"one", 1}, {"two", 2}});
    header->GetItems()[0]->SetChecked(false);
    header->UpdateItems({3, 1}, [](LONG id) { return "L" + std::to_string(id); });
    EXPECT_EQ(Values(*header), (std::vector<LONG>{1, 3}));
    EXPECT_EQ(Labels(*header), (std::vector<std::string>{"L1", "L3"}));
    EXPECT_FALSE(header->GetItems()[0]->IsChecked());
    EXPECT_TRUE(header->GetItems()[1]->IsChecked());
    EXPECT_EQ(header->GetIterator(false, false).GetCount(), 1u);
    EXPECT_EQ(header->GetValue(At(*header, false, false, 0)), 3);

    // An empty id list removes every item.
    header->UpdateItems({}, [](LONG) { return std::string(); });
    EXPECT_TRUE(header->GetItems().empty());
    EXPECT_EQ(header->GetIterator(false, true).GetCount(), 0u);
}

// What every lookup of a header must answer, worked out by walking its items:
// the counts, the item at each plain position and the first position of each value.
void ExpectLookupsMatchItems(const Header& header, const std::vector<LONG>& values)
{
    // Reference lists built by walking the items, independent of any index the header keeps.
    std::vector<const Header::Item*> all;
    std::vector<const Header::Item*> checked;
    for (const Header::ItemPtr& item : header.GetItems()) {
        all.push_back(item.get());
        if (item->IsChecked()) checked.push_back(item.get());
    }
    for (bool allItems : {false, true}) {
        SCOPED_TRACE(allItems ? "all items" : "checked items");
        const std::vector<const Header::Item*>& list = allItems ? all : checked;
        // An assert, so that positions are not probed against a list of the wrong size.
        ASSERT_EQ(header.GetIterator(false, allItems).GetCount(), list.size());
        // Items are compared by pointer, so a lookup that yields an equal copy would not pass.
        for (std::size_t p = 0; p < list.size(); ++p)
            EXPECT_EQ(header.GetItemAt(At(header, false, allItems, static_cast<int32_t>(p))), list[p]) << p;
        // Each probe value is expected at its first match in the list, and absent values must not
        // be found.
        for (LONG value : values) {
            const auto first = std::find_if(list.begin(), list.end(),
                                            [value](const Header::Item* item) { return item->GetValue() == value; });
            Iterator found = header.GetIterator(false, allItems);
            ASSERT_EQ(header.FindValue(value, &found), first != list.end()) << value;
            if (first != list.end()) {
                EXPECT_EQ(found.GetPosition(), first - list.begin()) << value;
            }
        }
    }
}

TEST(GridHeader, LookupsFollowEveryChangeOfTheItems)
{
    // The probes include values never added (2, 4, 6 and 8 at first), so lookups that wrongly find
    // something are caught.
    const std::vector<LONG> values = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    HeaderPtr header = MakeHeader({});
    // The check state is set before AddItem, so the header must read it on arrival.
    const auto add = [&](LONG value, bool checked) {
        Header::ItemPtr item(new Header::Item("v" + std::to_string(value), value));
        item->SetChecked(checked);
        header->AddItem(item);
    };
    // Each step changes the items one way, with lookups between the steps (so that the
    // index is in use when the next change comes).
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"appended to an empty header", [&] { add(3, true); }},
        {"appended unchecked", [&] { add(5, false); }},
        {"appended checked", [&] { add(7, true); }},
        {"a value appended twice: the first keeps the place", [&] { add(3, true); }},
        {"a second item of an unchecked value, checked", [&] { add(5, true); }},
        {"an item checked", [&] { header->GetItems()[1]->SetChecked(true); }},
        {"an item unchecked", [&] { header->GetItems()[0]->SetChecked(false); }},
        {"appended after a change of checks", [&] { add(9, true); }},
        {"the first removed", [&] { header->RemoveItem(At(*header, false, true, 0)); }},
        {"appended after a removal", [&] { add(1, false); }},
        {"a middle one removed", [&] { header->RemoveItem(At(*header, false, true, 2)); }},
        {"updated to other ids", [&] { header->UpdateItems({9, 2, 7, 4, 2}, nullptr); }},
        {"appended after an update", [&] { add(8, true); }},
        {"sorted", [&] { header->SortItems(); }},
        {"appended after a sort", [&] { add(6, true); }},
        {"cleared", [&] { header->ClearItems(); }},
        {"appended after clearing", [&] { add(4, true); }},
    };
    // The lookups run after every step, so each change meets an index already built by the
    // previous lookups.
    for (const auto& [what, change] : steps) {
        SCOPED_TRACE(what);
        change();
        ExpectLookupsMatchItems(*header, values);
    }
    // Clearing and then appending 4 leaves that one item.
    EXPECT_EQ(Values(*header), std::vector<LONG>{4});
}

// The nested counts a header keeps between changes: read between the steps (so that they are kept when the
// next change comes), each header's counts are what its items, its order and the headers inside it give.
TEST(GridHeader, NestedCountsFollowEveryChangeOfAnyHeaderOnTheAxis)
{
    HeaderPtr outer = MakeHeader({{"R1", 1}, {"R2", 2}, {"R3", 3}});
    HeaderPtr middle = MakeHeader({{"T1", 1}, {"T2", 2}});
    HeaderPtr inner = MakeHeader({{"S1", 1}, {"S2", 2}, {"S3", 3}, {"S4", 4}});
    // Re-links the given headers in order. Linking only outer and inner takes the middle header
    // off the axis.
    const auto nest = [](const std::vector<Header*>& axis) {
        for (std::size_t i = 0; i < axis.size(); ++i)
            axis[i]->SetNeighbours(i > 0 ? axis[i - 1] : nullptr, i + 1 < axis.size() ? axis[i + 1] : nullptr);
    };
    nest({outer.get(), middle.get(), inner.get()});
    // The count of a header's nested positions, multiplied out from the items.
    const std::function<uint64_t(const QMVAnaGridHeaderBase&, bool)> expected = [&](const QMVAnaGridHeaderBase& base,
                                                                                    bool allItems) -> uint64_t {
        // Every header on this axis is a QMVAnaGridHeader<LONG>, so the downcast holds.
        const Header& header = static_cast<const Header&>(base);
        // An order replaces the count outright by its length, whatever the items and the inner
        // headers.
        if (!header.GetOrder().empty()) return header.GetOrder().size();
        uint64_t items = 0;
        for (const Header::ItemPtr& item : header.GetItems()) items += allItems || item->IsChecked() ? 1 : 0;
        // Checked (or all) items times the inner header's count. A header with no items counts 0
        // without asking inside. As built: 3 x 2 x 4 = 24.
        return header.GetInner() && items ? items * expected(*header.GetInner(), allItems) : items;
    };
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"as built", [] {}},
        {"the middle header taken off the axis", [&] { nest({outer.get(), inner.get()}); }},
        {"put back", [&] { nest({outer.get(), middle.get(), inner.get()}); }},
        {"an inner item unchecked", [&] { inner->GetItems()[1]->SetChecked(false); }},
        {"an inner item appended", [&] { inner->AddItem(Header::ItemPtr(new Header::Item("S5", 5))); }},
        {"the middle rows in an order", [&] { middle->SetOrder({2, 1, 2}); }},
        {"the order dropped", [&] { middle->SetOrder({}); }},
        {"a middle item removed", [&] { middle->RemoveItem(At(*middle, false, true, 0)); }},
        {"the outer rows in an order", [&] { outer->SetOrder({3, 1, 3, 2, 2}); }},
        {"that order dropped", [&] { outer->SetOrder({}); }},
        {"the inner items updated", [&] { inner->UpdateItems({7, 8}, nullptr); }},
        {"the inner items sorted", [&] { inner->SortItems(); }},
        {"the inner items cleared", [&] { inner->ClearItems(); }},
        {"an inner item appended to none", [&] { inner->AddItem(Header::ItemPtr(new Header::Item("S9", 9))); }},
        {"a middle item checked by its header", [&] { middle->SetChecked(At(*middle, false, true, 0), false); }},
    };
    // After every step each header's nested counts are compared, in both modes.
    for (const auto& [what, change] : steps) {
        SCOPED_TRACE(what);
        change();
        for (const Header* header : {outer.get(), middle.get(), inner.get()})
            for (const bool allItems : {false, true})
                EXPECT_EQ(header->GetPositionCount(true, allItems), expected(*header, allItems))
                    << header->GetItems().size() << " items, all " << allItems;
    }
}

TEST(GridHeader, UpdateItemsOnALongHeaderKeepsEveryLookup)
{
    // The way the trials header of a large experiment is built and rebuilt.
    HeaderPtr header = MakeHeader({});
    std::vector<LONG> ids;
    // Multiplying 1 to 3000 by 7 modulo 3001 gives 3000 distinct nonzero ids in a scrambled order;
    // for example id 429 gives 3003 mod 3001 = 2.
    for (LONG id = 1; id <= 3000; ++id) ids.push_back(id * 7 % 3001);
    header->UpdateItems(ids, [](LONG id) { return "T" + std::to_string(id); });
    ASSERT_EQ(header->GetItems().size(), ids.size());
    // Unchecks the item of ids[10].
    header->GetItems()[10]->SetChecked(false);
    // The next list drops the first 500 ids, keeps ids[10] but moves it last, and adds 5000.
    std::vector<LONG> next(ids.begin() + 500, ids.end());
    next.push_back(5000);
    next.push_back(ids[10]);
    header->UpdateItems(next, [](LONG id) { return "U" + std::to_string(id); });
    // The unchecked item stays in its place (before the others kept) and unchecked; the new id comes last.
    std::vector<LONG> expected = {ids[10]};
    // Kept items stay in their old order whatever their order in the new list, so ids[10] comes
    // before ids[500] onward.
    expected.insert(expected.end(), ids.begin() + 500, ids.end());
    expected.push_back(5000);
    ASSERT_EQ(Values(*header), expected);
    EXPECT_FALSE(header->GetItems().front()->IsChecked());
    EXPECT_EQ(header->GetItems().back()->GetLabel(), "U5000");
    // The probes include ids[0], which was dropped, and 5000, which is new.
    std::vector<LONG> probes(next.begin(), next.begin() + 50);
    probes.push_back(ids[0]);
    probes.push_back(5000);
    ExpectLookupsMatchItems(*header, probes);
}

TEST(GridHeader, SortItemsIsStableInBothDirectionsAndModes)
{
    // Duplicate labels with different values test stability; "\xE9" is a single byte above every
    // ASCII letter.
    HeaderPtr header = MakeHeader({{"b", 4}, {"a", 3}, {"\xE9", 2}, {"b", 1}, {"a", 3}});
    // Sorting clears a row order.
    header->SetOrder({4, 3});
    header->SortItems();
    EXPECT_TRUE(header->GetOrder().empty());
    EXPECT_EQ(Labels(*header), (std::vector<std::string>{"a", "a", "b", "b", "\xE9"}));  // byte-wise: 0xE9 last
    // Stable: the two b items keep their stored order, 4 before 1.
    EXPECT_EQ(Values(*header), (std::vector<LONG>{3, 3, 4, 1, 2}));

    header->SetSortAscending(false);
    header->SortItems();
    // Descending still keeps equal labels in their stored order: b 4 before b 1, and the two a
    // items unswapped.
    EXPECT_EQ(Values(*header), (std::vector<LONG>{2, 4, 1, 3, 3}));

    // Switches the sort from labels to values.
    header->SetSortByValue(true);
    EXPECT_FALSE(header->IsSortByLabel());
    header->SortItems();
    EXPECT_EQ(Values(*header), (std::vector<LONG>{4, 3, 3, 2, 1}));
    header->SetSortAscending(true);
    header->SortItems();
    EXPECT_EQ(Values(*header), (std::vector<LONG>{1, 2, 3, 3, 4}));
    EXPECT_EQ(header->GetValue(At(*header, false, false, 0)), 1);

    // A sort renews the index: positions follow the new order.
    boost::intrusive_ptr<QMVAnaGridHeader<int64_t>> bins(new QMVAnaGridHeader<int64_t>("Bins", nullptr, 0));
    for (int64_t v : {int64_t(5000000000), int64_t(-1), int64_t(7)})
        bins->AddItem(QMVAnaGridHeader<int64_t>::ItemPtr(new QMVAnaGridHeader<int64_t>::Item("", v)));
    bins->SetSortByValue(true);
    bins->SortItems();
    // After the sort the positions follow the new order, so -1 comes first and 5,000,000,000 last.
    EXPECT_EQ(bins->GetValue(At(*bins, false, false, 0)), -1);
    EXPECT_EQ(bins->GetValue(At(*bins, false, false, 2)), 5000000000);
}

TEST(GridHeader, SameItemFollowsTheOuterHeadersOfANestedPosition)
{
    Axis axis;
    // With nested positions the inner header changes fastest; position 6 wraps back to 0.
    const Iterator p0 = At(*axis.outer, true, false, 0);  // R10 T1
    const Iterator p1 = At(*axis.outer, true, false, 1);  // R10 T2
    const Iterator p2 = At(*axis.outer, true, false, 2);  // R20 T1
    const Iterator p6 = At(*axis.outer, true, false, 6);  // R10 T1 again
    // The inner header compares the outer items too: p0 and p2 share T1 but not R10.
    EXPECT_FALSE(axis.inner->IsSameItem(p0, p1));
    EXPECT_FALSE(axis.inner->IsSameItem(p0, p2));  // same trial, other result
    EXPECT_TRUE(axis.inner->IsSameItem(p0, p6));
    // The outer header ignores the inner: p0 and p1 are both R10.
    EXPECT_TRUE(axis.outer->IsSameItem(p0, p1));
    EXPECT_FALSE(axis.outer->IsSameItem(p1, p2));
    // A plain position asks no outer header.
    EXPECT_TRUE(axis.inner->IsSameItem(At(*axis.inner, false, false, 0), At(*axis.inner, false, false, 2)));
}

TEST(GridHeader, AsAPanelEntryAHeaderShowsItsTitleAndState)
{
    HeaderPtr header = MakeHeader({{"a", 1}});
    // As a panel entry the header shows its title, is checked while shown, and offers settings.
    QMVInfsViewControlItemData data = header->GetItemData();
    EXPECT_EQ(data.label, "Title");
    EXPECT_TRUE(data.checked);
    EXPECT_TRUE(data.hasSettings);
    // Without a document there is nobody to tell; the flag changes all the same.
    EXPECT_TRUE(header->OnUnchecked());
    EXPECT_FALSE(header->IsShown());
    EXPECT_FALSE(header->GetItemData().checked);
    EXPECT_TRUE(header->OnChecked());
    EXPECT_TRUE(header->IsShown());
    EXPECT_FALSE(header->OnSettingsClicked());

    // The statistics header answers HasSettings true while its panel data reports no settings.
    boost::intrusive_ptr<QMVAnaGridHeaderStatistics> statistics(new QMVAnaGridHeaderStatistics("Statistic", nullptr));
    EXPECT_FALSE(statistics->GetItemData().hasSettings);
    EXPECT_TRUE(statistics->HasSettings());
    EXPECT_FALSE(statistics->OnSettingsClicked());
    // A default iterator reads the statistic none value, -1.
    EXPECT_EQ(statistics->GetValue(Iterator()), static_cast<Pars::StatisticsType>(-1));

    // An item as a panel entry shows its label and offers no settings.
    Header::ItemPtr item = header->GetItems()[0];
    EXPECT_EQ(item->GetItemData().label, "a");
    EXPECT_FALSE(item->GetItemData().hasSettings);
    EXPECT_FALSE(item->OnSettingsClicked());
}

}  // namespace
