// The module as an in-process server sees it: the fixture library is loaded
// through the loader and driven through its four exports; its registry scripts
// and type library are its embedded resources.
#include <gtest/gtest.h>

#include <string>

#include "atl/atl.h"
#include "atl_fixture.h"
#include "registry_probe.h"
#include "win/loader.h"
#include "win/paths.h"

using atltest::KeyExists;
using atltest::ReadText;
using atltest::SubKeyCount;

namespace {

// Registry paths under HKEY_CLASSES_ROOT built from the fixture's text constants. kVersionKey is
// the 1.0 subkey of the library's TypeLib key.
const std::u16string kAlphaKey = std::u16string(u"CLSID\\") + kAlphaClsidText;
const std::u16string kBetaKey = std::u16string(u"CLSID\\") + kBetaClsidText;
const std::u16string kTypeLibKey = std::u16string(u"TypeLib\\") + kLibidText;
const std::u16string kVersionKey = kTypeLibKey + u"\\1.0";
const std::u16string kThingKey = std::u16string(u"Interface\\") + kThingIidText;
const std::u16string kOtherKey = std::u16string(u"Interface\\") + kOtherIidText;
const std::u16string kPrivateKey = std::u16string(u"Interface\\") + kPrivateIidText;

// The library is loaded once for the whole suite and its exports are resolved into the static
// pointers below. Each test starts and ends with the registry cleared and Beta's failure reset to
// S_OK. TearDown's canUnloadNow check catches objects or locks a test left alive.
class FixtureModule : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Converted from the native path form to the UTF-16 string that LoadLibraryW takes.
        const std::u16string path = win::paths::FromNative(ATL_FIXTURE_PATH);
        module = LoadLibraryW(path.c_str());
        // If loading fails, module stays null and SetUp's check then fails every test in the
        // suite.
        ASSERT_NE(nullptr, module) << ATL_FIXTURE_PATH;
        // GetProcAddress returns an untyped procedure, so each export is cast to its own signature
        // before use.
        getClassObject = reinterpret_cast<DllGetClassObjectProc>(GetProcAddress(module, "DllGetClassObject"));
        canUnloadNow = reinterpret_cast<DllCanUnloadNowProc>(GetProcAddress(module, "DllCanUnloadNow"));
        registerServer = reinterpret_cast<DllRegisterServerProc>(GetProcAddress(module, "DllRegisterServer"));
        unregisterServer = reinterpret_cast<DllUnregisterServerProc>(GetProcAddress(module, "DllUnregisterServer"));
        setBetaFailure = reinterpret_cast<FixtureSetBetaFailureProc>(GetProcAddress(module, "FixtureSetBetaFailure"));
        lockCount = reinterpret_cast<FixtureLockCountProc>(GetProcAddress(module, "FixtureLockCount"));
        ASSERT_TRUE(getClassObject && canUnloadNow && registerServer && unregisterServer && setBetaFailure && lockCount);
    }
    static void TearDownTestSuite()
    {
        if (module) FreeLibrary(module);
        module = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(nullptr, module);
        win::registry::Clear();
        setBetaFailure(S_OK);
    }
    void TearDown() override
    {
        // Beta's failure is reset before the unload check so that check runs in the normal state.
        if (module) {
            setBetaFailure(S_OK);
            EXPECT_EQ(S_OK, canUnloadNow()) << "a test left an object or lock behind";
        }
        win::registry::Clear();
    }

    // Fetches a class factory through the DllGetClassObject export. Each call returns a new
    // reference that the caller's CComPtr releases, and while held it counts toward the module's
    // locks.
    static CComPtr<IClassFactory> Factory(REFCLSID clsid)
    {
        CComPtr<IClassFactory> factory;
        EXPECT_EQ(S_OK, getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
        return factory;
    }

    static inline HMODULE module = nullptr;
    static inline DllGetClassObjectProc getClassObject = nullptr;
    static inline DllCanUnloadNowProc canUnloadNow = nullptr;
    static inline DllRegisterServerProc registerServer = nullptr;
    static inline DllUnregisterServerProc unregisterServer = nullptr;
    static inline FixtureSetBetaFailureProc setBetaFailure = nullptr;
    static inline FixtureLockCountProc lockCount = nullptr;
};

