// IDispatchImpl answered from type information: a test object whose type library (dispatch/calc-typelib.txt)
// is a resource of this program, registered the way a module registers its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "atl/atl.h"
#include "com/typeinfo.h"
#include "win/loader.h"
#include "win/registry.h"

using namespace ATL;

namespace {

// Must equal the library id in the registered type library, since each IDispatchImpl looks its
// type information up by it.
constexpr GUID LIBID_CalcLib = MakeGuid("6A41C7E0-2B1D-4F3A-9E55-0C7D3B2A1F00");
constexpr CLSID CLSID_Calc = MakeGuid("6A41C7E0-2B1D-4F3A-9E55-0C7D3B2A1F10");

// Declaration order fixes the vtable slots that the type library's offsets describe: Add is slot
// 7, after IUnknown's three and IDispatch's four, and Invoke calls through those offsets. Dispatch
// ids run Add 1, Name 2, Describe 3, Hold 4, Fail 5, Pick 6.
struct ICalc : IDispatch {
    static constexpr IID kIID = MakeGuid("6A41C7E0-2B1D-4F3A-9E55-0C7D3B2A1F01");
    virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT put_Name(BSTR name) = 0;
    virtual HRESULT Describe(VARIANT value, double scale, VARIANT_BOOL flag, BSTR* text, SHORT* code) = 0;
    virtual HRESULT Hold(ICalc* other, ICalc** same) = 0;
    virtual HRESULT Fail(LONG result) = 0;
    virtual HRESULT Pick(LONG a, VARIANT b, VARIANT* picked) = 0;

protected:
    ~ICalc() = default;
};

// Its own type information lists only Twice (dispatch id 7); the ICalc methods come from its base.
struct ICalc2 : ICalc {
    static constexpr IID kIID = MakeGuid("6A41C7E0-2B1D-4F3A-9E55-0C7D3B2A1F02");
    virtual HRESULT Twice(LONG value, LONG* result) = 0;

protected:
    ~ICalc2() = default;
};

// Derived from IUnknown: IDispatchImpl puts the IDispatch methods after Publish.
struct IProducer : IUnknown {
    // Sits in slot 3, directly after IUnknown, as the type library's offset for Publish states.
    static constexpr IID kIID = MakeGuid("6A41C7E0-2B1D-4F3A-9E55-0C7D3B2A1F03");
    virtual HRESULT Publish(IUnknown* document, BSTR url, LONG* length) = 0;

protected:
    ~IProducer() = default;
};

// Two dispatch bases, each answering Invoke from its own interface's type information.
class CCalc : public CComObjectRootEx<CComMultiThreadModel>,
              public IDispatchImpl<ICalc2, &ICalc2::kIID, &LIBID_CalcLib>,
              public IDispatchImpl<IProducer, &IProducer::kIID, &LIBID_CalcLib> {
public:
    // IDispatch is reached through both bases, so COM_INTERFACE_ENTRY2 picks the ICalc2 branch; a
    // query for IDispatch therefore answers with the calculator table, never IProducer's.
    BEGIN_COM_MAP(CCalc)
    COM_INTERFACE_ENTRY(ICalc2)
    COM_INTERFACE_ENTRY2(ICalc, ICalc2)
    COM_INTERFACE_ENTRY2(IDispatch, ICalc2)
    COM_INTERFACE_ENTRY(IProducer)
    END_COM_MAP()

    HRESULT Add(LONG a, LONG b, LONG* sum) override
    {
        *sum = a + b;
        return S_OK;
    }
    HRESULT get_Name(BSTR* name) override { return m_name.CopyTo(name); }
    HRESULT put_Name(BSTR name) override
    {
        m_name = name;
        return S_OK;
    }
    // Example: value 42, scale 1.5, flag true gives "42 x1.5 on"; any other scale prints "?". The
    // [retval] code is always 7.
    HRESULT Describe(VARIANT value, double scale, VARIANT_BOOL flag, BSTR* text, SHORT* code) override
    {
        CComVariant copy(value);
        copy.ChangeType(VT_BSTR);
        const std::u16string described = std::u16string(copy.bstrVal) + u" x" + std::u16string(scale == 1.5 ? u"1.5" : u"?") +
                                         (flag == VARIANT_TRUE ? u" on" : u" off");
        *text = SysAllocString(described.c_str());
        *code = 7;
        return S_OK;
    }
    // m_held keeps its own reference and the caller gets another through the AddRef, so both
    // release independently.
    HRESULT Hold(ICalc* other, ICalc** same) override
    {
        m_held = other;
        *same = other;
        if (other) other->AddRef();
        return S_OK;
    }
    // Records error information and then returns the requested result, letting Invoke turn a
    // failing code into an exception carrying this text.
    HRESULT Fail(LONG result) override
    {
        CComPtr<ICreateErrorInfo> create;
        CreateErrorInfo(&create);
        create->SetDescription(const_cast<LPOLESTR>(u"failed on purpose"));
        create->SetSource(const_cast<LPOLESTR>(u"Calc"));
        CComQIPtr<IErrorInfo> info(create);
        SetErrorInfo(0, info);
        return result;
    }
    HRESULT Pick(LONG a, VARIANT b, VARIANT* picked) override
    {
        // An omitted optional VARIANT arrives as VT_ERROR with DISP_E_PARAMNOTFOUND; a is returned
        // in its place.
        if (b.vt == VT_ERROR && b.scode == DISP_E_PARAMNOTFOUND) {
            picked->vt = VT_I4;
            picked->lVal = a;
            return S_OK;
        }
        return VariantCopy(picked, &b);
    }
    HRESULT Twice(LONG value, LONG* result) override
    {
        *result = 2 * value;
        return S_OK;
    }
    HRESULT Publish(IUnknown* document, BSTR url, LONG* length) override
    {
        m_published = document;
        *length = static_cast<LONG>(SysStringLen(url));
        return S_OK;
    }

    // The cast through ICalc2 selects the calculator's IDispatch branch out of the two.
    IDispatch* Dispatch() { return static_cast<ICalc2*>(this); }
    IDispatchImpl<IProducer, &IProducer::kIID, &LIBID_CalcLib>* Producer() { return this; }

    CComBSTR m_name{u"calc"};
    CComPtr<ICalc> m_held;
    CComPtr<IUnknown> m_published;
};

// An object with none of the calculator's interfaces.
class CPlain : public CComObjectRootEx<CComMultiThreadModel>, public IDispatchImpl<ICalc, &ICalc::kIID, &GUID_NULL> {
public:
    BEGIN_COM_MAP(CPlain)
    COM_INTERFACE_ENTRY2(IDispatch, ICalc)
    END_COM_MAP()
    HRESULT Add(LONG, LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Name(BSTR) override { return E_NOTIMPL; }
    HRESULT Describe(VARIANT, double, VARIANT_BOOL, BSTR*, SHORT*) override { return E_NOTIMPL; }
    HRESULT Hold(ICalc*, ICalc**) override { return E_NOTIMPL; }
    HRESULT Fail(LONG) override { return E_NOTIMPL; }
    HRESULT Pick(LONG, VARIANT, VARIANT*) override { return E_NOTIMPL; }
};

// A call by dispatch id with the arguments in the order of the method's parameters.
struct Call {
    std::vector<CComVariant> args;
    std::vector<DISPID> named;  // dispatch ids of the last arguments, which are passed as named ones
    CComVariant result;
    EXCEPINFO excep{};
    // A value Invoke never writes, so a test can tell whether the index of a bad argument was set.
    UINT argErr = 12345;

