// The built plug-in library, loaded through the loader as the report server
// loads it: its registration, its class objects, its lock count, what it does
// when it loads without its settings, and what it exports.
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ElfSymbols.h"
#include "StandInImports.h"
#include "atl/atlcomcli.h"
#include "com/activation.h"
#include "reportserver/objectmodel.h"
#include "win/windows.h"

namespace {

// What the registration must write, stated here on its own rather than taken
// from the library's headers.
constexpr const char* kPluginClsidText = "{C912FADD-813D-4E12-BFC6-BD63FEAC062B}";
constexpr const char* kHelperClsidText = "{6FE3E4BE-0BE8-4531-B701-5BBFBBC06FA6}";
constexpr const char* kLibId = "{FDBF74B3-F2AA-4BA5-B5E1-E9DC371149BE}";
constexpr const char* kProducerIidText = "{EA4C1A7D-E170-413D-9BA2-1F46ACD03558}";
constexpr CLSID kHelperClsidValue = MakeGuid("6FE3E4BE-0BE8-4531-B701-5BBFBBC06FA6");
constexpr CLSID kPluginClsidValue = MakeGuid("C912FADD-813D-4E12-BFC6-BD63FEAC062B");

constexpr const OLECHAR* kLoggingKey = u"SOFTWARE\\Tarrowin\\Suite 11.5\\Quenvari\\Marrowgate";
constexpr const OLECHAR* kStylesheetKey = u"SOFTWARE\\Tarrowin\\Suite 11.5\\Quenvari\\Marrowgate\\Stylesheet";

struct ClassNames {
    const char* clsid;
    const char* help;
    const char* progId;
    const char* viProgId;
};
constexpr ClassNames kClasses[] = {
    {kPluginClsidText, "AnalysisPlugin Class 11.5", "VantorZelmont115.Analysis.1", "VantorZelmont.Analysis"},
    {kHelperClsidText, "AnalysisPluginHelper Class 11.5", "VantorZelmont115.AnalysisHelper.1",
     "VantorZelmont.AnalysisHelper"},
};

// The registry below HKEY_CLASSES_ROOT as lines: "KEY" for a key and
// "KEY<TAB>NAME<TAB>TEXT" for a value (NAME @ for the default value), sorted.
std::vector<std::string> ClassesRoot()
{
    std::vector<std::string> lines;
    for (const win::registry::KeyEntry& key : win::registry::Snapshot()) {
        const std::string path = win::ToUtf8(key.path);
        if (path.rfind("HKEY_CLASSES_ROOT", 0) != 0) continue;
        lines.push_back(path);
        for (const win::registry::ValueEntry& value : key.values) {
            std::string text;
            if (value.type == REG_SZ) {
                std::u16string wide(value.data.size() / 2, u'\0');
                std::memcpy(wide.data(), value.data.data(), wide.size() * 2);
                while (!wide.empty() && wide.back() == u'\0') wide.pop_back();
                text = win::ToUtf8(wide);
            } else {
                text = "<type " + std::to_string(value.type) + ">";
            }
            lines.push_back(path + "\t" + (value.name.empty() ? "@" : win::ToUtf8(value.name)) + "\t" + text);
        }
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

void WriteKey(HKEY root, const OLECHAR* path, const OLECHAR* name, const void* data, DWORD size, DWORD type)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    if (name) {
        ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    }
    RegCloseKey(key);
}

void SetLogging(DWORD value)
{
    WriteKey(HKEY_LOCAL_MACHINE, kLoggingKey, u"Logging", &value, sizeof value, REG_DWORD);
}

void SetStylesheetPath(const std::u16string& path)
{
    WriteKey(HKEY_LOCAL_MACHINE, kStylesheetKey, u"Path", path.c_str(),
             static_cast<DWORD>((path.size() + 1) * sizeof(char16_t)), REG_SZ);
}

class PluginLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        win::registry::Clear();
        win::eventlog::Clear();
        m_installed = ClassesRoot();
    }
    void TearDown() override
    {
        // COM keeps a server it loaded until it may unload; every object is gone by now.
        CoFreeUnusedLibraries();
        if (m_module) FreeLibrary(m_module);
        win::registry::Clear();
        win::eventlog::Clear();
    }

