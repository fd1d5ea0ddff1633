// Every registry the process opens holds the installed system classes and type libraries, as a Windows
// installation's registry holds those of its system libraries, each naming a platform library in the folder of
// this one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "win/windows.h"

namespace {

using win::registry::InstalledClass;
using win::registry::InstalledTypeLibrary;

// The default (name null) or named text value of a key under HKEY_CLASSES_ROOT; nothing when it is missing.
std::optional<std::u16string> ClassesText(const std::u16string& path, const char16_t* name = nullptr)
{
    // Returns nothing when the key cannot be opened, the value is missing, it is not REG_SZ, or it
    // holds fewer bytes than one terminator.
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    // size is passed in bytes (2048 for 1024 units) and comes back as the stored byte count,
    // including the terminating null.
    WCHAR text[1024];
    DWORD size = sizeof text, type = REG_NONE;
    const LONG status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ || size < sizeof(WCHAR)) return std::nullopt;
    // For example, "Both" is stored as 10 bytes, which gives 10 / 2 − 1 = 4 characters once the
    // terminator is dropped.
    return std::u16string(text, size / sizeof(WCHAR) - 1);
}

// An ASSERT failure here returns only from this helper, not from the calling test, though the
// failure is still reported.
void SetClassesText(const std::u16string& path, const char16_t* name, const std::u16string& text)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The byte count includes the terminating null, which ClassesText later strips off.
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

std::u16string ClassKey(const InstalledClass& installed) { return u"CLSID\\" + std::u16string(installed.clsid); }

std::u16string VersionKey(const InstalledTypeLibrary& installed)
{
    return u"TypeLib\\" + std::u16string(installed.libid) + u"\\" + std::u16string(installed.version);
}

std::u16string Win32Key(const InstalledTypeLibrary& installed)
{
    // This gives TypeLib\{libid}\{version}\{lcid}\win32, the key that names a type library's file.
    return VersionKey(installed) + u"\\" + std::u16string(installed.lcid) + u"\\win32";
}

// Where the libraries are: the folder of the built libplatform_windows.so.
std::u16string LibraryPath(std::string_view fileName)
{
    // The built library's path is made canonical so that links resolve to its real folder. The
    // file name is then appended and converted to the Windows-style path the registry holds.
    const std::filesystem::path folder = std::filesystem::canonical(PLATFORM_WINDOWS_LIBRARY).parent_path();
    return win::paths::FromNative((folder / fileName).string());
}

// Every key and value of every installed class and type library, as a Windows installation has them.
void ExpectInstalled()
{
    // For each class, the CLSID key, its server path and threading model, and the ProgID key with
    // its back-link to the CLSID must all match the installed entry.
    for (const InstalledClass& installed : win::registry::InstalledClasses()) {
        SCOPED_TRACE(win::ToUtf8(installed.progId));
        const std::u16string classKey = ClassKey(installed);
        EXPECT_EQ(ClassesText(classKey), installed.description);
        EXPECT_EQ(ClassesText(classKey + u"\\InprocServer32"), LibraryPath(installed.library));
        EXPECT_EQ(ClassesText(classKey + u"\\InprocServer32", u"ThreadingModel"), u"Both");
        EXPECT_EQ(ClassesText(classKey + u"\\ProgID"), installed.progId);
        EXPECT_EQ(ClassesText(std::u16string(installed.progId)), installed.description);
        EXPECT_EQ(ClassesText(std::u16string(installed.progId) + u"\\CLSID"), installed.clsid);
    }
    // LibraryPath("") ends in a separator, but HELPDIR names the folder without one.
    std::u16string folder = LibraryPath("");
    folder.pop_back();  // no separator after the folder's name
    for (const InstalledTypeLibrary& installed : win::registry::InstalledTypeLibraries()) {
        SCOPED_TRACE(win::ToUtf8(installed.description));
        const std::u16string versionKey = VersionKey(installed);
        // For example, resource 3 gives the library path followed by \3.
        EXPECT_EQ(ClassesText(versionKey), installed.description);
        // The first type library of a module is named by the module's path alone, as its registration names it.
        EXPECT_EQ(ClassesText(Win32Key(installed)),
                  LibraryPath(installed.library) +
                      (installed.resource == 1 ? u"" : u"\\" + win::FromUtf8(std::to_string(installed.resource))));
        // Every version key must also carry FLAGS "0" and HELPDIR set to the platform folder.
        EXPECT_EQ(ClassesText(versionKey + u"\\FLAGS"), u"0");
        EXPECT_EQ(ClassesText(versionKey + u"\\HELPDIR"), folder);
    }
}

