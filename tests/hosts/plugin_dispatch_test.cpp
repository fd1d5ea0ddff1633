// The plug-in's objects reached late-bound, as an automation caller reaches them: the built library loaded
// through the loader and registered in a fresh registry (which holds the report server's type libraries as
// installed ones: no other setup step), and every call made by name through IDispatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "atl/atl.h"
#include "com/typeinfo.h"
#include "reportserver/platform.h"
#include "win/windows.h"

namespace {

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComQIPtr;
using ATL::CComVariant;

// Each test loads the built plug-in, registers it into a cleared registry, and gives the platform
// one administrator and one report object with one file and two corporate categories. It then
// creates the plug-in through its class factory and initializes it over that object. The tests
// make their calls by name through IDispatch with Call, checking the platform's recorded calls and
// the dispatch errors for unknown names, member ids, flags, argument counts and argument types.
// The producer tests also call by table position through DispCallFunc, to pin the interface's
// method layout.
constexpr CLSID kPluginClsid = MakeGuid("C912FADD-813D-4E12-BFC6-BD63FEAC062B");
constexpr CLSID kHelperClsid = MakeGuid("6FE3E4BE-0BE8-4531-B701-5BBFBBC06FA6");
constexpr IID kProducerIid = MakeGuid("EA4C1A7D-E170-413D-9BA2-1F46ACD03558");
constexpr GUID kAnalysisLib = MakeGuid("FDBF74B3-F2AA-4BA5-B5E1-E9DC371149BE");
// The one user: the id given to AddUser must be the one passed to GetInfoObject.
constexpr LONG kUser = 1;
// The contents of the object's only file; the size checks of GetFileInfo, TotalSize and
// GetContents all compare against its length, 18 bytes.
const std::string kReportBytes = "<OLAPApplication/>";

// A null BSTR gives an empty string; the length comes from SysStringLen, not from a terminating
// zero.
std::u16string Text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

// The variant points at the caller's storage; VariantClear leaves a by-reference variant's
// referent alone, so the storage stays the caller's to free.
CComVariant ByRef(VARTYPE vt, void* p)
{
    CComVariant v;
    v.vt = static_cast<VARTYPE>(VT_BYREF | vt);
    v.byref = p;
    return v;
}

// One late-bound call: the member found by name, the arguments in the order of its parameters.
struct Call {
    CComVariant result;
    EXCEPINFO excep{};
    // A value Invoke never writes as an argument index, so a test can tell whether the index was
    // written.
    UINT argErr = 12345;

    // When GetIDsOfNames fails (DISP_E_UNKNOWNNAME for a wrong name) its code is returned and
    // Invoke is never reached.
    HRESULT Run(IDispatch* d, const char16_t* name, std::vector<CComVariant> args, WORD flags = DISPATCH_METHOD)
    {
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        DISPID id = 0;
        const HRESULT hr = d->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
        if (FAILED(hr)) return hr;
        return RunId(d, id, std::move(args), flags);
    }
    HRESULT RunId(IDispatch* d, DISPID id, std::vector<CComVariant> args, WORD flags = DISPATCH_METHOD)
    {
        // DISPPARAMS takes the arguments last first, so {a, b, c} becomes rgvarg [c, b, a] and an
        // argument error index of 2 means the first argument. These are bitwise copies, and args,
        // kept until Invoke returns, keeps the strings they point at alive.
        std::vector<VARIANTARG> rgvarg(args.rbegin(), args.rend());
        // No named arguments are passed, whatever the flags.
        DISPPARAMS params{rgvarg.data(), nullptr, static_cast<UINT>(rgvarg.size()), 0};
        return d->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result, &excep, &argErr);
    }
    // Frees the exception strings Invoke may have filled in; excep starts zeroed, so an unfilled
    // one frees null, which SysFreeString ignores.
    ~Call()
    {
        SysFreeString(excep.bstrSource);
        SysFreeString(excep.bstrDescription);
        SysFreeString(excep.bstrHelpFile);
    }
};

class PluginDispatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared here and in TearDown, so each test registers the plug-in from scratch.
        win::registry::Clear();
        m_module = LoadLibraryW(win::FromUtf8(ANALYSIS_LIBRARY).c_str());
        ASSERT_NE(nullptr, m_module);
        auto registerServer = reinterpret_cast<DllRegisterServerProc>(GetProcAddress(m_module, "DllRegisterServer"));
        m_getClassObject = reinterpret_cast<DllGetClassObjectProc>(GetProcAddress(m_module, "DllGetClassObject"));
        ASSERT_TRUE(registerServer && m_getClassObject);
        // Registration writes the plug-in's classes and type libraries into the fresh registry,
        // which LoadRegTypeLib later reads.
        ASSERT_EQ(S_OK, registerServer());

        reportserver::UserData admin;
        admin.id = kUser;
        admin.name = u"admin";
        admin.administrator = true;
        // The administrator the info object is fetched for.
        m_platform.AddUser(admin);
        reportserver::ObjectData object;
        // SI_NAME is what the info object's Title answers by name.
        object.properties->Set(u"SI_NAME", CComVariant(u"report"));
        object.properties->Set(u"SI_PROGID", CComVariant(u"VantorZelmont.Analysis"));
        // The categories 5 and 9: the relative-id collection's test expects Count 2 and Item(2) 9.
        object.properties->Nested(u"SI_CORPORATE_CATEGORIES", 0x0A000000).SetList({CComVariant(5), CComVariant(9)});
        // The one file report.zqt, holding kReportBytes.
        object.files.push_back({u"report.zqt", std::vector<BYTE>(kReportBytes.begin(), kReportBytes.end())});
        m_objectId = m_platform.AddObject(object);

        CComPtr<IClassFactory> factory = Factory(kPluginClsid);
        ASSERT_TRUE(factory);
        ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_ISDesktopPlugin, reinterpret_cast<void**>(&m_plugin)));
        // The plug-in is initialized over the report object as the admin user sees it.
        ASSERT_EQ(S_OK, m_plugin->Initialize(m_platform.GetInfoObject(kUser, m_objectId), VARIANT_FALSE));
    }
    void TearDown() override
    {
        // The plug-in is released before the unused libraries are freed and the module is
        // unloaded, so none of its code is unloaded while an object still uses it.
        m_plugin.Release();
        CoFreeUnusedLibraries();
        if (m_module) FreeLibrary(m_module);
        win::registry::Clear();
    }

    // EXPECT rather than ASSERT, since a fatal gtest assertion needs a void function; on failure
    // the factory comes back null.
    CComPtr<IClassFactory> Factory(REFCLSID clsid)
    {
        CComPtr<IClassFactory> factory;
        EXPECT_EQ(S_OK, m_getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
        return factory;
    }
    // The file collection reached through the plug-in's ISInfoObject and asked for IDispatch; null
    // when that interface is not answered.
    CComPtr<IDispatch> Files()
    {
        CComQIPtr<ISInfoObject> info(m_plugin);
        CComPtr<ISFiles> files;
        EXPECT_EQ(S_OK, info->get_Files(&files));
        CComQIPtr<IDispatch> dispatch(files);
        // The CComPtr takes a reference of its own before the QI pointer releases its own.
        return CComPtr<IDispatch>(dispatch.p);
    }
    // The name of the platform's latest recorded call, or empty when nothing was recorded.
    std::string LastPlatformCall()
    {
        const auto calls = m_platform.faults().Calls();
        return calls.empty() ? std::string() : calls.back();
    }

    reportserver::Platform m_platform;
    HMODULE m_module = nullptr;
    DllGetClassObjectProc m_getClassObject = nullptr;
    CComPtr<ISDesktopPlugin> m_plugin;
    LONG m_objectId = 0;
};