// p starts non-null so the test shows that the refusal for a non-class GUID also nulls the out
// pointer. Alpha's object names itself "alpha", Beta's doubles 21 to 42 and does not expose
// IFixtureThing.
TEST_F(FixtureModule, HandsOutFactoriesOnlyForItsClasses)
{
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, getClassObject(LIBID_FixtureLib, IID_IClassFactory, &p));
    EXPECT_EQ(nullptr, p);

    CComPtr<IFixtureThing> thing;
    ASSERT_EQ(S_OK, Factory(CLSID_FixtureAlpha)->CreateInstance(nullptr, IFixtureThing::kIID,
                                                                   reinterpret_cast<void**>(&thing)));
    CComBSTR name;
    EXPECT_EQ(S_OK, thing->GetName(&name));
    EXPECT_TRUE(name == u"alpha");

    CComPtr<IFixtureOther> other;
    ASSERT_EQ(S_OK, Factory(CLSID_FixtureBeta)->CreateInstance(nullptr, IFixtureOther::kIID,
                                                                  reinterpret_cast<void**>(&other)));
    LONG twice = 0;
    EXPECT_EQ(S_OK, other->Twice(21, &twice));
    EXPECT_EQ(42, twice);
    CComPtr<IFixtureThing> none;
    EXPECT_EQ(E_NOINTERFACE, other->QueryInterface(IFixtureThing::kIID, reinterpret_cast<void**>(&none)));
}

TEST_F(FixtureModule, CanUnloadOnlyWithoutLivingObjectsOrServerLocks)
{
    EXPECT_EQ(S_OK, canUnloadNow());
    CComPtr<IFixtureThing> thing;
    {
        CComPtr<IClassFactory> factory = Factory(CLSID_FixtureAlpha);
        ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IFixtureThing::kIID, reinterpret_cast<void**>(&thing)));
    }
    // The factory was released at the end of the inner block, so the one lock is the living
    // object.
    EXPECT_EQ(1, lockCount());
    EXPECT_EQ(S_FALSE, canUnloadNow());
    thing.Release();
    EXPECT_EQ(S_OK, canUnloadNow());

    // The temporary factory is released at the end of each statement, so only the server lock
    // keeps canUnloadNow at S_FALSE in between.
    EXPECT_EQ(S_OK, Factory(CLSID_FixtureBeta)->LockServer(TRUE));
    EXPECT_EQ(S_FALSE, canUnloadNow());
    EXPECT_EQ(S_OK, Factory(CLSID_FixtureBeta)->LockServer(FALSE));
    EXPECT_EQ(S_OK, canUnloadNow());
}

// A stack-allocated controlling unknown. It answers IUnknown itself and forwards every other
// interface to the inner object's unknown. Release never deletes; refs only counts outstanding
// references so the test can check them.
class OuterObject final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }

    LONG refs = 0;
    CComPtr<IUnknown> inner;
};