    // Loads the library (DllMain runs its process attach) and finds its exports.
    void Load()
    {
        m_module = LoadLibraryW(win::FromUtf8(ANALYSIS_LIBRARY).c_str());
        ASSERT_NE(m_module, nullptr) << "error " << GetLastError();
        m_register = reinterpret_cast<DllRegisterServerProc>(GetProcAddress(m_module, "DllRegisterServer"));
        m_unregister = reinterpret_cast<DllUnregisterServerProc>(GetProcAddress(m_module, "DllUnregisterServer"));
        m_getClassObject = reinterpret_cast<DllGetClassObjectProc>(GetProcAddress(m_module, "DllGetClassObject"));
        m_canUnloadNow = reinterpret_cast<DllCanUnloadNowProc>(GetProcAddress(m_module, "DllCanUnloadNow"));
        ASSERT_TRUE(m_register && m_unregister && m_getClassObject && m_canUnloadNow);
    }

    std::string ModulePath() const
    {
        WCHAR path[MAX_PATH * 4];
        GetModuleFileNameW(m_module, path, static_cast<DWORD>(std::size(path)));
        return win::ToUtf8(path);
    }

    // A fresh registry's keys and values below HKEY_CLASSES_ROOT (the installed system classes) with these.
    std::vector<std::string> InstalledAnd(std::vector<std::string> lines) const
    {
        lines.insert(lines.end(), m_installed.begin(), m_installed.end());
        std::sort(lines.begin(), lines.end());
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
        return lines;
    }

    // Exactly the keys and values that registering writes into a fresh registry, with what that holds.
    std::vector<std::string> ExpectedRegistration() const
    {
        const std::string root = "HKEY_CLASSES_ROOT\\";
        const std::string module = ModulePath();
        const std::string folder = module.substr(0, module.find_last_of('\\'));
        std::vector<std::string> lines = {root + "CLSID", root + "TypeLib", root + "Interface"};
        auto key = [&](const std::string& path, const std::string& value) {
            lines.push_back(root + path);
            if (!value.empty()) lines.push_back(root + path + "\t@\t" + value);
        };
        for (const ClassNames& c : kClasses) {
            const std::string clsidKey = std::string("CLSID\\") + c.clsid;
            key(c.progId, c.help);
            key(std::string(c.progId) + "\\CLSID", c.clsid);
            key(c.viProgId, c.help);
            key(std::string(c.viProgId) + "\\CLSID", c.clsid);
            key(std::string(c.viProgId) + "\\CurVer", c.progId);
            key(clsidKey, c.help);
            key(clsidKey + "\\ProgID", c.progId);
            key(clsidKey + "\\VersionIndependentProgID", c.viProgId);
            key(clsidKey + "\\Programmable", "");
            key(clsidKey + "\\InprocServer32", module);
            lines.push_back(root + clsidKey + "\\InprocServer32\tThreadingModel\tBoth");
            key(clsidKey + "\\TypeLib", kLibId);
            key(clsidKey + "\\Version", "11.5");
        }
        const std::string typeLib = std::string("TypeLib\\") + kLibId;
        key(typeLib, "");
        key(typeLib + "\\1.0", "Vantor Analysis PlugIn 1.0 11.5");
        key(typeLib + "\\1.0\\409", "");
        key(typeLib + "\\1.0\\409\\win32", module);
        key(typeLib + "\\1.0\\FLAGS", "0");
        key(typeLib + "\\1.0\\HELPDIR", folder);
        const std::string itf = std::string("Interface\\") + kProducerIidText;
        key(itf, "IYQPProducer");
        key(itf + "\\ProxyStubClsid", "{00020424-0000-0000-C000-000000000046}");
        key(itf + "\\ProxyStubClsid32", "{00020424-0000-0000-C000-000000000046}");
        key(itf + "\\TypeLib", kLibId);
        lines.push_back(root + itf + "\\TypeLib\tVersion\t1.0");
        return InstalledAnd(std::move(lines));
    }