// Each of the nine ISFiles methods, named as the platform's type library names it, reaches the platform's file
// collection through the wrapper at the same place of the table.
TEST_F(PluginDispatchTest, TheFilesWrapperAnswersEachMethodByName)
{
    CComPtr<IDispatch> files = Files();
    ASSERT_TRUE(files);
    // Recording starts only once the wrapper is in hand, so fetching it is not among the calls
    // checked, and the refusal test can expect no recorded call at all.
    m_platform.faults().StartRecording();

    BSTR name = nullptr;
    LONG size = 0;
    Call info;
    // Index 1 gives report.zqt, the object's only file; name and size are written through the
    // by-reference arguments.
    ASSERT_EQ(S_OK, info.Run(files, u"GetFileInfo", {CComVariant(1), ByRef(VT_BSTR, &name), ByRef(VT_I4, &size)}));
    EXPECT_EQ("ISFiles::GetFileInfo", LastPlatformCall());
    EXPECT_EQ(u"report.zqt", Text(name));
    EXPECT_EQ(static_cast<LONG>(kReportBytes.size()), size);
    // The name was allocated by the callee and is the caller's to free.
    SysFreeString(name);

    Call reset;
    EXPECT_EQ(S_OK, reset.Run(files, u"Reset", {}));
    EXPECT_EQ("ISFiles::Reset", LastPlatformCall());

    Call count;
    ASSERT_EQ(S_OK, count.Run(files, u"Count", {}, DISPATCH_PROPERTYGET));
    EXPECT_EQ("ISFiles::get_Count", LastPlatformCall());
    EXPECT_EQ(VT_I4, count.result.vt);
    // The single file of SetUp.
    EXPECT_EQ(1, count.result.lVal);

    Call total;
    ASSERT_EQ(S_OK, total.Run(files, u"TotalSize", {}, DISPATCH_PROPERTYGET));
    EXPECT_EQ("ISFiles::get_TotalSize", LastPlatformCall());
    EXPECT_EQ(static_cast<LONG>(kReportBytes.size()), total.result.lVal);

    Call path;
    ASSERT_EQ(S_OK, path.Run(files, u"Path", {}, DISPATCH_PROPERTYGET));
    EXPECT_EQ("ISFiles::get_Path", LastPlatformCall());
    ASSERT_EQ(VT_BSTR, path.result.vt);
    EXPECT_FALSE(Text(path.result.bstrVal).empty());

    Call contents;
    ASSERT_EQ(S_OK, contents.Run(files, u"GetContents", {CComVariant(u"report.zqt")}));
    EXPECT_EQ("ISFiles::GetContents", LastPlatformCall());
    ASSERT_EQ(VT_ARRAY | VT_UI1, contents.result.vt);
    // One element for each of the 18 bytes of the file.
    EXPECT_EQ(kReportBytes.size(), contents.result.parray->rgsabound[0].cElements);

    // The platform answers its reserved method with E_NOTIMPL, which comes back as the call's exception.
    Call reserved;
    // Invoke reports the method's failure as DISP_E_EXCEPTION and puts the method's own code in
    // excep.
    EXPECT_EQ(DISP_E_EXCEPTION, reserved.Run(files, u"Reserved13", {CComVariant(0)}));
    EXPECT_EQ("ISFiles::Reserved13", LastPlatformCall());
    EXPECT_EQ(E_NOTIMPL, reserved.excep.scode);

    Call add;
    // Adding a file takes the count from 1 to 2, and deleting it brings the count back to 1.
    ASSERT_EQ(S_OK, add.Run(files, u"Add", {CComVariant(u"notes.txt"), CComVariant(0), CComVariant(u"n"), CComVariant(0)}));
    EXPECT_EQ("ISFiles::Add", LastPlatformCall());
    Call counted;
    ASSERT_EQ(S_OK, counted.Run(files, u"Count", {}, DISPATCH_PROPERTYGET));
    EXPECT_EQ(2, counted.result.lVal);

    Call remove;
    ASSERT_EQ(S_OK, remove.Run(files, u"Delete", {CComVariant(u"notes.txt")}));
    EXPECT_EQ("ISFiles::Delete", LastPlatformCall());
    Call recounted;
    ASSERT_EQ(S_OK, recounted.Run(files, u"Count", {}, DISPATCH_PROPERTYGET));
    EXPECT_EQ(1, recounted.result.lVal);
}