    HRESULT Run(IDispatch* d, DISPID id, WORD flags = DISPATCH_METHOD, REFIID riid = GUID_NULL)
    {
        // rgvarg holds the named arguments first, then the positional ones in reverse order.
        std::vector<VARIANTARG> rgvarg;
        // Example: args {a, b, c} with one named id gives positional 2, and rgvarg becomes {c, b,
        // a}; the named argument comes first so that it pairs with named[0]. rgvarg holds plain
        // VARIANT copies, so args keep owning the contents for the call.
        const std::size_t positional = args.size() - named.size();
        for (std::size_t i = 0; i < named.size(); ++i) rgvarg.push_back(args[positional + i]);
        for (std::size_t i = positional; i-- > 0;) rgvarg.push_back(args[i]);
        // No named ids gives a null pointer rather than a pointer into an empty vector.
        DISPPARAMS params{rgvarg.data(), named.empty() ? nullptr : named.data(), static_cast<UINT>(rgvarg.size()),
                          static_cast<UINT>(named.size())};
        return d->Invoke(id, riid, 0, flags, &params, &result, &excep, &argErr);
    }
    ~Call()
    {
        SysFreeString(excep.bstrSource);
        SysFreeString(excep.bstrDescription);
        SysFreeString(excep.bstrHelpFile);
    }
};

DISPID IdOf(IDispatch* d, const char16_t* name)
{
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = 0;
    // The failure message shows the first three characters of the name.
    EXPECT_EQ(S_OK, d->GetIDsOfNames(GUID_NULL, names, 1, 0, &id)) << std::string(name, name + 3);
    return id;
}

CComVariant ByRef(VARTYPE vt, void* p)
{
    CComVariant v;
    v.vt = static_cast<VARTYPE>(VT_BYREF | vt);
    // A by-reference VARIANT only points at *p; clearing it leaves the target alone, so the caller
    // owns what Invoke writes there.
    v.byref = p;
    return v;
}

class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry is emptied before and after so one test's registrations never reach
        // another.
        win::registry::Clear();
        // A null index registers the program's first type library resource.
        ASSERT_EQ(S_OK, AtlRegisterTypeLib(Program(), nullptr));
        ASSERT_EQ(S_OK, CComObject<CCalc>::CreateInstance(&calc));
        // CreateInstance leaves the count at zero; this reference keeps the object alive until
        // TearDown's Release destroys it.
        calc->AddRef();
    }
    void TearDown() override
    {
        calc->Release();
        win::registry::Clear();
    }
    static HMODULE Program() { return GetModuleHandleW(nullptr); }

