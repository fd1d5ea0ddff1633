// The report files wrapper passes every ISFiles call on unchanged; the
// file-extension enumerator serves "*.zqt" as enumerator and as collection.
#include "server/AnalysisFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BstrText.h"
#include "atl/atl.h"
#include "framework_sdk/com/common/EnumFileExtensionsImpl.h"
#include "qorlib/STrace.h"
#include "reportserver/platform.h"

namespace analysis_files_test {

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;

// The COM module whose lock count the objects raise: the program's own when it
// has one, else one for the test.
class ModuleScope {
public:
    // Creates a CComModule only when none exists yet; constructing an ATL module sets _pAtlModule,
    // which LockCount then reads.
    ModuleScope()
    {
        if (!ATL::_pAtlModule) m_own.emplace();
    }
    LONG LockCount() const { return ATL::_pAtlModule->GetLockCount(); }

private:
    // Empty when the program already provides a module.
    std::optional<ATL::CComModule> m_own;
};

// User 1 is an administrator; PlatformFilesPassThroughWithTheirFailures opens the object as user
// 1.
reportserver::UserData Administrator()
{
    reportserver::UserData user;
    user.id = 1;
    user.name = u"admin";
    user.administrator = true;
    return user;
}

using testsupport::Text;

// ---------------------------------------------------------------------------
// The wrapper.

// An ISFiles that records each call with its arguments and answers a result of
// its own per method (so that a forwarded result can be told apart).
class RecordingFiles final : public ISFiles {
public:
    std::vector<std::string> calls;
    // Starts at 1; while a wrapper exists it should read 2.
    LONG references = 1;  // the test's own

    // Gives each method a distinct failure code; for example, ResultOf(7) is 0x80041007. A wrapper
    // that returned some other code would not match.
    static HRESULT ResultOf(int position) { return static_cast<HRESULT>(0x80041000u + position); }

    // Accepts the same three interfaces that the wrapper itself answers, and clears the out
    // pointer before refusing any other.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != IID_ISFiles) return E_NOINTERFACE;
        *object = static_cast<ISFiles*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }
    // The dispatch methods are stubs; the tests call only the ISFiles methods.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

    // Records "7", the position and both out pointers, for example "7 2 p<address> p<address>".
    HRESULT STDMETHODCALLTYPE GetFileInfo(LONG position, BSTR* name, LONG* size) override
    {
        Record("7", std::to_string(position), name, size);
        return ResultOf(7);
    }
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        Record("8");
        return ResultOf(8);
    }
    HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override
    {
        Record("9", count);
        return ResultOf(9);
    }
    HRESULT STDMETHODCALLTYPE get_TotalSize(LONG* size) override
    {
        Record("10", size);
        return ResultOf(10);
    }
    HRESULT STDMETHODCALLTYPE get_Path(BSTR* path) override
    {
        Record("11", path);
        return ResultOf(11);
    }
    HRESULT STDMETHODCALLTYPE GetContents(VARIANT file, VARIANT* contents) override
    {
        Record("12", Describe(file), contents);
        return ResultOf(12);
    }
    HRESULT STDMETHODCALLTYPE Reserved13(LONG value) override
    {
        Record("13", std::to_string(value));
        return ResultOf(13);
    }
    HRESULT STDMETHODCALLTYPE Add(VARIANT name, LONG flags, VARIANT contents, LONG reserved) override
    {
        Record("14", Describe(name), std::to_string(flags), Describe(contents), std::to_string(reserved));
        return ResultOf(14);
    }
    HRESULT STDMETHODCALLTYPE Delete(VARIANT file) override
    {
        Record("15", Describe(file));
        return ResultOf(15);
    }

private:
    // Narrows each BSTR character by truncation, which keeps the ASCII test strings readable. An
    // unexpected type is shown by its vt number.
    static std::string Describe(const VARIANT& v)
    {
        if (v.vt == VT_BSTR) {
            std::string s = "bstr:";
            for (char16_t c : Text(v.bstrVal)) s += static_cast<char>(c);
            return s;
        }
        if (v.vt == VT_I4) return "i4:" + std::to_string(v.lVal);
        return "vt:" + std::to_string(v.vt);
    }
    // A pointer is shown as its decimal address, so a null pointer becomes "p0".
    static std::string Describe(const void* p) { return "p" + std::to_string(reinterpret_cast<std::uintptr_t>(p)); }
    static std::string Describe(const std::string& s) { return s; }
    // Builds one line from the method number and each argument, separated by spaces, using a fold
    // expression.
    template <class... Parts>
    void Record(const char* position, const Parts&... parts)
    {
        std::string line = position;
        ((line += " " + Describe(parts)), ...);
        calls.push_back(line);
    }
};

