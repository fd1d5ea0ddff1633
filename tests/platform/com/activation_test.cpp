// Class activation: the class table first, then the registry's in-process servers, the platform's own classes
// among them; ProgIDs; the free-threaded marshaler inside an aggregate.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fixture_server.h"
#include "test_objects.h"
#include "com/serverclass.h"
#include "win/windows.h"

using comtest::Counted;

namespace {

// A CLSID with no registry entry in these tests, used for classes registered only in the process.
constexpr CLSID kUnknownClass = MakeGuid("00000000-1111-2222-3333-444444444444");
// Registered to the fixture server, which refuses to serve it.
constexpr CLSID kNotServedClass = MakeGuid("5B7D9F10-3C2E-4A6B-8D0F-1E3A5C7E9B20");
// What a LocalWidget reports; tests compare it with kServerOrigin to tell which source made an
// object.
constexpr LONG kLocalOrigin = 2;

std::u16string Text(REFGUID guid)
{
    // 39 units hold a braced GUID of 38 characters and its terminator, the form that key names
    // under CLSID use.
    OLECHAR buffer[39];
    StringFromGUID2(guid, buffer, 39);
    return buffer;
}

std::u16string WindowsPath(const char* nativePath)
{
    // canonical makes the path absolute and resolves links, so the registered path and the one
    // ServerLoaded looks up are the same string.
    return win::paths::FromNative(std::filesystem::canonical(nativePath).string());
}

// A widget of the test's own, handed out by a class object registered in the process.
class LocalWidget final : public com::RefCounted<IFixtureWidget> {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        // Only IUnknown and IFixtureWidget are answered.
        if (riid != IID_IUnknown && riid != IFixtureWidget::kIID) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IFixtureWidget*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT GetOrigin(LONG* origin) override
    {
        *origin = kLocalOrigin;
        return S_OK;
    }

private:
    // The destructor is private, so the widget can only be destroyed by its own Release.
    ~LocalWidget() override = default;
};

class LocalFactory final : public Counted<IClassFactory> {
public:
    // The out pointer is cleared first, so it is null on every failure.
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* widget = new LocalWidget;
        // The query adds the caller's reference and the Release drops the one the widget was
        // created with, so a refused interface destroys the widget.
        const HRESULT hr = widget->QueryInterface(riid, ppv);
        widget->Release();
        return hr;
    }
    // Locking has no effect here, since this factory lives on the test's stack.
    HRESULT LockServer(BOOL) override { return S_OK; }
};

LONG OriginOf(IFixtureWidget* widget)
{
    LONG origin = 0;
    // A failed call is reported as a test failure and gives 0.
    EXPECT_EQ(widget->GetOrigin(&origin), S_OK);
    return origin;
}

class Activation : public testing::Test {
protected:
    // Each test starts from a reset registry, so keys one test writes do not reach the next.
    void SetUp() override { win::registry::Clear(); }
    void TearDown() override
    {
        // Servers no longer in use are unloaded first, so the next test's ServerLoaded starts
        // false.
        CoFreeUnusedLibraries();
        win::registry::Clear();
    }