    CComObject<CCalc>* calc = nullptr;
};

TEST_F(DispatchTest, TypeInformationDescribesTheMethodTables)
{
    CComPtr<ITypeInfo> derived;
    ASSERT_EQ(S_OK, calc->Dispatch()->GetTypeInfo(0, 0, &derived));
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(S_OK, derived->GetTypeAttr(&attr));
    EXPECT_EQ(ICalc2::kIID, attr->guid);
    EXPECT_EQ(TKIND_INTERFACE, attr->typekind);
    // cFuncs 1 and 15 slots: ICalc2's own description holds Twice only, while its table spans 3 +
    // 4 + 7 + 1 pointers.
    EXPECT_EQ(1, attr->cFuncs);
    EXPECT_EQ(15 * sizeof(void*), attr->cbSizeVft);  // IUnknown, IDispatch, ICalc's seven and Twice
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL);
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDISPATCHABLE);
    ASSERT_EQ(1, attr->cImplTypes);
    derived->ReleaseTypeAttr(attr);

    HREFTYPE baseRef = 0;
    ASSERT_EQ(S_OK, derived->GetRefTypeOfImplType(0, &baseRef));
    CComPtr<ITypeInfo> base;
    ASSERT_EQ(S_OK, derived->GetRefTypeInfo(baseRef, &base));
    FUNCDESC* add = nullptr;
    ASSERT_EQ(S_OK, base->GetFuncDesc(0, &add));
    EXPECT_EQ(1, add->memid);
    EXPECT_EQ(INVOKE_FUNC, add->invkind);
    // Offset 7 pointers: Add is the first slot after IUnknown and IDispatch.
    EXPECT_EQ(static_cast<SHORT>(7 * sizeof(void*)), add->oVft);
    ASSERT_EQ(3, add->cParams);
    EXPECT_EQ(PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, add->lprgelemdescParam[2].paramdesc.wParamFlags);
    EXPECT_EQ(VT_PTR, add->lprgelemdescParam[2].tdesc.vt);
    EXPECT_EQ(VT_I4, add->lprgelemdescParam[2].tdesc.lptdesc->vt);
    base->ReleaseFuncDesc(add);
    FUNCDESC* hold = nullptr;
    ASSERT_EQ(S_OK, base->GetFuncDesc(4, &hold));
    ASSERT_EQ(VT_USERDEFINED, hold->lprgelemdescParam[0].tdesc.lptdesc->vt);
    CComPtr<ITypeInfo> held;
    ASSERT_EQ(S_OK, base->GetRefTypeInfo(hold->lprgelemdescParam[0].tdesc.lptdesc->hreftype, &held));
    // Hold's parameter refers back to ICalc itself, and the same type information object is
    // returned for it.
    EXPECT_EQ(base.p, held.p);
    // ICalc has seven functions, indexes 0 to 6, so index 7 is out of range.
    EXPECT_EQ(TYPE_E_ELEMENTNOTFOUND, base->GetFuncDesc(7, &hold));

    CComBSTR name, help;
    ASSERT_EQ(S_OK, base->GetDocumentation(1, &name, &help, nullptr, nullptr));
    EXPECT_EQ(u"Add", name.View());
    EXPECT_EQ(u"adds two numbers", help.View());
    BSTR names[6] = {};
    UINT count = 0;
    // Member id 3 is Describe: its name first, then its five parameter names.
    ASSERT_EQ(S_OK, base->GetNames(3, names, 6, &count));
    ASSERT_EQ(6u, count);
    const char16_t* expected[] = {u"Describe", u"value", u"scale", u"flag", u"text", u"code"};
    for (UINT i = 0; i < count; ++i) {
        EXPECT_EQ(std::u16string(expected[i]), std::u16string(names[i]));
        SysFreeString(names[i]);
    }

    CComPtr<ITypeLib> lib;
    UINT index = 99;
    ASSERT_EQ(S_OK, base->GetContainingTypeLib(&lib, &index));
    EXPECT_EQ(0u, index);
    TLIBATTR* libAttr = nullptr;
    ASSERT_EQ(S_OK, lib->GetLibAttr(&libAttr));
    EXPECT_EQ(LIBID_CalcLib, libAttr->guid);
    EXPECT_EQ(0x409u, libAttr->lcid);
    EXPECT_EQ(1, libAttr->wMajorVerNum);
    lib->ReleaseTLibAttr(libAttr);
    CComBSTR libName, libHelp;
    ASSERT_EQ(S_OK, lib->GetDocumentation(-1, &libName, &libHelp, nullptr, nullptr));
    EXPECT_EQ(u"CalcLib", libName.View());
    EXPECT_EQ(u"Calc 1.0 Type Library", libHelp.View());

    // The coclass lists what it implements, the default first.
    CComPtr<ITypeInfo> coclass;
    ASSERT_EQ(S_OK, lib->GetTypeInfoOfGuid(CLSID_Calc, &coclass));
    ASSERT_EQ(S_OK, coclass->GetTypeAttr(&attr));
    EXPECT_EQ(TKIND_COCLASS, attr->typekind);
    EXPECT_EQ(2, attr->cImplTypes);
    coclass->ReleaseTypeAttr(attr);
    INT flags = -1;
    ASSERT_EQ(S_OK, coclass->GetImplTypeFlags(0, &flags));
    // The first implemented interface is flagged default; IProducer follows unflagged.
    EXPECT_EQ(IMPLTYPEFLAG_FDEFAULT, flags);
    ASSERT_EQ(S_OK, coclass->GetImplTypeFlags(1, &flags));
    EXPECT_EQ(0, flags);
    HREFTYPE producerRef = 0;
    ASSERT_EQ(S_OK, coclass->GetRefTypeOfImplType(1, &producerRef));
    CComPtr<ITypeInfo> producer;
    ASSERT_EQ(S_OK, coclass->GetRefTypeInfo(producerRef, &producer));
    FUNCDESC* publish = nullptr;
    ASSERT_EQ(S_OK, producer->GetFuncDesc(0, &publish));
    // Publish at 3 pointers confirms IDispatch's methods come after it in IProducer's table.
    EXPECT_EQ(static_cast<SHORT>(3 * sizeof(void*)), publish->oVft);
    CComBSTR publishHelp;
    ASSERT_EQ(S_OK, producer->GetDocumentation(1, nullptr, &publishHelp, nullptr, nullptr));
    EXPECT_EQ(u"method Publish", publishHelp.View());
}

