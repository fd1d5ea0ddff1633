// The object family: interface maps, object wrappers, aggregation, creators,
// the class factory and the module's lock count, in this process.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "atl/atl.h"
#include "counting_fake.h"

using atltest::CountingFake;
using atltest::ITestBar;
using atltest::ITestFoo;

namespace {

// The test interfaces carry their IID as a static kIID member. The tests below pass these through
// uuidof<Q>() and use them as QueryInterface keys.
struct IShape : IUnknown {
    static constexpr IID kIID = MakeGuid("C0FFEE00-0000-4000-8000-000000000001");
    virtual int Sides() = 0;
};
// ISquare derives from IShape, so an ISquare pointer is also an IShape pointer. CSquare's map
// relies on this to answer IShape and the alias IID through ISquare.
struct ISquare : IShape {
    static constexpr IID kIID = MakeGuid("C0FFEE00-0000-4000-8000-000000000002");
    virtual int Side() = 0;
};
struct IRound : IUnknown {
    static constexpr IID kIID = MakeGuid("C0FFEE00-0000-4000-8000-000000000003");
    virtual int Radius() = 0;
};
struct IScriptable : IDispatch {
    static constexpr IID kIID = MakeGuid("C0FFEE00-0000-4000-8000-000000000004");
    virtual int Run() = 0;
};
// IID_IShapeAlias is answered only through the map's COM_INTERFACE_ENTRY_IID. IID_Unanswered is an
// IID that no map, fake or object map in these tests lists.
constexpr IID IID_IShapeAlias = MakeGuid("C0FFEE00-0000-4000-8000-0000000000AA");
constexpr IID IID_Unanswered = MakeGuid("C0FFEE00-0000-4000-8000-0000000000FF");
constexpr CLSID CLSID_Square = MakeGuid("C0FFEE00-0000-4000-8000-000000000101");
constexpr CLSID CLSID_Loner = MakeGuid("C0FFEE00-0000-4000-8000-000000000102");

// These globals are shared by every object in the file and reset in ObjectTest::SetUp.
// g_finalReleases counts objects torn down; g_finalConstructResult lets a test make CSquare's
// construction fail.
int g_finalReleases = 0;
HRESULT g_finalConstructResult = S_OK;

// Query returns an empty pointer when the object does not answer Q. The HRESULT is dropped, so
// callers test the returned pointer instead.
template <class Q>
CComPtr<Q> Query(IUnknown* p)
{
    CComPtr<Q> q;
    p->QueryInterface(uuidof<Q>(), reinterpret_cast<void**>(&q));
    return q;
}

// Querying IUnknown yields one pointer per COM object whichever interface is asked. Comparing
// Identity results therefore shows whether two interfaces belong to the same object.
CComPtr<IUnknown> Identity(IUnknown* p) { return Query<IUnknown>(p); }

// A class with two paths to IShape, an aggregated inner object for IRound, a
// dispatch interface and error info, and a wrapped object that answers every
// IID the map does not.
class CSquare : public CComObjectRootEx<CComMultiThreadModel>,
                public CComCoClass<CSquare, &CLSID_Square>,
                public ISquare,
                public IDispatchImpl<IScriptable>,
                public ISupportErrorInfoImpl<&ISquare::kIID> {
public:
    // The map is searched top to bottom. ENTRY2 picks the ISquare path to IShape because IShape is
    // reached through ISquare. The aggregate entry answers IRound only once m_inner is set. The
    // blind entry, with no IID, catches every IID not matched above it, so it must stay last or it
    // would shadow later entries.
    DECLARE_NO_REGISTRY()
    DECLARE_PROTECT_FINAL_CONSTRUCT()

    BEGIN_COM_MAP(CSquare)
    COM_INTERFACE_ENTRY(ISquare)
    COM_INTERFACE_ENTRY2(IShape, ISquare)
    COM_INTERFACE_ENTRY_IID(IID_IShapeAlias, ISquare)
    COM_INTERFACE_ENTRY(IScriptable)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY_AGGREGATE(IRound::kIID, m_inner)
    COM_INTERFACE_ENTRY_FUNC_BLIND(0, ForwardToWrapped)
    END_COM_MAP()

    HRESULT FinalConstruct()
    {
        // The protected count keeps the object alive while it hands itself out here.
        CComPtr<IUnknown> self(GetControllingUnknown());
        // A failing result here makes CreateInstance destroy the half-built object.
        // FailedFinalConstructDestroysTheObject expects FinalRelease to run for it.
        return g_finalConstructResult;
    }
    void FinalRelease() { ++g_finalReleases; }

    int Sides() override { return 4; }
    int Side() override { return 2; }
    int Run() override { return 7; }

    // The blind map entry calls this with pv pointing at the object. The pointer comes from the
    // wrapped object itself, so it does not share the square's identity.
    static HRESULT WINAPI ForwardToWrapped(void* pv, REFIID riid, LPVOID* ppv, DWORD_PTR)
    {
        auto* self = static_cast<CSquare*>(pv);
        // With nothing wrapped, the map search ends in E_NOINTERFACE, so an unknown IID fails as
        // it would without the entry.
        if (!self->m_wrapped) return E_NOINTERFACE;
        return self->m_wrapped->QueryInterface(riid, ppv);
    }

    // m_inner holds the aggregated inner object's non-delegating IUnknown. It is set by
    // AggregateEntry… through &m_inner.p and released when the square is destroyed. The test
    // counts two final releases.
    CComPtr<IUnknown> m_inner;
    // m_wrapped holds a reference on the wrapped object until released. The CountingFake test
    // checks that its count returns to zero.
    CComPtr<IUnknown> m_wrapped;
};

// A round thing that may live inside an aggregate.
class CRound : public CComObjectRootEx<CComSingleThreadModel>,
               public CComCoClass<CRound>,
               public IRound {
public:
    // CRound's map answers only IRound. When created aggregated, its IUnknown queries go to the
    // outer object except through the non-delegating IUnknown it hands back.
    DECLARE_NO_REGISTRY()
    BEGIN_COM_MAP(CRound)
    COM_INTERFACE_ENTRY(IRound)
    END_COM_MAP()
    int Radius() override { return 3; }
    // CRound shares g_finalReleases with CSquare, so tests count an inner object's end together
    // with its outer's.
    void FinalRelease() { ++g_finalReleases; }
};

// Because of DECLARE_NOT_AGGREGATABLE, CLoner's factory refuses any outer object with
// CLASS_E_NOAGGREGATION, whatever IID is asked.
class CLoner : public CComObjectRootEx<CComSingleThreadModel>,
               public CComCoClass<CLoner, &CLSID_Loner>,
               public IRound {
public:
    DECLARE_NO_REGISTRY()
    DECLARE_NOT_AGGREGATABLE(CLoner)
    BEGIN_COM_MAP(CLoner)
    COM_INTERFACE_ENTRY(IRound)
    END_COM_MAP()
    int Radius() override { return 1; }
};

// A derived class that adds one interface and chains to its base's map.
class CRoundSquare : public CSquare, public IRound {
public:
    // CRoundSquare inherits IUnknown through both CSquare and IRound. ENTRY2 names the ISquare
    // path so IUnknown has one answer. IRound is answered here with Radius 5. Every other IID
    // falls through the chain to CSquare's map.
    BEGIN_COM_MAP(CRoundSquare)
    COM_INTERFACE_ENTRY2(IUnknown, ISquare)
    COM_INTERFACE_ENTRY(IRound)
    COM_INTERFACE_ENTRY_CHAIN(CSquare)
    END_COM_MAP()
    int Radius() override { return 5; }
};

// A hand-written outer object that aggregates an inner one.
class Outer final : public ITestFoo {
public:
    // Outer answers IUnknown and ITestFoo with itself and hands every other IID to the inner
    // object. The inner object's interfaces thus become reachable through the outer.
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        // A null out pointer is refused before anything is written. Otherwise *ppv is cleared
        // first, so a failed query never leaves a stale pointer.
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == ITestFoo::kIID) {
            *ppv = static_cast<ITestFoo*>(this);
            AddRef();
            return S_OK;
        }
        // inner is the non-delegating IUnknown. Asking it directly returns the inner object's own
        // interfaces, which then count references on the outer object.
        return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    // The counts never delete: Outer lives on the stack, and tests read refs to see who counted on
    // it. A Release below zero would wrap when cast to ULONG.
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    int Foo() override { return 9; }

