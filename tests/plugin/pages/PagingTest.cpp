// Keyset paging of admin listings: the paging settings from the registry and
// the user's web settings, page counts, keyset conditions run against the
// stand-in repository, the page index and its links as a browser reads them.
#include "pages/Paging.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <latch>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pages/AdminPluginsRegistry.h"
#include "pages/BasicPage.h"
#include "qorlib/GetCOMError.h"
#include "qorlib/SAssert.h"
#include "qorlib/SDateTime.h"
#include "qorlib/SResManager.h"
#include "qorlib/SWebEncode.h"
#include "reportserver/platform.h"
#include "reportserver/webrequest.h"
#include "win/registry.h"
#include "NarrowText.h"

namespace paging_test {

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using QorLib301::SIArray;
using QorLib301::SWCharString;

using testsupport::Narrow;

// Full path, under HKEY_LOCAL_MACHINE, of the key holding the paging settings. The registry hook
// counts opens of exactly this path, and AdminPluginsRegistry must report it.
constexpr const char16_t* kSettingsKey = u"SOFTWARE\\Tarrowin\\Zelmont\\Admin Plugins\\VantorZelmont.KSRAdmin";

// How often this process has opened the key of the paging settings.
std::atomic<int> g_settingsKeyOpens{0};

}  // namespace paging_test

// Every RegOpenKeyExW of this program passes here first (the program exports
// its symbols, so the libraries' calls come here too), then goes on to the
// platform's own.
extern "C" LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result)
{
    using Open = LONG (*)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
    // dlsym with RTLD_NEXT gives the next definition after this one in lookup order, which is the
    // function being wrapped. It is resolved once, on the first call.
    static const Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "RegOpenKeyExW"));
    // Only opens of this exact subkey under the local-machine root are counted; all other opens
    // pass through uncounted. The null check comes first because a string view cannot be built
    // from a null pointer.
    if (key == HKEY_LOCAL_MACHINE && subKey && std::u16string_view(subKey) == paging_test::kSettingsKey)
        ++paging_test::g_settingsKeyOpens;
    // The call is always forwarded with its arguments unchanged, so counting never alters what the
    // caller gets.
    return next(key, subKey, options, access, result);
}