TEST_F(DispatchTest, NamesGiveDispatchIdsWithoutRegardToCase)
{
    IDispatch* d = calc->Dispatch();
    EXPECT_EQ(1, IdOf(d, u"add"));
    // A property's get and put share one id, found here in upper case.
    EXPECT_EQ(2, IdOf(d, u"NAME"));
    EXPECT_EQ(7, IdOf(d, u"Twice"));

    LPOLESTR withParams[] = {const_cast<LPOLESTR>(u"Describe"), const_cast<LPOLESTR>(u"Scale"),
                             const_cast<LPOLESTR>(u"code")};
    DISPID ids[3] = {};
    ASSERT_EQ(S_OK, d->GetIDsOfNames(GUID_NULL, withParams, 3, 0, ids));
    // Names after the first are parameters of that method, answered with their 0-based positions:
    // scale 1, code 4.
    EXPECT_EQ(3, ids[0]);
    EXPECT_EQ(1, ids[1]);
    EXPECT_EQ(4, ids[2]);

    LPOLESTR unknownParam[] = {const_cast<LPOLESTR>(u"Add"), const_cast<LPOLESTR>(u"c")};
    EXPECT_EQ(DISP_E_UNKNOWNNAME, d->GetIDsOfNames(GUID_NULL, unknownParam, 2, 0, ids));
    EXPECT_EQ(1, ids[0]);
    // A known name is still answered when another in the same call is unknown.
    EXPECT_EQ(DISPID_UNKNOWN, ids[1]);
    LPOLESTR unknown[] = {const_cast<LPOLESTR>(u"Subtract")};
    EXPECT_EQ(DISP_E_UNKNOWNNAME, d->GetIDsOfNames(GUID_NULL, unknown, 1, 0, ids));
    EXPECT_EQ(DISPID_UNKNOWN, ids[0]);
    const IID other = ICalc::kIID;
    // Any interface id other than GUID_NULL is refused.
    EXPECT_EQ(DISP_E_UNKNOWNINTERFACE, d->GetIDsOfNames(other, unknown, 1, 0, ids));
}