    LONG refs = 0;
    IUnknown* inner = nullptr;  // the inner object's non-delegating IUnknown, one reference
};

// Every ObjectTest must release all it creates, because TearDown checks the module's lock count is
// back to zero.
class ObjectTest : public ::testing::Test {
protected:
    // The globals outlive each test, so they are reset here for every test.
    void SetUp() override
    {
        g_finalReleases = 0;
        g_finalConstructResult = S_OK;
    }
    void TearDown() override { EXPECT_EQ(0, module.GetLockCount()); }

    CComModule module;  // this program's module: counts the living objects
};

TEST_F(ObjectTest, ComMapAnswersEachEntryWithOneIdentity)
{
    CComPtr<ISquare> square;
    ASSERT_EQ(S_OK, CSquare::CreateInstance(&square));
    // One living CSquare holds one lock on the module.
    EXPECT_EQ(1, module.GetLockCount());
    CComPtr<IUnknown> unk = Identity(square);
    ASSERT_TRUE(unk);
    // Each map entry is checked to hand back an interface of the same object, including the alias
    // IID and both dispatch IIDs.
    for (const IID* iid : {&ISquare::kIID, &IShape::kIID, &IID_IShapeAlias, &IScriptable::kIID, &IID_IDispatch,
                           &ISupportErrorInfo::kIID}) {
        CComPtr<IUnknown> p;
        ASSERT_EQ(S_OK, square->QueryInterface(*iid, reinterpret_cast<void**>(&p)));
        EXPECT_EQ(unk, Identity(p));
    }
    EXPECT_EQ(4, Query<IShape>(square)->Sides());
    EXPECT_EQ(7, Query<IScriptable>(square)->Run());

    // none starts non-null so the check below can see QueryInterface clear it on failure.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, square->QueryInterface(IID_Unanswered, &none));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(E_POINTER, square->QueryInterface(IID_IUnknown, nullptr));

    // Both references are dropped before counting: FinalRelease runs exactly once, when the last
    // goes.
    square.Release();
    unk.Release();
    EXPECT_EQ(1, g_finalReleases);
    EXPECT_EQ(0, module.GetLockCount());
}