namespace paging_test {

// Creates the key when it is missing. A failed ASSERT returns from this void function before any
// later write.
void SetRegistry(const char16_t* name, const std::u16string& value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminator: "50" is 3 UTF-16 units, so 6 bytes.
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// The paging settings are read from the registry once per process: what a
// registry value does is seen in a new process of this program, which runs
// check and ends with its outcome (an empty text when it holds, else what went
// wrong, which the test then shows).
void InNewProcess(const std::function<std::string()>& check)
{
    // The threadsafe style re-runs the test binary for the child. The child therefore starts
    // without the parent's once-per-process settings and may start threads of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child prints its failure text and exits with 1 when there is one. The empty pattern
    // accepts any output, so only the exit code decides, and the printed text shows up in the
    // report when it is non-zero.
    EXPECT_EXIT(
        {
            const std::string failure = check();
            std::fputs(failure.c_str(), stderr);
            std::fflush(stderr);
            std::_Exit(failure.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// "" when got is expected, else a line that says both.
std::string Compare(const char* what, int got, int expected)
{
    // Equal values give an empty string, so several Compare results joined together are empty only
    // when every one of them holds.
    if (got == expected) return {};
    std::ostringstream line;
    line << what << ": " << got << " instead of " << expected << "\n";
    return line.str();
}

// Builds an SIArray in the given order, for index and link inputs.
SIArray<SWCharString> Array(std::initializer_list<const char16_t*> items)
{
    SIArray<SWCharString> out;
    for (const char16_t* item : items) out.add(SWCharString(item));
    return out;
}

// Copies an SIArray into plain strings so that whole arrays can be compared with EXPECT_EQ.
std::vector<std::u16string> Texts(const SIArray<SWCharString>& items)
{
    std::vector<std::u16string> out;
    for (const SWCharString& item : items) out.push_back(item.str());
    return out;
}

// Registry and users of one test; the registry holds no paging setting.
class PagingTest : public ::testing::Test {
public:
    // The administrator every test logs on as by default.
    static constexpr LONG kAdmin = 1;

    PagingTest()
    {
        // The registry is emptied before each test, so no paging setting is present unless the
        // test writes one.
        win::registry::Clear();
        QorLib301::SAssertLog::Reset();
        QorLib301::SAssertLog::StartRecording();
        // The default user has no web settings, so its values come from the registry or the
        // built-in defaults.
        AddUser(kAdmin, {});
    }
    ~PagingTest() override
    {
        win::registry::Clear();
        QorLib301::SAssertLog::Reset();
    }

    // The name is "user" followed by one digit character: id 2 gives "user2". This holds only for
    // ids 0 to 9. Every user is an administrator, and the zone defaults to UTC.
    void AddUser(LONG id, std::map<std::u16string, std::u16string> settings, std::u16string zone = u"UTC")
    {
        reportserver::UserData user;
        user.id = id;
        user.name = u"user" + std::u16string(1, static_cast<char16_t>(u'0' + id));
        user.administrator = true;
        user.settings = std::move(settings);
        user.timeZone = std::move(zone);
        platform.AddUser(user);
    }
    // Each call logs on again, so settings added since the last call are seen.
    CComPtr<ISZelmontSession> Session(LONG user = kAdmin) { return platform.Logon(user); }

    reportserver::Platform platform;
};

// ---------------------------------------------------------------------------
// Settings

struct SettingCase {
    const char* name;
    const char16_t* registry;  // null: not set
    const char16_t* setting;   // null: the user has none
    int expected;
};

// Each case in a new process with its registry value, asked for a user with that setting.
template <std::size_t N>
void RunSettingCases(PagingTest& test, const SettingCase (&cases)[N], const char16_t* registryName,
                     const char16_t* webSetting, int (*get)(ISZelmontSession*))
{
    // Each case runs in its own child process, because the registry value is read only once per
    // process.
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(c.name);
        InNewProcess([&] {
            // A null entry leaves the registry value unset and the user without the setting. An
            // empty string is a setting that exists but is empty.
            if (c.registry) SetRegistry(registryName, c.registry);
            std::map<std::u16string, std::u16string> settings;
            if (c.setting) settings[webSetting] = c.setting;
            test.AddUser(2, settings);
            // Asks for the value through user 2's session, so both the registry and the user's
            // setting can apply.
            return Compare(c.name, get(test.Session(2)), c.expected);
        });
    }
}

TEST_F(PagingTest, ObjectsPerPageFromTheRegistryOrTheUsersSetting)
{
    // A numeric setting wins over the registry. A setting that is not a number falls to the
    // default 100, not to the registry; an empty setting falls back to the registry. A leading
    // blank makes the setting non-numeric. Registry values of 0 and below pass through unchanged.
    const SettingCase cases[] = {
        {"neither", nullptr, nullptr, 100},
        {"registry", u"50", nullptr, 50},
        {"registry not a number", u"abc", nullptr, 100},
        {"registry 0", u"0", nullptr, 0},
        {"registry negative", u"-5", nullptr, -5},
        {"setting wins", u"50", u"25", 25},
        {"setting not a number", u"50", u"x", 100},
        {"empty setting", u"50", u"", 50},
        {"setting with blanks", u"50", u" 25", 100},
    };
    RunSettingCases(*this, cases, u"ObjectsPerPage", u"PXN_ADMIN_OBJSPERPAGE", &CBasicPage::GetObjectsPerPage);
    // Without a session, the registry value.
    InNewProcess([] {
        SetRegistry(u"ObjectsPerPage", u"50");
        // With no session only the registry can apply, so 50 comes back.
        return Compare("no session", CBasicPage::GetObjectsPerPage(nullptr), 50);
    });
}

TEST_F(PagingTest, LabelLengthIsLimitedInTheRegistryButNotInTheSetting)
{
    // A registry value above 32 is cut to 32 ("50" gives 32), but a user setting of 50 stays 50. A
    // value of 0 is kept, and the default is 6.
    const SettingCase cases[] = {
        {"neither", nullptr, nullptr, 6},
        {"registry above 32", u"50", nullptr, 32},
        {"registry 32", u"32", nullptr, 32},
        {"registry 0: automatic", u"0", nullptr, 0},
        {"registry negative", u"-3", nullptr, -3},
        {"registry not a number", u"six", nullptr, 6},
        {"setting not limited", u"10", u"50", 50},
        {"setting not a number", u"10", u"?", 6},
        {"setting 0", u"10", u"0", 0},
    };
    RunSettingCases(*this, cases, u"MaxPageIndexChars", u"PXN_ADMIN_MAXCHARSINDEX", &CBasicPage::GetMaxPageIndexChars);
}

TEST_F(PagingTest, OneRequestsSettingIsNotSeenByTheNext)
{
    // One process and one registry read: user 2's setting does not carry over to user 3 or to a
    // call without a session, and it still applies when user 2 asks again.
    InNewProcess([this] {
        SetRegistry(u"ObjectsPerPage", u"40");
        AddUser(2, {{u"PXN_ADMIN_OBJSPERPAGE", u"25"}});
        AddUser(3, {});
        return Compare("user with the setting", CBasicPage::GetObjectsPerPage(Session(2)), 25) +
               Compare("user without it", CBasicPage::GetObjectsPerPage(Session(3)), 40) +
               Compare("no session", CBasicPage::GetObjectsPerPage(nullptr), 40) +
               Compare("user with the setting again", CBasicPage::GetObjectsPerPage(Session(2)), 25);
    });
}

TEST_F(PagingTest, TheRegistryIsReadOnceAlsoWhenEightThreadsCallFirst)
{
    InNewProcess([] {
        SetRegistry(u"ObjectsPerPage", u"30");
        const int before = g_settingsKeyOpens.load();
        constexpr int kThreads = 8;
        // The latch releases all eight threads together, so their first calls race for the single
        // registry read.
        std::latch start(kThreads);
        // -1 marks a thread that never stored a result.
        std::vector<int> seen(kThreads, -1);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                seen[static_cast<std::size_t>(i)] = CBasicPage::GetObjectsPerPage(nullptr);
            });
        for (std::thread& t : threads) t.join();
        // Eight first callers must cause exactly one open of the settings key, and every thread
        // must see 30.
        std::string failures = Compare("registry reads", g_settingsKeyOpens.load() - before, 1) +
                               Compare("threads that saw 30", static_cast<int>(std::count(seen.begin(), seen.end(), 30)),
                                       kThreads);

        // A later change of the registry takes effect only in a new process.
        SetRegistry(u"ObjectsPerPage", u"70");
        // After the first read the registry is not consulted again: the change to 70 is not seen,
        // and the open count stays at 1.
        failures += Compare("after the change", CBasicPage::GetObjectsPerPage(nullptr), 30);
        failures += Compare("registry reads after the change", g_settingsKeyOpens.load() - before, 1);
        return failures;
    });
    // A new process reads the changed value.
    InNewProcess([] {
        SetRegistry(u"ObjectsPerPage", u"70");
        return Compare("in a new process", CBasicPage::GetObjectsPerPage(nullptr), 70);
    });
}

TEST_F(PagingTest, SettingsLiveUnderTheAdminPluginsKey)
{
    const AdminPluginsRegistry registry(u"VantorZelmont.KSRAdmin");
    // Paging settings live under the local-machine root. The general registry object built with
    // false resolves to the current-user root and the common base key instead.
    EXPECT_EQ(registry.getRoot(), HKEY_LOCAL_MACHINE);
    EXPECT_EQ(registry.getKeyPath().str(), kSettingsKey);
    const QorLib301::ZelmontRegistry user(false, SWCharString());
    EXPECT_EQ(user.getRoot(), HKEY_CURRENT_USER);
    EXPECT_EQ(user.getKeyPath().str(), u"SOFTWARE\\Tarrowin\\Zelmont");
}

TEST_F(PagingTest, PageCountAndQueryTop)
{
    struct Case {
        const char16_t* perPage;
        int count;
        int pages;
        int perPageValue;
    };
    // Page count is count divided by the per-page value, rounded up, with at least 1 page. With
    // 100 a page, 101 gives 2 and 250 gives 3. A value of 0 or less gives 1 page. A non-numeric
    // setting uses 100. With 1 a page, the largest LONG gives as many pages without overflow.
    const Case cases[] = {
        {u"100", 0, 1, 100},   {u"100", 100, 1, 100}, {u"100", 101, 2, 100},          {u"100", 250, 3, 100},
        {u"0", 250, 1, 0},     {u"-1", 250, 1, -1},   {u"1", 2147483647, 2147483647, 1}, {u"x", 250, 3, 100},
    };
    for (const Case& c : cases) {
        AddUser(2, {{u"PXN_ADMIN_OBJSPERPAGE", c.perPage}});
        EXPECT_EQ(CBasicPage::GetPageCount(Session(2), c.count), c.pages) << Narrow(c.perPage) << " " << c.count;
        // The value the count was computed with, for a caller that pages by it.
        int perPage = -7;
        EXPECT_EQ(CBasicPage::GetPageCount(Session(2), c.count, &perPage), c.pages);
        EXPECT_EQ(perPage, c.perPageValue) << Narrow(c.perPage);
    }
    // Positive values pass through. A value of 0 or less means no limit and gives the largest int,
    // and so does a 64-bit value beyond int range.
    EXPECT_EQ(CBasicPage::GetQueryTop(100), 100);
    EXPECT_EQ(CBasicPage::GetQueryTop(std::int64_t{kIndexWindowPages} * 2147483647), 2147483647);
    EXPECT_EQ(CBasicPage::GetQueryTop(0), 2147483647);
    EXPECT_EQ(CBasicPage::GetQueryTop(-100), 2147483647);
}

// ---------------------------------------------------------------------------
// Conditions

struct ConditionCase {
    const char* name;
    bool descending;
    // Turned into a null BSTR pointer by RunConditions, which is different from a pointer to an
    // empty text.
    const char16_t* prevOrNext;  // null: no value
    std::vector<const char16_t*> keys;
    std::vector<const char16_t*> starts;      // null entries: missing
    std::vector<const char16_t*> boundaries;  // null entries: missing
    std::u16string condition;
    std::u16string order;
    // 1 when rows come back in display order, -1 when the query reads backwards and the caller
    // must reverse the rows.
    int direction;
};

int RunConditions(const ConditionCase& c, SWCharString& condition, SWCharString& order)
{
    // CComBSTR from a null pointer holds a null BSTR, so a null entry reaches
    // BuildPagingConditions as a missing value rather than an empty one.
    std::vector<CComBSTR> starts;
    std::vector<CComBSTR> boundaries;
    for (const char16_t* s : c.starts) starts.emplace_back(s);
    for (const char16_t* b : c.boundaries) boundaries.emplace_back(b);
    CComBSTR prevOrNext(c.prevOrNext);
    BSTR* pon = c.prevOrNext ? &prevOrNext.m_str : nullptr;
    auto s = [&](std::size_t i) { return &starts[i].m_str; };
    auto b = [&](std::size_t i) { return &boundaries[i].m_str; };
    // Chooses the overload for one, two or three keys. Any other count takes the three-key call.
    switch (c.keys.size()) {
    case 1: return CBasicPage::BuildPagingConditions(condition, order, c.descending, pon, c.keys[0], s(0), b(0));
    case 2:
        return CBasicPage::BuildPagingConditions(condition, order, c.descending, pon, c.keys[0], s(0), b(0),
                                                 c.keys[1], s(1), b(1));
    default:
        return CBasicPage::BuildPagingConditions(condition, order, c.descending, pon, c.keys[0], s(0), b(0),
                                                 c.keys[1], s(1), b(1), c.keys[2], s(2), b(2));
    }
}

TEST(PagingConditions, BothWayConditionsReadExactly)
{
    const std::vector<const char16_t*> three = {u"SI_NAME", u"SI_NAME", u"SI_ID"};
    const std::vector<const char16_t*> none = {nullptr, nullptr, nullptr};
    const std::u16string afterAlpha = u" AND (SI_NAME > 'Alpha' OR (SI_NAME = 'Alpha' AND (SI_ID > '42')))";
    const std::u16string beforeAlpha = u" AND (SI_NAME < 'Alpha' OR (SI_NAME = 'Alpha' AND (SI_ID < '42')))";
    // next reads after the boundary with >, and prev reads before it with <, DESC order and -1;
    // descending swaps both. Start values win over prevOrNext and make the last key inclusive
    // (>=). An empty start value falls back to the boundaries, and an empty or missing boundary
    // gives no condition. The match on "prev" is case-sensitive. A first key equal to the second
    // collapses, which is why the boundary "x" never appears. Quotes are doubled.
    const ConditionCase cases[] = {
        {"next ascending", false, u"next", three, none, {u"x", u"Alpha", u"42"}, afterAlpha, u"", 1},
        {"prev ascending", false, u"prev", three, none, {u"x", u"Alpha", u"42"}, beforeAlpha, u"DESC", -1},
        {"next descending", true, u"next", three, none, {u"x", u"Alpha", u"42"}, beforeAlpha, u"DESC", 1},
        {"prev descending", true, u"prev", three, none, {u"x", u"Alpha", u"42"}, afterAlpha, u"", -1},
        {"Prev is not prev", false, u"Prev", three, none, {u"x", u"Alpha", u"42"}, afterAlpha, u"", 1},
        {"start values win, prev ignored", false, u"prev", three, {u"s", u"Beta", u"7"}, {u"x", u"Alpha", u"42"},
         u" AND (SI_NAME > 'Beta' OR (SI_NAME = 'Beta' AND (SI_ID >= '7')))", u"", 1},
        {"start values descending", true, nullptr, three, {u"s", u"Beta", u"7"}, none,
         u" AND (SI_NAME < 'Beta' OR (SI_NAME = 'Beta' AND (SI_ID <= '7')))", u"DESC", 1},
        {"one start value empty: the boundary", false, u"next", three, {u"s", u"", u"7"}, {u"x", u"Alpha", u"42"},
         afterAlpha, u"", 1},
        {"one boundary empty", false, u"prev", three, none, {u"x", u"", u"42"}, u"", u"", 1},
        {"one boundary missing, descending", true, u"prev", three, none, {u"x", u"Alpha", nullptr}, u"", u"DESC", 1},
        {"no prevOrNext", false, nullptr, three, none, {u"x", u"Alpha", u"42"}, afterAlpha, u"", 1},
        {"two equal keys collapse", false, u"next", {u"SI_ID", u"si_id"}, {nullptr, nullptr}, {u"1", u"42"},
         u" AND (si_id > '42')", u"", 1},
        {"one key, start", true, nullptr, {u"SI_ID"}, {u"5"}, {nullptr}, u" AND (SI_ID <= '5')", u"DESC", 1},
        {"three distinct keys", false, u"next", {u"SI_KIND", u"SI_NAME", u"SI_ID"}, none, {u"k", u"n", u"1"},
         u" AND (SI_KIND > 'k' OR (SI_KIND = 'k' AND (SI_NAME > 'n' OR (SI_NAME = 'n' AND SI_ID > '1'))))", u"", 1},
        {"a quote stays inside the text", false, u"next", three, none, {u"x", u"O'Brien", u"1' OR '1'='1"},
         u" AND (SI_NAME > 'O''Brien' OR (SI_NAME = 'O''Brien' AND (SI_ID > '1'' OR ''1''=''1')))", u"", 1},
        {"a placeholder in a value stays", false, u"next", three, none, {u"x", u"%1 %4", u"%2"},
         u" AND (SI_NAME > '%1 %4' OR (SI_NAME = '%1 %4' AND (SI_ID > '%2')))", u"", 1},
    };
    // Both outputs start as "old", so the test sees that they are replaced, including by empty
    // text.
    for (const ConditionCase& c : cases) {
        SWCharString condition(u"old");
        SWCharString order(u"old");
        EXPECT_EQ(RunConditions(c, condition, order), c.direction) << c.name;
        EXPECT_EQ(condition.str(), c.condition) << c.name;
        EXPECT_EQ(order.str(), c.order) << c.name;
    }
}

TEST(PagingConditions, OneWayConditionOfTheIndexWindow)
{
    struct Case {
        const char* name;
        bool descending;
        const char16_t* prevOrNext;
        const char16_t* boundary;  // of SI_NAME; SI_ID 9
        std::u16string condition;
        std::u16string order;
        bool backwards;
    };
    // Returns whether the window is read backwards. For prev, the comparison and order flip as in
    // the two-way conditions. With no prevOrNext, or with no boundary, no condition is added, and
    // DESC still follows the descending flag.
    const Case cases[] = {
        {"next", false, u"next", u"M", u" AND (SI_NAME > 'M' OR (SI_NAME = 'M' AND (SI_ID > '9')))", u"", false},
        {"prev", false, u"prev", u"M", u" AND (SI_NAME < 'M' OR (SI_NAME = 'M' AND (SI_ID < '9')))", u"DESC", true},
        {"prev descending", true, u"prev", u"M", u" AND (SI_NAME > 'M' OR (SI_NAME = 'M' AND (SI_ID > '9')))", u"",
         true},
        {"first window", false, u"", u"", u"", u"", false},
        {"prev without boundary", true, u"prev", u"", u"", u"DESC", false},
    };
    for (const Case& c : cases) {
        CComBSTR pon(c.prevOrNext);
        CComBSTR sortValue(c.boundary);
        // The sort value and the name share the boundary, and the id is fixed at 9, as written
        // into every expected condition.
        CComBSTR name(c.boundary);
        CComBSTR id(u"9");
        SWCharString condition(u"old");
        SWCharString order(u"old");
        EXPECT_EQ(CBasicPage::BuildPagingCondition(condition, order, c.descending, &pon.m_str, u"SI_NAME",
                                                   &sortValue.m_str, u"SI_NAME", &name.m_str, u"SI_ID", &id.m_str),
                  c.backwards)
            << c.name;
        EXPECT_EQ(condition.str(), c.condition) << c.name;
        EXPECT_EQ(order.str(), c.order) << c.name;
    }
}

TEST(PagingConditions, OrderByLeavesOutARepeatedFirstKey)
{
    // A first key equal to the second, in any case, is left out, and the second key's spelling is
    // kept. desc is upper-cased and put on every key. ASC gives no suffix.
    EXPECT_EQ(CBasicPage::BuildOrderByClause(u"SI_NAME", u"SI_NAME", u"SI_ID", u"desc").str(),
              u" ORDER BY SI_NAME DESC, SI_ID DESC");
    EXPECT_EQ(CBasicPage::BuildOrderByClause(u"si_name", u"SI_NAME", u"SI_ID", u"").str(), u" ORDER BY SI_NAME, SI_ID");
    EXPECT_EQ(CBasicPage::BuildOrderByClause(u"SI_KIND", u"SI_NAME", u"SI_ID", u"ASC").str(),
              u" ORDER BY SI_KIND, SI_NAME, SI_ID");
}

// Pages through a listing with the conditions, as the category picker does,
// and gives the names of each page in display order.
class KeysetWalk {
public:
    // Holds the repository pointer without a reference; the caller keeps the repository alive
    // while the walk runs.
    KeysetWalk(IDepotix* repository, int perPage, bool descending)
        : m_repository(repository), m_perPage(perPage), m_descending(descending)
    {
    }

    struct Row {
        std::u16string name;
        std::u16string id;
    };

    // One page next to the boundary row (none: the first page).
    std::vector<Row> Page(const Row* boundary, const char16_t* prevOrNext)
    {
        // The first key is SI_NAME again and every start value is empty, so the condition comes
        // only from the boundary row's name and id.
        CComBSTR pon(prevOrNext);
        CComBSTR name(boundary ? boundary->name.c_str() : u"");
        CComBSTR id(boundary ? boundary->id.c_str() : u"");
        CComBSTR empty;
        SWCharString condition;
        SWCharString order(m_descending ? u"DESC" : u"");
        // -1 means the page was read backwards from the boundary in reversed order. The rows are
        // reversed further down to restore display order.
        const int direction = CBasicPage::BuildPagingConditions(
            condition, order, m_descending, &pon.m_str, u"SI_NAME", &empty.m_str, &name.m_str, u"SI_NAME",
            &empty.m_str, &name.m_str, u"SI_ID", &empty.m_str, &id.m_str);
        SWCharString text(u"SELECT TOP ");
        // Every listing is the children of 500. GetQueryTop limits the rows to one page, and the
        // ORDER BY uses the same keys as the condition.
        text << CBasicPage::GetQueryTop(m_perPage) << u" SI_ID, SI_NAME FROM CI_INFOOBJECTS WHERE SI_PARENTID=500"
             << condition << CBasicPage::BuildOrderByClause(u"SI_NAME", u"SI_NAME", u"SI_ID", order);
        CComPtr<ISInfoObjects> result;
        EXPECT_EQ(m_repository->Query(CComBSTR(text.c_str()), &result), S_OK) << Narrow(text.str());
        std::vector<Row> rows;
        LONG count = 0;
        // A failed query or count gives an empty page, and an empty page ends both walk loops.
        if (!result || FAILED(result->get_Count(&count))) return rows;
        // Items are numbered from 1.
        for (LONG i = 1; i <= count; ++i) {
            CComPtr<ISInfoObject> object;
            result->get_Item(CComVariant(i), &object);
            CComBSTR title;
            LONG objectId = 0;
            object->get_Title(&title);
            object->get_ID(&objectId);
            // A null title is taken as empty so that it still compares.
            rows.push_back({std::u16string(title.m_str ? title.m_str : u""), std::u16string(Narrow16(objectId))});
        }
        if (direction < 0) std::reverse(rows.begin(), rows.end());
        return rows;
    }

private:
    // Widens the ASCII digits of a number one by one, so 1001 becomes u"1001".
    static std::u16string Narrow16(LONG n)
    {
        const std::string digits = std::to_string(n);
        return std::u16string(digits.begin(), digits.end());
    }

    IDepotix* m_repository;
    int m_perPage;
    bool m_descending;
};

TEST_F(PagingTest, KeysetPagesWalkEveryObjectOnceBothWays)
{
    // Names that repeat, differ in case only, hold quotes and compare as numbers.
    const std::vector<std::u16string> names = {u"Beta",    u"alpha", u"Alpha", u"O'Brien", u"Gamma",   u"beta",
                                               u"10",      u"9",     u"Delta", u"O'Brien", u"zeta",    u"Epsilon",
                                               u"Alpha",   u"Eta",   u"Theta", u"O''x",    u"Iota",    u"Kappa"};
    platform.AddObject(0, u"VantorZelmont.Folder", u"Parent");
    for (const std::u16string& n : names) platform.AddObject(500, u"VantorZelmont.Category", n);
    CComPtr<IDepotix> repository = platform.OpenDepotix(kAdmin);

    for (const bool descending : {false, true}) {
        // 1 row a page, sizes that do and do not divide the 18 names, exactly all 18, and more
        // than all of them.
        for (const int perPage : {1, 4, 7, 18, 50}) {
            KeysetWalk walk(repository, perPage, descending);
            // Forward from the first page.
            std::vector<std::vector<KeysetWalk::Row>> pages;
            // The first page: no boundary row and an empty direction.
            std::vector<KeysetWalk::Row> page = walk.Page(nullptr, u"");
            while (!page.empty()) {
                pages.push_back(page);
                // Next page after the last row of the previous one. The walk ends at an empty
                // page.
                page = walk.Page(&pages.back().back(), u"next");
                // More pages than rows plus one means the condition stopped advancing, so the walk
                // is cut off.
                ASSERT_LE(pages.size(), names.size() + 1) << "no end";
            }
            std::vector<std::u16string> seen;
            for (const auto& p : pages)
                for (const auto& row : p) seen.push_back(row.id);
            std::vector<std::u16string> sorted = seen;
            std::sort(sorted.begin(), sorted.end());
            // Ids are sorted as text, so any duplicate ends up next to its twin, where
            // adjacent_find finds it.
            EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "an object seen twice";
            // With no duplicates, a count equal to the number of names means every object was seen
            // exactly once.
            EXPECT_EQ(seen.size(), names.size()) << perPage << (descending ? " desc" : " asc");

            // Backward from the last page gives the same pages.
            std::vector<std::vector<KeysetWalk::Row>> back;
            // Starts from the last forward page and moves back before each page's first row until
            // an empty page comes.
            page = pages.back();
            back.push_back(page);
            while (true) {
                page = walk.Page(&back.back().front(), u"prev");
                if (page.empty()) break;
                back.push_back(page);
                ASSERT_LE(back.size(), names.size() + 1) << "no end";
            }
            // Reversed into forward order, so pages are compared index by index with the forward
            // walk.
            std::reverse(back.begin(), back.end());
            ASSERT_EQ(back.size(), pages.size()) << perPage;
            for (std::size_t i = 0; i < pages.size(); ++i) {
                ASSERT_EQ(back[i].size(), pages[i].size()) << perPage << " page " << i;
                for (std::size_t j = 0; j < pages[i].size(); ++j) EXPECT_EQ(back[i][j].id, pages[i][j].id);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Page index

class PageIndexTest : public PagingTest {
protected:
    // 250 objects named N001 .. N250 under the parent 500, with a sort value.
    PageIndexTest()
    {
        platform.AddObject(0, u"VantorZelmont.Folder", u"Parent");
        for (int i = 1; i <= 250; ++i) {
            reportserver::ObjectData object;
            object.properties->Set(reportserver::kSI_PARENTID, CComVariant(static_cast<LONG>(500)));
            object.properties->Set(reportserver::kSI_NAME, CComVariant(Name(i).c_str()));
            // SI_SORT and the id both equal 1000 + i. SI_UPDATE_TS holds a text that is not a
            // date, for the failing date case.
            object.properties->Set(u"SI_SORT", CComVariant(static_cast<LONG>(1000 + i)));
            object.properties->Set(u"SI_UPDATE_TS", CComVariant(u"not a date"));
            object.properties->Set(reportserver::kSI_ID, CComVariant(static_cast<LONG>(1000 + i)));
            platform.AddObject(std::move(object));
        }
    }

    // Pads to three digits, so 7 gives N007 and the names sort as text in numeric order.
    static std::u16string Name(int i)
    {
        std::string digits = std::to_string(i);
        digits.insert(0, 3 - digits.size(), '0');
        return u"N" + std::u16string(digits.begin(), digits.end());
    }

    // All 250 children ordered by name, ascending or descending.
    CComPtr<ISInfoObjects> Query(bool reversed)
    {
        CComPtr<IDepotix> repository = platform.OpenDepotix(kAdmin);
        CComPtr<ISInfoObjects> result;
        const char16_t* text = reversed
                                   ? u"SELECT SI_ID, SI_NAME FROM CI_INFOOBJECTS WHERE SI_PARENTID=500 ORDER BY SI_NAME DESC"
                                   : u"SELECT SI_ID, SI_NAME FROM CI_INFOOBJECTS WHERE SI_PARENTID=500 ORDER BY SI_NAME";
        EXPECT_EQ(repository->Query(CComBSTR(text), &result), S_OK);
        return result;
    }

    std::size_t GetItemCalls() const
    {
        // const_cast because faults() is reached through a non-const platform.
        const auto calls = const_cast<reportserver::Platform&>(platform).faults().Calls();
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), "ISInfoObjects::get_Item"));
    }
};

TEST_F(PageIndexTest, BoundariesOfEveryPageInDisplayOrderWithTwoReadsAPage)
{
    struct Case {
        const char16_t* perPage;
        bool reversed;
        std::vector<std::u16string> names;
    };
    const std::vector<std::u16string> threePages = {u"N001", u"N100", u"N101", u"N200", u"N201", u"N250"};
    // Each page adds its first and last name in display order, also when the query is reversed. A
    // per-page value of 0 or less makes the whole listing one page. With 249 a page, the second
    // page holds only N250, so N250 appears twice.
    const Case cases[] = {
        {u"100", false, threePages},
        {u"100", true, threePages},
        {u"0", false, {u"N001", u"N250"}},
        {u"0", true, {u"N001", u"N250"}},
        {u"-7", true, {u"N001", u"N250"}},
        {u"250", false, {u"N001", u"N250"}},
        {u"249", true, {u"N001", u"N249", u"N250", u"N250"}},
    };
    for (const Case& c : cases) {
        AddUser(2, {{u"PXN_ADMIN_OBJSPERPAGE", c.perPage}});
        CComPtr<ISInfoObjects> result = Query(c.reversed);
        // Recording starts after the query, so only reads made by BuildPageIndex are counted.
        platform.faults().StartRecording();
        SIArray<SWCharString> names;
        SIArray<SWCharString> ids;
        SIArray<SWCharString> sorts;
        ASSERT_TRUE(CBasicPage::BuildPageIndex(Session(2), nullptr, result, c.reversed, names, u"SI_NAME", ids,
                                               u"SI_ID", sorts, u"SI_SORT"))
            << Narrow(c.perPage);
        EXPECT_EQ(Texts(names), c.names) << Narrow(c.perPage) << (c.reversed ? " reversed" : "");
        ASSERT_EQ(ids.size(), c.names.size());
        ASSERT_EQ(sorts.size(), c.names.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // The id is worked out from the name: N100 gives 1000 + 100 = 1100.
            const std::u16string number = c.names[i].substr(1);
            const std::string expectedId = std::to_string(1000 + std::stoi(std::string(number.begin(), number.end())));
            EXPECT_EQ(Narrow(ids[i].str()), expectedId);
            EXPECT_EQ(Narrow(sorts[i].str()), expectedId);  // the number converted to text
        }
        // Only the rows at page edges are read: three pages give 6 calls, not 250.
        EXPECT_EQ(GetItemCalls(), c.names.size()) << "two get_Item a page";
        // The caller's collection is still its own.
        LONG count = 0;
        EXPECT_EQ(result->get_Count(&count), S_OK);
        EXPECT_EQ(count, 250);
    }
}

TEST_F(PageIndexTest, SortValuesAreLeftOutWhenTheyRepeatANameOrIdProperty)
{
    // When the sort property repeats the name or id property, or is empty, no sort values are
    // collected.
    for (const char16_t* sort : {u"SI_NAME", u"SI_ID", u""}) {
        SIArray<SWCharString> names;
        SIArray<SWCharString> ids;
        SIArray<SWCharString> sorts;
        ASSERT_TRUE(CBasicPage::BuildPageIndex(Session(), nullptr, Query(false), false, names, u"SI_NAME", ids,
                                               u"SI_ID", sorts, sort));
        // The default of 100 a page splits 250 objects into three pages, so 6 names.
        EXPECT_EQ(names.size(), 6u);
        EXPECT_TRUE(sorts.isEmpty()) << Narrow(sort);
    }
}

TEST_F(PageIndexTest, AnEmptyResultLeavesTheArraysAndNoSessionFails)
{
    CComPtr<IDepotix> repository = platform.OpenDepotix(kAdmin);
    CComPtr<ISInfoObjects> empty;
    // The query matches no children, so the result is empty.
    ASSERT_EQ(repository->Query(CComBSTR(u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_PARENTID=999"), &empty), S_OK);
    SIArray<SWCharString> names = Array({u"kept"});
    SIArray<SWCharString> ids = Array({u"kept"});
    SIArray<SWCharString> sorts;
    // An empty result is success and leaves whatever the arrays held before.
    EXPECT_TRUE(CBasicPage::BuildPageIndex(Session(), nullptr, empty, false, names, u"SI_NAME", ids, u"SI_ID", sorts,
                                           u""));
    EXPECT_EQ(Texts(names), std::vector<std::u16string>{u"kept"});
    // Without a session the per-page value cannot be had, so the index fails.
    EXPECT_FALSE(CBasicPage::BuildPageIndex(nullptr, nullptr, Query(false), false, names, u"SI_NAME", ids, u"SI_ID",
                                            sorts, u""));
}

TEST_F(PageIndexTest, AFailedReadIsReportedAndEndsTheIndex)
{
    struct Case {
        const char* name;
        const char* failing;         // a call made to fail, or null
        const char16_t* property;    // the name property
        const char16_t* sort;
    };
    const Case cases[] = {
        {"get_Item fails", "ISInfoObjects::get_Item", u"SI_NAME", u""},
        {"get_Property fails", "ISInfoObject::get_Property", u"SI_NAME", u""},
        {"missing sort property", nullptr, u"SI_NAME", u"SI_MISSING"},
        {"a text that is no date", nullptr, u"SI_UPDATE_TS", u""},
    };
    for (const Case& c : cases) {
        CComPtr<ISInfoObjects> result = Query(false);
        reportserver::WebRequest request;
        CComPtr<ErrorLog> log = request.Facet<ErrorLog>();
        // The failure is injected after the query has already run, so it hits only the reads made
        // while the index is built.
        if (c.failing) platform.faults().FailCall(c.failing, E_ACCESSDENIED, 1);
        SIArray<SWCharString> names;
        SIArray<SWCharString> ids;
        SIArray<SWCharString> sorts;
        EXPECT_FALSE(
            CBasicPage::BuildPageIndex(Session(), log, result, false, names, c.property, ids, u"SI_ID", sorts, c.sort))
            << c.name;
        const auto entries = request.ErrorLogEntries();
        // Each failure stops the index with false and exactly one log entry under BuildPageIndex.
        ASSERT_EQ(entries.size(), 1u) << c.name;
        EXPECT_EQ(entries[0].function, u"CBasicPage::BuildPageIndex") << c.name;
        platform.faults().ClearFailures();
    }
}

TEST_F(PageIndexTest, UpdateTimesAreNamedAsUtcTimestampsOfTheUsersZone)
{
    // N001 .. N250 were changed at 12:00 local time of the user's zone, N001 first, an hour apart.
    for (int i = 1; i <= 250; ++i) {
        auto object = platform.Find(1000 + i);
        // Each object is one hour later than the previous one, because 1/24 of a day is an hour.
        object->properties->Set(u"SI_UPDATE_TS", CComVariant(38113.5 + (i - 1) / 24.0, VT_DATE));
        platform.Store(*object);
    }
    struct Case {
        const char16_t* zone;
        std::vector<std::u16string> first;  // the first name of each page
    };
    // Page 2 starts at N101, 100 hours after N001. In UTC, 12:00 on the 6th plus 100 hours gives
    // 16:00 on the 10th. In the Tokyo zone the local noon is 03:00 UTC, so 07:00 on the 10th.
    const Case cases[] = {
        {u"Asia/Tokyo", {u"2004-05-06 03:00:00.000", u"2004-05-10 07:00:00.000", u"2004-05-14 11:00:00.000"}},
        {u"UTC", {u"2004-05-06 12:00:00.000", u"2004-05-10 16:00:00.000", u"2004-05-14 20:00:00.000"}},
    };
    for (const Case& c : cases) {
        AddUser(2, {}, c.zone);
        SIArray<SWCharString> names;
        SIArray<SWCharString> ids;
        SIArray<SWCharString> sorts;
        ASSERT_TRUE(CBasicPage::BuildPageIndex(Session(2), nullptr, Query(false), false, names, u"SI_UPDATE_TS", ids,
                                               u"SI_ID", sorts, u""));
        // Three pages of 100 give 6 names, with the first name of each page at an even index.
        ASSERT_EQ(names.size(), 6u);
        for (std::size_t page = 0; page < 3; ++page)
            EXPECT_EQ(names[2 * page].str(), c.first[page]) << Narrow(c.zone) << " page " << page + 1;
    }
}

// ---------------------------------------------------------------------------
// Aggregate count

TEST_F(PagingTest, AggregateCountOfAListing)
{
    const LONG parent = platform.AddObject(0, u"VantorZelmont.Folder", u"Top");
    for (const char16_t* name : {u"a", u"O'Brien", u"c"}) platform.AddObject(parent, u"VantorZelmont.Folder", name);
    const std::u16string digits = [&] {
        const std::string d = std::to_string(parent);
        return std::u16string(d.begin(), d.end());
    }();
    struct Case {
        std::u16string text;
        bool counted;
        LONG count;
    };
    // Three children, one of them matched by a quoted name with its quote doubled, and 0 for a
    // parent that does not exist.
    const Case cases[] = {
        {u"FROM CI_INFOOBJECTS WHERE SI_PARENTID = " + digits, true, 3},
        {u"FROM CI_INFOOBJECTS WHERE SI_PARENTID = " + digits + u" AND SI_NAME = 'O''Brien'", true, 1},
        {u"FROM CI_INFOOBJECTS WHERE SI_PARENTID = 999999", true, 0},
    };
    for (const Case& c : cases) {
        CComPtr<IDepotix> repository = platform.OpenDepotix(kAdmin);
        LONG count = -1;
        SWCharString error;
        // Success returns true, writes the count and leaves the error text empty.
        EXPECT_EQ(CBasicPage::GetAggregateCount(CComBSTR(c.text.c_str()), repository, nullptr, &count, error), c.counted)
            << Narrow(c.text);
        EXPECT_EQ(count, c.count) << Narrow(c.text);
        EXPECT_TRUE(error.isEmpty());
        // The caller's repository is still its own.
        CComPtr<ISZelmontSession> session;
        // The repository can still be used after the count, so the call did not release or spoil
        // it.
        EXPECT_EQ(repository->get_Session(&session), S_OK);
    }
}

TEST_F(PagingTest, AFailedCountIsReportedAndWritesNoCount)
{
    struct Case {
        const char* name;
        const char16_t* text;
        const char* failing;
        HRESULT hr;
    };
    // The syntax case injects nothing: the query text alone fails with SI_E_QUERY_SYNTAX.
    const Case cases[] = {
        {"the query fails", u"FROM CI_INFOOBJECTS", "IDepotix::Query", E_ACCESSDENIED},
        {"the text is no query", u"FROM NOWHERE AT ALL", nullptr, SI_E_QUERY_SYNTAX},
        {"the first object cannot be had", u"FROM CI_INFOOBJECTS", "ISInfoObjects::get_Item", E_OUTOFMEMORY},
        {"the aggregate bag cannot be read", u"FROM CI_INFOOBJECTS", "Property::get_Properties", E_UNEXPECTED},
    };
    for (const Case& c : cases) {
        reportserver::WebRequest request;
        CComPtr<ErrorLog> log = request.Facet<ErrorLog>();
        if (c.failing) platform.faults().FailCall(c.failing, c.hr);
        LONG count = -1;
        SWCharString error;
        EXPECT_FALSE(CBasicPage::GetAggregateCount(CComBSTR(c.text), platform.OpenDepotix(kAdmin), log, &count, error))
            << c.name;
        // A failure leaves the count untouched, sets the error to the text of the code and adds
        // one log entry.
        EXPECT_EQ(count, -1) << c.name;
        EXPECT_EQ(error.str(), QorLib301::GetCOMError(c.hr).str()) << c.name;
        const auto entries = request.ErrorLogEntries();
        ASSERT_EQ(entries.size(), 1u) << c.name;
        EXPECT_EQ(entries[0].function, u"CBasicPage::GetAggregateCount");
        platform.faults().ClearFailures();
    }
    // An empty result is no failure to report.
    platform.faults().FailCall("ISInfoObjects::get_Count", E_FAIL);
    reportserver::WebRequest request;
    LONG count = -1;
    SWCharString error;
    // A failed get_Count is treated as an empty result: false, but no log entry and no count
    // written.
    EXPECT_FALSE(CBasicPage::GetAggregateCount(CComBSTR(u"FROM CI_INFOOBJECTS"), platform.OpenDepotix(kAdmin),
                                               request.Facet<ErrorLog>(), &count, error));
    EXPECT_TRUE(request.ErrorLogEntries().empty());
    EXPECT_EQ(count, -1);
}

// ---------------------------------------------------------------------------
// Page index links, decoded as a browser does

std::u16string HtmlDecode(std::u16string_view text)
{
    // Only the entities the index writes are known. Any other entity fails the test instead of
    // passing through unnoticed.
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'&') {
            out += text[i];
            continue;
        }
        // A semicolon is taken to follow every ampersand.
        const std::size_t semi = text.find(u';', i);
        const std::u16string_view entity = text.substr(i + 1, semi - i - 1);
        if (entity == u"amp") out += u'&';
        else if (entity == u"lt") out += u'<';
        else if (entity == u"gt") out += u'>';
        else if (entity == u"quot") out += u'"';
        else if (entity == u"#39") out += u'\'';
        else if (entity == u"nbsp") out += char16_t(0xA0);
        else ADD_FAILURE() << "unknown entity";
        // i is set to the semicolon, and the loop's ++i steps past it.
        i = semi;
    }
    return out;
}

int HexValue(char16_t c)
{
    // -1 marks a character that is not a hex digit; the callers check for it.
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// A javascript: URL is percent-decoded before it runs (ASCII is enough here).
std::u16string PercentDecode(std::u16string_view text)
{
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A percent sign is decoded only when two hex digits follow it, so "%41" gives one
        // character while the "% " in "100% <" stays as written.
        if (text[i] == u'%' && i + 2 < text.size() + 0 && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += static_cast<char16_t>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The quoted string arguments of a script call: f('a','b').
std::vector<std::u16string> ScriptArguments(std::u16string_view script)
{
    std::vector<std::u16string> args;
    for (std::size_t i = 0; i < script.size(); ++i) {
        if (script[i] != u'\'') continue;
        std::u16string value;
        for (++i; i < script.size() && script[i] != u'\''; ++i) {
            if (script[i] != u'\\') {
                value += script[i];
                continue;
            }
            // The character after the backslash is consumed here, so an escaped quote does not end
            // the value.
            const char16_t e = script[++i];
            if (e == u'x') {
                value += static_cast<char16_t>(HexValue(script[i + 1]) * 16 + HexValue(script[i + 2]));
                i += 2;
            } else if (e == u'u') {
                int v = 0;
                for (int k = 1; k <= 4; ++k) v = v * 16 + HexValue(script[i + static_cast<std::size_t>(k)]);
                value += static_cast<char16_t>(v);
                i += 4;
            } else if (e == u'n') {
                value += u'\n';
            } else {
                value += e;
            }
        }
        args.push_back(value);
    }
    return args;
}

// The value of the first attribute of that name in the markup, as written.
std::u16string Attribute(std::u16string_view html, std::u16string_view name)
{
    // Only the first match counts. The value runs to the next double quote, so an encoder must
    // turn any double quote inside it into &quot;.
    const std::u16string key = std::u16string(name) + u"=\"";
    const std::size_t start = html.find(key);
    if (start == std::u16string_view::npos) return {};
    const std::size_t from = start + key.size();
    return std::u16string(html.substr(from, html.find(u'"', from) - from));
}

// The arguments of the javascript: link of an anchor, as the browser runs it.
std::vector<std::u16string> LinkArguments(std::u16string_view html)
{
    // Decoded in the browser's order: HTML entities first, then the 11 characters of "javascript:"
    // are dropped, then percent-decoding, then the script's own string escapes.
    std::u16string href = HtmlDecode(Attribute(html, u"href"));
    EXPECT_EQ(href.rfind(u"javascript:", 0), 0u);
    return ScriptArguments(PercentDecode(href.substr(11)));
}

// Each key holds something that one of those layers would misread: an ampersand, a single quote, a
// script end tag with double quotes, a percent sign with a server tag, a percent followed by two
// hex digits, and a backslash with a newline.
constexpr const char16_t* kHostile[] = {u"R&D", u"O'Brien", u"</script><b>\"x\"", u"100% <%= x %>", u"50%41 off", u"a\\b\nc"};

TEST_F(PagingTest, IndexAndWindowLinksGiveEveryKeyBackToTheBrowser)
{
    for (const char16_t* key : kHostile) {
        const SIArray<SWCharString> names = Array({key, u"last"});
        const SIArray<SWCharString> ids = Array({key, u"9"});
        const SIArray<SWCharString> sorts = Array({key, u"z"});
        // Offset 0 builds the numbered index, and -1 builds the named index with a tooltip.
        for (const std::int64_t offset : {std::int64_t{0}, std::int64_t{-1}}) {
            SWCharString html;
            // "other" matches no id, so the only page is written as a link.
            ASSERT_EQ(CBasicPage::BuildPageIndexHTML(Session(), u"other", names, ids, offset, html, sorts), 0);
            const auto args = LinkArguments(html.view());
            // The link passes the first row's name, id and sort value, and each must come back
            // exactly as the key.
            ASSERT_EQ(args.size(), 3u) << Narrow(html.str());
            EXPECT_EQ(args[0], key);
            EXPECT_EQ(args[1], key);
            EXPECT_EQ(args[2], key);
            EXPECT_EQ(html.view().find(u"</script"), std::u16string_view::npos);
            if (offset < 0) {
                // The tip: HTML for display, with both names encoded once.
                const auto tipArgs = ScriptArguments(HtmlDecode(Attribute(html.view(), u"onmouseover")));
                ASSERT_EQ(tipArgs.size(), 1u);
                EXPECT_EQ(tipArgs[0], QorLib301::SWebEncode::HTMLEncode(key).str() + u" - last");
            }
        }
        SWCharString previous;
        SWCharString next;
        // With a total of 10 and a count of 5 after prev, both links are written.
        CBasicPage::BuildPrevNextLinks(names, ids, u"prev", 10, 5, previous, next, sorts);
        const auto prevArgs = LinkArguments(previous.view());
        ASSERT_EQ(prevArgs.size(), 4u);
        // The previous link uses the first row and the next link uses the last row, each after the
        // direction word.
        EXPECT_EQ(prevArgs, (std::vector<std::u16string>{u"prev", key, key, key}));
        EXPECT_EQ(LinkArguments(next.view()), (std::vector<std::u16string>{u"next", u"last", u"9", u"z"}));
    }
}

TEST_F(PagingTest, NumberedIndexCountsFromTheOffsetAndMarksTheCurrentPage)
{
    const SIArray<SWCharString> names = Array({u"A", u"B", u"C", u"D", u"E", u"F"});
    const SIArray<SWCharString> ids = Array({u"1", u"2", u"3", u"4", u"5", u"6"});
    // The index is appended to text already in html.
    SWCharString html(u"<before>");
    // Six entries make three pages. The offset 15 numbers them from 16, and id "3" opens the
    // second page, so that page is a span without a link.
    ASSERT_EQ(CBasicPage::BuildPageIndexHTML(Session(), u"3", names, ids, 15, html, SIArray<SWCharString>()), 0);
    EXPECT_EQ(html.str(),
              u"<before>"
              u"<a class=\"clsPageIndex\" href=\"javascript:gotoPage('A','1','')\">16</a>\n"
              u"<span class=\"clsPageIndexCurrent\">17</span>\n"
              u"<a class=\"clsPageIndex\" href=\"javascript:gotoPage('E','5','')\">18</a>\n");

    // A large group number stays a whole number.
    SWCharString far;
    // The label is offset + 1, computed beyond 32-bit range, and must print as whole digits.
    ASSERT_EQ(CBasicPage::BuildPageIndexHTML(Session(), u"", Array({u"A", u"B"}), Array({u"1", u"2"}),
                                             std::int64_t{kIndexWindowPages} * 2147483647, far,
                                             SIArray<SWCharString>()),
              0);
    EXPECT_NE(far.view().find(u">32212254706</a>"), std::u16string_view::npos) << Narrow(far.str());
}

// The labels of a named index, in order.
std::vector<std::u16string> Labels(const SWCharString& html)
{
    // Each label is the text between the last '>' before a closing tag and that tag, whether it
    // sits in an anchor or in a span.
    std::vector<std::u16string> labels;
    std::u16string_view rest = html.view();
    for (std::size_t end; (end = rest.find(u"</")) != std::u16string_view::npos;) {
        const std::size_t open = rest.rfind(u'>', end);
        labels.push_back(HtmlDecode(rest.substr(open + 1, end - open - 1)));
        // Continues after the closing tag's '>'.
        rest = rest.substr(rest.find(u'>', end) + 1);
    }
    return labels;
}

TEST_F(PagingTest, NamedIndexLabelsTheStartOfEachPage)
{
    struct Case {
        const char* name;
        const char16_t* maxChars;
        std::vector<const char16_t*> names;  // first and last of each page
        std::vector<std::u16string> labels;
    };
    const std::u16string nbsp(1, char16_t(0xA0));
    // With 0 a label gets just long enough to differ from the previous page's last name: Apricot
    // after Apple gives Apr. -1 keeps short names whole. 6 cuts to six characters. A setting of 40
    // is not capped at 32.
    const Case cases[] = {
        {"automatic", u"0", {u"Aardvark", u"Apple", u"Apricot", u"Avocado", u"Banana", u"Banana", u"Blue", u"Bz"},
         {u"Aar", u"Apr", u"Ban", u"Blu"}},
        {"short names whole", u"-1", {u"Ab", u"Ac", u"Ad", u"Ae", u"X", u"Y"}, {u"Ab", u"Ad", u"X"}},
        {"prefix of the previous name", u"0", {u"Apple", u"Apple", u"Applesauce", u"B"}, {u"App", u"Apple"}},
        {"fixed length", u"6", {u"Categories", u"C", u"Big Data Sets", u"D"}, {u"Catego", u"Big" + nbsp + u"Da"}},
        {"setting above 32", u"40", {u"A name of forty characters, and more text", u"Z"},
         {u"A name of forty characters, and more tex"}},
    };
    for (const Case& c : cases) {
        AddUser(2, {{u"PXN_ADMIN_MAXCHARSINDEX", c.maxChars}});
        SIArray<SWCharString> names;
        SIArray<SWCharString> ids;
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            names.add(SWCharString(c.names[i]));
            // Single-letter ids a, b, c and so on, none equal to the empty current page, so every
            // label is a link.
            ids.add(SWCharString(std::u16string(1, static_cast<char16_t>(u'a' + i))));
        }
        SWCharString html;
        ASSERT_EQ(CBasicPage::BuildPageIndexHTML(Session(2), u"", names, ids, -1, html, SIArray<SWCharString>()), 0);
        // Every blank of a label is shown as a non-breaking space.
        std::vector<std::u16string> expected = c.labels;
        // Blanks in the expected labels are turned into non-breaking spaces, because the index
        // writes them that way.
        for (std::u16string& l : expected) std::replace(l.begin(), l.end(), u' ', char16_t(0xA0));
        EXPECT_EQ(Labels(html), expected) << c.name << ": " << Narrow(html.str());
    }
}

TEST_F(PagingTest, NamedIndexMarksTheCurrentPageWithoutLink)
{
    SWCharString html;
    // "b" is the id that opens the second page, so that page is written with its full first name
    // and no gotoPage link.
    ASSERT_EQ(CBasicPage::BuildPageIndexHTML(Session(), u"b", Array({u"Alpha", u"Am", u"Beta", u"Bz"}),
                                             Array({u"a", u"a2", u"b", u"b2"}), -1, html, SIArray<SWCharString>()),
              0);
    EXPECT_NE(html.view().find(u"<span class=\"clsPageIndexCurrent\">Beta</span>"), std::u16string_view::npos)
        << Narrow(html.str());
    EXPECT_EQ(html.view().find(u"gotoPage('Beta'"), std::u16string_view::npos);
}

TEST_F(PagingTest, IndexOfDisagreeingArraysOrWithoutSessionWritesNothing)
{
    SWCharString html(u"kept");
    // Without a session nothing is written and no assertion is raised.
    EXPECT_EQ(CBasicPage::BuildPageIndexHTML(nullptr, u"", Array({u"a", u"b"}), Array({u"1", u"2"}), 0, html,
                                             SIArray<SWCharString>()),
              1);
    EXPECT_TRUE(QorLib301::SAssertLog::Records().empty());
    // Names and ids of different sizes, or sort values that do not match them in size, each return
    // 1 with one assertion. That makes 2 in all, and html keeps "kept".
    EXPECT_EQ(CBasicPage::BuildPageIndexHTML(Session(), u"", Array({u"a", u"b"}), Array({u"1"}), 0, html,
                                             SIArray<SWCharString>()),
              1);
    EXPECT_EQ(CBasicPage::BuildPageIndexHTML(Session(), u"", Array({u"a", u"b"}), Array({u"1", u"2"}), 0, html,
                                             Array({u"s"})),
              1);
    EXPECT_EQ(QorLib301::SAssertLog::Records().size(), 2u);
    EXPECT_EQ(html.str(), u"kept");
}

TEST(PageWindowLinks, PreviousAndNextFollowTheDirectionAndTheTotal)
{
    struct Case {
        const char* name;
        const char16_t* prevOrNext;
        LONG total;
        LONG count;
        bool previous;
        bool next;
    };
    // Previous appears after next, or after prev when there are more rows than this window shows.
    // Next appears on a first visit when there are more, after next when there are more, and after
    // prev in every case. The match is case-sensitive, so "Next" writes nothing.
    const Case cases[] = {
        {"first visit, more", u"", 3000, 1500, false, true},
        {"first visit, all", u"", 100, 100, false, false},
        {"after next, the end", u"next", 1500, 1500, true, false},
        {"after next, more", u"next", 3000, 1500, true, true},
        {"after prev, the start", u"prev", 1500, 1500, false, true},
        {"after prev, more", u"prev", 3000, 1500, true, true},
        {"Next is not next", u"Next", 1500, 1500, false, false},
    };
    const SIArray<SWCharString> names = Array({u"A", u"B", u"C", u"D"});
    const SIArray<SWCharString> ids = Array({u"1", u"2", u"3", u"4"});
    for (const Case& c : cases) {
        // A link still reading "old" was not written.
        SWCharString previous(u"old");
        SWCharString next(u"old");
        CBasicPage::BuildPrevNextLinks(names, ids, c.prevOrNext, c.total, c.count, previous, next,
                                       SIArray<SWCharString>());
        EXPECT_EQ(previous.str() != u"old", c.previous) << c.name;
        EXPECT_EQ(next.str() != u"old", c.next) << c.name;
        if (c.previous) {
            EXPECT_EQ(previous.str(), u"<a class=\"clsPageNav\" href=\"javascript:gotoIndex('prev','A','1','')\" "
                                      u"title=\"Previous pages\">&lt;&lt;</a>\n")
                << c.name;
        }
        if (c.next) {
            EXPECT_EQ(next.str(), u"<a class=\"clsPageNav\" href=\"javascript:gotoIndex('next','D','4','')\" "
                                  u"title=\"Next pages\">&gt;&gt;</a>\n")
                << c.name;
        }
    }
    SWCharString previous(u"old");
    SWCharString next(u"old");
    // Empty arrays leave both links unwritten.
    CBasicPage::BuildPrevNextLinks(SIArray<SWCharString>(), SIArray<SWCharString>(), u"prev", 10, 5, previous, next,
                                   SIArray<SWCharString>());
    EXPECT_EQ(previous.str(), u"old");
    EXPECT_EQ(next.str(), u"old");
}

TEST(PageWindowLinks, PagingTextOfThePickers)
{
    struct Case {
        bool noPrevious;
        bool noNext;
        std::u16string text;
    };
    const std::u16string prev = u"<a class=\"clsPageNav\" href=\"p?a=1&amp;b=&quot;2&quot;\"><img "
                                u"src=\"\\dir&amp;\\images/prev.gif\" width=\"16\" height=\"16\" border=\"0\" "
                                u"alt=\"Previous\" title=\"Previous\"></a>\n";
    const std::u16string next = u"<a class=\"clsPageNav\" href=\"javascript:go(&#39;n&#39;)\"><img "
                                u"src=\"\\dir&amp;\\images/next.gif\" width=\"16\" height=\"16\" border=\"0\" "
                                u"alt=\"Next\" title=\"Next\"></a>\n";
    // The image directory and both targets are HTML-encoded, the previous link comes before the
    // next one, and the text is replaced, not appended to.
    const Case cases[] = {
        {true, true, u""},
        {true, false, next},
        {false, true, prev},
        {false, false, prev + next},
    };
    for (const Case& c : cases) {
        SWCharString text(u"old");
        // The next target comes before the previous target in the arguments.
        CBasicPage::BuildPagingText(u"\\dir&\\", c.noPrevious, c.noNext, u"javascript:go('n')", u"p?a=1&b=\"2\"",
                                    text);
        EXPECT_EQ(text.str(), c.text) << c.noPrevious << c.noNext;
    }
}

// ---------------------------------------------------------------------------
// Small helpers

TEST(PagingHelpers, FirstMismatchPosition)
{
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int n;
        int expected;
    };
    // Gives the 1-based position of the first difference within n characters: xbc against abc
    // gives 1. It gives n when no difference is found, so abc against abd with n 2 gives 2. A
    // value of 0 or less comes back unchanged, and ab against abc gives 3, one past the shorter
    // text.
    const Case cases[] = {
        {u"abc", u"abd", 3, 3}, {u"abc", u"abc", 3, 3}, {u"xbc", u"abc", 3, 1}, {u"abc", u"abd", 0, 0},
        {u"abc", u"abd", -2, -2}, {u"abc", u"abd", 2, 2}, {u"ab", u"abc", 3, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FirstMismatchPosition(c.a, c.b, c.n), c.expected) << Narrow(c.a) << "/" << Narrow(c.b) << " " << c.n;
}

TEST(PagingHelpers, UtcTimestampOfALocalDate)
{
    QorLib301::SDateTimeFields fields;
    fields.year = 2004;
    fields.month = 5;
    fields.day = 6;
    fields.hour = 9;
    fields.minute = 8;
    fields.second = 9;
    fields.millisecond = 10;
    const QorLib301::STimeZone east(u"UTC+02:00");
    const auto moment = QorLib301::SDateTime::FromFields(fields, east);
    ASSERT_TRUE(moment.has_value());
    // The DATE holds the local time of the +02:00 zone, so reading it in that zone gives 07:08
    // UTC, while reading the same DATE as UTC gives 09:08.
    const DATE date = QorLib301::sicSDateTimeToDATE(*moment, east);
    EXPECT_EQ(FormatUtcTimestamp(&date, east).str(), u"2004-05-06 07:08:09.010");
    EXPECT_EQ(FormatUtcTimestamp(&date, QorLib301::STimeZone::TZ_UTC).str(), u"2004-05-06 09:08:09.010");
    // A null date or a date out of range, such as 1e9 days, gives empty text.
    EXPECT_TRUE(FormatUtcTimestamp(nullptr, east).isEmpty());
    const DATE outside = 1e9;
    EXPECT_TRUE(FormatUtcTimestamp(&outside, east).isEmpty());
}

}  // namespace paging_test