TEST_F(DispatchTest, InvokeConvertsTheArgumentsAndCallsTheMethodAtItsPlace)
{
    IDispatch* d = calc->Dispatch();
    Call add;
    add.args = {CComVariant(u"5"), CComVariant(2.6)};
    ASSERT_EQ(S_OK, add.Run(d, 1));
    EXPECT_EQ(VT_I4, add.result.vt);
    // "5" converts to 5 and 2.6 rounds to 3, so the sum is 8.
    EXPECT_EQ(8, add.result.lVal);

    Call twice;
    twice.args = {CComVariant(21)};
    ASSERT_EQ(S_OK, twice.Run(d, 7));
    EXPECT_EQ(42, twice.result.lVal);

    Call put;
    put.args = {CComVariant(u"renamed")};
    // A property put must name its value DISPID_PROPERTYPUT.
    put.named = {DISPID_PROPERTYPUT};
    ASSERT_EQ(S_OK, put.Run(d, 2, DISPATCH_PROPERTYPUT));
    Call get;
    ASSERT_EQ(S_OK, get.Run(d, 2, DISPATCH_PROPERTYGET | DISPATCH_METHOD));
    ASSERT_EQ(VT_BSTR, get.result.vt);
    EXPECT_EQ(u"renamed", std::u16string(get.result.bstrVal));

    // A VARIANT by value, a real from text, a boolean from a number, an [out] text and a [retval] short.
    BSTR text = nullptr;
    Call describe;
    describe.args = {CComVariant(42), CComVariant(u"1.5"), CComVariant(1), ByRef(VT_BSTR, &text)};
    // Four arguments for five parameters: the [retval] short comes back as the result, the [out]
    // text through the reference.
    ASSERT_EQ(S_OK, describe.Run(d, 3));
    EXPECT_EQ(VT_I2, describe.result.vt);
    EXPECT_EQ(7, describe.result.iVal);
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(u"42 x1.5 on", std::u16string(text));
    SysFreeString(text);

    // An optional VARIANT left out arrives as "parameter not found".
    Call pickOne;
    pickOne.args = {CComVariant(3)};
    ASSERT_EQ(S_OK, pickOne.Run(d, 6));
    EXPECT_EQ(VT_I4, pickOne.result.vt);
    EXPECT_EQ(3, pickOne.result.lVal);
    Call pickTwo;
    pickTwo.args = {CComVariant(3), CComVariant(u"b")};
    ASSERT_EQ(S_OK, pickTwo.Run(d, 6));
    EXPECT_EQ(u"b", std::u16string(pickTwo.result.bstrVal));

    // An interface in is asked for the declared interface; an interface out comes back as VT_DISPATCH.
    Call hold;
    hold.args = {CComVariant(static_cast<IUnknown*>(d))};
    ASSERT_EQ(S_OK, hold.Run(d, 4));
    ASSERT_EQ(VT_DISPATCH, hold.result.vt);
    // The VT_UNKNOWN argument is queried for ICalc, which resolves to the ICalc2 branch of calc.
    EXPECT_EQ(static_cast<ICalc*>(static_cast<ICalc2*>(calc)), calc->m_held.p);
    EXPECT_EQ(calc->m_held.p, static_cast<ICalc*>(static_cast<IDispatch*>(hold.result.pdispVal)));
    // Released here, since calc holding itself would stop TearDown's Release from destroying it.
    calc->m_held.Release();

    // An interface derived from IUnknown: its method comes first in the table, the IDispatch methods after it.
    Call publish;
    publish.args = {CComVariant(static_cast<IUnknown*>(d)), CComVariant(u"http://x")};
    DISPPARAMS params{nullptr, nullptr, 2, 0};
    std::vector<VARIANTARG> rgvarg{publish.args[1], publish.args[0]};
    params.rgvarg = rgvarg.data();
    CComVariant length;
    // Called on the IProducer base directly, with null exception and argument-error pointers, and
    // the arguments reversed by hand.
    ASSERT_EQ(S_OK, calc->Producer()->Invoke(1, GUID_NULL, 0, DISPATCH_METHOD, &params, &length, nullptr, nullptr));
    EXPECT_EQ(8, length.lVal);
    EXPECT_TRUE(calc->m_published);
    // Dropped for the same reason as m_held: calc itself was passed as the document.
    calc->m_published.Release();
}