    std::vector<std::string> m_installed;  // what a fresh registry holds
    HMODULE m_module = nullptr;
    DllRegisterServerProc m_register = nullptr;
    DllUnregisterServerProc m_unregister = nullptr;
    DllGetClassObjectProc m_getClassObject = nullptr;
    DllCanUnloadNowProc m_canUnloadNow = nullptr;
};

TEST_F(PluginLibraryTest, RegisteringWritesExactlyTheKeysOfBothClassesAndTheTypeLibrary)
{
    Load();
    ASSERT_EQ(m_register(), S_OK);
    EXPECT_EQ(ClassesRoot(), ExpectedRegistration());
}

TEST_F(PluginLibraryTest, RegisteringTwiceLeavesOneSetOfKeysAndRewritesTheClassKeys)
{
    Load();
    ASSERT_EQ(m_register(), S_OK);
    // A stale entry below a class key goes: the class key is written from scratch.
    WriteKey(HKEY_CLASSES_ROOT, u"CLSID\\{6FE3E4BE-0BE8-4531-B701-5BBFBBC06FA6}\\Stale", u"", u"x", 4, REG_SZ);
    WriteKey(HKEY_CLASSES_ROOT, u"CLSID\\{C912FADD-813D-4E12-BFC6-BD63FEAC062B}\\InprocServer32", u"Extra", u"x",
             4, REG_SZ);
    ASSERT_EQ(m_register(), S_OK);
    EXPECT_EQ(ClassesRoot(), ExpectedRegistration());
}

TEST_F(PluginLibraryTest, UnregisteringRemovesEverythingItWroteAndNothingElse)
{
    // Other servers' entries under the shared keys stay.
    WriteKey(HKEY_CLASSES_ROOT, u"CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32", u"",
             u"o", 4, REG_SZ);
    WriteKey(HKEY_CLASSES_ROOT, u"TypeLib\\{11111111-2222-3333-4444-555555555555}\\1.0", nullptr, nullptr, 0, 0);
    WriteKey(HKEY_CLASSES_ROOT, u"Interface\\{11111111-2222-3333-4444-555555555555}", nullptr, nullptr, 0, 0);
    WriteKey(HKEY_CLASSES_ROOT, u"Other.Class.1\\CLSID", nullptr, nullptr, 0, 0);
    const std::vector<std::string> before = ClassesRoot();

    Load();
    ASSERT_EQ(m_register(), S_OK);
    ASSERT_EQ(m_unregister(), S_OK);
    EXPECT_EQ(ClassesRoot(), before);
    // Unregistering what is not registered is no failure.
    EXPECT_EQ(m_unregister(), S_OK);
    EXPECT_EQ(ClassesRoot(), before);
}

TEST_F(PluginLibraryTest, UnregisteringKeepsTheSharedClsidKey)
{
    Load();
    ASSERT_EQ(m_register(), S_OK);
    ASSERT_EQ(m_unregister(), S_OK);
    // Only the shared parents are left (the type-library parents are never removed either).
    EXPECT_EQ(ClassesRoot(), InstalledAnd({"HKEY_CLASSES_ROOT\\CLSID", "HKEY_CLASSES_ROOT\\Interface",
                                           "HKEY_CLASSES_ROOT\\TypeLib"}));
}