TEST_F(PluginDispatchTest, TheFilesWrapperRefusesWhatItsTypeInformationDoesNot)
{
    CComPtr<IDispatch> files = Files();
    ASSERT_TRUE(files);
    m_platform.faults().StartRecording();
    BSTR name = nullptr;
    LONG size = 0;

    Call unknown;
    // A name the type information lacks is refused by GetIDsOfNames.
    EXPECT_EQ(DISP_E_UNKNOWNNAME, unknown.Run(files, u"Rename", {}));
    Call noMember;
    // 99 is no member of the files interface.
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, noMember.RunId(files, 99, {}));
    Call countCalled;
    // Count can only be read, so a put of it finds no member.
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, countCalled.Run(files, u"Count", {}, DISPATCH_PROPERTYPUT));
    Call tooFew;
    // GetFileInfo takes three arguments; one is too few.
    EXPECT_EQ(DISP_E_BADPARAMCOUNT, tooFew.Run(files, u"GetFileInfo", {CComVariant(1)}));
    Call mismatch;
    EXPECT_EQ(DISP_E_TYPEMISMATCH,
              mismatch.Run(files, u"GetFileInfo", {CComVariant(u"first"), ByRef(VT_BSTR, &name), ByRef(VT_I4, &size)}));
    EXPECT_EQ(2u, mismatch.argErr);  // the first argument stands last in rgvarg
    Call wrongOut;
    EXPECT_EQ(DISP_E_TYPEMISMATCH,
              wrongOut.Run(files, u"GetFileInfo", {CComVariant(1), ByRef(VT_BSTR, &name), ByRef(VT_BSTR, &name)}));
    EXPECT_EQ(0u, wrongOut.argErr);
    EXPECT_TRUE(m_platform.faults().Calls().empty()) << "a refused call reaches nothing";
    // The refused calls never wrote through the by-reference name.
    EXPECT_EQ(nullptr, name);
}

// The file-extension enumerator answers IDispatch (though not under IDispatch's IID) from ISEnumFileExtensions.
TEST_F(PluginDispatchTest, TheExtensionEnumeratorsNextByName)
{
    CComQIPtr<ISDesktopPluginInfo> pluginInfo(m_plugin);
    ASSERT_TRUE(pluginInfo);
    CComPtr<ISEnumFileExtensions> extensions;
    ASSERT_EQ(S_OK, pluginInfo->get_FileExtensions(&extensions));
    // The conversion needs no QueryInterface: the enumerator's interface itself derives from
    // IDispatch.
    IDispatch* d = extensions;

    BSTR pattern = nullptr;
    LONG fetched = -1;
    Call next;
    // One pattern asked for, one fetched.
    ASSERT_EQ(S_OK, next.Run(d, u"Next", {CComVariant(1), ByRef(VT_BSTR, &pattern), ByRef(VT_I4, &fetched)}));
    EXPECT_EQ(u"*.zqt", Text(pattern));
    EXPECT_EQ(1, fetched);
    SysFreeString(pattern);
    pattern = nullptr;
    Call past;
    // The lowercase name still resolves, so lookup ignores case; past the only pattern none is
    // fetched and the pattern stays null.
    ASSERT_EQ(S_OK, past.Run(d, u"next", {CComVariant(1), ByRef(VT_BSTR, &pattern), ByRef(VT_I4, &fetched)}));
    EXPECT_EQ(0, fetched);
    EXPECT_EQ(nullptr, pattern);

    Call item;
    // Item given a 16-bit 1 answers the first, and only, pattern.
    ASSERT_EQ(S_OK, item.Run(d, u"Item", {CComVariant(static_cast<short>(1))}, DISPATCH_PROPERTYGET));
    EXPECT_EQ(u"*.zqt", Text(item.result.bstrVal));

    Call zero;
    // A count of zero is refused by the method, as E_INVALIDARG inside the exception.
    EXPECT_EQ(DISP_E_EXCEPTION, zero.Run(d, u"Next", {CComVariant(0), ByRef(VT_BSTR, &pattern), ByRef(VT_I4, &fetched)}));
    EXPECT_EQ(E_INVALIDARG, zero.excep.scode);
    Call words;
    EXPECT_EQ(DISP_E_TYPEMISMATCH,
              words.Run(d, u"Next", {CComVariant(u"many"), ByRef(VT_BSTR, &pattern), ByRef(VT_I4, &fetched)}));
    // The first argument stands last in rgvarg.
    EXPECT_EQ(2u, words.argErr);
    Call two;
    // Next takes three arguments, so two are too few.
    EXPECT_EQ(DISP_E_BADPARAMCOUNT, two.Run(d, u"Next", {CComVariant(1), ByRef(VT_BSTR, &pattern)}));
    Call previous;
    EXPECT_EQ(DISP_E_UNKNOWNNAME, previous.Run(d, u"Previous", {}));
    Call none;
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, none.RunId(d, 42, {}));

    CComPtr<ITypeInfo> type;
    ASSERT_EQ(S_OK, d->GetTypeInfo(0, 0, &type));
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(S_OK, type->GetTypeAttr(&attr));
    // The type information is the enumerator's own interface, not IDispatch.
    EXPECT_EQ(IID_ISEnumFileExtensions, attr->guid);
    type->ReleaseTypeAttr(attr);
}