// Throwing when the class is absent makes the calling test fail instead of reading a missing
// entry.
const InstalledClass& Document()
{
    for (const InstalledClass& installed : win::registry::InstalledClasses())
        if (installed.progId == u"Msxml2.DOMDocument.4.0") return installed;
    throw std::logic_error("the DOM document is not installed");
}

std::string InstallationTempFile(const std::string& name)
{
    // The process id in the name keeps test processes running at the same time from sharing files.
    return (std::filesystem::temp_directory_path() /
            ("analysis-installation-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

// The registry is reset both before and after each test, so values a test writes never reach the
// next one. The test's file is removed on the way out.
class InstalledClasses : public ::testing::Test {
protected:
    void SetUp() override { win::registry::Clear(); }
    void TearDown() override
    {
        win::registry::Clear();
        std::remove(m_file.c_str());
    }

    std::string m_file = InstallationTempFile("registry.txt");
};

}  // namespace

TEST_F(InstalledClasses, AreThePlatformsOwnClassesEachServedByAPlatformLibrary)
{
    const std::set<std::string_view> libraries = {"libplatform_msxml.so", "libplatform_olapclient.so",
                                                  "libplatform_reportserver.so"};
    std::set<std::u16string_view> clsids, progIds;
    for (const InstalledClass& installed : win::registry::InstalledClasses()) {
        // A false second from insert means a duplicate, so each CLSID, ProgID and LIBID must
        // appear only once.
        EXPECT_TRUE(libraries.count(installed.library)) << installed.library;
        EXPECT_TRUE(clsids.insert(installed.clsid).second) << "one entry per class";
        EXPECT_TRUE(progIds.insert(installed.progId).second) << "one class per ProgID";
    }
    EXPECT_TRUE(clsids.count(u"{88D969C0-F192-11D4-A65F-0040963251E5}"));
    EXPECT_TRUE(progIds.count(u"Msxml2.DOMDocument.4.0"));

    std::set<std::u16string_view> libids;
    for (const InstalledTypeLibrary& installed : win::registry::InstalledTypeLibraries()) {
        EXPECT_TRUE(libraries.count(installed.library)) << installed.library;
        EXPECT_TRUE(libids.insert(installed.libid).second) << "one entry per type library";
        // The win32 path rule in ExpectInstalled counts resources from 1.
        EXPECT_GE(installed.resource, 1u);
    }
    // Exactly these two type libraries must be installed.
    EXPECT_EQ(libids, (std::set<std::u16string_view>{u"{B29391CA-B4FA-4F82-A617-228AE1113825}",
                                                      u"{41B308E1-24FB-41CB-BC21-D0CAF1365E4F}"}));
}

TEST_F(InstalledClasses, AreInEveryRegistryTheProcessOpens)
{
    std::string foreignFile = InstallationTempFile("foreign.txt");
    {
        std::ofstream out(foreignFile, std::ios::binary);
        // The file has a header line and one HKEY_LOCAL_MACHINE key with one value. It holds none
        // of the installed classes.
        out << "analysis-registry 1\n"
               "key HKEY_LOCAL_MACHINE \"SOFTWARE\" \"Maker\"\n"
               "value \"Kept\" sz \"yes\"\n";
    }
    // These are three ways to open a fresh registry. Loading a file that is missing must still
    // succeed. An ASSERT inside a lambda ends only that lambda.
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"cleared", [] { win::registry::Clear(); }},
        {"loaded from a missing file", [] { ASSERT_TRUE(win::registry::Load(InstallationTempFile("missing.txt"))); }},
        {"loaded from a file written elsewhere without them", [&] { ASSERT_TRUE(win::registry::Load(foreignFile)); }},
    };
    for (const auto& [way, open] : ways) {
        SCOPED_TRACE(way);
        // What a program did to them before goes with the old registry.
        for (const InstalledClass& installed : win::registry::InstalledClasses())
            SetClassesText(ClassKey(installed) + u"\\InprocServer32", nullptr, u"C:\\elsewhere.dll");
        for (const InstalledTypeLibrary& installed : win::registry::InstalledTypeLibraries())
            SetClassesText(Win32Key(installed), nullptr, u"C:\\elsewhere.dll\\3");
        open();
        ExpectInstalled();
    }
    // The last way loaded the foreign file, so its own key must be present beside the installed
    // entries.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Maker", 0, KEY_READ, &key), ERROR_SUCCESS)
        << "the file's own keys are loaded beside them";
    RegCloseKey(key);
    std::remove(foreignFile.c_str());
}