// Creating an aggregated object while asking for anything but IID_IUnknown is refused with
// CLASS_E_NOAGGREGATION and a null out pointer. No object is left alive, since lockCount shows
// only the held factory.
TEST_F(FixtureModule, AggregatedObjectAnswersWithTheOuterIdentity)
{
    OuterObject outer;
    CComPtr<IClassFactory> factory = Factory(CLSID_FixtureAlpha);
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(&outer, IFixtureThing::kIID, &p));
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(1, lockCount());  // only the held factory: no object was left behind

    // Asking for IID_IUnknown with an outer object yields the inner object's own unknown, stored
    // in outer.inner. Queries on outer then reach Alpha through it.
    ASSERT_EQ(S_OK, factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)));
    CComPtr<IFixtureThing> thing;
    ASSERT_EQ(S_OK, outer.QueryInterface(IFixtureThing::kIID, reinterpret_cast<void**>(&thing)));
    CComPtr<IUnknown> identity;
    ASSERT_EQ(S_OK, thing->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
    EXPECT_EQ(static_cast<IUnknown*>(&outer), identity.p);
    CComPtr<IDispatch> dispatch;
    ASSERT_EQ(S_OK, thing->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
    // thing, identity and dispatch each count on the outer object, which shows the inner object
    // delegates its reference counting to the outer one.
    EXPECT_EQ(3, outer.refs);
    identity.Release();
    dispatch.Release();
    thing.Release();
    EXPECT_EQ(0, outer.refs);
    // Two locks remain: the inner object held by outer.inner and the factory. Both are released so
    // TearDown's unload check passes.
    EXPECT_EQ(2, lockCount());
    outer.inner.Release();
    factory.Release();
}

// installed counts the CLSID subkeys present before registering. The final check expects exactly
// two more, one each for Alpha and Beta, even after registering twice.
TEST_F(FixtureModule, RegisterWritesBothClassesAndTheTypeLibraryAndRegisteringTwiceLeavesOneSet)
{
    const std::u16string modulePath = AtlGetModulePath(module);
    ASSERT_FALSE(modulePath.empty());
    const int installed = SubKeyCount(HKEY_CLASSES_ROOT, u"CLSID");  // the installed system classes
    ASSERT_EQ(S_OK, registerServer());

    EXPECT_EQ(u"Fixture Alpha Class", ReadText(HKEY_CLASSES_ROOT, kAlphaKey));
    // InprocServer32's default value is the loaded module's own path, taken from AtlGetModulePath.
    EXPECT_EQ(modulePath, ReadText(HKEY_CLASSES_ROOT, kAlphaKey + u"\\InprocServer32"));
    EXPECT_EQ(u"Both", ReadText(HKEY_CLASSES_ROOT, kAlphaKey + u"\\InprocServer32", u"ThreadingModel"));
    EXPECT_EQ(kAlphaClsidText, ReadText(HKEY_CLASSES_ROOT, u"Fixture.Alpha.1\\CLSID"));

    // Beta's own replacements.
    EXPECT_EQ(u"Fixture Beta Class 1.5", ReadText(HKEY_CLASSES_ROOT, kBetaKey));
    EXPECT_EQ(u"Fixture.Beta.1", ReadText(HKEY_CLASSES_ROOT, kBetaKey + u"\\ProgID"));
    EXPECT_EQ(u"Fixture.Beta", ReadText(HKEY_CLASSES_ROOT, kBetaKey + u"\\VersionIndependentProgID"));
    EXPECT_EQ(kLibidText, ReadText(HKEY_CLASSES_ROOT, kBetaKey + u"\\TypeLib"));
    EXPECT_EQ(u"1.5", ReadText(HKEY_CLASSES_ROOT, kBetaKey + u"\\Version"));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kBetaKey + u"\\Programmable"));
    EXPECT_EQ(modulePath, ReadText(HKEY_CLASSES_ROOT, kBetaKey + u"\\InprocServer32"));
    EXPECT_EQ(u"Fixture.Beta.1", ReadText(HKEY_CLASSES_ROOT, u"Fixture.Beta\\CurVer"));
    EXPECT_EQ(kBetaClsidText, ReadText(HKEY_CLASSES_ROOT, u"Fixture.Beta.1\\CLSID"));

    // The type library.
    const std::u16string folder = modulePath.substr(0, modulePath.find_last_of(u"\\/"));
    EXPECT_EQ(u"Fixture Library 1.0", ReadText(HKEY_CLASSES_ROOT, kVersionKey));
    EXPECT_EQ(modulePath, ReadText(HKEY_CLASSES_ROOT, kVersionKey + u"\\409\\win32"));
    EXPECT_EQ(u"0", ReadText(HKEY_CLASSES_ROOT, kVersionKey + u"\\FLAGS"));
    EXPECT_EQ(folder, ReadText(HKEY_CLASSES_ROOT, kVersionKey + u"\\HELPDIR"));
    // Both described interfaces get proxy/stub and TypeLib entries pointing back at this library,
    // version 1.0.
    for (const std::u16string& key : {kThingKey, kOtherKey}) {
        EXPECT_EQ(u"{00020424-0000-0000-C000-000000000046}", ReadText(HKEY_CLASSES_ROOT, key + u"\\ProxyStubClsid32"));
        EXPECT_EQ(u"{00020424-0000-0000-C000-000000000046}", ReadText(HKEY_CLASSES_ROOT, key + u"\\ProxyStubClsid"));
        EXPECT_EQ(kLibidText, ReadText(HKEY_CLASSES_ROOT, key + u"\\TypeLib"));
        EXPECT_EQ(u"1.0", ReadText(HKEY_CLASSES_ROOT, key + u"\\TypeLib", u"Version"));
    }
    EXPECT_EQ(u"IFixtureThing", ReadText(HKEY_CLASSES_ROOT, kThingKey));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kPrivateKey));  // neither dual nor oleautomation

    // A hand-written extra subkey under Beta does not survive the second registration: the subkey
    // count returns to its earlier value.
    const int betaKeys = SubKeyCount(HKEY_CLASSES_ROOT, kBetaKey);
    atltest::WriteText(HKEY_CLASSES_ROOT, kBetaKey + u"\\Leftover", u"", u"x");
    ASSERT_EQ(S_OK, registerServer());
    EXPECT_EQ(betaKeys, SubKeyCount(HKEY_CLASSES_ROOT, kBetaKey));
    EXPECT_EQ(installed + 2, SubKeyCount(HKEY_CLASSES_ROOT, u"CLSID"));
}