TEST_F(PluginDispatchTest, TheRelativeIdCollectionsCountByName)
{
    CComQIPtr<ISCategoryContent> content(m_plugin);
    ASSERT_TRUE(content);
    CComPtr<ISObjectRelativeIDs> ids;
    ASSERT_EQ(S_OK, content->get_CorporateCategories(&ids));
    CComQIPtr<IDispatch> d(ids);
    ASSERT_TRUE(d);

    Call count;
    ASSERT_EQ(S_OK, count.Run(d, u"Count", {}, DISPATCH_PROPERTYGET));
    EXPECT_EQ(VT_I4, count.result.vt);
    // The categories 5 and 9 of SetUp; Item(2) answers the second.
    EXPECT_EQ(2, count.result.lVal);
    Call item;
    ASSERT_EQ(S_OK, item.Run(d, u"Item", {CComVariant(2)}, DISPATCH_PROPERTYGET));
    EXPECT_EQ(9, item.result.lVal);

    Call asMethod;
    // Count is a property, so calling it as a method finds no member.
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, asMethod.Run(d, u"Count", {}, DISPATCH_METHOD));
    Call withArgument;
    EXPECT_EQ(DISP_E_BADPARAMCOUNT, withArgument.Run(d, u"Count", {CComVariant(1)}, DISPATCH_PROPERTYGET));
    Call addText;
    EXPECT_EQ(DISP_E_TYPEMISMATCH, addText.Run(d, u"Add", {CComVariant(u"seven")}));
    // The only argument stands at index 0.
    EXPECT_EQ(0u, addText.argErr);
    Call size;
    EXPECT_EQ(DISP_E_UNKNOWNNAME, size.Run(d, u"Size", {}));
    Call again;
    // The refused calls left the collection as it was.
    ASSERT_EQ(S_OK, again.Run(d, u"Count", {}, DISPATCH_PROPERTYGET));
    EXPECT_EQ(2, again.result.lVal);
}

// A call as a caller that knows only an interface's method table makes it: the method at that position of
// the object's table, with arguments of these types (pointers as VT_BYREF), answering an HRESULT.
HRESULT CallAtPosition(IUnknown* object, UINT position, std::vector<VARTYPE> types, std::vector<VARIANT> values)
{
    // DispCallFunc takes an array of pointers to the arguments; values keeps them alive until it
    // returns.
    std::vector<VARIANTARG*> pointers;
    for (VARIANT& value : values) pointers.push_back(&value);
    VARIANT result;
    VariantInit(&result);
    // The method's place is a byte offset into the table, position times the pointer size; the
    // return type VT_ERROR puts the method's HRESULT in result.scode, while a failure of
    // DispCallFunc itself is returned first.
    const HRESULT called = DispCallFunc(object, position * sizeof(void*), CC_STDCALL, VT_ERROR,
                                        static_cast<UINT>(types.size()), types.data(), pointers.data(), &result);
    if (FAILED(called)) return called;
    return result.scode;
}

// Any pointer is passed this way; DispCallFunc hands the method the pointer itself.
VARIANT Pointer(void* p)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BYREF | VT_UI1;
    v.byref = p;
    return v;
}