TEST_F(PluginLibraryTest, AnUnknownClassIsNotAvailable)
{
    Load();
    const CLSID unknown = MakeGuid("11111111-2222-3333-4444-555555555555");
    void* factory = reinterpret_cast<void*>(1);
    EXPECT_EQ(m_getClassObject(unknown, IID_IClassFactory, &factory), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(factory, nullptr);
    EXPECT_EQ(m_getClassObject(kHelperClsidValue, IID_IClassFactory, nullptr), E_POINTER);
    EXPECT_EQ(m_canUnloadNow(), S_OK);
    // A known class with an interface its factory does not have.
    EXPECT_EQ(m_getClassObject(kHelperClsidValue, IID_IDispatch, &factory), E_NOINTERFACE);
    EXPECT_EQ(factory, nullptr);
}

TEST_F(PluginLibraryTest, ObjectsAreCreatedByProgIdThroughTheRegistry)
{
    Load();
    ASSERT_EQ(m_register(), S_OK);

    // Both ProgIDs of each class lead to its CLSID.
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"VantorZelmont115.AnalysisHelper.1", &clsid), S_OK);
    EXPECT_EQ(clsid, kHelperClsidValue);
    ASSERT_EQ(CLSIDFromProgID(u"VantorZelmont.AnalysisHelper", &clsid), S_OK);
    EXPECT_EQ(clsid, kHelperClsidValue);
    ASSERT_EQ(CLSIDFromProgID(u"VantorZelmont.Analysis", &clsid), S_OK);
    EXPECT_EQ(clsid, kPluginClsidValue);
    ASSERT_EQ(CLSIDFromProgID(u"VantorZelmont115.Analysis.1", &clsid), S_OK);
    EXPECT_EQ(clsid, kPluginClsidValue);

    {
        ATL::CComPtr<IDesktopPluginHelper> helper;
        ASSERT_EQ(CoCreateInstance(kHelperClsidValue, nullptr, CLSCTX_INPROC_SERVER, IID_IDesktopPluginHelper,
                                   reinterpret_cast<void**>(&helper)),
                  S_OK);
        ASSERT_NE(helper, nullptr);
        SHORT result = -1;
        EXPECT_EQ(helper->NegateBool(VARIANT_FALSE, &result), S_OK);
        EXPECT_EQ(result, 1);

        ATL::CComPtr<IUnknown> plugin;
        ASSERT_EQ(CoCreateInstance(kPluginClsidValue, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&plugin)),
                  S_OK);
        ATL::CComPtr<ISDesktopPlugin> desktop;
        EXPECT_EQ(plugin->QueryInterface(IID_ISDesktopPlugin, reinterpret_cast<void**>(&desktop)), S_OK);
        EXPECT_NE(desktop, nullptr);

        // The objects are the library's: it may not unload while they live.
        EXPECT_EQ(m_canUnloadNow(), S_FALSE);
    }
    EXPECT_EQ(m_canUnloadNow(), S_OK);
}

TEST_F(PluginLibraryTest, LivingObjectsAndServerLocksKeepTheLibraryLoaded)
{
    Load();
    auto factoryOf = [&](const CLSID& clsid) {
        ATL::CComPtr<IClassFactory> factory;
        EXPECT_EQ(m_getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
        return factory;
    };
    for (const CLSID& clsid : {kPluginClsidValue, kHelperClsidValue}) {
        ATL::CComPtr<IUnknown> first, second;
        {
            ATL::CComPtr<IClassFactory> factory = factoryOf(clsid);
            ASSERT_NE(factory, nullptr);
            // A class factory handed out counts too, as long as it is held.
            EXPECT_EQ(m_canUnloadNow(), S_FALSE);
            ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&first)), S_OK);
            ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&second)), S_OK);
        }
        EXPECT_EQ(m_canUnloadNow(), S_FALSE);
        first.Release();
        EXPECT_EQ(m_canUnloadNow(), S_FALSE);
        second.Release();
        EXPECT_EQ(m_canUnloadNow(), S_OK);

        ASSERT_EQ(factoryOf(clsid)->LockServer(TRUE), S_OK);
        EXPECT_EQ(m_canUnloadNow(), S_FALSE);
        ASSERT_EQ(factoryOf(clsid)->LockServer(FALSE), S_OK);
        EXPECT_EQ(m_canUnloadNow(), S_OK);
    }
}

// An outer object that counts its references, for aggregated creation.
class Outer : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (InlineIsEqualGUID(riid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++count; }
    ULONG STDMETHODCALLTYPE Release() override { return --count; }

    ULONG count = 1;
    IUnknown* inner = nullptr;  // the inner object's own IUnknown, owned by the test
};