TEST_F(FixtureModule, UnregisterRemovesWhatRegisterWroteAndKeepsSharedKeys)
{
    // A class key written by someone else is there before registering, to show unregistration
    // removes only the library's own keys.
    atltest::WriteText(HKEY_CLASSES_ROOT, u"CLSID\\{00000000-1111-2222-3333-444444444444}", u"", u"someone else");
    ASSERT_EQ(S_OK, registerServer());
    ASSERT_EQ(S_OK, unregisterServer());
    for (const char16_t* key : {u"Fixture.Alpha.1", u"Fixture.Beta.1", u"Fixture.Beta"})
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kAlphaKey));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kBetaKey));
    EXPECT_EQ(u"someone else", ReadText(HKEY_CLASSES_ROOT, u"CLSID\\{00000000-1111-2222-3333-444444444444}"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kTypeLibKey));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kThingKey));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kOtherKey));
    // Unregistering what is not there is no failure.
    EXPECT_EQ(S_OK, unregisterServer());
}

// With Beta's step made to fail, registration returns that error. Alpha, written first, stays in
// place, and Beta and the type library are never written.
TEST_F(FixtureModule, FirstFailingRegistrationStepEndsRegistrationAndKeepsWhatWasWritten)
{
    setBetaFailure(E_ACCESSDENIED);
    EXPECT_EQ(E_ACCESSDENIED, registerServer());
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kAlphaKey));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kBetaKey));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kTypeLibKey));  // skipped

    // Unregistration also reports Beta's failure, yet Alpha's key is still removed.
    EXPECT_EQ(E_ACCESSDENIED, unregisterServer());
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kAlphaKey));
}