class AnalysisFilesTest : public ::testing::Test {
protected:
    // A wrapper around m_files, held by the test with one reference.
    CComPtr<ISFiles> MakeWrapper(ISFiles* wrapped)
    {
        // A new CComObject starts with no references; the QueryInterface below gives the caller
        // the only one.
        ATL::CComObject<CCOMAnalFiles>* files = nullptr;
        EXPECT_EQ(ATL::CComObject<CCOMAnalFiles>::CreateInstance(&files), S_OK);
        EXPECT_TRUE(files->SetFiles(wrapped));
        CComPtr<ISFiles> out;
        EXPECT_EQ(files->QueryInterface(IID_ISFiles, reinterpret_cast<void**>(&out)), S_OK);
        return out;
    }

    // Declared before m_files so that the module exists before any wrapper is made.
    ModuleScope m_module;
    RecordingFiles m_files;
};

TEST_F(AnalysisFilesTest, EveryMethodGoesToTheSamePlaceWithTheSameArgumentsAndResult)
{
    CComPtr<ISFiles> wrapper = MakeWrapper(&m_files);
    BSTR name = nullptr;
    LONG number = 0;
    VARIANT contents;
    VariantInit(&contents);
    const CComVariant fileName(u"report.zqt");
    const CComVariant position(3);
    const CComVariant data(u"<OLAPApplication/>");
    // Mirrors Describe for pointers, so that the expected lines name the same addresses.
    auto p = [](const void* q) { return "p" + std::to_string(reinterpret_cast<std::uintptr_t>(q)); };

    struct Case {
        std::function<HRESULT()> call;
        int position;
        std::string recorded;
    };
    // Each case pairs a call with the method number whose result it must return and the exact line
    // the wrapped object must record. The null get_TotalSize pointer must arrive as "p0".
    const std::vector<Case> cases = {
        {[&] { return wrapper->GetFileInfo(2, &name, &number); }, 7, "7 2 " + p(&name) + " " + p(&number)},
        {[&] { return wrapper->Reset(); }, 8, "8"},
        {[&] { return wrapper->get_Count(&number); }, 9, "9 " + p(&number)},
        {[&] { return wrapper->get_TotalSize(nullptr); }, 10, "10 p0"},
        {[&] { return wrapper->get_Path(&name); }, 11, "11 " + p(&name)},
        {[&] { return wrapper->GetContents(fileName, &contents); }, 12, "12 bstr:report.zqt " + p(&contents)},
        {[&] { return wrapper->Reserved13(-5); }, 13, "13 -5"},
        {[&] { return wrapper->Add(fileName, 7, data, 9); }, 14, "14 bstr:report.zqt 7 bstr:<OLAPApplication/> 9"},
        {[&] { return wrapper->Delete(position); }, 15, "15 i4:3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recorded);
        // Cleared per case, so that each call must record exactly one line.
        m_files.calls.clear();
        EXPECT_EQ(c.call(), RecordingFiles::ResultOf(c.position));
        EXPECT_EQ(m_files.calls, std::vector<std::string>{c.recorded});
    }
}

TEST_F(AnalysisFilesTest, AnswersItsThreeInterfacesOnly)
{
    CComPtr<ISFiles> wrapper = MakeWrapper(&m_files);
    for (const IID* iid : {&IID_IUnknown, &IID_IDispatch, &IID_ISFiles}) {
        CComPtr<IUnknown> out;
        EXPECT_EQ(wrapper->QueryInterface(*iid, reinterpret_cast<void**>(&out)), S_OK);
        EXPECT_NE(out, nullptr);
    }
    // Other interfaces are refused, with the out pointer left null.
    for (const IID* iid : {&IID_ISEnumFileExtensions, &IID_ISInfoObject}) {
        CComPtr<IUnknown> out;
        EXPECT_EQ(wrapper->QueryInterface(*iid, reinterpret_cast<void**>(&out)), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
    }
    // The wrapped object is asked nothing.
    EXPECT_TRUE(m_files.calls.empty());
}

TEST_F(AnalysisFilesTest, HoldsTheWrappedObjectAndTheModuleWhileItLives)
{
    const LONG locks = m_module.LockCount();
    {
        CComPtr<ISFiles> wrapper = MakeWrapper(&m_files);
        // The test's own reference plus the wrapper's.
        EXPECT_EQ(m_files.references, 2);
        // A live wrapper adds one lock to the module, and releasing it removes both that lock and
        // its reference.
        EXPECT_EQ(m_module.LockCount(), locks + 1);
    }
    EXPECT_EQ(m_files.references, 1);
    EXPECT_EQ(m_module.LockCount(), locks);
}

TEST_F(AnalysisFilesTest, RefusesToWrapNothing)
{
    ATL::CComObject<CCOMAnalFiles>* files = nullptr;
    ASSERT_EQ(ATL::CComObject<CCOMAnalFiles>::CreateInstance(&files), S_OK);
    // Takes the reference, so the object is freed at the end of the scope.
    CComPtr<ISFiles> held(files);
    EXPECT_FALSE(files->SetFiles(nullptr));
    LONG count = 0;
    // With no wrapped object, the forwarded call fails with E_FAIL.
    EXPECT_EQ(held->get_Count(&count), E_FAIL);
}

TEST_F(AnalysisFilesTest, PlatformFilesPassThroughWithTheirFailures)
{
    reportserver::Platform platform;
    platform.AddUser(Administrator());
    reportserver::ObjectData report;
    // One file with four bytes of content; the count below is read through the platform's own
    // ISFiles.
    report.files.push_back({u"report.zqt", {'<', 'a', '/', '>'}});
    const LONG id = platform.AddObject(std::move(report));
    CComPtr<ISInfoObject> object = platform.GetInfoObject(1, id);
    ASSERT_NE(object, nullptr);
    CComPtr<ISFiles> own;
    ASSERT_EQ(object->get_Files(&own), S_OK);
    CComPtr<ISFiles> wrapper = MakeWrapper(own);

    LONG count = 0;
    EXPECT_EQ(wrapper->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1);
    // Here the fault hits only the next call: the wrapper passes on E_ACCESSDENIED, and the
    // following call succeeds again.
    platform.faults().FailCall("ISFiles::get_Count", E_ACCESSDENIED);
    count = -1;
    EXPECT_EQ(wrapper->get_Count(&count), E_ACCESSDENIED);
    EXPECT_EQ(wrapper->get_Count(&count), S_OK);
}

// ---------------------------------------------------------------------------
// The enumerator.

class EnumFileExtensionsTest : public ::testing::Test {
protected:
    // An enumerator over the patterns, as get_FileExtensions makes one.
    static CComPtr<ISEnumFileExtensions> Make(const std::vector<std::u16string>& patterns)
    {
        // Builds the enumerator the same way get_FileExtensions does: create it, add each pattern,
        // then query for its interface.
        CEnumFileExtensionsImpl* impl = CEnumFileExtensionsImpl::Create();
        EXPECT_NE(impl, nullptr);
        for (const auto& p : patterns) EXPECT_EQ(impl->AddExtension(CComBSTR(p.c_str())), S_OK);
        CComPtr<ISEnumFileExtensions> out;
        EXPECT_EQ(impl->QueryInterface(IID_ISEnumFileExtensions, reinterpret_cast<void**>(&out)), S_OK);
        return out;
    }

    // Next(count) with an out count: the result, the patterns fetched.
    static std::pair<HRESULT, std::vector<std::u16string>> Next(ISEnumFileExtensions* e, LONG count)
    {
        // At least one slot, so that the array pointer is not null even for a count of 0 or less.
        std::vector<BSTR> slots(static_cast<std::size_t>(std::max<LONG>(count, 1)), nullptr);
        // Starts at -1 so that a success that never writes the count fails the check below.
        LONG fetched = -1;
        const HRESULT hr = e->Next(count, slots.data(), &fetched);
        std::vector<std::u16string> got;
        if (SUCCEEDED(hr)) {
            EXPECT_GE(fetched, 0);
            for (LONG i = 0; i < fetched; ++i) got.push_back(Text(slots[i]));
        }
        // Frees every slot; SysFreeString ignores null.
        for (BSTR b : slots) SysFreeString(b);
        return {hr, got};
    }

    ModuleScope m_module;
};

using Patterns = std::vector<std::u16string>;

TEST_F(EnumFileExtensionsTest, ItemTakesAOneBasedIntegerOfAnyIntegerType)
{
    auto e = Make({u"*.zqt"});
    LONG count = 0;
    EXPECT_EQ(e->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1);

    // Sets the type first and then the member of the union that matches it.
    auto make = [](VARTYPE vt, auto set) {
        CComVariant v;
        v.vt = vt;
        set(v);
        return v;
    };
    struct Case {
        const char* name;
        CComVariant index;
        HRESULT expected;
    };
    // Every integer type holding 1 is accepted. 0, 2 and -1 are out of range for one pattern, and
    // the largest VT_UI4 is rejected rather than wrapped. A string, a double or a boolean that
    // means 1 is not converted.
    const std::vector<Case> cases = {
        {"VT_I4 1", CComVariant(1), S_OK},
        {"VT_I2 1", make(VT_I2, [](VARIANT& v) { v.iVal = 1; }), S_OK},
        {"VT_I1 1", make(VT_I1, [](VARIANT& v) { v.cVal = 1; }), S_OK},
        {"VT_UI1 1", make(VT_UI1, [](VARIANT& v) { v.bVal = 1; }), S_OK},
        {"VT_UI2 1", make(VT_UI2, [](VARIANT& v) { v.uiVal = 1; }), S_OK},
        {"VT_UI4 1", make(VT_UI4, [](VARIANT& v) { v.ulVal = 1; }), S_OK},
        {"VT_INT 1", make(VT_INT, [](VARIANT& v) { v.intVal = 1; }), S_OK},
        {"VT_UINT 1", make(VT_UINT, [](VARIANT& v) { v.uintVal = 1; }), S_OK},
        {"VT_I4 0", CComVariant(0), E_INVALIDARG},
        {"VT_I4 2", CComVariant(2), E_INVALIDARG},
        {"VT_I4 -1", CComVariant(-1), E_INVALIDARG},
        {"VT_UI4 max", make(VT_UI4, [](VARIANT& v) { v.ulVal = 0xFFFFFFFFu; }), E_INVALIDARG},
        {"VT_BSTR 1", CComVariant(u"1"), E_INVALIDARG},
        {"VT_R8 1", make(VT_R8, [](VARIANT& v) { v.dblVal = 1.0; }), E_INVALIDARG},
        {"VT_EMPTY", CComVariant(), E_INVALIDARG},
        {"VT_BOOL true", CComVariant(true), E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BSTR pattern = nullptr;
        EXPECT_EQ(e->get_Item(c.index, &pattern), c.expected);
        // On a refusal the out pattern stays null and reads as empty.
        EXPECT_EQ(Text(pattern), c.expected == S_OK ? u"*.zqt" : u"");
        SysFreeString(pattern);
    }

    // A reference to a valid index is no index either.
    LONG one = 1;
    // VT_BYREF is refused even though the referenced value is a valid index, and the out pattern
    // stays null.
    VARIANT byRef;
    byRef.vt = VT_I4 | VT_BYREF;
    byRef.plVal = &one;
    BSTR pattern = nullptr;
    EXPECT_EQ(e->get_Item(byRef, &pattern), E_INVALIDARG);
    EXPECT_EQ(pattern, nullptr);
}

TEST_F(EnumFileExtensionsTest, ItemExtendsSignedTypesBySignAndUnsignedByZero)
{
    Patterns patterns;
    // 255 patterns, so that a byte can address the last one.
    for (int i = 1; i <= 255; ++i) patterns.push_back(u"*." + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)));
    auto e = Make(patterns);
    CComVariant byte;
    byte.vt = VT_UI1;
    // 0xFF read as unsigned is 255, the last pattern at index 254. The same bits read as VT_I1 are
    // -1 and are refused.
    byte.bVal = 0xFF;
    BSTR pattern = nullptr;
    EXPECT_EQ(e->get_Item(byte, &pattern), S_OK);  // 255: the last pattern
    EXPECT_EQ(Text(pattern), patterns[254]);
    SysFreeString(pattern);
    pattern = nullptr;
    CComVariant signedByte;
    signedByte.vt = VT_I1;
    signedByte.cVal = static_cast<CHAR>(0xFF);  // -1
    EXPECT_EQ(e->get_Item(signedByte, &pattern), E_INVALIDARG);
    CComVariant shortValue;
    shortValue.vt = VT_I2;
    shortValue.iVal = -1;
    EXPECT_EQ(e->get_Item(shortValue, &pattern), E_INVALIDARG);
    EXPECT_EQ(pattern, nullptr);
}

// The index is checked before the out pointer, so an invalid index gives E_INVALIDARG even when
// the pointer is null.
TEST_F(EnumFileExtensionsTest, NullOutPointersAreRefusedAfterTheIndexCheck)
{
    auto e = Make({u"*.zqt"});
    EXPECT_EQ(e->get_Item(CComVariant(1), nullptr), E_POINTER);
    EXPECT_EQ(e->get_Item(CComVariant(2), nullptr), E_INVALIDARG);
    EXPECT_EQ(e->get_Item(CComVariant(u"1"), nullptr), E_INVALIDARG);
    EXPECT_EQ(e->get_Count(nullptr), E_POINTER);
    EXPECT_EQ(e->Clone(nullptr), E_POINTER);
    EXPECT_EQ(e->_NewEnum(nullptr), E_POINTER);
}

TEST_F(EnumFileExtensionsTest, NextOnOnePatternFollowsTheEnumeratorRules)
{
    auto e = Make({u"*.zqt"});
    BSTR slot[2] = {nullptr, nullptr};
    EXPECT_EQ(e->Next(1, slot, nullptr), S_OK);  // a count of 1 needs no out count
    EXPECT_EQ(Text(slot[0]), u"*.zqt");
    SysFreeString(slot[0]);
    slot[0] = nullptr;
    LONG fetched = -1;
    // At the end: S_FALSE, a count of 0, and the slot left untouched.
    EXPECT_EQ(e->Next(1, slot, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0);
    EXPECT_EQ(slot[0], nullptr);

    EXPECT_EQ(e->Reset(), S_OK);
    EXPECT_EQ(e->Next(2, slot, nullptr), E_POINTER);  // nothing moved
    // Still at the start after the refused call, so two requested and one found gives S_FALSE with
    // that one pattern.
    EXPECT_EQ(Next(e, 2), std::make_pair(S_FALSE, Patterns{u"*.zqt"}));
}

TEST_F(EnumFileExtensionsTest, RefusedCallsMoveNothing)
{
    const Patterns all = {u"*.zqt", u"*.xml", u"*.txt"};
    struct Case {
        const char* name;
        std::function<HRESULT(ISEnumFileExtensions*)> call;
        HRESULT expected;
    };
    // Zeroed so that the loop below can show that no refused call wrote a slot.
    BSTR slot[4] = {};
    const std::vector<Case> cases = {
        {"Next count 0", [&](ISEnumFileExtensions* e) { return e->Next(0, slot, nullptr); }, E_INVALIDARG},
        {"Next count -1", [&](ISEnumFileExtensions* e) { LONG f; return e->Next(-1, slot, &f); }, E_INVALIDARG},
        {"Next null array", [&](ISEnumFileExtensions* e) { LONG f; return e->Next(1, nullptr, &f); }, E_POINTER},
        {"Next 3 without out count", [&](ISEnumFileExtensions* e) { return e->Next(3, slot, nullptr); }, E_POINTER},
        {"Skip 0", [](ISEnumFileExtensions* e) { return e->Skip(0); }, E_INVALIDARG},
        {"Skip -4", [](ISEnumFileExtensions* e) { return e->Skip(-4); }, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh enumerator at position 1. Next(5) afterwards must still
        // return the last two patterns, which proves the refused call did not move the position.
        auto e = Make(all);
        ASSERT_EQ(e->Skip(1), S_OK);
        EXPECT_EQ(c.call(e), c.expected);
        for (BSTR b : slot) EXPECT_EQ(b, nullptr);
        EXPECT_EQ(Next(e, 5), std::make_pair(S_FALSE, Patterns{u"*.xml", u"*.txt"}));
    }
}

TEST_F(EnumFileExtensionsTest, NextAndSkipWalkThePatternsAndStopAtTheEnd)
{
    auto e = Make({u"*.zqt", u"*.xml", u"*.txt"});
    // A full batch gives S_OK. A short batch gives S_FALSE with the patterns that were left, and
    // an empty one gives S_FALSE with none.
    EXPECT_EQ(Next(e, 2), std::make_pair(S_OK, Patterns{u"*.zqt", u"*.xml"}));
    EXPECT_EQ(Next(e, 2), std::make_pair(S_FALSE, Patterns{u"*.txt"}));
    EXPECT_EQ(Next(e, 1), std::make_pair(S_FALSE, Patterns{}));

    EXPECT_EQ(e->Reset(), S_OK);
    EXPECT_EQ(e->Skip(2), S_OK);
    EXPECT_EQ(Next(e, 1), std::make_pair(S_OK, Patterns{u"*.txt"}));
    EXPECT_EQ(e->Reset(), S_OK);
    // Skipping 4 of 3 stops at the end and returns S_FALSE; skipping exactly the remaining count
    // returns S_OK.
    EXPECT_EQ(e->Skip(4), S_FALSE);  // stops at the end
    EXPECT_EQ(Next(e, 1), std::make_pair(S_FALSE, Patterns{}));
    EXPECT_EQ(e->Skip(1), S_FALSE);

    auto one = Make({u"*.zqt"});
    EXPECT_EQ(one->Skip(1), S_OK);
    EXPECT_EQ(one->Skip(1), S_FALSE);
    EXPECT_EQ(one->Reset(), S_OK);
    EXPECT_EQ(Next(one, 1), std::make_pair(S_OK, Patterns{u"*.zqt"}));

    // The collection view does not depend on the position.
    LONG count = 0;
    // Count and Item still work when the enumerator is at its end; Item is 1-based, so 2 gives the
    // second pattern.
    EXPECT_EQ(e->get_Count(&count), S_OK);
    EXPECT_EQ(count, 3);
    BSTR pattern = nullptr;
    EXPECT_EQ(e->get_Item(CComVariant(2), &pattern), S_OK);
    EXPECT_EQ(Text(pattern), u"*.xml");
    SysFreeString(pattern);
}

TEST_F(EnumFileExtensionsTest, CloneAndNewEnumStartAtTheFirstPatternAndStandAlone)
{
    auto e = Make({u"*.zqt", u"*.xml"});
    // The source is moved first, which shows that the clone starts at the first pattern rather
    // than at the source's position.
    ASSERT_EQ(e->Skip(1), S_OK);

    CComPtr<ISEnumFileExtensions> clone;
    ASSERT_EQ(e->Clone(&clone), S_OK);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone.p, e.p);
    EXPECT_EQ(Next(clone, 1), std::make_pair(S_OK, Patterns{u"*.zqt"}));
    // Moving one does not move the other.
    EXPECT_EQ(Next(e, 1), std::make_pair(S_OK, Patterns{u"*.xml"}));
    EXPECT_EQ(Next(clone, 1), std::make_pair(S_OK, Patterns{u"*.xml"}));

    CComPtr<IUnknown> unknown;
    ASSERT_EQ(e->_NewEnum(&unknown), S_OK);
    CComPtr<ISEnumFileExtensions> fresh;
    ASSERT_EQ(unknown->QueryInterface(IID_ISEnumFileExtensions, reinterpret_cast<void**>(&fresh)), S_OK);
    // _NewEnum also starts at the first pattern: 3 requested and 2 found gives S_FALSE.
    EXPECT_EQ(Next(fresh, 3), std::make_pair(S_FALSE, Patterns{u"*.zqt", u"*.xml"}));

    // A clone outlives its source.
    e.Release();
    EXPECT_EQ(clone->Reset(), S_OK);
    EXPECT_EQ(Next(clone, 2), std::make_pair(S_OK, Patterns{u"*.zqt", u"*.xml"}));
}

TEST_F(EnumFileExtensionsTest, AnswersIUnknownAndItsInterfaceButNotIDispatch)
{
    auto e = Make({u"*.zqt"});
    CComPtr<IUnknown> out;
    EXPECT_EQ(e->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&out)), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(e->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&out)), S_OK);
    EXPECT_NE(out, nullptr);
    UINT infos = 0;
    // QueryInterface refuses IDispatch, yet GetTypeInfoCount still reports one type info.
    EXPECT_EQ(e->GetTypeInfoCount(&infos), S_OK);
    EXPECT_EQ(infos, 1u);
}