TEST_F(PluginLibraryTest, AnObjectCreatedForAnOuterObjectIsAggregated)
{
    Load();
    for (const CLSID& clsid : {kPluginClsidValue, kHelperClsidValue}) {
        ATL::CComPtr<IClassFactory> factory;
        ASSERT_EQ(m_getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
        Outer outer;
        void* refused = nullptr;
        EXPECT_EQ(factory->CreateInstance(&outer, IID_IDispatch, &refused), CLASS_E_NOAGGREGATION);
        EXPECT_EQ(refused, nullptr);

        ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
        ASSERT_NE(outer.inner, nullptr);
        EXPECT_EQ(m_canUnloadNow(), S_FALSE);
        // An interface of the inner object counts its references on the outer one.
        IDispatch* dispatch = nullptr;
        ASSERT_EQ(outer.inner->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
        EXPECT_EQ(outer.count, 2u);
        IUnknown* identity = nullptr;
        ASSERT_EQ(dispatch->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
        EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
        identity->Release();
        dispatch->Release();
        EXPECT_EQ(outer.count, 1u);
        EXPECT_EQ(outer.inner->Release(), 0u);
        factory.Release();
        EXPECT_EQ(m_canUnloadNow(), S_OK);
    }
}

TEST_F(PluginLibraryTest, WithoutTheStylesheetSettingTheLibraryLoadsLogsLine349AndStillWorks)
{
    SetLogging(1);
    Load();
    const std::vector<win::eventlog::Event> events = win::eventlog::Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].source, u"Vantor OLAP Client");
    EXPECT_EQ(events[0].type, EVENTLOG_ERROR_TYPE);
    EXPECT_EQ(events[0].eventId, 0xC2011000u);
    EXPECT_EQ(events[0].strings, (std::vector<std::u16string>{u"Analysis Plugin: Unexpected Error at line: 349"}));

    ASSERT_EQ(m_register(), S_OK);
    EXPECT_EQ(ClassesRoot(), ExpectedRegistration());
    ATL::CComPtr<IDesktopPluginHelper> helper;
    EXPECT_EQ(CoCreateInstance(kHelperClsidValue, nullptr, CLSCTX_INPROC_SERVER, IID_IDesktopPluginHelper,
                               reinterpret_cast<void**>(&helper)),
              S_OK);
    ATL::CComPtr<IUnknown> plugin;
    EXPECT_EQ(CoCreateInstance(kPluginClsidValue, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&plugin)),
              S_OK);
    // Unloading writes nothing more: there was no helper to delete.
    helper.Release();
    plugin.Release();
    CoFreeUnusedLibraries();
    FreeLibrary(m_module);
    m_module = nullptr;
    EXPECT_EQ(win::eventlog::Events().size(), 1u);
}

TEST_F(PluginLibraryTest, LoadingLogsNothingWhenLoggingIsOffOrTheSettingIsThere)
{
    {
        SCOPED_TRACE("logging off, setting missing");
        SetLogging(0);
        Load();
        EXPECT_TRUE(win::eventlog::Events().empty());
        FreeLibrary(m_module);
        m_module = nullptr;
    }
    {
        // A directory without a languages file is no failure: the helper just serves no language.
        SCOPED_TRACE("logging on, setting there");
        SetLogging(1);
        SetStylesheetPath(u"C:\\no\\such\\stylesheets");
        Load();
        EXPECT_TRUE(win::eventlog::Events().empty());
        FreeLibrary(m_module);
        m_module = nullptr;
        EXPECT_TRUE(win::eventlog::Events().empty());
    }
}

// The file of the library that serves the DOM document, as the registry names it.
std::string DomLibrary()
{
    return win::paths::ToNative(win::registry::PlatformLibraryPath("libplatform_msxml.so")).value_or("");
}