TEST_F(ObjectTest, AggregateEntryDelegatesToTheInnerObjectAndBlindEntryToTheWrappedOne)
{
    CComObject<CSquare>* square = nullptr;
    ASSERT_EQ(S_OK, CComObject<CSquare>::CreateInstance(&square));
    // keep holds the square for the whole test; later queries go through it.
    CComPtr<IUnknown> keep(square->GetUnknown());
    // IRound is not there until the inner object is.
    EXPECT_FALSE(Query<IRound>(keep));
    // With keep as the outer unknown, the new CRound delegates its IUnknown to the square. It
    // writes its non-delegating IUnknown into m_inner.p.
    ASSERT_EQ(S_OK, CRound::CreateInstance(keep, &square->m_inner.p));  // aggregated into the square
    CComPtr<IRound> round = Query<IRound>(keep);
    ASSERT_TRUE(round);
    EXPECT_EQ(3, round->Radius());
    EXPECT_EQ(keep, Identity(round));  // the square's identity, not the inner object's

    CountingFake wrapped;
    // Assigning m_wrapped takes one reference on the fake.
    square->m_wrapped = static_cast<IUnknown*>(&wrapped);
    CComPtr<ITestFoo> foo = Query<ITestFoo>(keep);
    ASSERT_TRUE(foo);
    // The fake's own ITestFoo pointer comes back through the blind entry.
    EXPECT_EQ(static_cast<ITestFoo*>(&wrapped), foo.p);  // handed out unchanged
    foo.Release();
    EXPECT_FALSE(Query<ITestBar>(keep));
    square->m_wrapped.Release();
    // Once every reference handed out has been released, the fake's count is zero again.
    EXPECT_EQ(0, wrapped.refs);

    round.Release();
    keep.Release();
    // Releasing keep destroys the square. That releases m_inner, which ends the CRound as well,
    // giving 2.
    EXPECT_EQ(2, g_finalReleases);  // the square and its inner object
}