// A 32-bit number, used for the ULONG, UINT, LCID and DISPID parameters alike.
VARIANT Number(ULONG n)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UI4;
    v.ulVal = n;
    return v;
}

// IYQPProducer derives from IUnknown: PublishToYQP at position 3, the IDispatch methods at 4 to 7.
TEST_F(PluginDispatchTest, TheProducerHasPublishToYQPAtPositionThreeAndItsDispatchMethodsAfterIt)
{
    CComPtr<IUnknown> producer;
    ASSERT_EQ(S_OK, m_plugin->QueryInterface(kProducerIid, reinterpret_cast<void**>(&producer)));
    CComBSTR url(u"http://host/yqp"), file(u"C:\\out.zqt");
    VARIANT document;
    VariantInit(&document);
    document.vt = VT_UNKNOWN;
    // The producer itself as the document, borrowed: it is not AddRef'd and this variant is never
    // cleared.
    document.punkVal = producer;
    VARIANT urlArg, fileArg;
    VariantInit(&urlArg);
    VariantInit(&fileArg);
    urlArg.vt = fileArg.vt = VT_BSTR;
    // The strings are borrowed from the CComBSTRs, which free them.
    urlArg.bstrVal = url;
    fileArg.bstrVal = file;
    // Position 3 is PublishToYQP, which answers E_NOTIMPL.
    EXPECT_EQ(E_NOTIMPL, CallAtPosition(producer, 3, {VT_UNKNOWN, VT_BSTR, VT_BSTR}, {document, urlArg, fileArg}));

    // 4: GetTypeInfoCount.
    UINT count = 7;
    // count starts at 7, so the 1 checked must have been written by the call.
    ASSERT_EQ(S_OK, CallAtPosition(producer, 4, {VT_BYREF | VT_UI1}, {Pointer(&count)}));
    EXPECT_EQ(1u, count);
    // 5: GetTypeInfo, the interface's own, which places the method at 3.
    ITypeInfo* rawType = nullptr;
    ASSERT_EQ(S_OK, CallAtPosition(producer, 5, {VT_UI4, VT_UI4, VT_BYREF | VT_UI1},
                                   {Number(0), Number(0), Pointer(&rawType)}));
    CComPtr<ITypeInfo> type;
    type.Attach(rawType);
    ASSERT_TRUE(type);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(S_OK, type->GetTypeAttr(&attr));
    EXPECT_EQ(kProducerIid, attr->guid);
    EXPECT_EQ(4 * sizeof(void*), attr->cbSizeVft);  // IUnknown and one method
    type->ReleaseTypeAttr(attr);
    FUNCDESC* func = nullptr;
    ASSERT_EQ(S_OK, type->GetFuncDesc(0, &func));
    // oVft is the byte offset of position 3.
    EXPECT_EQ(static_cast<SHORT>(3 * sizeof(void*)), func->oVft);
    type->ReleaseFuncDesc(func);
    // 6: GetIDsOfNames.
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"PublishToYQP")};
    DISPID id = 0;
    ASSERT_EQ(S_OK, CallAtPosition(producer, 6, {VT_BYREF | VT_UI1, VT_BYREF | VT_UI1, VT_UI4, VT_UI4, VT_BYREF | VT_UI1},
                                   {Pointer(const_cast<GUID*>(&GUID_NULL)), Pointer(names), Number(1), Number(0),
                                    Pointer(&id)}));
    // PublishToYQP's DISPID is 1, the one Invoke is called with next.
    EXPECT_EQ(1, id);
    // 7: Invoke, which reaches PublishToYQP through the type information.
    const CComVariant fileValue(u"f"), urlValue(u"u"), documentValue(static_cast<IUnknown*>(nullptr));
    std::vector<VARIANTARG> args{fileValue, urlValue, documentValue};  // in reverse order
    DISPPARAMS params{args.data(), nullptr, 3, 0};
    EXCEPINFO excep{};
    VARIANT flags;
    VariantInit(&flags);
    // Invoke's flags are a WORD, passed as a 16-bit number.
    flags.vt = VT_UI2;
    flags.uiVal = DISPATCH_METHOD;
    // The result and argument error pointers are null; the method's E_NOTIMPL comes back in excep.
    EXPECT_EQ(DISP_E_EXCEPTION,
              CallAtPosition(producer, 7,
                             {VT_I4, VT_BYREF | VT_UI1, VT_UI4, VT_UI2, VT_BYREF | VT_UI1, VT_BYREF | VT_UI1,
                              VT_BYREF | VT_UI1, VT_BYREF | VT_UI1},
                             {Number(static_cast<ULONG>(id)), Pointer(const_cast<GUID*>(&GUID_NULL)), Number(0), flags,
                              Pointer(&params), Pointer(nullptr), Pointer(&excep), Pointer(nullptr)}));
    EXPECT_EQ(E_NOTIMPL, excep.scode);
    // The exception strings Invoke filled in are the caller's to free.
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
}