bool Loaded(const std::string& library)
{
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

// The sample stylesheet directory of the source tree, with its languages file.
std::u16string SampleStylesheets()
{
    return win::paths::FromNative(ANALYSIS_SOURCE_DIR "/platform/reportserver/stylesheets/");
}

TEST_F(PluginLibraryTest, LoadedAloneItMakesItsDocumentsThroughTheRegistry)
{
    // As in the report server: the process has not loaded the DOM library, and whether the plug-in's own file
    // names it (readelf -d) decides nothing.
    if (Loaded(DomLibrary()))
        GTEST_SKIP() << "the DOM library was loaded by an earlier test of this process (CTest runs this case alone)";
    SetLogging(1);
    SetStylesheetPath(SampleStylesheets());
    Load();
    EXPECT_TRUE(win::eventlog::Events().empty()) << win::ToUtf8(win::eventlog::Events().front().strings.at(0));
    EXPECT_TRUE(Loaded(DomLibrary())) << "loaded on demand to read the languages file";
}

TEST_F(PluginLibraryTest, WithoutTheDocumentClassInstalledLoadingLogsLine81)
{
    const std::u16string server = u"CLSID\\{88D969C0-F192-11D4-A65F-0040963251E5}\\InprocServer32";
    ASSERT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, server.c_str()), ERROR_SUCCESS);
    SetLogging(1);
    SetStylesheetPath(SampleStylesheets());
    Load();
    const std::vector<win::eventlog::Event> events = win::eventlog::Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].strings, (std::vector<std::u16string>{u"SupportedLanguageHelper: Error at line: 81"}));
}

TEST_F(PluginLibraryTest, TheLoaderCallsAreMadeForTheLibrary)
{
    Load();
    EXPECT_TRUE(win::loader::ThreadCallsDisabled(m_module));
}

TEST_F(PluginLibraryTest, OnlyTheEntryPointsAreExported)
{
    EXPECT_EQ(ExportedSymbols(ANALYSIS_LIBRARY),
              (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllMain", "DllRegisterServer",
                                     "DllUnregisterServer", "ResourceTable"}));
    // The library's own functions stay hidden from the loader too.
    Load();
    for (const char* name : {"CreateLanguageHelper", "_Z20CreateLanguageHelperv", "DestroyLanguageHelper",
                             "_Z21DestroyLanguageHelperv", "_Module", "_Z17GetStylesheetPathPPDs",
                             "LoadUnicodeLayerLibrary", "ObjectMap"})
        EXPECT_EQ(GetProcAddress(m_module, name), nullptr) << name;
}

// The plug-in runs on the platform libraries of the server process that loads
// it. Its file names none of the libraries that stand in for them here, and of
// the functions it leaves to the process, none is one that only the report
// server's, the OLAP client's or the DOM's library defines: it reaches those
// through COM.
TEST(PluginLibraryFile, NamesNoStandInAndCallsNoneOfTheServerTheOlapClientOrTheDom)
{
    const std::vector<std::string> needed = NeededLibraries(ANALYSIS_LIBRARY);
    ASSERT_FALSE(needed.empty());
    for (const std::string& name : needed) EXPECT_NE(name.rfind("libplatform_", 0), 0u) << name;

    const std::filesystem::path bin = std::filesystem::path(ANALYSIS_LIBRARY).parent_path();
    std::set<std::string> throughCom;
    for (const char* library : {"libplatform_reportserver.so", "libplatform_olapclient.so", "libplatform_msxml.so"})
        throughCom.merge(ExportedSymbols((bin / library).string()));
    ASSERT_FALSE(throughCom.empty());
    for (const char* library : {"libplatform_windows.so", "libplatform_com.so", "libplatform_atl.so",
                                "libplatform_inhouse.so"}) {
        for (const std::string& name : ExportedSymbols((bin / library).string())) throughCom.erase(name);
    }
    const std::set<std::string> imported = ImportedSymbols(ANALYSIS_LIBRARY);
    ASSERT_FALSE(imported.empty());
    for (const std::string& name : imported) EXPECT_EQ(throughCom.count(name), 0u) << name;
}

// Nor does it call what only our stand-ins give: a function or datum of a
// namespace of their own (their helpers and test hooks) has no counterpart in
// the server process.
TEST(PluginLibraryFile, CallsNothingOfTheStandInsOwnNamespaces)
{
    const std::vector<std::string> found = stand_in_imports::StandInImportsOf(ANALYSIS_LIBRARY);
    EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
}