TEST_F(ObjectTest, ChainedMapAnswersTheBaseInterfaces)
{
    CComObject<CRoundSquare>* obj = nullptr;
    ASSERT_EQ(S_OK, CComObject<CRoundSquare>::CreateInstance(&obj));
    CComPtr<IUnknown> unk(obj->GetUnknown());
    // IRound comes from CRoundSquare's own entry (5), ISquare comes through the chained CSquare
    // map (2), and IScriptable keeps the single identity.
    EXPECT_EQ(5, Query<IRound>(unk)->Radius());
    EXPECT_EQ(2, Query<ISquare>(unk)->Side());
    EXPECT_EQ(unk, Identity(Query<IScriptable>(unk)));
}

TEST_F(ObjectTest, FailedFinalConstructDestroysTheObject)
{
    g_finalConstructResult = E_ACCESSDENIED;
    // p starts non-null so the test sees CreateInstance reset it when FinalConstruct fails.
    CComObject<CSquare>* p = reinterpret_cast<CComObject<CSquare>*>(1);
    EXPECT_EQ(E_ACCESSDENIED, CComObject<CSquare>::CreateInstance(&p));
    EXPECT_EQ(nullptr, p);
    CComPtr<IShape> shape;
    // The second attempt goes through CComCoClass::CreateInstance and fails the same way. Each
    // failed object runs FinalRelease once, giving 2 below, and no module lock is left.
    EXPECT_EQ(E_ACCESSDENIED, CSquare::CreateInstance(&shape));
    EXPECT_FALSE(shape);
    EXPECT_EQ(0, module.GetLockCount());
    EXPECT_EQ(2, g_finalReleases);
}

TEST_F(ObjectTest, AggregatedObjectSpeaksForTheOuterObject)
{
    Outer outer;
    // CRound gets the stack Outer as its controlling unknown and returns its non-delegating
    // IUnknown into outer.inner.
    ASSERT_EQ(S_OK, CRound::CreateInstance(static_cast<IUnknown*>(&outer), &outer.inner));
    // Creating the inner object takes no reference on the outer one, yet the inner object still
    // holds a module lock.
    EXPECT_EQ(0, outer.refs);
    EXPECT_EQ(1, module.GetLockCount());

    CComPtr<IRound> round;
    ASSERT_EQ(S_OK, outer.QueryInterface(IRound::kIID, reinterpret_cast<void**>(&round)));
    // The IRound pointer comes from the inner object but was counted on outer.refs, so its Release
    // below also lands on the outer object.
    EXPECT_EQ(1, outer.refs);  // the inner interface counts on the outer object
    CComPtr<IUnknown> unk = Identity(round);
    // IUnknown asked of the inner interface goes to the outer object and gives its identity.
    EXPECT_EQ(static_cast<IUnknown*>(static_cast<ITestFoo*>(&outer)), unk.p);
    // Reaching the outer's own interface from the inner one.
    CComPtr<ITestFoo> foo = Query<ITestFoo>(round);
    ASSERT_TRUE(foo);
    EXPECT_EQ(9, foo->Foo());
    unk.Release();
    foo.Release();
    round.Release();
    EXPECT_EQ(0, outer.refs);

    // Only the inner, non-delegating IUnknown answers IUnknown with itself.
    CComPtr<IUnknown> self = Query<IUnknown>(outer.inner);
    EXPECT_EQ(outer.inner, self.p);
    self.Release();
    // Dropping the last reference on the non-delegating IUnknown destroys the inner object, which
    // runs FinalRelease once.
    outer.inner->Release();
    outer.inner = nullptr;
    EXPECT_EQ(1, g_finalReleases);
    EXPECT_EQ(0, outer.refs);
}

