// The in-house library's common admin templates and strings: every template
// has exactly the placeholders that the page filling it gives values for, and
// the strings that pages fill have theirs.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "qorlib/SResManager.h"
#include "win/resource.h"

using QorLib301::SResManager;

// The in-house library's own resource table (exported by it).
extern "C" const ResourceEntry* ResourceTable(DWORD* count);

namespace {

// The placeholder numbers in a text, read as the template filler reads them:
// '%' followed by a digit 1-9 and all the digits after it.
std::set<int> Placeholders(std::u16string_view text)
{
    std::set<int> numbers;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'%' || text[i + 1] < u'1' || text[i + 1] > u'9') continue;
        int n = 0;
        std::size_t j = i + 1;
        while (j < text.size() && text[j] >= u'0' && text[j] <= u'9') n = n * 10 + (text[j++] - u'0');
        numbers.insert(n);
        i = j - 1;
    }
    return numbers;
}

std::set<int> OneTo(int n)
{
    std::set<int> all;
    for (int k = 1; k <= n; ++k) all.insert(k);
    return all;
}

std::size_t Count(std::u16string_view text, std::u16string_view what)
{
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::u16string_view::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Template id -> the highest placeholder that its caller fills (all of 1..N
// are filled, in the caller's order).
const std::map<UINT, int> kTemplates = {
    // Common pages: message, result, notice, error, failure, general error.
    {11245, 3}, {11244, 3}, {11648, 1}, {11232, 3}, {13030, 3}, {11233, 3}, {11234, 3}, {11235, 2},
    // Page index, index window links and paging texts.
    {11604, 4}, {11608, 1}, {11660, 5}, {11662, 2}, {11787, 3}, {11788, 3}, {11784, 2}, {11785, 2}, {11786, 3},
    // Category list of an object.
    {12008, 1}, {12009, 1}, {12067, 5}, {12106, 4}, {12068, 7}, {12069, 19},
    // Instance properties page with its schedule and destination summaries.
    {11931, 15}, {11532, 1}, {11644, 1}, {11743, 1}, {11631, 4}, {11637, 2}, {12032, 1}, {11759, 0}, {11760, 1},
    {11761, 1}, {11798, 2}, {11762, 1}, {12002, 2}, {11780, 3}, {11781, 2}, {12003, 1}, {11779, 2}, {12099, 1},
    {12100, 1},
    // Destination-folder picker rows.
    {10020, 5}, {11046, 2}, {11048, 5},
    // Category choice of a new object.
    {12126, 15}, {12127, 7}, {12041, 7}, {12128, 2}, {12129, 3},
    // Calendar tables.
    {11632, 1}, {11633, 1},
};

struct StringCase {
    UINT id;
    int filled;    // values the page fills, %1..%filled
    bool allUsed;  // false where the text may leave some of them out
};

// Strings that pages fill as templates, or insert as they are (0 values).
const StringCase kStrings[] = {
    {42254, 0, true}, {42256, 0, true}, {42261, 0, true}, {47369, 0, true}, {47310, 0, true}, {47414, 0, true},
    {47416, 1, true}, {47400, 0, true}, {47500, 0, true}, {47501, 0, true}, {47502, 0, true}, {47503, 0, true},
    {47504, 0, true}, {47208, 0, true}, {49860, 0, true}, {48029, 0, true}, {48030, 3, true}, {47350, 0, true},
    {47351, 0, true}, {48034, 1, true}, {48031, 1, true}, {48032, 0, true}, {48033, 0, true}, {60318, 0, true},
    {49864, 0, true}, {49865, 0, true}, {49866, 0, true}, {49867, 0, true}, {49879, 0, true}, {49923, 0, true},
    {49925, 0, true}, {49924, 0, true}, {61797, 0, true}, {45058, 0, true}, {48036, 2, true},
    // Dated calendar entries: date values, then week and weekday by kind.
    {61001, 8, true}, {61002, 6, true}, {61003, 7, true}, {61004, 7, true}, {61005, 6, true}, {61055, 6, false},
    {61006, 6, true}, {61007, 4, true}, {61008, 5, true}, {61009, 5, true}, {61010, 4, true},
    {61011, 6, true}, {61012, 4, true}, {61013, 5, true}, {61014, 5, true}, {61015, 4, true}, {61065, 4, false},
    {61016, 4, true}, {61017, 2, true}, {61018, 3, true}, {61019, 3, true}, {61020, 2, true}, {61070, 2, false},
    {61021, 6, true}, {61022, 4, true}, {61023, 5, true}, {61024, 5, true}, {61025, 4, true},
    {61026, 4, true}, {61027, 2, true}, {61028, 3, true}, {61029, 3, true}, {61030, 2, true},
    {61031, 4, true}, {61032, 2, true}, {61033, 3, true}, {61034, 3, true}, {61035, 2, true},
    {61036, 2, true}, {61037, 0, true}, {61038, 1, true}, {61039, 1, true}, {61040, 0, true},
    {61132, 0, true},
};

}  // namespace

TEST(InHouseResourcesTest, EveryTemplateHasExactlyThePlaceholdersItsCallerFills)
{
    for (const auto& [id, highest] : kTemplates) {
        const auto text = SResManager::LoadHTML(id, 0);
        ASSERT_FALSE(text.isEmpty()) << "template " << id;
        EXPECT_EQ(Placeholders(text.view()), OneTo(highest)) << "template " << id;
    }
}

TEST(InHouseResourcesTest, EveryEmbeddedTemplateIsOneThatAPageFills)
{
    DWORD count = 0;
    const ResourceEntry* entries = ResourceTable(&count);
    std::size_t templates = 0;
    for (DWORD i = 0; i < count; ++i) {
        if (entries[i].typeName || entries[i].typeId != 23) continue;
        ++templates;
        EXPECT_TRUE(kTemplates.count(entries[i].nameId)) << "template " << entries[i].nameId << " is used by no page";
    }
    EXPECT_EQ(templates, kTemplates.size());
}

TEST(InHouseResourcesTest, TemplatesKeepTheirElementsBalanced)
{
    const std::pair<std::u16string_view, std::u16string_view> pairs[] = {
        {u"<html", u"</html>"}, {u"<body", u"</body>"}, {u"<table", u"</table>"}, {u"<tr", u"</tr>"},
        {u"<td", u"</td>"},     {u"<th", u"</th>"},     {u"<a ", u"</a>"},        {u"<script", u"</script>"},
        {u"<form", u"</form>"}, {u"<span", u"</span>"}, {u"<p>", u"</p>"},
    };
    for (const auto& [id, highest] : kTemplates) {
        const auto text = SResManager::LoadHTML(id, 0);
        for (const auto& [open, close] : pairs) {
            std::size_t opened = Count(text.view(), open);
            if (open == u"<tr" || open == u"<td" || open == u"<th") {
                // An element name, not a longer one that starts alike ("<th" in "<thead").
                opened = 0;
                for (char16_t next : {u'>', u' '}) opened += Count(text.view(), std::u16string(open) + next);
            }
            EXPECT_EQ(opened, Count(text.view(), close)) << "template " << id << ": " << std::string(open.begin(), open.end());
        }
    }
}

TEST(InHouseResourcesTest, StringsHoldThePlaceholdersTheirPagesFill)
{
    for (const auto& c : kStrings) {
        const auto text = SResManager::LoadStringW(c.id, 0);
        ASSERT_FALSE(text.isEmpty()) << "string " << c.id;
        const std::set<int> found = Placeholders(text.view());
        if (c.allUsed) {
            EXPECT_EQ(found, OneTo(c.filled)) << "string " << c.id;
        } else {
            EXPECT_FALSE(found.empty()) << "string " << c.id;
            EXPECT_TRUE(found.empty() || *found.rbegin() <= c.filled) << "string " << c.id;
        }
    }
}

TEST(InHouseResourcesTest, OrdinalsNameEveryDayOfTheMonthAndTheWeeks)
{
    // 61100 + n is the ordinal of day n; 61101-61105 also name weeks 1-5, 61132 the last.
    const std::pair<UINT, std::u16string_view> samples[] = {
        {61101, u"1st"}, {61102, u"2nd"}, {61103, u"3rd"}, {61104, u"4th"}, {61111, u"11th"},
        {61112, u"12th"}, {61113, u"13th"}, {61121, u"21st"}, {61122, u"22nd"}, {61131, u"31st"},
    };
    for (const auto& [id, text] : samples) EXPECT_EQ(SResManager::LoadStringW(id, 0).view(), text) << id;
    for (UINT id = 61101; id <= 61132; ++id) EXPECT_FALSE(SResManager::LoadStringW(id, 0).isEmpty()) << id;
    // Texts that a page continues with a name keep their closing blank.
    for (UINT id : {47310u, 47414u, 49864u, 49866u}) {
        const auto text = SResManager::LoadStringW(id, 0);
        ASSERT_FALSE(text.isEmpty());
        EXPECT_EQ(text.view().back(), u' ') << id;
    }
}