// The stand-ins' own namespaces are those platform/ declares and the real
// platforms do not publish: the helpers' and hooks' namespaces, and one of
// our own inside a published namespace.
TEST(StandInImports, TheOwnNamespacesAreTheStandInsHelpersAndHooksNotThePublishedOnes)
{
    const std::filesystem::path platform = std::filesystem::path(ANALYSIS_SOURCE_DIR) / "platform";
    const std::set<std::string> own = stand_in_imports::OwnNamespaces(platform);
    for (const char* name :
         {"win", "paths", "com", "mfc", "gridkit", "msxml", "olapclient", "reportserver", "trackinghost", "hooks",
          "detail", "afx_detail"})
        EXPECT_EQ(own.count(name), 1u) << name;
    // Every published name is one that platform/ declares: the list names no namespace that is gone.
    const std::set<std::string> declared = stand_in_imports::DeclaredNamespaces(platform);
    for (const std::string& name : stand_in_imports::kPublishedNamespaces) {
        EXPECT_EQ(declared.count(name), 1u) << name;
        EXPECT_EQ(own.count(name), 0u) << name;
    }
}

TEST(StandInImports, NamespacesAreReadFromTheirDeclarations)
{
    std::set<std::string> names;
    stand_in_imports::AddDeclaredNamespaces("namespace win {\n"
                                            "namespace a::b{ }\n"
                                            "namespace fs = std::filesystem;\n"
                                            "namespace {\n"
                                            "using namespace std;\n"
                                            "}  // namespace notdeclared\n"
                                            "mynamespace x {\n",
                                            names);
    EXPECT_EQ(names, (std::set<std::string>{"a", "b", "win"}));
}

TEST(StandInImports, ScopesAreReadFromTheDemangledName)
{
    struct Case {
        const char* name;
        std::vector<std::string> scopes;
    };
    const Case cases[] = {
        {"win::paths::ToNative[abi:cxx11](std::basic_string_view<char16_t, std::char_traits<char16_t> >)",
         {"win", "paths"}},
        {"typeinfo for trackinghost::HostEvent", {"trackinghost"}},
        {"Gui::g_ptInputBoxInvalid", {"Gui"}},
        {"void mfc::Each<std::pair<int, int> >(int)", {"mfc"}},
        // The types of its template arguments and parameters are not its scopes.
        {"QMStvServices<win::Thing>::GetValue(win::Thing const&) const", {"QMStvServices<win::Thing>"}},
        {"ATL::CComModule::Term()", {"ATL", "CComModule"}},
        {"Etc1001204::detail::RecursiveLockCore::unlock()", {"Etc1001204", "detail", "RecursiveLockCore"}},
        {"QorLib301::SWCharString::operator<(QorLib301::SWCharString const&) const", {"QorLib301", "SWCharString"}},
        {"operator new(unsigned long)", {}},
        {"MultiByteToWideChar", {}},
        {"(anonymous namespace)::Local()", {"{anonymous}"}},
    };
    for (const Case& c : cases) EXPECT_EQ(stand_in_imports::ScopesOf(c.name), c.scopes) << c.name;
}

// The check finds a planted call of each kind, in a library built against the
// platform's headers as the plug-in is, and none of the published calls beside them.
TEST(StandInImports, APlantedCallOfEachKindIsCaught)
{
    std::vector<std::string> found = stand_in_imports::StandInImportsOf(PLANTED_CALL_LIBRARY);
    std::sort(found.begin(), found.end());
    const std::vector<std::string> planted = {"Etc1001204::detail::RecursiveLockCore::unlock()",
                                              "trackinghost::hooks::Record(", "win::FromAnsi["};
    ASSERT_EQ(found.size(), planted.size()) << ::testing::PrintToString(found);
    for (std::size_t i = 0; i < planted.size(); ++i) EXPECT_EQ(found[i].rfind(planted[i], 0), 0u) << found[i];
    // The published calls are imported too, and pass.
    std::set<std::string> imported;
    for (const std::string& name : ImportedSymbols(PLANTED_CALL_LIBRARY))
        imported.insert(stand_in_imports::Demangled(name));
    EXPECT_EQ(imported.count("MultiByteToWideChar"), 1u);
    EXPECT_EQ(imported.count("Etc1001204::JTCMonitor::unlock()"), 1u);
}

}  // namespace