TEST_F(ObjectTest, ClassFactoryCreatesPlainOrAggregatedObjects)
{
    CComPtr<IClassFactory> factory;
    // The creator function is passed as the untyped pv; the factory calls it for each
    // CreateInstance.
    ASSERT_EQ(S_OK, CSquare::_ClassFactoryCreatorClass::CreateInstance(
                        reinterpret_cast<void*>(&CSquare::_CreatorClass::CreateInstance), IID_IClassFactory,
                        reinterpret_cast<void**>(&factory)));
    CComPtr<IShape> shape;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IShape::kIID, reinterpret_cast<void**>(&shape)));
    EXPECT_EQ(4, shape->Sides());

    Outer outer;
    void* p = reinterpret_cast<void*>(1);
    // An outer object may only ask for IUnknown when aggregating, so asking IShape is refused and
    // p is cleared.
    EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(&outer, IShape::kIID, &p));
    EXPECT_EQ(nullptr, p);
    // Asking IUnknown with an outer object succeeds and stores the square's non-delegating
    // IUnknown in outer.inner.
    ASSERT_EQ(S_OK, factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)));
    CComPtr<ISquare> inner;
    ASSERT_EQ(S_OK, outer.QueryInterface(ISquare::kIID, reinterpret_cast<void**>(&inner)));
    // ISquare comes from the aggregated square, but its identity is the outer object's.
    EXPECT_EQ(static_cast<IUnknown*>(static_cast<ITestFoo*>(&outer)), Identity(inner).p);
    inner.Release();
    // Releasing the inner unknown ends the aggregated square. outer.refs returns to zero because
    // every interface given out was released.
    outer.inner->Release();
    EXPECT_EQ(0, outer.refs);

    CComPtr<IClassFactory> lonerFactory;
    ASSERT_EQ(S_OK, CLoner::_ClassFactoryCreatorClass::CreateInstance(
                        reinterpret_cast<void*>(&CLoner::_CreatorClass::CreateInstance), IID_IClassFactory,
                        reinterpret_cast<void**>(&lonerFactory)));
    // CLoner is not aggregatable, so its factory refuses any outer object.
    EXPECT_EQ(CLASS_E_NOAGGREGATION, lonerFactory->CreateInstance(&outer, IID_IUnknown, &p));
    // A null out pointer is refused with E_POINTER.
    EXPECT_EQ(E_POINTER, lonerFactory->CreateInstance(nullptr, IRound::kIID, nullptr));
}