struct InvokeError {
    const char* what;
    DISPID id;
    WORD flags;
    std::vector<CComVariant> args;
    HRESULT expected;
    UINT argErr;  // where the call names an argument; 12345 (untouched) otherwise
};

TEST_F(DispatchTest, InvokeRefusesWhatTheTypeInformationDoesNotAllow)
{
    BSTR text = nullptr;
    const InvokeError cases[] = {
        {"unknown id", 99, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND, 12345},
        {"a method read as a property", 1, DISPATCH_PROPERTYGET, {CComVariant(1), CComVariant(2)},
         DISP_E_MEMBERNOTFOUND, 12345},
        {"too few arguments", 1, DISPATCH_METHOD, {CComVariant(1)}, DISP_E_BADPARAMCOUNT, 12345},
        {"too many arguments", 1, DISPATCH_METHOD, {CComVariant(1), CComVariant(2), CComVariant(3)},
         DISP_E_BADPARAMCOUNT, 12345},
        {"first argument not a number", 1, DISPATCH_METHOD, {CComVariant(u"x"), CComVariant(2)}, DISP_E_TYPEMISMATCH,
         1},
        {"second argument not a number", 1, DISPATCH_METHOD, {CComVariant(1), CComVariant(u"y")},
         DISP_E_TYPEMISMATCH, 0},
        {"number too large", 1, DISPATCH_METHOD, {CComVariant(1e20), CComVariant(2)}, DISP_E_OVERFLOW, 1},
        {"no object where an interface goes", 4, DISPATCH_METHOD, {CComVariant(5)}, DISP_E_TYPEMISMATCH, 0},
        {"an [out] text given by value", 3, DISPATCH_METHOD,
         {CComVariant(1), CComVariant(1.5), CComVariant(true), CComVariant(u"t")}, DISP_E_TYPEMISMATCH, 0},
        {"an [out] text given as a reference to a number", 3, DISPATCH_METHOD,
         {CComVariant(1), CComVariant(1.5), CComVariant(true), ByRef(VT_I4, &text)}, DISP_E_TYPEMISMATCH, 0},
    };
    for (const InvokeError& c : cases) {
        Call call;
        call.args = c.args;
        EXPECT_EQ(c.expected, call.Run(calc->Dispatch(), c.id, c.flags)) << c.what;
        EXPECT_EQ(c.argErr, call.argErr) << c.what;
        EXPECT_EQ(VT_EMPTY, call.result.vt) << c.what;
    }
    // No case writes through the mistyped reference.
    EXPECT_EQ(nullptr, text);

    Call otherInterface;
    EXPECT_EQ(DISP_E_UNKNOWNINTERFACE, otherInterface.Run(calc->Dispatch(), 2, DISPATCH_PROPERTYGET, ICalc::kIID));
    Call unknownNamed;
    unknownNamed.args = {CComVariant(1), CComVariant(2)};
    unknownNamed.named = {7};
    EXPECT_EQ(DISP_E_PARAMNOTFOUND, unknownNamed.Run(calc->Dispatch(), 1));
    // Named id 7 is no parameter of Add; the index 0 is the named argument's position in rgvarg.
    EXPECT_EQ(0u, unknownNamed.argErr);

    // An object without the declared interface.
    CComObject<CPlain>* plain = nullptr;
    ASSERT_EQ(S_OK, CComObject<CPlain>::CreateInstance(&plain));
    CComPtr<IDispatch> keep(static_cast<IDispatch*>(static_cast<ICalc*>(plain)));
    Call hold;
    hold.args = {CComVariant(static_cast<IUnknown*>(keep.p))};
    EXPECT_EQ(DISP_E_TYPEMISMATCH, hold.Run(calc->Dispatch(), 4));
    EXPECT_EQ(0u, hold.argErr);
    // The argument was refused before Hold ran, so nothing was stored.
    EXPECT_FALSE(calc->m_held);
}