// Registers only the default type library resource, then adds a second version by hand and points
// IFixtureOther's TypeLib entry at another library.
TEST_F(FixtureModule, TypeLibraryUnregistrationLeavesOtherVersionsAndForeignInterfaces)
{
    ASSERT_EQ(S_OK, AtlRegisterTypeLib(module, nullptr));
    atltest::WriteText(HKEY_CLASSES_ROOT, kTypeLibKey + u"\\2.0", u"", u"a newer version");
    // Another library has since taken IFixtureOther over.
    atltest::WriteText(HKEY_CLASSES_ROOT, kOtherKey + u"\\TypeLib", u"", u"{00000000-0000-0000-0000-0000000000AB}");
    // Only the 1.0 subkey goes; the 2.0 subkey, and with it the TypeLib key, stays.
    // IFixtureThing's entry is removed because it still names this library. IFixtureOther's entry
    // is kept because its TypeLib entry now names another one.
    ASSERT_EQ(S_OK, AtlUnRegisterTypeLib(module, nullptr));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kVersionKey));
    EXPECT_EQ(u"a newer version", ReadText(HKEY_CLASSES_ROOT, kTypeLibKey + u"\\2.0"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kThingKey));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kOtherKey));
}

TEST_F(FixtureModule, MissingOrMalformedTypeLibraryIsRefusedWithoutWriting)
{
    // Each refusal comes before anything is written, so no TypeLib key appears.
    EXPECT_EQ(TYPE_E_CANTLOADLIBRARY, AtlRegisterTypeLib(module, u"\\2"));  // malformed description
    EXPECT_EQ(TYPE_E_CANTLOADLIBRARY, AtlRegisterTypeLib(module, u"3"));    // no such resource
    EXPECT_EQ(TYPE_E_CANTLOADLIBRARY, AtlUnRegisterTypeLib(module, u"\\2"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kTypeLibKey));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"TypeLib\\{5B0D1E31-7C2A-4E55-9A11-3C6E2F0A4B99"));
}

// AddReplacement makes %MODULE% expand to the module path in scripts. RunScript and RunResource
// register when their last argument is true and unregister when it is false.
TEST_F(FixtureModule, RegistrarTakesTheModulePathAndReadsResourceScripts)
{
    CRegObject registrar;
    ASSERT_EQ(S_OK, registrar.AddReplacement(u"MODULE", AtlGetModulePath(module).c_str()));
    ASSERT_EQ(S_OK, registrar.RunScript(u"HKCU { Where = s '%MODULE%' }", true));
    EXPECT_EQ(AtlGetModulePath(module), ReadText(HKEY_CURRENT_USER, u"Where"));

    ASSERT_EQ(S_OK, registrar.RunResource(module, 101, u"REGISTRY", true));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kAlphaKey));
    // Unregistering resource 101 removes Alpha's key but leaves the shared CLSID root.
    ASSERT_EQ(S_OK, registrar.RunResource(module, 101, u"REGISTRY", false));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kAlphaKey));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID"));

    // The malformed script leaves no partial keys behind, so Fixture.Broken is absent.
    EXPECT_EQ(DISP_E_EXCEPTION, registrar.RunResource(module, 103, u"REGISTRY", true));  // a malformed script
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"Fixture.Broken"));
    EXPECT_TRUE(FAILED(registrar.RunResource(module, 999, u"REGISTRY", true)));  // no such script
    // Beta's script needs Beta's replacements.
    EXPECT_EQ(DISP_E_EXCEPTION, registrar.RunResource(module, 102, u"REGISTRY", true));

    // A replacement given again under another case takes the place of the first.
    ASSERT_EQ(S_OK, registrar.AddReplacement(u"Module", u"overridden"));
    ASSERT_EQ(S_OK, registrar.RunScript(u"HKCU { Where = s '%MODULE%' }", true));
    EXPECT_EQ(u"overridden", ReadText(HKEY_CURRENT_USER, u"Where"));
}

// what names the case in the failure message; text is the description handed to the parser.
struct DescriptionCase {
    const char* what;
    const char16_t* text;
};

class TypeLibDescriptionTest : public ::testing::TestWithParam<DescriptionCase> {};