// Each enumerator, whether made directly, cloned or returned by _NewEnum, holds one module lock
// until it is released.
TEST_F(EnumFileExtensionsTest, EachEnumeratorLocksTheModuleWhileItLives)
{
    const LONG locks = m_module.LockCount();
    {
        auto e = Make({u"*.zqt"});
        EXPECT_EQ(m_module.LockCount(), locks + 1);
        CComPtr<ISEnumFileExtensions> clone;
        ASSERT_EQ(e->Clone(&clone), S_OK);
        EXPECT_EQ(m_module.LockCount(), locks + 2);
        CComPtr<IUnknown> fresh;
        ASSERT_EQ(e->_NewEnum(&fresh), S_OK);
        EXPECT_EQ(m_module.LockCount(), locks + 3);
    }
    EXPECT_EQ(m_module.LockCount(), locks);
}

TEST_F(EnumFileExtensionsTest, EveryMethodTracesEntryAndExit)
{
    // The log is cleared and the trace level raised so that IN and OUT records are kept; making
    // the enumerator adds none of the four counted here.
    QorLib301::SLogger::Reset();
    QorLib301::SLogger::SetTraceLevel(3);
    auto e = Make({u"*.zqt"});
    e->Reset();
    e->Skip(0);
    const auto records = QorLib301::SLogger::Records();
    QorLib301::SLogger::Reset();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].text.rfind(u"IN:\t[CEnumFileExtensionsImpl::Reset]", 0), 0u);
    EXPECT_EQ(records[1].text.rfind(u"OUT:\t[CEnumFileExtensionsImpl::Reset]", 0), 0u);
    EXPECT_NE(records[1].text.find(u"[0]"), std::u16string::npos);
    EXPECT_EQ(records[2].text.rfind(u"IN:\t[CEnumFileExtensionsImpl::Skip]", 0), 0u);
    // Skip's exit record shows the result it returned, as a signed decimal after "[0]".
    EXPECT_NE(records[3].text.find(u"[0]\t[" + std::u16string(u"-2147024809") + u"]"), std::u16string::npos);
}