TEST_F(DispatchTest, AFailingMethodIsReportedAsAnExceptionWithItsErrorInformation)
{
    Call fail;
    fail.args = {CComVariant(static_cast<long>(E_ACCESSDENIED))};
    EXPECT_EQ(DISP_E_EXCEPTION, fail.Run(calc->Dispatch(), 5));
    // The method's own failing code is passed on in scode, alongside the description and source it
    // recorded.
    EXPECT_EQ(E_ACCESSDENIED, fail.excep.scode);
    ASSERT_NE(nullptr, fail.excep.bstrDescription);
    EXPECT_EQ(u"failed on purpose", std::u16string(fail.excep.bstrDescription));
    EXPECT_EQ(u"Calc", std::u16string(fail.excep.bstrSource));

    Call succeed;
    succeed.args = {CComVariant(static_cast<long>(S_FALSE))};
    // S_FALSE counts as success, so Invoke reports S_OK.
    EXPECT_EQ(S_OK, succeed.Run(calc->Dispatch(), 5));
}

TEST_F(DispatchTest, LibrariesAreFoundByPathIndexAndRegisteredVersion)
{
    WCHAR path[1024];
    ASSERT_NE(0u, GetModuleFileNameW(Program(), path, 1024));
    const std::u16string program(path);

    CComPtr<ITypeLib> second;
    // A path followed by "\\2" loads the program's second type library resource, version 1.2.
    ASSERT_EQ(S_OK, LoadTypeLib((program + u"\\2").c_str(), &second));
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(S_OK, second->GetLibAttr(&attr));
    EXPECT_EQ(2, attr->wMinorVerNum);
    second->ReleaseTLibAttr(attr);
    CComPtr<ITypeLib> none;
    EXPECT_EQ(TYPE_E_CANTLOADLIBRARY, LoadTypeLib((program + u"\\9").c_str(), &none));
    EXPECT_EQ(TYPE_E_CANTLOADLIBRARY, LoadTypeLib(u"C:\\no\\such\\library.dll", &none));
    EXPECT_EQ(nullptr, none.p);

    // With 1.0 and 1.2 registered, 1.0 asks for the highest minor version at least 0.
    ASSERT_EQ(S_OK, AtlRegisterTypeLib(Program(), u"2"));
    CComBSTR found;
    // With 1.0 and 1.2 registered, asking for 1.0 returns the path of 1.2.
    ASSERT_EQ(S_OK, QueryPathOfRegTypeLib(LIBID_CalcLib, 1, 0, 0x409, &found));
    EXPECT_EQ(program + u"\\2", found.View());
    found.Empty();
    EXPECT_EQ(TYPE_E_LIBNOTREGISTERED, QueryPathOfRegTypeLib(LIBID_CalcLib, 1, 3, 0, &found));
    EXPECT_EQ(TYPE_E_LIBNOTREGISTERED, QueryPathOfRegTypeLib(LIBID_CalcLib, 2, 0, 0, &found));
    CComPtr<ITypeLib> registered;
    // Asking for 1.1 also loads 1.2, the highest registered minor version of at least 1.
    ASSERT_EQ(S_OK, LoadRegTypeLib(LIBID_CalcLib, 1, 1, 0, &registered));
    ASSERT_EQ(S_OK, registered->GetLibAttr(&attr));
    EXPECT_EQ(2, attr->wMinorVerNum);
    registered->ReleaseTLibAttr(attr);
}

}  // namespace
