// Repository files: what a good file stores, and that a bad line is named and
// stores nothing.
#include "reportserver/repositoryfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "atl/atlcomcli.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using reportserver::LoadRepository;
using reportserver::LoadRepositoryText;
using reportserver::Platform;

namespace {

// A folder with the files that repository files name.
class RepositoryFileTest : public ::testing::Test {
protected:
    // Each test gets its own folder under the system temp path, named from the run's random seed
    // and the current test's name, so two tests never write into the same folder; the files
    // written here are the ones the repository texts below name by relative path.
    RepositoryFileTest()
    {
        // The seed and the test name are read from the running test, so this only works while a
        // test is running, which is always the case inside a fixture constructor.
        directory = std::filesystem::temp_directory_path() /
                    ("repositoryfile_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Creates the test folder and its icons subfolder in one call, because folder.gif is
        // written into icons.
        std::filesystem::create_directories(directory / "icons");
        // The target of the kind line's gif= value in kGood.
        Write("icons/folder.gif", "GIF89a-folder");
        // The file that file lines copy into an object; the good test expects exactly these nine
        // bytes back.
        Write("report.zqt", "<report/>");
        // A zero-byte icon, so that "kind P K gif=empty.gif" fails as empty rather than as
        // unreadable; missing.gif is deliberately never written.
        Write("empty.gif", "");
    }
    ~RepositoryFileTest() override
    {
        // The error_code overload of remove_all does not throw, so a folder that cannot be removed
        // never throws out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(directory, ec);
    }

    // The name is relative to the test folder and may include a subfolder that already exists,
    // such as icons.
    void Write(const std::string& name, const std::string& text)
    {
        // Binary mode writes the text byte for byte, so a byte order mark and a \r\n line end
        // reach the loader unchanged. The temporary stream is closed at the end of the statement,
        // before anything reads the file.
        std::ofstream(directory / name, std::ios::binary) << text;
    }

    reportserver::RepositoryFileResult Load(Platform& platform, const std::string& text)
    {
        // "test.txt" is only the name used in messages, which start with "test.txt:<line>: ". The
        // test folder is the base against which relative gif= and file paths are resolved.
        return LoadRepositoryText(platform, text, "test.txt", directory.string());
    }

    std::filesystem::path directory;
};

// A repository of everything the format knows.
constexpr const char* kGood = R"(# a comment
user 1 administrator admin zone=Europe/Berlin
user 7 "Ann O'Brien" locale=1031   # trailing comment
setting "Ann O'Brien" PXN_ADMIN_OBJSPERPAGE 25
setting 7 EMPTY ""
kind VantorZelmont.Folder Folder gif=icons/folder.gif
fixed
object 100 0 VantorZelmont.Folder "Report Samples" owner=1 description="All \"regions\""
object 110 100 VantorZelmont.Folder Sales owner=7 kind=SalesFolder
object 120 110 VantorZelmont.Server Box table=system
property 100 SI_NUMBER int 42
property 100 SI_FLAGS int 0x20000006
property 100 SI_FLAG bool true
property 100 SI_RATIO double 0.5
property 100 SI_UPDATE_TS date 2004-05-06T09:08:09
property 110 SI_PATH.SI_NUM_FOLDERS int 1
property 110 SI_PATH.SI_FOLDER_NAME1 text "Report Samples"
file 100 report.zqt report.zqt
right 7 100 view
right "Ann O'Brien" 110 0x20000006
reports 110
)";

TEST_F(RepositoryFileTest, AGoodFileStoresUsersObjectsPropertiesFilesAndRights)
{
    Platform platform;
    const auto result = Load(platform, kGood);
    ASSERT_TRUE(result.ok) << result.error;
    // Three objects come from the object lines. The "fixed" line adds five more, whose ids are
    // checked further down.
    EXPECT_EQ(result.objects, 3u + 5u);
    EXPECT_EQ(result.users.size(), 2u);
    // Set by the "reports 110" line.
    EXPECT_EQ(result.reportsFolder, 110);
    // This is 120, the largest id on an object line, since every fixed id checked below is
    // smaller.
    EXPECT_EQ(result.highestObjectId, 120);
    EXPECT_EQ(platform.ObjectCount(), 8u);
    // The second user line. Quoting keeps the space and the apostrophe, and a comment after # is
    // ignored.
    EXPECT_EQ(result.users[1].name, u"Ann O'Brien");
    // A quoted empty value is stored rather than dropped. The setting names its user by id here,
    // and by name in the line before.
    EXPECT_EQ(result.users[1].settings.at(u"EMPTY"), u"");

    const auto samples = platform.Find(100);
    ASSERT_TRUE(samples.has_value());
    EXPECT_EQ(samples->Text(reportserver::kSI_NAME), u"Report Samples");
    // A backslash before a quote inside a quoted value is removed, leaving the quote itself.
    EXPECT_EQ(samples->Text(reportserver::kSI_DESCRIPTION), u"All \"regions\"");
    // Without kind=, an object takes the display name given on the kind line for its ProgID.
    // Object 110 overrides this with kind=SalesFolder.
    EXPECT_EQ(samples->Text(reportserver::kSI_KIND), u"Folder");
    EXPECT_EQ(samples->ParentId(), 0);
    const auto* number = samples->properties->Find(u"SI_NUMBER");
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->value.vt, VT_I4);
    EXPECT_EQ(number->value.lVal, 42);
    // A 0x prefix reads the int value as hexadecimal.
    EXPECT_EQ(samples->properties->Find(u"SI_FLAGS")->value.lVal, 0x20000006);
    EXPECT_EQ(samples->properties->Find(u"SI_FLAG")->value.vt, VT_BOOL);
    EXPECT_EQ(samples->properties->Find(u"SI_RATIO")->value.dblVal, 0.5);
    const auto& date = samples->properties->Find(u"SI_UPDATE_TS")->value;
    EXPECT_EQ(date.vt, VT_DATE);
    // An OLE date counts days from 1899-12-30, with the time as a fraction of a day. 09:08:09 is
    // 32889 seconds, and 32889 / 86400 is added to 38113.
    EXPECT_NEAR(date.date, 38113.0 + (9 * 3600 + 8 * 60 + 9) / 86400.0, 1e-9);  // 2004-05-06 09:08:09
    ASSERT_EQ(samples->files.size(), 1u);
    EXPECT_EQ(samples->files[0].name, u"report.zqt");
    EXPECT_EQ(std::string(samples->files[0].bytes.begin(), samples->files[0].bytes.end()), "<report/>");