TEST_F(ObjectTest, DispatchAndErrorInfoImplementations)
{
    CComPtr<IScriptable> s;
    ASSERT_EQ(S_OK, CSquare::CreateInstance(&s));
    UINT count = 0;
    EXPECT_EQ(S_OK, s->GetTypeInfoCount(&count));
    // IDispatchImpl reports one type info. A null count pointer is refused.
    EXPECT_EQ(1u, count);
    EXPECT_EQ(E_POINTER, s->GetTypeInfoCount(nullptr));
    // IScriptable's type library (GUID_NULL by default) is registered nowhere: every answer says so.
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
    // info starts non-null so the test sees it cleared when the lookup fails.
    EXPECT_EQ(TYPE_E_LIBNOTREGISTERED, s->GetTypeInfo(0, 0, &info));
    EXPECT_EQ(nullptr, info);
    // Index 1 lies past the single type info, so the index check fails before any library lookup.
    EXPECT_EQ(DISP_E_BADINDEX, s->GetTypeInfo(1, 0, &info));
    DISPID id = 0;
    LPOLESTR name = const_cast<LPOLESTR>(u"Run");
    EXPECT_EQ(TYPE_E_LIBNOTREGISTERED, s->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id));
    DISPPARAMS params{nullptr, nullptr, 0, 0};
    EXPECT_EQ(TYPE_E_LIBNOTREGISTERED, s->Invoke(1, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr));

    CComPtr<ISupportErrorInfo> sei = Query<ISupportErrorInfo>(s);
    ASSERT_TRUE(sei);
    // Only the IID given to ISupportErrorInfoImpl gets S_OK. ISquare's own base IShape gets
    // S_FALSE.
    EXPECT_EQ(S_OK, sei->InterfaceSupportsErrorInfo(ISquare::kIID));
    EXPECT_EQ(S_FALSE, sei->InterfaceSupportsErrorInfo(IShape::kIID));
}

TEST_F(ObjectTest, MultiThreadedCountsAreInterlocked)
{
    CComPtr<ISquare> square;
    ASSERT_EQ(S_OK, CSquare::CreateInstance(&square));
    // Each of 8 threads runs 10000 AddRef/Release pairs on one object. If any increment were lost,
    // the count would not end where it started.
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([p = square.p] {
            for (int i = 0; i < 10000; ++i) {
                p->AddRef();
                p->Release();
            }
        });
    for (auto& t : threads) t.join();
    // After 80000 balanced pairs the count is back at 1, so AddRef returns 2 and Release returns
    // 1.
    EXPECT_EQ(2u, square->AddRef());
    EXPECT_EQ(1u, square->Release());
}

TEST_F(ObjectTest, ObjectLockIsRecursive)
{
    CComObject<CSquare>* square = nullptr;
    ASSERT_EQ(S_OK, CComObject<CSquare>::CreateInstance(&square));
    CComPtr<IUnknown> keep(square->GetUnknown());
    // outerLock stays held until the test ends, across the other thread's attempt.
    CComObject<CSquare>::ObjectLock outerLock(square);
    {
        // Re-entry on the owning thread must not block, or this line would deadlock.
        CComObject<CSquare>::ObjectLock again(square);  // the same thread enters twice
    }
    bool otherEntered = false;
    std::thread other([&] {
        // Another thread cannot take the lock while this one holds it: TryEnter fails.
        otherEntered = TryEnterCriticalSection(&square->m_critsec.m_sec) != FALSE;
    });
    other.join();
    EXPECT_FALSE(otherEntered);
}

// Each ModuleTest gets a module initialized with the object map below and terminated after the
// test.
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // factoriesDestroyed is static and outlives each test, so it is reset here.
        factoriesDestroyed = 0;
        module.Init(map, nullptr, nullptr);
    }
    void TearDown() override { module.Term(); }

    // A class factory whose end the tests can see.
    class CountedFactory : public CComClassFactory {
    public:
        // Counting destructions shows when the module really lets a cached factory go.
        ~CountedFactory() { ++factoriesDestroyed; }
    };
    // CCounted is registered under CLSID_Square in this map. DECLARE_CLASSFACTORY_EX makes its
    // factory a CountedFactory.
    class CCounted : public CComObjectRootEx<CComMultiThreadModel>, public CComCoClass<CCounted, &CLSID_Square>, public IRound {
    public:
        DECLARE_NO_REGISTRY()
        DECLARE_CLASSFACTORY_EX(CountedFactory)
        BEGIN_COM_MAP(CCounted)
        COM_INTERFACE_ENTRY(IRound)
        END_COM_MAP()
        int Radius() override { return 6; }
    };

    static inline int factoriesDestroyed = 0;
    // The map ends with an all-null entry. Each entry's pCF holds the factory cached by
    // DllGetClassObject until Term.
    static inline _ATL_OBJMAP_ENTRY map[] = {
        OBJECT_ENTRY(CLSID_Square, CCounted)
        OBJECT_ENTRY(CLSID_Loner, CLoner)
        {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    };
    CComModule module;
};

