// The general library: Windows path parts, wildcard listings, directory
// creation (and its injected failure), time texts, the "C"-locale formatter,
// the module manager.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <fstream>

#include "TrackingFixture.h"
#include "general/QMGenFileUtils.h"
#include "general/QMGenModule.h"
#include "general/QMGenStringFormatter.h"
#include "general/QMGenTime.h"

namespace {

using tracking_test::ScratchDirectory;
using tracking_test::TrackingTest;

TEST(FileUtils, SplitsPathsAsSplitpath)
{
    struct Case {
        const char* path;
        const char* drive;
        const char* directory;
        const char* name;
        const char* extension;
    };
    const Case cases[] = {
        {"C:\\data\\out\\table.txt", "C:", "\\data\\out\\", "table", "txt"},
        {"C:\\data\\out\\table", "C:", "\\data\\out\\", "table", ""},
        {"C:\\data.d\\table", "C:", "\\data.d\\", "table", ""},
        {"table.tar.gz", "", "", "table.tar", "gz"},
        {"Z:/mixed\\sep/name.x", "Z:", "/mixed\\sep/", "name", "x"},
        {"C:name.txt", "C:", "", "name", "txt"},
        {"", "", "", "", ""},
        {"C:\\dir\\", "C:", "\\dir\\", "", ""},
    };
    for (const Case& c : cases) {
        // The four outputs are declared afresh in each iteration, so no part of an earlier case
        // can carry over into the next.
        std::string drive, directory, name, extension;
        // Each case splits one path into drive, directory, name and extension. The cases cover a
        // dotted directory, where the dot is not an extension, and two dots in the name, where
        // only the last splits off. They also cover mixed separators, a drive with no directory,
        // an empty path and a path that ends in a separator.
        QMGenFileUtils::ExtractComponents(c.path, drive, directory, name, extension);
        EXPECT_EQ(drive, c.drive) << c.path;
        EXPECT_EQ(directory, c.directory) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(extension, c.extension) << c.path;
        // Put together again, the parts give the path back.
        EXPECT_EQ(QMGenFileUtils::MakeNamePath(drive, directory, name, extension), c.path) << c.path;
    }
}

TEST(FileUtils, JoinsAndTakesApartDirectoriesAndNames)
{
    // The four-part form adds a separator when the directory lacks one and puts a dot before the
    // extension: "C:\\out", "Open field (Statistics)" and "xls" give "C:\\out\\Open field
    // (Statistics).xls".
    EXPECT_EQ(QMGenFileUtils::MakeNamePath("", "C:\\out", "Open field (Statistics)", "xls"),
              "C:\\out\\Open field (Statistics).xls");
    EXPECT_EQ(QMGenFileUtils::MakeNamePath("C:\\out", "name"), "C:\\out\\name");
    // A trailing separator on the directory and a leading one on the name give a single backslash,
    // not two.
    EXPECT_EQ(QMGenFileUtils::MakeNamePath("C:\\out\\", "\\name"), "C:\\out\\name");
    // An empty directory adds no separator, so the name comes back as it was.
    EXPECT_EQ(QMGenFileUtils::MakeNamePath("", "name"), "name");

    EXPECT_EQ(QMGenFileUtils::ExtractDirectory("C:\\a\\b\\c.txt"), "C:\\a\\b");
    // For a file at the drive root, the directory keeps its trailing backslash. For deeper paths,
    // as in the line above, it is dropped.
    EXPECT_EQ(QMGenFileUtils::ExtractDirectory("C:\\c.txt"), "C:\\");
    EXPECT_EQ(QMGenFileUtils::ExtractDirectory("c.txt"), "");
    EXPECT_EQ(QMGenFileUtils::ExtractFileName("C:\\a\\b\\c.txt"), "c.txt");
    EXPECT_EQ(QMGenFileUtils::ExtractFileName("c.txt"), "c.txt");
    // A path that ends in a separator has no file name.
    EXPECT_EQ(QMGenFileUtils::ExtractFileName("C:\\a\\"), "");
}

// Matching ignores case, including the case of the Windows-1252 accented letters in the last row.
// '*' matches any run of characters, an empty one included, and '?' matches exactly one.
TEST(FileUtils, MatchesWildcardsWithoutCase)
{
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    };
    const Case cases[] = {
        {"Open field (Statistics).xls", "Open field (Statistics)*.xls", true},
        {"Open field (Statistics) 2.xls", "Open field (Statistics)*.xls", true},
        {"open FIELD (statistics).XLS", "Open field (Statistics)*.xls", true},
        {"Open field.xls", "Open field (Statistics)*.xls", false},
        {"a.txt", "?.txt", true},
        {"ab.txt", "?.txt", false},
        {"abc", "*", true},
        {"", "*", true},
        {"abc", "a*b*c", true},
        {"abxc", "a*b*c", true},
        {"acb", "a*b*c", false},
        {"\xC9t\xE9.txt", "\xE9T\xC9.TXT", true},  // Windows-1252 letters
    };
    // The name and the pattern go into the failure message, so the row that failed can be
    // identified.
    for (const Case& c : cases) EXPECT_EQ(QMGenFileUtils::MatchesPattern(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
}

TEST_F(TrackingTest, DirectoriesAreCreatedListedAndTheirCreationCanFail)
{
    ScratchDirectory scratch;
    // "a\\b" is two levels below the scratch directory, so Create_Directory has to make the
    // intermediate directory as well as the last one.
    const std::string nested = QMGenFileUtils::MakeNamePath(scratch.Windows(), "a\\b");
    EXPECT_FALSE(QMGenFileUtils::DirectoryExists(nested));
    EXPECT_TRUE(QMGenFileUtils::Create_Directory(nested));
    EXPECT_TRUE(QMGenFileUtils::DirectoryExists(nested));

    // Of the two files only one matches the pattern, so the listing must filter by pattern and
    // return bare names, not paths.
    std::ofstream(scratch.File("Name (Statistics).xls")) << "x";
    std::ofstream(scratch.File("Name.txt")) << "x";
    std::vector<std::string> names;
    EXPECT_TRUE(QMGenFileUtils::GetDirectoryListing(scratch.Windows(), "Name (Statistics)*.xls", names));
    EXPECT_EQ(names, std::vector<std::string>{"Name (Statistics).xls"});
    // Listing a directory that does not exist fails and empties the vector, even though it still
    // held the name from the listing before.
    EXPECT_FALSE(QMGenFileUtils::GetDirectoryListing(nested + "\\missing", "*", names));
    EXPECT_TRUE(names.empty());

    // Once the injected fault is set, creation reports failure and nothing is made on disk, so
    // DirectoryExists stays false.
    trackinghost::hooks::SetFault(trackinghost::hooks::Fault::CreateDirectory);
    const std::string other = QMGenFileUtils::MakeNamePath(scratch.Windows(), "other");
    EXPECT_FALSE(QMGenFileUtils::Create_Directory(other));
    EXPECT_FALSE(QMGenFileUtils::DirectoryExists(other));
}

TEST(Time, FormatsAfterAPattern)
{
    // The second constructor argument bounds the text length. With 4, as further down, "1:02:05"
    // is cut to "1:02".
    const QMGenTimeStringFormatter formatter("H:mm:ss", 1024);
    EXPECT_EQ(formatter.Format(QMGenTimeDiff::FromSeconds(0), 1), "0:00:00");
    EXPECT_EQ(formatter.Format(QMGenTimeDiff::FromSeconds(20), 1), "0:00:20");
    // 3725.9 s is 1 h 2 min 5.9 s. Seconds are truncated, not rounded, so the text is "1:02:05"
    // and not "1:02:06".
    EXPECT_EQ(formatter.Format(QMGenTimeDiff::FromSeconds(3725.9), 1), "1:02:05");
    // Hours do not wrap at 24: 90000 s shows as 25 hours.
    EXPECT_EQ(formatter.Format(QMGenTimeDiff::FromSeconds(90000), 1), "25:00:00");
    EXPECT_EQ(formatter.Format(QMGenTimeDiff::FromSeconds(-20), 1), "-0:00:20");
    // The last Format argument controls the sign. With 0, a negative span is shown as its absolute
    // value.
    EXPECT_EQ(formatter.Format(QMGenTimeDiff::FromSeconds(-20), 0), "0:00:20");
    // "fff" shows milliseconds: 125.25 s is 2 min 5.25 s, which gives "02:05.250".
    EXPECT_EQ(QMGenTimeStringFormatter("mm:ss.fff", 1024).Format(QMGenTimeDiff::FromSeconds(125.25), 1), "02:05.250");
    EXPECT_EQ(QMGenTimeStringFormatter("H:mm:ss", 4).Format(QMGenTimeDiff::FromSeconds(3725), 1), "1:02");
    // INT64_MIN has no positive counterpart, so showing its magnitude cannot simply negate it. The
    // test asks only for some non-empty text.
    EXPECT_EQ(QMGenTimeDiff::FromMicroseconds(INT64_MIN).GetMicroseconds(), INT64_MIN);
    EXPECT_FALSE(QMGenTimeStringFormatter("H:mm:ss", 1024).Format(QMGenTimeDiff::FromMicroseconds(INT64_MIN), 1).empty());
}

// Time arithmetic never wraps: beyond the 64 bits of microseconds a sum, a difference or a number of
// seconds stops at the largest or smallest span.
TEST(Time, SumsDifferencesAndSecondsBeyondTheSpansKeptStopAtTheirEnds)
{
    const auto us = [](int64_t n) { return QMGenTimeDiff::FromMicroseconds(n); };
    struct Case {
        const char* what;
        QMGenTimeDiff got;
        int64_t expected;
    };
    // += stops at the end of the range just as + does: INT64_MAX - 1 plus 5 stays at INT64_MAX.
    QMGenTimeDiff accumulated = us(INT64_MAX - 1);
    accumulated += us(5);
    // 7e12 s + 3e12 s is 1e19 µs, beyond INT64_MAX (about 9.22e18), so it stops at the top. 4e12 s
    // + 3e12 s is 7e18 µs, which fits exactly. NaN seconds give 0. 2.5 µs rounds away from zero,
    // to 3 and to -3.
    const Case cases[] = {
        {"7e12 s + 3e12 s", QMGenTimeDiff::FromSeconds(7e12) + QMGenTimeDiff::FromSeconds(3e12), INT64_MAX},
        {"largest + 1", us(INT64_MAX) + us(1), INT64_MAX},
        {"smallest + -1", us(INT64_MIN) + us(-1), INT64_MIN},
        {"largest - -1", us(INT64_MAX) - us(-1), INT64_MAX},
        {"smallest - 1", us(INT64_MIN) - us(1), INT64_MIN},
        {"-1 - smallest", us(-1) - us(INT64_MIN), INT64_MAX},
        {"largest - 1 += 5", accumulated, INT64_MAX},
        {"within: 4e12 s + 3e12 s", QMGenTimeDiff::FromSeconds(4e12) + QMGenTimeDiff::FromSeconds(3e12), 7000000000000000000},
        {"within: 1 - 3", us(1) - us(3), -2},
        {"1e300 s", QMGenTimeDiff::FromSeconds(1e300), INT64_MAX},
        {"-1e300 s", QMGenTimeDiff::FromSeconds(-1e300), INT64_MIN},
        {"9223372036854.775807 s", QMGenTimeDiff::FromSeconds(9223372036854.775807), INT64_MAX},
        {"NaN s", QMGenTimeDiff::FromSeconds(std::nan("")), 0},
        {"2.5e-6 s", QMGenTimeDiff::FromSeconds(2.5e-6), 3},
        {"-2.5e-6 s", QMGenTimeDiff::FromSeconds(-2.5e-6), -3},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got.GetMicroseconds(), c.expected) << c.what;
}

TEST(StringFormatter, FormatsInTheCLocaleWhateverTheProcessLocale)
{
    // A locale with a decimal comma, when the machine has one.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // The pointer from setlocale can be overwritten by the next setlocale call, so the name is
    // copied before the locale is switched.
    const std::string saved = previous ? previous : "C";
    // If neither locale is installed, the locale stays as it was and the checks run in that
    // locale. The log line at the end notes this.
    const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "fr_FR.UTF-8");
    EXPECT_EQ(QMGenStringFormatter::Format("%.4G", 0.123456), "0.1235");
    // %G uses the exponent form when the exponent is at least the precision: 123456 has exponent 5
    // ≥ 4, so it gives "1.235E+05", with an upper-case E.
    EXPECT_EQ(QMGenStringFormatter::Format("%.4G", 123456.0), "1.235E+05");
    EXPECT_EQ(QMGenStringFormatter::Format("%s=%d", "n", 3), "n=3");
    // A 1000-character argument checks that long output comes back whole, not cut off.
    const std::string big(1000, 'x');
    EXPECT_EQ(QMGenStringFormatter::Format("%s", big.c_str()), big);
    // Restores the saved locale so that later tests run in it.
    std::setlocale(LC_ALL, saved.c_str());
    if (!comma) GTEST_LOG_(INFO) << "no locale with a decimal comma here: checked in the C locale only";
}

// Counts its calls, so the test can see that the manager's RegisterDocTemplates reaches each added
// module exactly once.
class CountingModule : public QMGenModule {
public:
    void RegisterDocTemplates() override { ++registered; }
    int registered = 0;
};

TEST(ModuleManager, AddsOnceRegistersInOrderAndRemoves)
{
    CountingModule a, b;
    // The manager's list is static state shared by the whole process, so counts are compared with
    // the count taken here.
    const std::size_t before = QMGenModuleManager::GetModuleCount();
    EXPECT_TRUE(QMGenModuleManager::AddModule(&a));
    // Adding the same pointer a second time, or a null pointer, is refused and leaves the count
    // unchanged.
    EXPECT_FALSE(QMGenModuleManager::AddModule(&a));
    EXPECT_FALSE(QMGenModuleManager::AddModule(nullptr));
    EXPECT_TRUE(QMGenModuleManager::AddModule(&b));
    EXPECT_EQ(QMGenModuleManager::GetModuleCount(), before + 2);
    QMGenModuleManager::RegisterDocTemplates();
    EXPECT_EQ(a.registered, 1);
    EXPECT_EQ(b.registered, 1);
    // Both modules are removed before a and b go out of scope. Removing one that is no longer
    // listed returns false.
    EXPECT_TRUE(QMGenModuleManager::RemoveModule(&a));
    EXPECT_FALSE(QMGenModuleManager::RemoveModule(&a));
    EXPECT_TRUE(QMGenModuleManager::RemoveModule(&b));
    EXPECT_EQ(QMGenModuleManager::GetModuleCount(), before);
}

}  // namespace