    const auto sales = platform.Find(110);
    ASSERT_TRUE(sales.has_value());
    EXPECT_EQ(sales->Text(reportserver::kSI_KIND), u"SalesFolder");
    // owner=7 on the object line becomes the SI_OWNERID property.
    const auto* owner = sales->properties->Find(reportserver::kSI_OWNERID);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->value.lVal, 7);
    // A dotted property name builds a nested bag: SI_PATH.SI_NUM_FOLDERS is stored as
    // SI_NUM_FOLDERS inside the bag of SI_PATH.
    const auto* path = sales->properties->Find(u"SI_PATH");
    ASSERT_NE(path, nullptr);
    ASSERT_TRUE(path->bag);
    EXPECT_EQ(path->bag->Find(u"SI_NUM_FOLDERS")->value.lVal, 1);
    EXPECT_EQ(std::u16string(path->bag->Find(u"SI_FOLDER_NAME1")->value.bstrVal), u"Report Samples");
    // table=system places the object among the system objects.
    EXPECT_EQ(platform.Find(120)->table, reportserver::query::Table::SystemObjects);
    for (const LONG fixed : {18, 23, 29, 45, 47}) EXPECT_TRUE(platform.Find(fixed).has_value()) << fixed;
    EXPECT_EQ(platform.Find(18)->Text(reportserver::kSI_NAME), u"Favorites");

    // The kind's icon is what its objects give.
    CComVariant icon;
    // Read as user 1, the administrator. The variant must carry the gif's bytes as a byte array.
    ASSERT_EQ(platform.GetInfoObject(1, 100)->get_Icon(2, &icon), S_OK);
    EXPECT_EQ(icon.vt, VT_ARRAY | VT_UI1);

    // A right line accepts a right's name, as for 100, or a numeric mask with a user named by
    // name, as for 110. Edit was never granted.
    EXPECT_TRUE(platform.HasRight(7, 100, reportserver::kRightView));
    EXPECT_TRUE(platform.HasRight(7, 110, 0x20000006));
    EXPECT_FALSE(platform.HasRight(7, 100, reportserver::kRightEdit));

    // The users, as the session shows them.
    CComPtr<ISZelmontSession> session = platform.Logon(7);
    // The session of user 7 must show the name, setting and locale from that user's lines.
    ASSERT_TRUE(session);
    CComPtr<ISUserInfo> info;
    ASSERT_EQ(session->get_UserInfo(&info), S_OK);
    CComPtr<ISZelmontUserInfo> user;
    ASSERT_EQ(info->QueryInterface(ISZelmontUserInfo::kIID, reinterpret_cast<void**>(&user)), S_OK);
    CComBSTR name;
    ASSERT_EQ(user->get_UserName(&name), S_OK);
    EXPECT_EQ(std::u16string(name.m_str), u"Ann O'Brien");
    CComBSTR setting;
    ASSERT_EQ(user->GetSettingValue(CComBSTR(u"PXN_ADMIN_OBJSPERPAGE"), &setting), S_OK);
    EXPECT_EQ(std::u16string(setting.m_str), u"25");
    LCID locale = 0;
    ASSERT_EQ(user->get_Locale(&locale), S_OK);
    EXPECT_EQ(locale, 1031u);
    LONG zone = 0;
    // User 1's zone= value is mapped to the platform's id for that zone name.
    ASSERT_EQ(platform.Logon(1)->get_TimeZone(&zone), S_OK);
    EXPECT_EQ(zone, reportserver::TimeZoneStringId(u"Europe/Berlin"));
    // User 7 has no zone=, so UTC is used.
    ASSERT_EQ(session->get_TimeZone(&zone), S_OK);  // the default
    EXPECT_EQ(zone, reportserver::TimeZoneStringId(u"UTC"));
    EXPECT_TRUE(platform.Logon(1));
}