    // Writes the default value of a key under HKEY_CLASSES_ROOT, creating the key.
    static void SetClassesText(const std::u16string& subKey, const std::u16string& value)
    {
        HKEY key = nullptr;
        // An ASSERT in a helper returns only from the helper; the helper is void because ASSERT
        // needs it to be.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>((value.size() + 1) * sizeof(char16_t))),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static void RegisterServer(REFCLSID clsid, const std::u16string& path)
    {
        // The default value of InprocServer32 names the module to load.
        SetClassesText(u"CLSID\\" + Text(clsid) + u"\\InprocServer32", path);
    }
    static const std::u16string& ServerPath()
    {
        // The canonical path is worked out once and kept for every test.
        static const std::u16string path = WindowsPath(COM_FIXTURE_SERVER);
        return path;
    }
    static bool ServerLoaded() { return GetModuleHandleW(ServerPath().c_str()) != nullptr; }

    static HRESULT Create(REFCLSID clsid, IFixtureWidget** widget, DWORD context = CLSCTX_INPROC_SERVER)
    {
        return CoCreateInstance(clsid, nullptr, context, IFixtureWidget::kIID, reinterpret_cast<void**>(widget));
    }
};

TEST_F(Activation, AnUnknownClassIsNotRegistered)
{
    // A non-null marker shows that the out pointer is cleared on failure.
    IFixtureWidget* widget = reinterpret_cast<IFixtureWidget*>(1);
    // CLSCTX_ALL does not help a class that is neither registered in the process nor in the
    // registry.
    EXPECT_EQ(Create(kUnknownClass, &widget, CLSCTX_ALL), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(widget, nullptr);
    IClassFactory* factory = nullptr;
    EXPECT_EQ(CoGetClassObject(kUnknownClass, CLSCTX_ALL, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              REGDB_E_CLASSNOTREG);
}

TEST_F(Activation, AClassKeyWithoutAnInprocServerIsNotRegistered)
{
    // A class key with only a name and no InprocServer32 sub-key does not count as registered.
    SetClassesText(u"CLSID\\" + Text(CLSID_FixtureWidget), u"FixtureWidget Class");
    IFixtureWidget* widget = nullptr;
    EXPECT_EQ(Create(CLSID_FixtureWidget, &widget), REGDB_E_CLASSNOTREG);
}

TEST_F(Activation, LoadsTheInprocServerNamedInTheRegistry)
{
    RegisterServer(CLSID_FixtureWidget, ServerPath());
    IFixtureWidget* widget = nullptr;
    ASSERT_EQ(Create(CLSID_FixtureWidget, &widget, CLSCTX_ALL), S_OK);
    EXPECT_EQ(OriginOf(widget), kServerOrigin);
    EXPECT_TRUE(ServerLoaded());
    widget->Release();
}

TEST_F(Activation, TheRegistryIsOnlyForInprocContexts)
{
    RegisterServer(CLSID_FixtureWidget, ServerPath());
    IFixtureWidget* widget = nullptr;
    // Registry entries serve in-process contexts only, so asking for a local server finds nothing.
    EXPECT_EQ(Create(CLSID_FixtureWidget, &widget, CLSCTX_LOCAL_SERVER), REGDB_E_CLASSNOTREG);
}

TEST_F(Activation, AClassRegisteredInTheProcessIsFoundFirst)
{
    RegisterServer(CLSID_FixtureWidget, ServerPath());
    LocalFactory factory;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_FixtureWidget, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    IFixtureWidget* widget = nullptr;
    ASSERT_EQ(Create(CLSID_FixtureWidget, &widget), S_OK);
    EXPECT_EQ(OriginOf(widget), kLocalOrigin);
    widget->Release();
    // The registration in the process is used, so the server named in the registry is never
    // loaded.
    EXPECT_FALSE(ServerLoaded());

    ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
    // After revocation, activation falls back to the registry's server.
    ASSERT_EQ(Create(CLSID_FixtureWidget, &widget), S_OK);
    EXPECT_EQ(OriginOf(widget), kServerOrigin);
    widget->Release();
}

TEST_F(Activation, TheNewestRegistrationStandsInFrontUntilRevoked)
{
    LocalFactory older, newer;
    DWORD olderCookie = 0, newerCookie = 0;
    ASSERT_EQ(CoRegisterClassObject(kUnknownClass, &older, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &olderCookie), S_OK);
    ASSERT_EQ(CoRegisterClassObject(kUnknownClass, &newer, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &newerCookie), S_OK);
    IUnknown* object = nullptr;
    ASSERT_EQ(CoGetClassObject(kUnknownClass, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)),
              S_OK);
    // The class object returned is the newer factory itself.
    EXPECT_EQ(object, static_cast<IUnknown*>(&newer));
    object->Release();

    ASSERT_EQ(CoRevokeClassObject(newerCookie), S_OK);
    ASSERT_EQ(CoGetClassObject(kUnknownClass, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)),
              S_OK);
    EXPECT_EQ(object, static_cast<IUnknown*>(&older)) << "revoking the newer one brings the older one back";
    object->Release();
    ASSERT_EQ(CoRevokeClassObject(olderCookie), S_OK);
}

TEST_F(Activation, ARegisteredClassAnswersOnlyInItsContext)
{
    LocalFactory factory;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(kUnknownClass, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    IFixtureWidget* widget = nullptr;
    // A class registered for CLSCTX_LOCAL_SERVER is not found by an in-process request, but
    // CLSCTX_ALL takes in the local server context and finds it.
    EXPECT_EQ(Create(kUnknownClass, &widget, CLSCTX_INPROC_SERVER), REGDB_E_CLASSNOTREG);
    ASSERT_EQ(Create(kUnknownClass, &widget, CLSCTX_ALL), S_OK);
    widget->Release();
    CoRevokeClassObject(cookie);
}

TEST_F(Activation, RegistrationHoldsTheClassObjectUntilRevoked)
{
    LocalFactory factory;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(kUnknownClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    // One reference is the factory's own and one is held by the registration; revoking drops the
    // count back to 1.
    EXPECT_EQ(factory.refs(), 2u);

    IUnknown* object = nullptr;
    ASSERT_EQ(CoGetClassObject(kUnknownClass, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)),
              S_OK);
    EXPECT_EQ(object, static_cast<IUnknown*>(&factory));
    object->Release();
    IDispatch* dispatch = nullptr;
    // The class object is handed out only for interfaces it answers, and LocalFactory does not
    // answer IDispatch.
    EXPECT_EQ(CoGetClassObject(kUnknownClass, CLSCTX_INPROC_SERVER, nullptr, IID_IDispatch, reinterpret_cast<void**>(&dispatch)),
              E_NOINTERFACE);

    ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(factory.refs(), 1u);
    // A cookie that is already revoked is refused.
    EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
    IFixtureWidget* widget = nullptr;
    EXPECT_EQ(Create(kUnknownClass, &widget), REGDB_E_CLASSNOTREG);
}

TEST_F(Activation, AggregationIsRefusedByAClassThatDoesNotSupportIt)
{
    RegisterServer(CLSID_FixtureWidget, ServerPath());
    comtest::CountedUnknown outer;
    IUnknown* inner = reinterpret_cast<IUnknown*>(1);
    // The fixture server's class refuses to be aggregated.
    EXPECT_EQ(CoCreateInstance(CLSID_FixtureWidget, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&inner)),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(inner, nullptr);
    // The outer object keeps a count of 1, so no reference to it is left behind after the refusal.
    EXPECT_EQ(outer.refs(), 1u);
}

TEST_F(Activation, AModuleThatDoesNotLoadIsNotFound)
{
    const std::filesystem::path missing = std::filesystem::path(COM_FIXTURE_SERVER).parent_path() / "missing_server.so";
    RegisterServer(CLSID_FixtureWidget, win::paths::FromNative(missing.string()));
    IFixtureWidget* widget = nullptr;
    // A module that does not exist is reported as not found.
    EXPECT_EQ(Create(CLSID_FixtureWidget, &widget), CO_E_DLLNOTFOUND);
    RegisterServer(CLSID_FixtureWidget, u"");
    // An empty path is reported the same way.
    EXPECT_EQ(Create(CLSID_FixtureWidget, &widget), CO_E_DLLNOTFOUND);
}

TEST_F(Activation, AModuleWithoutDllGetClassObjectIsAnErrorInTheDll)
{
    // The COM library itself loads but has no DllGetClassObject, which is reported as an error in
    // the DLL rather than a missing module.
    RegisterServer(CLSID_FixtureWidget, WindowsPath(COM_LIBRARY));
    IFixtureWidget* widget = nullptr;
    EXPECT_EQ(Create(CLSID_FixtureWidget, &widget), CO_E_ERRORINDLL);
}

TEST_F(Activation, TheServersRefusalPassesThrough)
{
    RegisterServer(kNotServedClass, ServerPath());
    IFixtureWidget* widget = nullptr;
    // The server loads but refuses the class, and its HRESULT reaches the caller unchanged.
    EXPECT_EQ(Create(kNotServedClass, &widget), CLASS_E_CLASSNOTAVAILABLE);
}

TEST_F(Activation, AServerStaysLoadedUntilItCanUnload)
{
    RegisterServer(CLSID_FixtureWidget, ServerPath());
    IFixtureWidget* first = nullptr;
    IFixtureWidget* second = nullptr;
    ASSERT_EQ(Create(CLSID_FixtureWidget, &first), S_OK);
    ASSERT_EQ(Create(CLSID_FixtureWidget, &second), S_OK);

    // While both widgets live, the server stays loaded.
    CoFreeUnusedLibraries();
    ASSERT_TRUE(ServerLoaded());
    EXPECT_EQ(OriginOf(first), kServerOrigin);
    first->Release();
    // One widget is still alive, so the server stays.
    CoFreeUnusedLibraries();
    ASSERT_TRUE(ServerLoaded());
    second->Release();

    // Loaded once for both: one pass frees it.
    EXPECT_TRUE(ServerLoaded());
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ServerLoaded());
}

TEST_F(Activation, ALockedServerStaysLoaded)
{
    RegisterServer(CLSID_FixtureWidget, ServerPath());
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_FixtureWidget, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    // The lock keeps the server loaded after the factory is released and no objects are left.
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    factory->Release();
    CoFreeUnusedLibraries();
    ASSERT_TRUE(ServerLoaded());

    ASSERT_EQ(CoGetClassObject(CLSID_FixtureWidget, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    // Unlocking lets the next pass unload it.
    factory->LockServer(FALSE);
    factory->Release();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ServerLoaded());
}

TEST_F(Activation, ManyThreadsActivateAndRegisterAtOnce)
{
    RegisterServer(CLSID_FixtureWidget, ServerPath());
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // 8 threads run 50 rounds each.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            LocalFactory factory;
            // Each thread overwrites Data1 with t + 1, so its CLSID differs from every other
            // thread's and from kUnknownClass.
            GUID clsid = kUnknownClass;
            clsid.Data1 = static_cast<DWORD>(t + 1);
            for (int i = 0; i < 50; ++i) {
                IFixtureWidget* widget = nullptr;
                // Each round activates from the registry's server, then registers, uses and
                // revokes a factory of its own, so the class table and the registry are used at
                // the same time.
                if (FAILED(Create(CLSID_FixtureWidget, &widget)) || OriginOf(widget) != kServerOrigin) ++failures;
                if (widget) widget->Release();
                DWORD cookie = 0;
                // Each round revokes its registration, so the factory on the thread's stack is
                // never left in the table when the thread ends.
                if (FAILED(CoRegisterClassObject(clsid, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie)))
                    ++failures;
                if (FAILED(Create(clsid, &widget)) || OriginOf(widget) != kLocalOrigin) ++failures;
                if (widget) widget->Release();
                if (FAILED(CoRevokeClassObject(cookie))) ++failures;
                // Every tenth round frees unused libraries while other threads hold widgets.
                if (i % 10 == 0) CoFreeUnusedLibraries();
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
    CoFreeUnusedLibraries();
    // All widgets have been released by now, so one last pass unloads the server.
    EXPECT_FALSE(ServerLoaded());
}

// ---- ProgIDs ----

TEST_F(Activation, ProgIdLeadsToTheClassThroughTheRegistry)
{
    RegisterServer(CLSID_FixtureWidget, ServerPath());
    // A ProgID leads to its class through the default value of its CLSID sub-key, which holds the
    // braced CLSID text.
    SetClassesText(u"Fixture.Widget.1\\CLSID", Text(CLSID_FixtureWidget));
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"Fixture.Widget.1", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_FixtureWidget);
    IFixtureWidget* widget = nullptr;
    ASSERT_EQ(Create(clsid, &widget), S_OK);
    EXPECT_EQ(OriginOf(widget), kServerOrigin);
    widget->Release();
}

TEST_F(Activation, AMissingOrMalformedProgIdIsAClassStringError)
{
    // The CLSID sub-key holds text that is not a GUID.
    SetClassesText(u"Fixture.Broken\\CLSID", u"not a guid");
    // The key has only a default value and no CLSID sub-key.
    SetClassesText(u"Fixture.NoClass", u"Fixture without a CLSID");
    // Only reachable as a path through two keys.
    SetClassesText(u"Outer\\Inner\\CLSID", Text(CLSID_FixtureWidget));
    CLSID clsid = kUnknownClass;
    EXPECT_EQ(CLSIDFromProgID(u"Fixture.Missing", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(u"Fixture.Broken", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(u"Fixture.NoClass", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(u"", &clsid), CO_E_CLASSSTRING);
    // A ProgID is one key name, not a path into the registry.
    EXPECT_EQ(CLSIDFromProgID(u"Outer\\Inner", &clsid), CO_E_CLASSSTRING);
    // No failed lookup touches the CLSID passed in.
    EXPECT_EQ(clsid, kUnknownClass);
    // A null ProgID is an invalid argument, not a class string error.
    EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);
}

// ---- the free-threaded marshaler ----

// An object that aggregates the free-threaded marshaler and hands out its IMarshal.
class Aggregate final : public IUnknown {
public:
    // The reference to the caller's flag lets the test see the deletion after delete this.
    explicit Aggregate(bool& destroyed) : destroyed_(destroyed)
    {
        // The marshaler is made while the object holds a reference to itself, as aggregating objects do.
        EXPECT_EQ(CoCreateFreeThreadedMarshaler(this, &marshaler_), S_OK);
    }
    using IUnknown::QueryInterface;
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        // IMarshal comes from the inner marshaler, whose interface delegates its counting and
        // queries to this outer object.
        if (riid == IID_IMarshal) return marshaler_->QueryInterface(riid, ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        // At zero the object deletes itself, which releases the inner marshaler.
        if (left == 0) delete this;
        return left;
    }
    ULONG refs() const { return refs_; }
    IUnknown* marshalerUnknown() const { return marshaler_; }

private:
    ~Aggregate()
    {
        // The inner object's IUnknown is released, which destroys it.
        marshaler_->Release();
        destroyed_ = true;
    }
    bool& destroyed_;
    // The inner marshaler's own IUnknown, which does not delegate, is owned by this object.
    IUnknown* marshaler_ = nullptr;
    // Starts at 1 for the creator's reference.
    std::atomic<ULONG> refs_{1};
};

TEST(FreeThreadedMarshaler, AnswersIMarshalForTheAggregate)
{
    bool destroyed = false;
    auto* outer = new Aggregate(destroyed);
    IMarshal* marshal = nullptr;
    ASSERT_EQ(outer->QueryInterface(&marshal), S_OK);
    ASSERT_NE(marshal, nullptr);
    // The IMarshal reference counts on the outer object, so its count goes from 1 to 2.
    EXPECT_EQ(outer->refs(), 2u);  // the interface's reference is the outer object's

    CLSID unmarshaler{};
    ASSERT_EQ(marshal->GetUnmarshalClass(IID_IUnknown, outer, MSHCTX_INPROC, nullptr, 0, &unmarshaler), S_OK);
    // In-process, unmarshaling names the in-process free-threaded marshaler class.
    EXPECT_EQ(unmarshaler, CLSID_InProcFreeMarshaler);
    DWORD size = 0;
    ASSERT_EQ(marshal->GetMarshalSizeMax(IID_IUnknown, outer, MSHCTX_INPROC, nullptr, 0, &size), S_OK);
    EXPECT_GT(size, 0u);
    // Marshaling to another machine is refused.
    EXPECT_EQ(marshal->GetUnmarshalClass(IID_IUnknown, outer, MSHCTX_DIFFERENTMACHINE, nullptr, 0, &unmarshaler),
              E_NOTIMPL);
    // MarshalInterface with no stream is refused as well.
    EXPECT_EQ(marshal->MarshalInterface(nullptr, IID_IUnknown, outer, MSHCTX_INPROC, nullptr, 0), E_NOTIMPL);

    marshal->Release();
    // Releasing IMarshal gives the outer object's reference back.
    EXPECT_EQ(outer->refs(), 1u);
    outer->Release();
    EXPECT_TRUE(destroyed);
}

TEST(FreeThreadedMarshaler, KeepsTheIdentityOfTheOuterObject)
{
    bool destroyed = false;
    auto* outer = new Aggregate(destroyed);
    IMarshal* marshal = nullptr;
    ASSERT_EQ(outer->QueryInterface(&marshal), S_OK);

    IUnknown* identity = nullptr;
    ASSERT_EQ(marshal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    // Asking IMarshal for IUnknown gives the outer object's identity, not the inner one.
    EXPECT_EQ(identity, static_cast<IUnknown*>(outer));
    EXPECT_NE(identity, outer->marshalerUnknown());
    identity->Release();

    marshal->AddRef();
    // AddRef on IMarshal raises the outer object's count: 2 from the query plus 1.
    EXPECT_EQ(outer->refs(), 3u);
    marshal->Release();
    IDispatch* dispatch = nullptr;
    // Queries through IMarshal go to the outer object, which does not answer IDispatch.
    EXPECT_EQ(marshal->QueryInterface(&dispatch), E_NOINTERFACE);
    marshal->Release();

    // The marshaler's own IUnknown does not delegate: it is the inner object's.
    IUnknown* inner = nullptr;
    ASSERT_EQ(outer->marshalerUnknown()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    EXPECT_EQ(inner, outer->marshalerUnknown());
    // The inner object's own references do not touch the outer count.
    EXPECT_EQ(outer->refs(), 1u);
    inner->Release();

    outer->Release();
    EXPECT_TRUE(destroyed);
}

TEST(FreeThreadedMarshaler, StandsAloneWithoutAnOuterObject)
{
    IUnknown* marshaler = nullptr;
    ASSERT_EQ(CoCreateFreeThreadedMarshaler(nullptr, &marshaler), S_OK);
    IMarshal* marshal = nullptr;
    ASSERT_EQ(marshaler->QueryInterface(&marshal), S_OK);
    IUnknown* identity = nullptr;
    ASSERT_EQ(marshal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    // Without an outer object, the marshaler is its own identity.
    EXPECT_EQ(identity, marshaler);
    identity->Release();
    marshal->Release();
    marshaler->Release();
    // A null out pointer is refused.
    EXPECT_EQ(CoCreateFreeThreadedMarshaler(nullptr, nullptr), E_INVALIDARG);
}

}  // namespace

namespace {

HRESULT CreateLocalWidget(REFIID riid, void** ppv)
{
    auto* widget = new LocalWidget;
    // The same pattern as LocalFactory: the query adds the caller's reference, and the Release
    // drops the one the widget was created with.
    const HRESULT hr = widget->QueryInterface(riid, ppv);
    widget->Release();
    return hr;
}

TEST(ServerClass, AClassObjectIsHandedOutForEachClassOfTheTable)
{
    // The table pairs a CLSID with the function that creates its objects.
    const com::ServerClass classes[] = {{&kUnknownClass, &CreateLocalWidget}};
    IClassFactory* factory = reinterpret_cast<IClassFactory*>(1);
    // A class missing from the table is refused and the out pointer is cleared.
    EXPECT_EQ(com::GetServerClassObject(classes, CLSID_FixtureWidget, IID_IClassFactory,
                                        reinterpret_cast<void**>(&factory)),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(factory, nullptr);
    EXPECT_EQ(com::GetServerClassObject(classes, kUnknownClass, IID_IClassFactory, nullptr), E_POINTER);
    IUnknown* wrong = reinterpret_cast<IUnknown*>(1);
    // The class object is asked for an interface it does not answer, so the query fails and the
    // out pointer is cleared.
    EXPECT_EQ(com::GetServerClassObject(classes, kUnknownClass, IFixtureWidget::kIID, reinterpret_cast<void**>(&wrong)),
              E_NOINTERFACE);
    EXPECT_EQ(wrong, nullptr);

    ASSERT_EQ(com::GetServerClassObject(classes, kUnknownClass, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    IFixtureWidget* widget = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IFixtureWidget::kIID, reinterpret_cast<void**>(&widget)), S_OK);
    EXPECT_EQ(OriginOf(widget), kLocalOrigin);
    IUnknown* inner = reinterpret_cast<IUnknown*>(1);
    // The table's factory refuses an outer object.
    EXPECT_EQ(factory->CreateInstance(widget, IID_IUnknown, reinterpret_cast<void**>(&inner)), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(inner, nullptr);
    widget->Release();
    factory->Release();
}

// ---- the platform's own classes ----

// The file system path of the platform library that serves an installed class.
std::string LibraryOf(const win::registry::InstalledClass& installed)
{
    // A path that cannot be converted gives an empty string, which then fails the existence check
    // below.
    return win::paths::ToNative(win::registry::PlatformLibraryPath(installed.library)).value_or("");
}

bool Loaded(const std::string& library)
{
    // RTLD_NOLOAD returns a handle only when the library is already loaded, and never loads it;
    // dlclose gives back the reference that dlopen added.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

TEST_F(Activation, ThePlatformsClassesAreCreatedThroughTheRegistryLoadingTheirLibrariesOnDemand)
{
    // This program is linked with the COM and Windows libraries only: the others are loaded by activation.
    std::set<std::string> libraries;
    for (const win::registry::InstalledClass& installed : win::registry::InstalledClasses())
        libraries.insert(LibraryOf(installed));
    for (const std::string& library : libraries) {
        ASSERT_TRUE(std::filesystem::exists(library)) << library;
        // The test would not show loading on demand if a library were already loaded, so it is
        // skipped.
        if (Loaded(library)) GTEST_SKIP() << library << " was loaded by an earlier test of this process";
    }

    for (const win::registry::InstalledClass& installed : win::registry::InstalledClasses()) {
        SCOPED_TRACE(win::ToUtf8(installed.progId));
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(std::u16string(installed.progId).c_str(), &clsid), S_OK);
        // The CLSID found through the ProgID, written out in braced form, must match the installed
        // text.
        EXPECT_EQ(Text(clsid), installed.clsid);
        IUnknown* object = nullptr;
        const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                            reinterpret_cast<void**>(&object));
        // The report server's classes make the objects of a report server that a host sets up in the process
        // (reportserver/classes.h); there is none here.
        const bool ofTheReportServer = installed.library == "libplatform_reportserver.so";
        EXPECT_EQ(hr, ofTheReportServer ? CLASS_E_CLASSNOTAVAILABLE : S_OK);
        EXPECT_EQ(object != nullptr, SUCCEEDED(hr));
        if (object) object->Release();
        // The library is loaded even for the report server's refused classes.
        EXPECT_TRUE(Loaded(LibraryOf(installed)));
    }
}

TEST_F(Activation, APlatformClassIsFoundOnlyThroughTheRegistry)
{
    const win::registry::InstalledClass& document = win::registry::InstalledClasses()[0];
    // The test assumes this first installed class.
    ASSERT_EQ(document.progId, u"Msxml2.DOMDocument.4.0");
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromString(std::u16string(document.clsid).c_str(), &clsid), S_OK);
    IUnknown* object = nullptr;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object)),
              S_OK);
    object->Release();

    // Uninstalled, the class is gone, also while its library stays loaded.
    ASSERT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, (u"CLSID\\" + std::u16string(document.clsid) + u"\\InprocServer32").c_str()),
              ERROR_SUCCESS);
    // The library is still loaded, so any failure below comes from the missing registry entry
    // alone.
    ASSERT_TRUE(Loaded(LibraryOf(document)));
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    // A registry opened again has it back.
    win::registry::Clear();
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object)),
              S_OK);
    object->Release();
}

}  // namespace