TEST_F(InstalledClasses, AreSavedAndLoadedAgainOverWhatTheFileSaysOfThem)
{
    const InstalledClass& document = Document();
    const std::u16string server = ClassKey(document) + u"\\InprocServer32";
    // A file saved by another build names its own folder; a program may have added values of its own.
    SetClassesText(server, nullptr, u"Z:\\old\\build\\libplatform_msxml.so");
    SetClassesText(server, u"Extra", u"kept");
    const InstalledTypeLibrary& depotix = win::registry::InstalledTypeLibraries().front();
    SetClassesText(Win32Key(depotix), nullptr, u"Z:\\old\\build\\libplatform_reportserver.so\\1");
    // A key unrelated to any installed class must come back from the file unchanged.
    SetClassesText(u"Other.Class\\CLSID", nullptr, u"{11111111-2222-3333-4444-555555555555}");
    ASSERT_TRUE(win::registry::Save(m_file));
    std::ifstream in(m_file);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file escapes backslashes, so each one in the saved path appears doubled.
    EXPECT_NE(saved.find("Z:\\\\old\\\\build"), std::string::npos) << "the file holds what the registry held";

    win::registry::Clear();
    // Loading puts the installed values back over the saved paths but keeps the extra value and
    // the unrelated key.
    ASSERT_TRUE(win::registry::Load(m_file));
    ExpectInstalled();
    EXPECT_EQ(ClassesText(server, u"Extra"), u"kept");
    EXPECT_EQ(ClassesText(u"Other.Class\\CLSID"), u"{11111111-2222-3333-4444-555555555555}");
}

TEST_F(InstalledClasses, AnUninstalledClassStaysAwayUntilTheRegistryIsOpenedAgain)
{
    const InstalledClass& document = Document();
    const std::u16string server = ClassKey(document) + u"\\InprocServer32";
    // Deleting the key affects only the current registry, and Clear brings it back.
    ASSERT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, server.c_str()), ERROR_SUCCESS);
    EXPECT_EQ(ClassesText(server), std::nullopt);
    win::registry::Clear();
    EXPECT_EQ(ClassesText(server), LibraryPath(document.library));
}

TEST_F(InstalledClasses, PlatformLibrariesAreFoundInTheFolderOfTheWindowsLibrary)
{
    EXPECT_EQ(win::registry::PlatformLibraryPath("libplatform_msxml.so"), LibraryPath("libplatform_msxml.so"));
    // Converting the platform library's own registry path back to a native path must name the same
    // file as the built library, judged by filesystem equivalence rather than by string equality.
    const std::optional<std::string> native = win::paths::ToNative(win::registry::PlatformLibraryPath("libplatform_windows.so"));
    ASSERT_TRUE(native);
    EXPECT_TRUE(std::filesystem::equivalent(*native, PLATFORM_WINDOWS_LIBRARY));
}