TEST_F(ModuleTest, ClassObjectsAreCachedAndOnlyMapClassesAnswer)
{
    CComPtr<IClassFactory> a, b;
    ASSERT_EQ(S_OK, module.DllGetClassObject(CLSID_Square, IID_IClassFactory, reinterpret_cast<void**>(&a)));
    ASSERT_EQ(S_OK, module.DllGetClassObject(CLSID_Square, IID_IClassFactory, reinterpret_cast<void**>(&b)));
    // Two requests for one class give the same cached factory.
    EXPECT_EQ(a, b);
    void* p = reinterpret_cast<void*>(1);
    // A CLSID missing from the map is refused, and p is cleared.
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, module.DllGetClassObject(IID_Unanswered, IID_IClassFactory, &p));
    EXPECT_EQ(nullptr, p);
    // The class exists, but its factory answers no unknown IID.
    EXPECT_EQ(E_NOINTERFACE, module.DllGetClassObject(CLSID_Loner, IID_Unanswered, &p));
    EXPECT_EQ(E_POINTER, module.DllGetClassObject(CLSID_Loner, IID_IClassFactory, nullptr));
    CComPtr<IRound> round;
    ASSERT_EQ(S_OK, a->CreateInstance(nullptr, IRound::kIID, reinterpret_cast<void**>(&round)));
    EXPECT_EQ(6, round->Radius());
}

TEST_F(ModuleTest, LockCountFollowsObjectsHeldFactoriesAndServerLocks)
{
    // A freshly initialized module holds no locks.
    EXPECT_EQ(S_OK, module.DllCanUnloadNow());
    CComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, module.DllGetClassObject(CLSID_Square, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    EXPECT_EQ(S_FALSE, module.DllCanUnloadNow());  // a client holds the factory
    CComPtr<IRound> round;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IRound::kIID, reinterpret_cast<void**>(&round)));
    // The count is 2: one for the held factory and one for the living object.
    EXPECT_EQ(2, module.GetLockCount());
    // LockServer(TRUE) adds one lock that outlives both releases below.
    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    factory.Release();
    round.Release();
    EXPECT_EQ(1, module.GetLockCount());
    EXPECT_EQ(S_FALSE, module.DllCanUnloadNow());  // the server lock alone keeps the module
    // Undoing the server lock needs a factory again, so one is fetched before LockServer(FALSE).
    ASSERT_EQ(S_OK, module.DllGetClassObject(CLSID_Square, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    factory.Release();
    EXPECT_EQ(0, module.GetLockCount());
    EXPECT_EQ(S_OK, module.DllCanUnloadNow());  // the cached factory alone does not
    // The factory stays cached, not destroyed, until Term.
    EXPECT_EQ(0, factoriesDestroyed);
}

TEST_F(ModuleTest, TermReleasesTheCachedFactories)
{
    CComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, module.DllGetClassObject(CLSID_Square, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    factory.Release();
    // Term releases the cached factory, destroying it, and clears the map's pCF.
    module.Term();
    EXPECT_EQ(1, factoriesDestroyed);
    EXPECT_EQ(nullptr, map[0].pCF);
    void* p = nullptr;
    // After Term the module serves no classes.
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, module.DllGetClassObject(CLSID_Square, IID_IClassFactory, &p));
}

}  // namespace