// One malformed line appended after the good start, with the whole-file line number and a fragment
// the error message must contain.
struct BadLine {
    const char* text;         // appended to a good start
    std::size_t line;         // of the whole file
    const char* message;      // a part of the message
};

TEST_F(RepositoryFileTest, EveryBadLineIsNamedAndNothingIsStored)
{
    // Two good lines before each bad text: the bad line is line 3 unless said otherwise.
    const std::string start = "user 1 administrator admin\nobject 100 0 VantorZelmont.Folder Top owner=1\n";
    const BadLine cases[] = {
        {"frobnicate 1", 3, "unknown keyword \"frobnicate\""},
        {"user 2 \"ann", 3, "a quoted text is not closed"},
        {"user 2", 3, "too few fields"},
        {"user x ann", 3, "the user id \"x\" is no whole number above 0"},
        {"user 0 ann", 3, "is no whole number above 0"},
        {"user -4 ann", 3, "is no whole number above 0"},
        {"user 99999999999 ann", 3, "is no whole number above 0"},
        {"user 1 ann", 3, "the user id 1 is taken"},
        {"user 2 administrator", 3, "the user name administrator is taken"},
        {"user 2 \"\"", 3, "the user name is empty"},
        {"user 2 ann locale=x", 3, "is no locale id"},
        {"user 2 ann zone=", 3, "the zone \"\" is none of the platform's time zones"},
        {"user 2 ann zone=Mars/Olympus", 3, "the zone \"Mars/Olympus\" is none of the platform's time zones"},
        {"user 2 ann zone=europe/berlin", 3, "is none of the platform's time zones"},
        {"user 2 ann colour=red", 3, "unexpected \"colour=red\""},
        {"user 2 ann admin admin", 3, "\"admin\" is given twice"},
        {"user 2 ann extra", 3, "unexpected \"extra\""},
        {"setting 1 NAME", 3, "too few fields"},
        {"setting nobody NAME v", 3, "there is no user \"nobody\""},
        {"setting 9 NAME v", 3, "there is no user \"9\""},
        {"setting 1 \"\" v", 3, "the setting name is empty"},
        {"kind VantorZelmont.Folder", 3, "too few fields"},
        {"kind P K gif=missing.gif", 3, "cannot be read"},
        {"kind P K gif=empty.gif", 3, "the icon empty.gif is empty"},
        {"kind P K\nkind P L", 4, "the kind P is given twice"},
        {"fixed now", 3, "unexpected \"now\""},
        {"fixed\nfixed", 4, "\"fixed\" is given twice"},
        {"fixed\nobject 18 0 P T", 4, "the object id 18 is a fixed object"},
        {"object 18 0 P T\nfixed", 4, "the fixed object 18 is already an object of the file"},
        {"object 100 0 P T", 3, "the object id 100 is taken"},
        {"object 101 0 P", 3, "too few fields"},
        {"object 101 x P T", 3, "the parent \"x\" is no object id"},
        {"object 101 -1 P T", 3, "the parent \"-1\" is no object id"},
        {"object 101 101 P T", 3, "object 101 is its own parent"},
        {"object 101 777 P T", 3, "object 101: the parent 777 is no object of the file"},
        {"object 101 18 P T", 3, "the parent 18 is no object of the file"},
        {"object 101 102 P T\nobject 102 101 P T", 3, "object 101 stands below itself"},
        {"object 104 103 P T\nobject 103 102 P T\nobject 102 101 P T\nobject 101 102 P T", 3,
         "object 104 stands below itself"},
        {"object 101 0 P T\nobject 102 101 P T\nobject 104 103 P T\nobject 103 104 P T", 5,
         "object 104 stands below itself"},
        {"object 101 0 \"\" T", 3, "the ProgID is empty"},
        {"object 101 0 P T owner=nobody", 3, "there is no user \"nobody\""},
        {"object 101 0 P T table=cache", 3, "the table \"cache\" is none of info, system and app"},
        {"object 101 0 P T owner=1 owner=1", 3, "\"owner\" is given twice"},
        {"property 100 SI_X int", 3, "too few fields"},
        {"property 555 SI_X int 1", 3, "there is no object 555 in the file"},
        {"property 100 SI_X int 1.5", 3, "\"1.5\" is no 32-bit whole number"},
        {"property 100 SI_X int 4294967296", 3, "is no 32-bit whole number"},
        {"property 100 SI_X bool yes", 3, "\"yes\" is neither true nor false"},
        {"property 100 SI_X double 1e", 3, "\"1e\" is no number"},
        {"property 100 SI_X date 2004-02-30", 3, "is no date"},
        {"property 100 SI_X date 2004-05-06 09:08", 3, "unexpected \"09:08\""},
        {"property 100 SI_X date 2004-05-06T25:00:00", 3, "is no date"},
        {"property 100 SI_X blob 1", 3, "the type \"blob\" is none of"},
        {"property 100 SI_ID int 5", 3, "SI_ID is given on the object line"},
        {"property 100 SI_PARENTID int 5", 3, "SI_PARENTID is given on the object line"},
        {"property 100 SI_PATH. int 5", 3, "has an empty part"},
        {"property 100 SI_X int 1\nproperty 100 SI_X int 2", 4, "the property SI_X of object 100 is given twice"},
        {"file 100 report.zqt", 3, "too few fields"},
        {"file 100 r.zqt missing.zqt", 3, "cannot be read"},
        {"file 100 r.zqt icons", 3, "cannot be read"},
        {"file 555 r.zqt report.zqt", 3, "there is no object 555 in the file"},
        {"right 1 100", 3, "too few fields"},
        {"right 1 100 fly", 3, "the right \"fly\" is none of view, add, delete, edit or a number"},
        {"right nobody 100 view", 3, "there is no user \"nobody\""},
        {"right 1 555 view", 3, "there is no object 555 in the file"},
        {"reports 555", 3, "there is no object 555 in the file"},
        {"reports 100\nreports 100", 4, "\"reports\" is given twice"},
        {"reports", 3, "too few fields"},
    };
    // Each case uses a new platform, so nothing from an earlier case can hide a store.
    for (const BadLine& c : cases) {
        Platform platform;
        // A good user line follows the bad one: the error must still name the bad line, and this
        // later line must not be stored.
        const auto result = Load(platform, start + c.text + "\nuser 5 later\n");
        EXPECT_FALSE(result.ok) << c.text;
        EXPECT_EQ(result.line, c.line) << c.text << ": " << result.error;
        const std::string prefix = "test.txt:" + std::to_string(c.line) + ": ";
        // rfind with position 0 only matches at the very start, so the message must begin with the
        // file name and the line.
        EXPECT_EQ(result.error.rfind(prefix, 0), 0u) << c.text << ": " << result.error;
        EXPECT_NE(result.error.find(c.message), std::string::npos) << c.text << ": " << result.error;
        // Loading is all or nothing. Even the two good lines before the bad one leave no object
        // and no user behind.
        EXPECT_EQ(platform.ObjectCount(), 0u) << c.text;
        EXPECT_FALSE(platform.Logon(1)) << c.text << ": a user was stored";
    }
}