// Both CRLF and LF line ends are read, a line starting with # is skipped, and the helpstring loses
// its surrounding spaces. "version 2.10" gives major 2 and minor 10: the minor part is read as a
// whole number, not a decimal fraction. The interface line sets dual only.
TEST(TypeLibDescription, ReadsEveryStatement)
{
    TypeLibDescription d;
    ASSERT_EQ(S_OK, AtlParseTypeLibDescription(u"# c\r\nlibrary L\r\nlibid {5B0D1E31-7C2A-4E55-9A11-3C6E2F0A4B21}\n"
                                               u"version 2.10\nlcid 1031\nhelpstring  two words \n"
                                               u"interface I {5B0D1E31-7C2A-4E55-9A11-3C6E2F0A4B01} dual\n",
                                               d));
    EXPECT_EQ(u"L", d.name);
    EXPECT_EQ(LIBID_FixtureLib, d.libid);
    EXPECT_EQ(2, d.major);
    EXPECT_EQ(10, d.minor);
    EXPECT_EQ(1031u, d.lcid);
    EXPECT_EQ(u"two words", d.helpString);
    ASSERT_EQ(1u, d.interfaces.size());
    EXPECT_TRUE(d.interfaces[0].dual);
    EXPECT_FALSE(d.interfaces[0].oleautomation);
}

// d.name is preset so the test can show that a refused description leaves the output untouched
// rather than partly filled.
TEST_P(TypeLibDescriptionTest, MalformedDescriptionIsRefused)
{
    TypeLibDescription d;
    d.name = u"unchanged";
    EXPECT_EQ(TYPE_E_CANTLOADLIBRARY, AtlParseTypeLibDescription(GetParam().text, d)) << GetParam().what;
    EXPECT_EQ(u"unchanged", d.name);
}