// The plug-in's own interface, its info object and its helper answer from their type libraries too.
TEST_F(PluginDispatchTest, TheProducerTheInfoObjectAndTheHelperByName)
{
    // IYQPProducer through its type information, called on the interface's own pointer.
    CComPtr<IUnknown> producer;
    ASSERT_EQ(S_OK, m_plugin->QueryInterface(kProducerIid, reinterpret_cast<void**>(&producer)));
    CComPtr<ITypeLib> lib;
    // Version 1.0 of the plug-in's type library, as registration wrote it into the registry.
    ASSERT_EQ(S_OK, LoadRegTypeLib(kAnalysisLib, 1, 0, 0, &lib));
    CComPtr<ITypeInfo> type;
    ASSERT_EQ(S_OK, lib->GetTypeInfoOfGuid(kProducerIid, &type));
    CComBSTR help;
    // The documentation string of member 1.
    ASSERT_EQ(S_OK, type->GetDocumentation(1, nullptr, &help, nullptr, nullptr));
    EXPECT_EQ(u"method PublishToYQP", help.View());
    // A lowercase name resolves to the same member 1.
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"publishtoyqp")};
    MEMBERID id1 = 0;
    ASSERT_EQ(S_OK, type->GetIDsOfNames(names, 1, &id1));
    EXPECT_EQ(1, id1);
    const CComVariant file(u"f"), url(u"u"), document(static_cast<IUnknown*>(nullptr));
    std::vector<VARIANTARG> args{file, url, document};  // in reverse order
    DISPPARAMS params{args.data(), nullptr, 3, 0};
    EXCEPINFO excep{};
    // ITypeInfo::Invoke calls through the producer's own table and reports E_NOTIMPL as the
    // exception, as IDispatch::Invoke did.
    EXPECT_EQ(DISP_E_EXCEPTION, type->Invoke(producer.p, 1, DISPATCH_METHOD, &params, nullptr, &excep, nullptr));
    EXPECT_EQ(E_NOTIMPL, excep.scode);

    // Title answers the object's SI_NAME, and ID the id AddObject gave the object.
    CComQIPtr<IDispatch> info(m_plugin);
    ASSERT_TRUE(info);
    Call title;
    ASSERT_EQ(S_OK, title.Run(info, u"Title", {}, DISPATCH_PROPERTYGET));
    EXPECT_EQ(u"report", Text(title.result.bstrVal));
    Call id;
    ASSERT_EQ(S_OK, id.Run(info, u"ID", {}, DISPATCH_PROPERTYGET));
    EXPECT_EQ(m_objectId, id.result.lVal);

    CComPtr<IDispatch> helper;
    // The helper comes from its own class factory, asked for IDispatch directly.
    ASSERT_EQ(S_OK, Factory(kHelperClsid)->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&helper)));
    Call negate;
    ASSERT_EQ(S_OK, negate.Run(helper, u"NegateBool", {CComVariant(false)}));
    EXPECT_EQ(VT_I2, negate.result.vt);
    // NegateBool of false answers a 16-bit 1.
    EXPECT_EQ(1, negate.result.iVal);
    Call isZero;
    // A string where IsZero wants a number is refused at its only argument, index 0.
    EXPECT_EQ(DISP_E_TYPEMISMATCH, isZero.Run(helper, u"IsZero", {CComVariant(u"zero")}));
    EXPECT_EQ(0u, isZero.argErr);
}

}  // namespace