// References are resolved after the whole file is read. The right and the owner= name ann before
// ann's user line, and 110 names its parent 100 before 100's line.
TEST_F(RepositoryFileTest, LinesMayNameWhatComesLater)
{
    Platform platform;
    const auto result = Load(platform,
                             "right ann 110 view\nobject 110 100 P Child owner=ann\nobject 100 0 P Top\nuser 2 ann\n");
    ASSERT_TRUE(result.ok) << result.error;
    // No fixed line here, so only the two object lines count.
    EXPECT_EQ(result.objects, 2u);
    EXPECT_EQ(platform.Find(110)->ParentId(), 100);
}

// A folder chain two thousand deep, written deepest first: a user with the
// view right on its top finds the report at its foot, with every folder on
// its path in order.
TEST_F(RepositoryFileTest, AChainThousandsDeepLoadsWithItsPath)
{
    constexpr int kDepth = 2000;
    constexpr int kTop = 10001;  // F1; F2000 is 12000
    std::string text = "user 1 administrator admin\nuser 2 viewer\nright viewer 10001 view\n";
    text += "object 12001 12000 VantorZelmont.Analysis Foot\n";
    // For n from 1 to 2000, Fn gets id 10000 + n and its parent F(n-1) has id 9999 + n: for n = 2,
    // 10002 under 10001. F1 stands under 0. Each line names a parent that only comes later.
    for (int n = kDepth; n >= 1; --n)
        text += "object " + std::to_string(kTop - 1 + n) + " " + (n > 1 ? std::to_string(kTop - 2 + n) : "0") +
                " VantorZelmont.Folder F" + std::to_string(n) + "\n";
    Platform platform;
    // 2001 object lines must load without running out of stack or time.
    const auto result = Load(platform, text);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.objects, static_cast<std::size_t>(kDepth + 1));

    CComPtr<ISInfoObjects> found;
    // The viewer holds view only on F1. Foot is found only through inheritance down all 2000
    // folders.
    ASSERT_EQ(platform.OpenDepotix(2)->Query(CComBSTR(u"SELECT SI_PATH FROM CI_INFOOBJECTS WHERE SI_NAME = 'Foot'"),
                                             &found),
              S_OK);
    CComPtr<ISInfoObject> foot;
    ASSERT_EQ(found->get_Item(CComVariant(1), &foot), S_OK);
    CComPtr<ISProperties> properties;
    ASSERT_EQ(foot->get_Properties(&properties), S_OK);
    CComPtr<ISProperty> path;
    ASSERT_EQ(properties->get_Item(CComVariant(u"SI_PATH"), &path), S_OK);
    CComPtr<ISProperties> folders;
    ASSERT_EQ(path->get_Properties(&folders), S_OK);
    // Returns an empty variant when the property is missing, so a missing entry fails the
    // comparison instead of dereferencing null.
    auto value = [&](const std::u16string& name) {
        CComPtr<ISProperty> property;
        CComVariant v;
        EXPECT_EQ(folders->get_Item(CComVariant(name.c_str()), &property), S_OK);
        if (property) {
            EXPECT_EQ(property->get_Value(&v), S_OK);
        }
        return v;
    };
    // SI_FOLDER_ID1 is the nearest folder, F2000 with id 12000. The numbering runs upward, so
    // number 2000 is the top, F1 with id 10001.
    EXPECT_EQ(value(u"SI_NUM_FOLDERS").lVal, kDepth);
    EXPECT_EQ(value(u"SI_FOLDER_ID1").lVal, 12000);
    EXPECT_EQ(value(u"SI_FOLDER_NAME1"), CComVariant(u"F2000"));
    EXPECT_EQ(value(u"SI_FOLDER_ID2000").lVal, kTop);
    EXPECT_EQ(value(u"SI_FOLDER_NAME2000"), CComVariant(u"F1"));
}