// Each case breaks one rule on an otherwise valid description. Examples: a library with no libid,
// version or name; an unbraced or non-hex GUID; a version without a minor part or beyond range; a
// second library line; unknown statements, flags or attributes; methods outside an interface,
// without an id or not returning HRESULT; a retval that is not last; an out parameter or interface
// not passed by pointer; a non-VARIANT optional parameter; an unknown type; an unclosed parameter
// list; a base interface not described earlier.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, TypeLibDescriptionTest,
    ::testing::Values(
        DescriptionCase{"empty", u""},
        DescriptionCase{"no libid", u"library L\nversion 1.0\n"},
        DescriptionCase{"no version", u"library L\nlibid {5B0D1E31-7C2A-4E55-9A11-3C6E2F0A4B21}\n"},
        DescriptionCase{"no name", u"libid {5B0D1E31-7C2A-4E55-9A11-3C6E2F0A4B21}\nversion 1.0\n"},
        DescriptionCase{"bad guid", u"library L\nlibid {5B0D1E31-7C2A-4E55-9A11-3C6E2F0A4BZZ}\nversion 1.0\n"},
        DescriptionCase{"guid without braces", u"library L\nlibid 5B0D1E31-7C2A-4E55-9A11-3C6E2F0A4B21\nversion 1.0\n"},
        DescriptionCase{"bad version", u"library L\nlibid {5B0D1E31-7C2A-4E55-9A11-3C6E2F0A4B21}\nversion 1\n"},
        DescriptionCase{"version too large",
                        u"library L\nlibid {5B0D1E31-7C2A-4E55-9A11-3C6E2F0A4B21}\nversion 70000.0\n"},
        DescriptionCase{"two libraries", u"library L\nlibrary M\nlibid {5B0D1E31-7C2A-4E55-9A11-3C6E2F0A4B21}\n"
                                         u"version 1.0\n"},
        DescriptionCase{"unknown statement",
                        u"library L\nlibid {5B0D1E31-7C2A-4E55-9A11-3C6E2F0A4B21}\nversion 1.0\nmodule x\n"},
        DescriptionCase{"unknown interface flag", u"library L\nlibid {5B0D1E31-7C2A-4E55-9A11-3C6E2F0A4B21}\n"
                                                  u"version 1.0\ninterface I {5B0D1E31-7C2A-4E55-9A11-3C6E2F0A4B01} "
                                                  u"remote\n"},
        DescriptionCase{"interface without iid",
                        u"library L\nlibid {5B0D1E31-7C2A-4E55-9A11-3C6E2F0A4B21}\nversion 1.0\ninterface I\n"},
        DescriptionCase{"method outside an interface",
                        u"library L\nlibid {5B0D1E31-7C2A-4E55-9A11-3C6E2F0A4B21}\nversion 1.0\n" u"[id(1)] HRESULT Go()\n"},
        DescriptionCase{"method without an id",
                        u"library L\nlibid {5B0D1E31-7C2A-4E55-9A11-3C6E2F0A4B21}\nversion 1.0\n"
                        u"interface I {5B0D1E31-7C2A-4E55-9A11-3C6E2F0A4B01} dual\n" u"    [propget] HRESULT Count([out, retval] long* count)\n"},
        DescriptionCase{"method not returning HRESULT",
                        u"library L\nlibid {5B0D1E31-7C2A-4E55-9A11-3C6E2F0A4B21}\nversion 1.0\n"
                        u"interface I {5B0D1E31-7C2A-4E55-9A11-3C6E2F0A4B01} dual\n" u"    [id(1)] long Count()\n"},
        DescriptionCase{"retval not last",
                        u"library L\nlibid {5B0D1E31-7C2A-4E55-9A11-3C6E2F0A4B21}\nversion 1.0\n"
                        u"interface I {5B0D1E31-7C2A-4E55-9A11-3C6E2F0A4B01} dual\n" u"    [id(1)] HRESULT Get([out, retval] long* a, [in] long b)\n"},
        DescriptionCase{"out parameter not a pointer",
                        u"library L\nlibid {5B0D1E31-7C2A-4E55-9A11-3C6E2F0A4B21}\nversion 1.0\n"
                        u"interface I {5B0D1E31-7C2A-4E55-9A11-3C6E2F0A4B01} dual\n" u"    [id(1)] HRESULT Get([out] long a)\n"},
        DescriptionCase{"interface passed by value",
                        u"library L\nlibid {5B0D1E31-7C2A-4E55-9A11-3C6E2F0A4B21}\nversion 1.0\n"
                        u"interface I {5B0D1E31-7C2A-4E55-9A11-3C6E2F0A4B01} dual\n" u"    [id(1)] HRESULT Take([in] IUnknown a)\n"},
        DescriptionCase{"optional parameter not a VARIANT",
                        u"library L\nlibid {5B0D1E31-7C2A-4E55-9A11-3C6E2F0A4B21}\nversion 1.0\n"
                        u"interface I {5B0D1E31-7C2A-4E55-9A11-3C6E2F0A4B01} dual\n" u"    [id(1)] HRESULT Take([in, optional] long a)\n"},
        DescriptionCase{"unknown type without imports",
                        u"library L\nlibid {5B0D1E31-7C2A-4E55-9A11-3C6E2F0A4B21}\nversion 1.0\n"
                        u"interface I {5B0D1E31-7C2A-4E55-9A11-3C6E2F0A4B01} dual\n" u"    [id(1)] HRESULT Take([in] IMissing* a)\n"},
        DescriptionCase{"unknown attribute",
                        u"library L\nlibid {5B0D1E31-7C2A-4E55-9A11-3C6E2F0A4B21}\nversion 1.0\n"
                        u"interface I {5B0D1E31-7C2A-4E55-9A11-3C6E2F0A4B01} dual\n" u"    [id(1), remote] HRESULT Go()\n"},
        DescriptionCase{"unclosed parameter list",
                        u"library L\nlibid {5B0D1E31-7C2A-4E55-9A11-3C6E2F0A4B21}\nversion 1.0\n"
                        u"interface I {5B0D1E31-7C2A-4E55-9A11-3C6E2F0A4B01} dual\n" u"    [id(1)] HRESULT Go([in] long a\n"},
        DescriptionCase{"base not described before", u"library L\nlibid {5B0D1E31-7C2A-4E55-9A11-3C6E2F0A4B21}\nversion 1.0\n" u"interface J {5B0D1E31-7C2A-4E55-9A11-3C6E2F0A4B02} : K\n"}));

}  // namespace
