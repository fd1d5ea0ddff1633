// Windows paths map to file system paths: Z: is the root, other drives are
// configured, and a path without a drive only changes its slashes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "win/windows.h"

namespace {

// Fixture that clears the drive variables before and after every test, so a root set by one test
// never reaches the next one or the table rows, which expect C: and D: to have no mapping.
class Paths : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    // Only C, D and Z are cleared because those are the only drives these tests set. Unsetting a
    // variable that is not set is harmless, so the same call works before and after each test.
    static void Reset()
    {
        for (char drive : {'C', 'D', 'Z'}) ::unsetenv((std::string("ANALYSIS_DRIVE_") + drive).c_str());
    }
};

// One table row: the Windows path as UTF-16 and the native path the test expects from it.
struct Mapping {
    const char* name;
    std::u16string windows;
    // nullopt means the test expects no mapping at all. An empty string is a separate, valid
    // result, as the Empty row shows.
    std::optional<std::string> native;
};

// Names the case in test output.
void PrintTo(const Mapping& c, std::ostream* os) { *os << c.name; }

// Joins the environment-clearing fixture with the table parameter, so every row runs with no drive
// variable set.
class PathMapping : public Paths, public ::testing::WithParamInterface<Mapping> {};

// The rows cover Z: in either case, Z: with and without a separator after the colon, both kinds of
// slash, non-ASCII text, unmapped drives, and paths with no drive. For example, "Z:tmp" gives
// "/tmp" because Z: maps to "/", and "Z:" alone gives just "/". A digit before a colon is not a
// drive, so "1:\\x" only changes its slashes.
const Mapping kMappings[] = {
    {"RootDrive", u"Z:\\a\\b", "/a/b"},
    {"RootDriveLowerCase", u"z:\\a\\b.txt", "/a/b.txt"},
    {"RootDriveAlone", u"Z:", "/"},
    {"RootDriveWithBackslash", u"Z:\\", "/"},
    {"RootDriveTrailingBackslash", u"Z:\\tmp\\", "/tmp/"},
    {"RootDriveRelative", u"Z:tmp", "/tmp"},
    {"ForwardSlashes", u"Z:/a/b", "/a/b"},
    {"MixedSlashes", u"Z:\\a/b\\c", "/a/b/c"},
    {"NonAscii", u"Z:\\Gr\u00FC\u00DFe\\\u20AC.txt", "/Gr\xC3\xBC\xC3\x9F" "e/\xE2\x82\xAC.txt"},
    {"UnmappedDrive", u"C:\\Program Files\\x.dll", std::nullopt},
    {"UnmappedDriveLowerCase", u"d:\\x", std::nullopt},
    {"NativeAbsolute", u"/tmp/x", "/tmp/x"},
    {"NativeRelative", u"relative\\file", "relative/file"},
    {"Bare", u"analysis.dll", "analysis.dll"},
    {"UncLike", u"\\\\server\\share\\x", "//server/share/x"},
    {"DigitIsNoDrive", u"1:\\x", "1:/x"},
    {"Empty", u"", ""},
};

}  // namespace

// Each row is checked twice: once through the UTF-16 overload, and once through the UTF-8 overload
// after ToUtf8. Both entry points must agree on every row.
TEST_P(PathMapping, MapsAsDocumented)
{
    const Mapping& m = GetParam();
    EXPECT_EQ(win::paths::ToNative(std::u16string_view(m.windows)), m.native);
    EXPECT_EQ(win::paths::ToNative(std::string_view(win::ToUtf8(m.windows))), m.native) << "the UTF-8 form";
}

// Each row's name becomes the suffix of its test name, so the names in the table must stay unique.
INSTANTIATE_TEST_SUITE_P(Table, PathMapping, ::testing::ValuesIn(kMappings),
                         [](const auto& info) { return std::string(info.param.name); });

// A set variable gives its drive a root. With root "/srv/drive-c", "C:\\Program Files\\x.dll"
// becomes "/srv/drive-c/Program Files/x.dll", and "C:" alone becomes the root with a trailing
// slash. A drive letter in lower case reads the same variable.
TEST_F(Paths, ADriveGetsItsRootFromTheEnvironment)
{
    ::setenv("ANALYSIS_DRIVE_C", "/srv/drive-c", 1);
    EXPECT_EQ(win::paths::ToNative(u"C:\\Program Files\\x.dll"), "/srv/drive-c/Program Files/x.dll");
    EXPECT_EQ(win::paths::ToNative(u"c:\\x"), "/srv/drive-c/x");
    EXPECT_EQ(win::paths::ToNative(u"C:"), "/srv/drive-c/") << "the root of the drive";
    EXPECT_EQ(win::paths::ToNative(u"C:x"), "/srv/drive-c/x");
    ::setenv("ANALYSIS_DRIVE_C", "/srv/other/", 1);
    EXPECT_EQ(win::paths::ToNative(u"C:\\x"), "/srv/other/x") << "a trailing slash of the root is not doubled";
    EXPECT_EQ(win::paths::ToNative(u"C:"), "/srv/other/");
    ::unsetenv("ANALYSIS_DRIVE_C");
    EXPECT_EQ(win::paths::ToNative(u"C:\\x"), std::nullopt);

    ::setenv("ANALYSIS_DRIVE_D", "/mnt/d", 1);
    EXPECT_EQ(win::paths::ToNative(u"D:\\data\\x.zqt"), "/mnt/d/data/x.zqt");
    EXPECT_EQ(win::paths::ToNative(u"d:\\x"), "/mnt/d/x");
    ::setenv("ANALYSIS_DRIVE_D", "", 1);
    EXPECT_EQ(win::paths::ToNative(u"D:\\x"), std::nullopt) << "an empty variable maps nothing";
}

// Setting ANALYSIS_DRIVE_Z changes nothing: Z: still maps to "/".
TEST_F(Paths, ZIsAlwaysTheRoot)
{
    ::setenv("ANALYSIS_DRIVE_Z", "/elsewhere", 1);
    EXPECT_EQ(win::paths::ToNative(u"Z:\\a"), "/a");
}

// FromNative goes the other way. An absolute native path gets "Z:" and backslashes; a relative
// path only has its slashes changed.
TEST_F(Paths, NativePathsGetTheirWindowsForm)
{
    EXPECT_EQ(win::paths::FromNative("/a/b"), u"Z:\\a\\b");
    EXPECT_EQ(win::paths::FromNative("/"), u"Z:\\");
    EXPECT_EQ(win::paths::FromNative("/tmp/"), u"Z:\\tmp\\");
    EXPECT_EQ(win::paths::FromNative("relative/file"), u"relative\\file");
    EXPECT_EQ(win::paths::FromNative("/Gr\xC3\xBC\xC3\x9F" "e"), u"Z:\\Gr\u00FC\u00DFe");
    EXPECT_EQ(win::paths::FromNative(""), u"");
    // ToNative must undo FromNative for absolute, relative and root paths. For example, "/"
    // becomes "Z:\\", and that maps back to "/".
    for (const char* native : {"/a/b", "/usr/lib/x.so", "rel/x", "/"})
        EXPECT_EQ(win::paths::ToNative(win::paths::FromNative(native)), native) << "round trip of " << native;
}