TEST_F(RepositoryFileTest, AFileThatCannotBeReadIsNamed)
{
    Platform platform;
    const auto result = LoadRepository(platform, (directory / "none.txt").string());
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("none.txt:0: the file cannot be read"), std::string::npos) << result.error;

    // A file is found beside the repository file, whatever the current folder.
    Write("repo.txt", "\xEF\xBB\xBFuser 1 a\nobject 100 0 P T\nfile 100 r.zqt report.zqt\r\n");
    const auto loaded = LoadRepository(platform, (directory / "repo.txt").string());
    ASSERT_TRUE(loaded.ok) << loaded.error;
    EXPECT_EQ(platform.Find(100)->files.size(), 1u);
}

TEST(RepositoryFileSample, TheConsoleSampleLoads)
{
    Platform platform;
    // ANALYSIS_SOURCE_DIR is expected from the build as a string literal, joined to the relative
    // path.
    const auto result = LoadRepository(platform, ANALYSIS_SOURCE_DIR "/samples/repository/console.txt");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_GE(result.objects, 10u);
    EXPECT_EQ(result.users.size(), 3u);
    ASSERT_NE(result.reportsFolder, 0);
    // The reports' folder stands three levels deep.
    int depth = 0;
    // Counts the reports folder and each ancestor until a parent id of 0. Three means the reports
    // folder, its parent, and a top folder under 0. Each id on the way must exist, or Find's empty
    // optional would be dereferenced.
    for (LONG id = result.reportsFolder; id != 0; id = platform.Find(id)->ParentId()) ++depth;
    EXPECT_EQ(depth, 3);
}

}  // namespace