// One enumerator shared by several threads: every pattern is handed out
// exactly once, whichever thread takes it.
TEST_F(EnumFileExtensionsTest, ThreadsSharingOneEnumeratorTakeEachPatternOnce)
{
    Patterns all;
    // 400 patterns, "*.0" to "*.399", so that every thread gets several batches.
    for (int i = 0; i < 400; ++i) {
        std::u16string p = u"*.";
        for (char c : std::to_string(i)) p += static_cast<char16_t>(c);
        all.push_back(p);
    }
    auto e = Make(all);
    constexpr int kThreads = 8;
    std::vector<Patterns> taken(kThreads);
    std::atomic<int> skipped{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (;;) {
                if (t % 4 == 3) {
                    // Some threads skip instead; a clone taken meanwhile starts at the first pattern.
                    CComPtr<ISEnumFileExtensions> clone;
                    if (e->Clone(&clone) == S_OK) {
                        BSTR first = nullptr;
                        // A clone always starts at "*.0", however far the shared enumerator has
                        // moved.
                        if (clone->Next(1, &first, nullptr) != S_OK || Text(first) != u"*.0") ADD_FAILURE();
                        SysFreeString(first);
                    }
                    if (e->Skip(1) != S_OK) break;
                    ++skipped;
                    continue;
                }
                BSTR slot[3] = {};
                LONG fetched = 0;
                const HRESULT hr = e->Next(3, slot, &fetched);
                // A short final batch is kept before the loop ends.
                for (LONG i = 0; i < fetched; ++i) {
                    taken[t].push_back(Text(slot[i]));
                    SysFreeString(slot[i]);
                }
                if (hr != S_OK) break;
            }
        });
    for (auto& th : threads) th.join();

    Patterns seen;
    for (const auto& list : taken) seen.insert(seen.end(), list.begin(), list.end());
    // Each pattern is either taken or skipped: 400 in total.
    EXPECT_EQ(seen.size() + static_cast<std::size_t>(skipped.load()), all.size());
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "a pattern was handed out twice";
    // Compares patterns by their position in the list, so that each thread's batches must come in
    // list order.
    for (const auto& list : taken) EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [&](const auto& a, const auto& b) {
        return std::find(all.begin(), all.end(), a) < std::find(all.begin(), all.end(), b);
    })) << "one thread's patterns come in list order";
}

}  // namespace analysis_files_test
