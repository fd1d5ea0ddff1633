// The text of a report parameter's value: real parameters read from report
// markup for the formats, and fakes where a call of the OLAP client fails.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <map>
#include <ostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CountingDom.h"
#include "SingleInterfaceObject.h"
#include "atl/atlcomcli.h"
#include "msxml/msxml.h"
#include "olapclient/parameters.h"
#include "olapdoc/ParameterValues.h"

namespace {

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComQIPtr;
using ATL::CComVariant;

// ---------------------------------------------------------------- parameters from report markup

// The one parameter of a report whose Parameter element has these attributes and content.
CComPtr<IOlapParameter> ParameterFromMarkup(const std::u16string& attributes, const std::u16string& content)
{
    // Builds a document with a single parameter, loads it through msxml and lets the OLAP client's
    // parameter set read it, so every format case runs on a real parameter. Failures are reported
    // with EXPECT only; the caller's ASSERT_TRUE on the returned pointer stops the test when one
    // of them leaves it null.
    const std::u16string xml = u"<OLAPApplication><Parameters><Parameter Name='P' " + attributes + u">" + content +
                               u"</Parameter></Parameters></OLAPApplication>";
    CComPtr<IXMLDOMDocument> document;
    EXPECT_EQ(msxml::CreateDocument(IID_IXMLDOMDocument, reinterpret_cast<void**>(&document)), S_OK);
    VARIANT_BOOL parsed = VARIANT_FALSE;
    document->loadXML(CComBSTR(xml), &parsed);
    // Markup that does not parse is a broken test, not a tested case.
    EXPECT_EQ(parsed, VARIANT_TRUE) << "test markup does not parse";
    CComPtr<IXMLDOMElement> root;
    document->get_documentElement(&root);

    CComPtr<IOlapParameterSetInit> init;
    EXPECT_EQ(olapclient::CreateParameterSet(IID_IOlapParameterSetInit, reinterpret_cast<void**>(&init)), S_OK);
    EXPECT_EQ(init->InitFromXml(root, 0), S_OK);
    CComQIPtr<IOlapParameterSet> set(init);
    CComPtr<IOlapParameterList> list;
    set->get_Parameters(&list);
    CComPtr<IOlapParameter> parameter;
    // The collection is 1-based, so item 1 is the only parameter.
    EXPECT_EQ(list->get_Item(1, &parameter), S_OK);
    return parameter;
}

// Symbols are entity-escaped and become ">" and "<=". The comment between two Operator elements
// must be skipped. EQ appears twice, so the lookup must take the first in document order, which
// gives "first".
const std::u16string kOperators =
    u"<ParameterInfo><Operators>"
    u"<Operator Symbol='&gt;' Value='GT'/><!-- not an operator --><Operator Symbol='&lt;=' Value='LE'/>"
    u"<Operator Symbol='first' Value='EQ'/><Operator Symbol='second' Value='EQ'/>"
    u"</Operators></ParameterInfo>";

struct FormatCase {
    const char* what;
    std::u16string attributes;
    std::u16string content;
    HRESULT hr;
    VARTYPE vt;
    std::u16string text;  // for VT_BSTR
};

// Lets gtest print a failing case by its description instead of its bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.what; }

class ParameterValueText : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ParameterValueText, FormatsByKindAndValue)
{
    const FormatCase& c = GetParam();
    auto parameter = ParameterFromMarkup(c.attributes, c.content);
    ASSERT_TRUE(parameter);
    VARIANT text;
    // out gets VT_I4 with no payload instead of VariantInit, to show it is overwritten rather than
    // cleared before use.
    text.vt = VT_I4;  // out is written whatever it held
    ASSERT_EQ(GetParameterValueText(parameter, &text), c.hr);
    CComVariant owned;
    // Attach moves the result into owned without copying, so a BSTR result is freed at the end of
    // the test.
    owned.Attach(&text);
    ASSERT_EQ(owned.vt, c.vt);
    if (c.vt == VT_BSTR) {
        EXPECT_EQ(std::u16string(CComBSTR(owned.bstrVal).View()), c.text);
    }
}

// Rules traced by the rows. Only a string scalar gives text; numbers and booleans give VT_EMPTY
// with S_OK. List-formatted kinds join text items with no separator and skip the rest; all-empty
// gives VT_EMPTY. A member kind gives the first member's caption. Conditions format each item as
// "symbol operand" or "{range}", put "!" before it when Flag is 3, and join the items with ", ".
// Example: GT 5 and a negated 1:3 give "> 5, !{1:3}". One unformattable item empties the whole
// value.
const FormatCase kFormatCases[] = {
    // Scalars.
    {"text passes through", u"Kind='text'", u"<Value> Hello, world </Value>", S_OK, VT_BSTR, u"Hello, world"},
    {"an empty text stays a text", u"Kind='text'", u"<Value/>", S_OK, VT_BSTR, u""},
    {"a number gives nothing", u"Kind='text'", u"<Value Type='i4'>5</Value>", S_OK, VT_EMPTY, u""},
    {"a double gives nothing", u"Kind='7'", u"<Value Type='r8'>2.5</Value>", S_OK, VT_EMPTY, u""},
    {"a boolean gives nothing", u"Kind='list'", u"<Value Type='bool'>true</Value>", S_OK, VT_EMPTY, u""},
    {"no value", u"Kind='text'", u"", S_OK, VT_EMPTY, u""},
    {"a condition kind with a text value", u"Kind='condition'", u"<Value>x</Value>", S_OK, VT_BSTR, u"x"},
    // Lists.
    {"list items are joined without separator", u"Kind='list'", u"<Value><Item>A</Item><Item>B</Item></Value>",
     S_OK, VT_BSTR, u"AB"},
    {"list items that are no texts are skipped", u"Kind='list'",
     u"<Value><Item>A</Item><Item Type='i4'>7</Item><Item><Member>M</Member></Item><Item>B</Item></Value>", S_OK,
     VT_BSTR, u"AB"},
    {"list codes and flags are ignored", u"Kind='list'",
     u"<Value><Item Code='GT' Flag='3'>A</Item><Item>1:2</Item></Value>", S_OK, VT_BSTR, u"A1:2"},
    {"an empty list gives nothing", u"Kind='list'", u"<Value Type='items'/>", S_OK, VT_EMPTY, u""},
    {"a list of empty texts gives nothing", u"Kind='list'", u"<Value><Item/><Item/></Value>", S_OK, VT_EMPTY, u""},
    {"any other kind is a list", u"Kind='page'", u"<Value><Item>3</Item></Value>", S_OK, VT_BSTR, u"3"},
    {"a negative kind is a list", u"Kind='-1'", u"<Value><Item>x</Item><Item>y</Item></Value>", S_OK, VT_BSTR,
     u"xy"},
    // Members.
    {"a member gives its caption", u"Kind='member'",
     u"<Value><Item><Member>Bikes</Member></Item><Item><Member>Cars</Member></Item></Value>", S_OK, VT_BSTR,
     u"Bikes"},
    {"a member kind with a text item gives a null text", u"Kind='member'", u"<Value><Item>plain</Item></Value>",
     S_OK, VT_BSTR, u""},
    {"a member kind without items fails", u"Kind='11'", u"<Value Type='items'/>", DISP_E_BADINDEX, VT_EMPTY, u""},
    // Conditions.
    {"comparison then negated range", u"Kind='condition'",
     u"<Value><Item Code='GT'>5</Item><Item Flag='3'>1:3</Item></Value>" + kOperators, S_OK, VT_BSTR,
     u"> 5, !{1:3}"},
    {"kind 12 is a condition too", u"Kind='filter'",
     u"<Value><Item Code='LE'>10</Item><Item>1:3</Item></Value>" + kOperators, S_OK, VT_BSTR, u"<= 10, {1:3}"},
    {"a negated comparison gets a blank after the mark", u"Kind='7'",
     u"<Value><Item Code='GT' Flag='3'>5</Item></Value>" + kOperators, S_OK, VT_BSTR, u"! > 5"},
    {"flags other than 3 mark nothing", u"Kind='7'",
     u"<Value><Item Code='GT' Flag='2'>5</Item><Item Flag='1'>1:2</Item></Value>" + kOperators, S_OK, VT_BSTR,
     u"> 5, {1:2}"},
    {"a range splits at the first colon", u"Kind='7'", u"<Value><Item>1:2:3</Item></Value>", S_OK, VT_BSTR,
     u"{1:2:3}"},
    {"an open range", u"Kind='7'", u"<Value><Item>:</Item></Value>", S_OK, VT_BSTR, u"{:}"},
    {"a number operand is written as text", u"Kind='7'",
     u"<Value><Item Code='GT' Type='i4'>42</Item></Value>" + kOperators, S_OK, VT_BSTR, u"> 42"},
    {"the first operator with the code wins", u"Kind='7'",
     u"<Value><Item Code='EQ'>x</Item></Value>" + kOperators, S_OK, VT_BSTR, u"first x"},
    {"an empty condition is an empty text", u"Kind='7'", u"<Value Type='items'/>" + kOperators, S_OK, VT_BSTR,
     u""},
    {"a code is matched case-sensitively", u"Kind='7'", u"<Value><Item Code='gt'>5</Item></Value>" + kOperators,
     S_OK, VT_EMPTY, u""},
    {"a code is matched as a whole", u"Kind='7'", u"<Value><Item Code='G'>5</Item></Value>" + kOperators, S_OK,
     VT_EMPTY, u""},
    {"a code without an operator spoils the value", u"Kind='7'",
     u"<Value><Item>1:3</Item><Item Code='NE'>5</Item></Value>" + kOperators, S_OK, VT_EMPTY, u""},
    {"a range without colon spoils the value", u"Kind='7'",
     u"<Value><Item Code='GT'>5</Item><Item>13</Item></Value>" + kOperators, S_OK, VT_EMPTY, u""},
    {"an empty operand spoils the value", u"Kind='7'", u"<Value><Item Code='GT'/></Value>" + kOperators, S_OK,
     VT_EMPTY, u""},
    {"a member operand spoils the value", u"Kind='7'",
     u"<Value><Item><Member>1:2</Member></Item></Value>" + kOperators, S_OK, VT_EMPTY, u""},
    // Parameter-info XML that gives no operators.
    {"unparsable info still writes ranges", u"Kind='7' ParameterInfo='&lt;ParameterInfo&gt;'",
     u"<Value><Item>1:3</Item><Item Flag='3'>a:b</Item></Value>", S_OK, VT_BSTR, u"{1:3}, !{a:b}"},
    {"unparsable info spoils every comparison", u"Kind='7' ParameterInfo='&lt;ParameterInfo&gt;'",
     u"<Value><Item>1:3</Item><Item Code='GT'>5</Item></Value>", S_OK, VT_EMPTY, u""},
    {"no info at all", u"Kind='7'", u"<Value><Item Code='GT'>5</Item></Value>", S_OK, VT_EMPTY, u""},
    {"info without Operators", u"Kind='7'",
     u"<Value><Item>1:3</Item></Value><ParameterInfo><Other/></ParameterInfo>", S_OK, VT_BSTR, u"{1:3}"},
    {"info nested deeper is found", u"Kind='7'",
     u"<Value><Item Code='GT'>5</Item></Value><ParameterInfo><Info><ParameterInfo><Operators>"
     u"<Op Symbol='over' Value='GT'/></Operators></ParameterInfo></Info></ParameterInfo>",
     S_OK, VT_BSTR, u"over 5"},
};

// Every character that is not alphanumeric becomes '_' to form each instance's name. Descriptions
// must therefore stay distinct after this mapping, or gtest rejects the duplicate names.
INSTANTIATE_TEST_SUITE_P(Cases, ParameterValueText, ::testing::ValuesIn(kFormatCases),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(ParameterAltValueText, ReadsTheAlternativeValue)
{
    // AltValue is formatted by the same list rules: x and y join to "xy" while Value stays "main".
    // A parameter without AltValue gives VT_EMPTY with S_OK.
    auto parameter = ParameterFromMarkup(u"Kind='list'",
                                         u"<Value>main</Value><AltValue><Item>x</Item><Item>y</Item></AltValue>");
    CComVariant alt, main;
    ASSERT_EQ(GetParameterAltValueText(parameter, &alt), S_OK);
    ASSERT_EQ(GetParameterValueText(parameter, &main), S_OK);
    ASSERT_EQ(alt.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(alt.bstrVal), u"xy");
    EXPECT_EQ(std::u16string(main.bstrVal), u"main");

    CComVariant none;
    ASSERT_EQ(GetParameterAltValueText(ParameterFromMarkup(u"Kind='text'", u"<Value>v</Value>"), &none), S_OK);
    EXPECT_EQ(none.vt, VT_EMPTY);
}

// ---------------------------------------------------------------- fakes of the OLAP client's objects

template <class Interface>
class Fake : public testsupport::SingleInterfaceObject<Interface> {
public:
    // A new fake owned by the pointer.
    template <class T>
    static CComPtr<T> New()
    {
        // New is static on Fake<Interface> but accepts any T. Tests call Fake<X>::New<FakeY> and
        // get a pointer to the concrete fake, whose fields they then set.
        return CComPtr<T>(new T());
    }
};

// Every getter returns its fail HRESULT before touching out, so an injected failure leaves out
// unwritten.
class FakeItem final : public Fake<IOlapParameterValue> {
public:
    CComVariant value;
    CComVariant code;
    LONG flag = 0;
    HRESULT failValue = S_OK, failCode = S_OK, failFlag = S_OK;

    HRESULT get_Value(VARIANT* out) override
    {
        if (FAILED(failValue)) return failValue;
        // VariantInit comes first because VariantCopy clears its destination, and the caller's out
        // may hold anything.
        VariantInit(out);
        return VariantCopy(out, &value);
    }
    HRESULT get_Code(VARIANT* out) override
    {
        if (FAILED(failCode)) return failCode;
        VariantInit(out);
        return VariantCopy(out, &code);
    }
    HRESULT get_Flag(LONG* out) override
    {
        if (FAILED(failFlag)) return failFlag;
        *out = flag;
        return S_OK;
    }
};

// A 1-based collection. Its failures can be injected per count and per position.
class FakeValues final : public Fake<IOlapParameterValues> {
public:
    std::vector<CComPtr<FakeItem>> items;
    HRESULT failCount = S_OK;
    std::map<LONG, HRESULT> failItem;  // by position; S_OK there hands out a null item
    std::vector<VARTYPE> indexTypes;   // what the items were asked for with

    CComPtr<FakeItem> Add(CComVariant value, CComVariant code = CComVariant(), LONG flag = 0)
    {
        auto item = New<FakeItem>();
        item->value = std::move(value);
        item->code = std::move(code);
        item->flag = flag;
        items.push_back(item);
        return item;
    }
    HRESULT get_Count(LONG* count) override
    {
        if (FAILED(failCount)) return failCount;
        *count = static_cast<LONG>(items.size());
        return S_OK;
    }
    HRESULT get_Item(VARIANT index, IOlapParameterValue** item) override
    {
        // Every index type is recorded before any check, so the list test can show that positions
        // arrive as VT_I4.
        indexTypes.push_back(index.vt);
        *item = nullptr;
        if (index.vt != VT_I4) return DISP_E_TYPEMISMATCH;
        // A failItem entry is checked before the range. With five items, failItem[5] = S_OK
        // therefore returns S_OK with the null item set above.
        if (auto f = failItem.find(index.lVal); f != failItem.end()) return f->second;
        if (index.lVal < 1 || static_cast<std::size_t>(index.lVal) > items.size()) return DISP_E_BADINDEX;
        *item = items[static_cast<std::size_t>(index.lVal - 1)];
        (*item)->AddRef();
        return S_OK;
    }
};

class FakeMember final : public Fake<IOlapParameterMember> {
public:
    std::u16string caption;
    HRESULT failText = S_OK;
    HRESULT get_Text(BSTR* text) override
    {
        if (FAILED(failText)) return failText;
        *text = SysAllocStringLen(caption.data(), static_cast<UINT>(caption.size()));
        return S_OK;
    }
};

// kind defaults to the list kind. info is returned as the parameter-info XML that
// ParameterOperatorTable loads.
class FakeParameter final : public Fake<IOlapParameter> {
public:
    CComVariant value, altValue;
    LONG kind = OLAPPARAM_LIST;
    std::u16string info;
    HRESULT failValue = S_OK, failAltValue = S_OK, failKind = S_OK, failInfo = S_OK;

    HRESULT get_Name(BSTR* name) override { return CComBSTR(u"P").CopyTo(name); }
    HRESULT get_PromptName(BSTR* name) override { return CComBSTR(u"").CopyTo(name); }
    HRESULT get_AltValue(VARIANT* out) override
    {
        if (FAILED(failAltValue)) return failAltValue;
        VariantInit(out);
        return VariantCopy(out, &altValue);
    }
    HRESULT get_Kind(LONG* out) override
    {
        if (FAILED(failKind)) return failKind;
        *out = kind;
        return S_OK;
    }
    HRESULT get_ParameterInfo(BSTR* xml) override
    {
        if (FAILED(failInfo)) return failInfo;
        return CComBSTR(std::u16string_view(info)).CopyTo(xml);
    }
    HRESULT get_Value(VARIANT* out) override
    {
        if (FAILED(failValue)) return failValue;
        VariantInit(out);
        return VariantCopy(out, &value);
    }
};

// Wraps an object as a VT_DISPATCH value; CComVariant takes its own reference to it.
CComVariant AsValue(IDispatch* object) { return CComVariant(object); }

// Two operators, ">" for GT and "<" for LT, for tests that need a small table.
const std::u16string kInfo = u"<ParameterInfo><Operators><Operator Symbol='&gt;' Value='GT'/>"
                             u"<Operator Symbol='&lt;' Value='LT'/></Operators></ParameterInfo>";

// ---------------------------------------------------------------- failures of the OLAP client's calls

TEST(ParameterValueFailures, ReadFailuresAreHandedBack)
{
    auto parameter = Fake<IOlapParameter>::New<FakeParameter>();
    parameter->failValue = E_ACCESSDENIED;
    parameter->failAltValue = E_OUTOFMEMORY;
    CComVariant text;
    // A failing read of Value or AltValue is returned unchanged, and text stays VT_EMPTY.
    EXPECT_EQ(GetParameterValueText(parameter, &text), E_ACCESSDENIED);
    EXPECT_EQ(text.vt, VT_EMPTY);
    EXPECT_EQ(GetParameterAltValueText(parameter, &text), E_OUTOFMEMORY);
    EXPECT_EQ(text.vt, VT_EMPTY);

    EXPECT_EQ(GetParameterValueText(nullptr, &text), E_POINTER);
    EXPECT_EQ(GetParameterValueText(parameter, nullptr), E_POINTER);
    EXPECT_EQ(GetParameterAltValueText(nullptr, &text), E_POINTER);
    // A null out gives E_POINTER even when the value is a plain string.
    EXPECT_EQ(FormatParameterValue(parameter, CComVariant(u"x"), nullptr), E_POINTER);
}

TEST(ParameterValueFailures, AnObjectValueMustBeAValueCollection)
{
    auto parameter = Fake<IOlapParameter>::New<FakeParameter>();
    auto member = Fake<IOlapParameterMember>::New<FakeMember>();
    CComVariant text;
    // An object value that is a member, or a VT_DISPATCH holding null, gives E_POINTER and leaves
    // text VT_EMPTY.
    EXPECT_EQ(FormatParameterValue(parameter, AsValue(member), &text), E_POINTER);
    CComVariant nullObject;
    nullObject.vt = VT_DISPATCH;
    nullObject.pdispVal = nullptr;
    EXPECT_EQ(FormatParameterValue(parameter, nullObject, &text), E_POINTER);
    EXPECT_EQ(text.vt, VT_EMPTY);

    // A collection needs the parameter's kind; its failure is handed back.
    auto values = Fake<IOlapParameterValues>::New<FakeValues>();
    values->Add(CComVariant(u"A"));
    parameter->failKind = E_UNEXPECTED;
    EXPECT_EQ(FormatParameterValue(parameter, AsValue(values), &text), E_UNEXPECTED);
    EXPECT_EQ(FormatParameterValue(nullptr, AsValue(values), &text), E_POINTER);
    // A scalar needs no parameter at all.
    EXPECT_EQ(FormatParameterValue(nullptr, CComVariant(u"plain"), &text), S_OK);
    EXPECT_EQ(std::u16string(text.bstrVal), u"plain");
}

TEST(ParameterValueFailures, AListSkipsItemsThatCannotBeReadButNotAFailedCount)
{
    auto parameter = Fake<IOlapParameter>::New<FakeParameter>();
    auto values = Fake<IOlapParameterValues>::New<FakeValues>();
    // Position 2 fails in get_Item, position 3 fails in get_Value, and position 5 comes back null.
    // All three are skipped, so only A (1) and B (4) remain: "AB". The Add chain sets failValue on
    // the third item.
    values->Add(CComVariant(u"A"));
    values->Add(CComVariant(u"lost"));
    values->Add(CComVariant(u"gone"))->failValue = E_FAIL;
    values->Add(CComVariant(u"B"));
    values->Add(CComVariant(u"C"));
    values->failItem[2] = E_FAIL;
    values->failItem[5] = S_OK;  // a null item
    parameter->value = AsValue(values);
    CComVariant text;
    ASSERT_EQ(GetParameterValueText(parameter, &text), S_OK);
    EXPECT_EQ(std::u16string(text.bstrVal), u"AB");
    for (VARTYPE vt : values->indexTypes) EXPECT_EQ(vt, VT_I4) << "positions are passed as VT_I4";

    // A failing count is not skipped but returned as the call's result.
    values->failCount = E_ABORT;
    // text still holds the BSTR from the first call, so it is cleared before reuse.
    text.Clear();
    EXPECT_EQ(GetParameterValueText(parameter, &text), E_ABORT);
}

TEST(ParameterValueFailures, AnyFailureInsideAConditionGivesNothing)
{
    struct Case {
        const char* what;
        void (*spoil)(FakeValues&);
    };
    // Each row spoils one read of an otherwise well-formed condition: the count, item 2, a null
    // item 2, a value, a flag, a code, a VT_NULL code or an object value. The result is still
    // S_OK, but the text is VT_EMPTY.
    const Case cases[] = {
        {"count", [](FakeValues& v) { v.failCount = E_FAIL; }},
        {"item", [](FakeValues& v) { v.failItem[2] = E_FAIL; }},
        {"null item", [](FakeValues& v) { v.failItem[2] = S_OK; }},
        {"value", [](FakeValues& v) { v.items[1]->failValue = E_FAIL; }},
        {"flag", [](FakeValues& v) { v.items[0]->failFlag = E_FAIL; }},
        {"code", [](FakeValues& v) { v.items[1]->failCode = E_FAIL; }},
        {"null code", [](FakeValues& v) { v.items[1]->code = CComVariant(); v.items[1]->code.vt = VT_NULL; }},
        {"object value", [](FakeValues& v) { v.items[0]->value = AsValue(Fake<IOlapParameterMember>::New<FakeMember>()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto parameter = Fake<IOlapParameter>::New<FakeParameter>();
        parameter->kind = OLAPPARAM_CONDITION;
        parameter->info = kInfo;
        auto values = Fake<IOlapParameterValues>::New<FakeValues>();
        values->Add(CComVariant(u"5"), CComVariant(u"GT"));
        // An empty string code marks the item as a range, unlike the VT_NULL code of the "null
        // code" row, which spoils the value.
        values->Add(CComVariant(u"1:2"), CComVariant(u""), OLAPVALUE_NEGATED);
        parameter->value = AsValue(values);

        CComVariant unspoilt;
        // The unspoilt value is checked in every row, so a VT_EMPTY afterwards can come only from
        // the row's one change.
        ASSERT_EQ(GetParameterValueText(parameter, &unspoilt), S_OK);
        ASSERT_EQ(unspoilt.vt, VT_BSTR);
        EXPECT_EQ(std::u16string(unspoilt.bstrVal), u"> 5, !{1:2}") << "an empty code is a range";

        c.spoil(*values);
        CComVariant text;
        EXPECT_EQ(GetParameterValueText(parameter, &text), S_OK);
        EXPECT_EQ(text.vt, VT_EMPTY);
    }
}

TEST(ParameterValueFailures, AConditionWhoseInfoCannotBeReadStillWritesRanges)
{
    auto parameter = Fake<IOlapParameter>::New<FakeParameter>();
    parameter->kind = OLAPPARAM_FILTER;
    // A failing get_ParameterInfo does not fail the formatting. The table is just empty, so a
    // range-only value is still written as "{a:b}".
    parameter->failInfo = E_ACCESSDENIED;
    auto values = Fake<IOlapParameterValues>::New<FakeValues>();
    values->Add(CComVariant(u"a:b"));
    CComVariant text;
    ASSERT_EQ(FormatParameterValue(parameter, AsValue(values), &text), S_OK);
    EXPECT_EQ(std::u16string(text.bstrVal), u"{a:b}");
}

TEST(FormatMemberValue, TakesTheFirstItemsMember)
{
    auto values = Fake<IOlapParameterValues>::New<FakeValues>();
    auto member = Fake<IOlapParameterMember>::New<FakeMember>();
    member->caption = u"Bikes";
    values->Add(AsValue(member));
    values->Add(CComVariant(u"second"));
    CComBSTR text;
    // Only item 1 is read; the second item's text is never used.
    ASSERT_EQ(FormatMemberValue(values, &text), S_OK);
    EXPECT_EQ(std::u16string(text.View()), u"Bikes");

    // Through the member kind; a first item that is no object gives a null text.
    auto parameter = Fake<IOlapParameter>::New<FakeParameter>();
    parameter->kind = OLAPPARAM_MEMBER;
    CComVariant value;
    ASSERT_EQ(FormatParameterValue(parameter, AsValue(values), &value), S_OK);
    EXPECT_EQ(std::u16string(value.bstrVal), u"Bikes");
    // A first item holding text gives VT_BSTR with a null bstrVal and S_OK.
    values->items[0]->value = CComVariant(u"text");
    value.Clear();
    ASSERT_EQ(FormatParameterValue(parameter, AsValue(values), &value), S_OK);
    EXPECT_EQ(value.vt, VT_BSTR);
    EXPECT_EQ(value.bstrVal, nullptr);
}

TEST(FormatMemberValue, FailuresAndNonMembers)
{
    auto values = Fake<IOlapParameterValues>::New<FakeValues>();
    CComBSTR text;
    // A null collection gives E_INVALIDARG and a null out gives E_POINTER. An empty collection
    // gives DISP_E_BADINDEX from get_Item(1), and a null first item gives E_POINTER.
    EXPECT_EQ(FormatMemberValue(nullptr, &text), E_INVALIDARG);
    EXPECT_EQ(FormatMemberValue(values, nullptr), E_POINTER);
    EXPECT_EQ(FormatMemberValue(values, &text), DISP_E_BADINDEX) << "no first item";
    values->failItem[1] = S_OK;
    EXPECT_EQ(FormatMemberValue(values, &text), E_POINTER) << "a null first item";
    values->failItem.clear();

    // A first item that is no dispatch object leaves out as it was.
    auto item = values->Add(CComVariant(u"text"));
    // out still holds the same allocation after the call, so nothing was written to it or freed.
    // The test frees it itself.
    BSTR untouched = SysAllocString(u"before");
    BSTR out = untouched;
    EXPECT_EQ(FormatMemberValue(values, &out), S_OK);
    EXPECT_EQ(out, untouched);
    SysFreeString(untouched);

    item->value = AsValue(Fake<IOlapParameterValues>::New<FakeValues>());
    // A dispatch object that is no member gives E_POINTER. A failing get_Value of the item and a
    // failing get_Text are each returned as they are.
    EXPECT_EQ(FormatMemberValue(values, &text), E_POINTER) << "a dispatch object that is no member";
    item->failValue = E_ACCESSDENIED;
    EXPECT_EQ(FormatMemberValue(values, &text), E_ACCESSDENIED);

    auto member = Fake<IOlapParameterMember>::New<FakeMember>();
    member->failText = E_OUTOFMEMORY;
    item->failValue = S_OK;
    item->value = AsValue(member);
    EXPECT_EQ(FormatMemberValue(values, &text), E_OUTOFMEMORY);

    // Through the member kind the failure comes back too.
    auto parameter = Fake<IOlapParameter>::New<FakeParameter>();
    parameter->kind = OLAPPARAM_MEMBER;
    parameter->value = AsValue(values);
    CComVariant value;
    // Through GetParameterValueText, the member kind returns the get_Text failure and leaves value
    // VT_EMPTY.
    EXPECT_EQ(GetParameterValueText(parameter, &value), E_OUTOFMEMORY);
    EXPECT_EQ(value.vt, VT_EMPTY);
}

// ---------------------------------------------------------------- the operator table

std::vector<std::pair<std::u16string, std::u16string>> Records(const ParameterOperatorTable& table)
{
    // Flattens the table into symbol/value pairs in table order, so whole tables can be compared.
    std::vector<std::pair<std::u16string, std::u16string>> records;
    for (const auto& op : table.Operators()) records.emplace_back(op.Symbol, op.Value);
    return records;
}

using Recs = std::vector<std::pair<std::u16string, std::u16string>>;

TEST(ParameterOperatorTable, LoadsTheOperatorsInDocumentOrder)
{
    auto parameter = Fake<IOlapParameter>::New<FakeParameter>();
    // ParameterInfo sits inside a Report root here. Only element children of Operators count,
    // whatever their name. Text, comment, processing instruction and the &op; reference add
    // nothing, though the entity holds an element. Attribute order, extra attributes and content
    // are ignored, and empty attributes are kept.
    parameter->info = u"<!DOCTYPE Report [<!ENTITY op \"<E Symbol='e' Value='EE'/>\">]>"
                      u"<Report><ParameterInfo><Operators>\n  <A Symbol='&gt;=' Value='GE'/>text<!--c-->"
                      u"<?pi x?>&op;<B Value='' Symbol='' Extra='1'>ignored</B></Operators></ParameterInfo></Report>";
    ParameterOperatorTable table(parameter);
    EXPECT_EQ(Records(table), (Recs{{u">=", u"GE"}, {u"", u""}}));

    std::u16string symbol;
    EXPECT_EQ(table.FindSymbol(u"GE", &symbol), S_OK);
    EXPECT_EQ(symbol, u">=");
    EXPECT_EQ(table.FindSymbol(u"", &symbol), S_OK) << "an empty Value is a Value too";
    EXPECT_EQ(symbol, u"");
    symbol = u"kept";
    // Lookup by Value matches only the whole string and is case-sensitive. A miss returns E_FAIL
    // and leaves symbol as it was.
    EXPECT_EQ(table.FindSymbol(u"ge", &symbol), E_FAIL);
    EXPECT_EQ(table.FindSymbol(u"GE ", &symbol), E_FAIL);
    EXPECT_EQ(symbol, u"kept");
    EXPECT_EQ(table.FindSymbol(u"GE", nullptr), E_POINTER);
}

TEST(ParameterOperatorTable, LoadFailures)
{
    struct Case {
        const char* what;
        std::u16string info;
        HRESULT hr;
        Recs kept;
    };
    // Not XML, or empty text, gives E_FAIL. Operators missing or not under ParameterInfo gives
    // E_POINTER. A missing Symbol or Value gives DISP_E_TYPEMISMATCH and keeps what was read
    // before it: with the second Op lacking Symbol, only (">", "GT") is kept and the third Op is
    // never read. An empty Operators gives S_OK and no records.
    const Case cases[] = {
        {"not XML", u"<ParameterInfo><Operators>", E_FAIL, {}},
        {"empty text", u"", E_FAIL, {}},
        {"no Operators", u"<ParameterInfo/>", E_POINTER, {}},
        {"Operators elsewhere", u"<Operators><Op Symbol='a' Value='b'/></Operators>", E_POINTER, {}},
        {"no Symbol on the second",
         u"<ParameterInfo><Operators><Op Symbol='&gt;' Value='GT'/><Op Value='LT'/>"
         u"<Op Symbol='=' Value='EQ'/></Operators></ParameterInfo>",
         DISP_E_TYPEMISMATCH,
         {{u">", u"GT"}}},
        {"no Value on the first", u"<ParameterInfo><Operators><Op Symbol='x'/></Operators></ParameterInfo>",
         DISP_E_TYPEMISMATCH, {}},
        {"no operators", u"<ParameterInfo><Operators/></ParameterInfo>", S_OK, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto parameter = Fake<IOlapParameter>::New<FakeParameter>();
        parameter->info = kInfo;
        // Each row first loads kInfo. The row's records then show that Load cleared the two
        // operators before reading.
        ParameterOperatorTable table(parameter);
        ASSERT_EQ(table.Operators().size(), 2u);
        parameter->info = c.info;
        EXPECT_EQ(table.Load(parameter), c.hr);
        EXPECT_EQ(Records(table), c.kept) << "a load starts afresh and keeps what it read";
    }

    auto parameter = Fake<IOlapParameter>::New<FakeParameter>();
    parameter->info = kInfo;
    ParameterOperatorTable table(parameter);
    // A null parameter returns before anything is cleared. A failing get_ParameterInfo clears the
    // table and returns its HRESULT.
    EXPECT_EQ(table.Load(nullptr), E_POINTER);
    EXPECT_EQ(table.Operators().size(), 2u) << "a null parameter changes nothing";
    parameter->failInfo = E_ACCESSDENIED;
    EXPECT_EQ(table.Load(parameter), E_ACCESSDENIED);
    EXPECT_TRUE(table.Operators().empty());

    ParameterOperatorTable none(nullptr);
    EXPECT_TRUE(none.Operators().empty());
}

// The operators are read in one pass over the children of Operators, not by
// walking its live list of children from the first for each of them.
TEST(ParameterOperatorTable, ManyOperatorsAreReadInOnePass)
{
    // There are 3000 operators, each followed by a comment, which makes 6000 children. A single
    // pass visits a number of nodes linear in them; the bound is 4 * 2 * 3000 = 24000. Walking the
    // child list from the first child for each operator would take about 3000 * 3000 = 9 million
    // visits.
    constexpr int kOperators = 3000;
    std::u16string info = u"<ParameterInfo><Operators>";
    Recs expected;
    for (int i = 0; i < kOperators; ++i) {
        // Symbols cycle through "xa" to "xz", so they repeat. Repeats are all kept in order, and
        // expected is built the same way.
        const std::u16string n(std::u16string(u"x") + static_cast<char16_t>(u'a' + i % 26));
        info += u"<Op Symbol='" + n + u"' Value='V" + n + u"'/><!--between-->";
        expected.emplace_back(n, u"V" + n);
    }
    info += u"</Operators></ParameterInfo>";
    auto parameter = Fake<IOlapParameter>::New<FakeParameter>();
    parameter->info = info;

    testsupport::DomVisits visits;
    testsupport::CountingDomClass counting(visits);
    ASSERT_TRUE(counting.Registered());
    ParameterOperatorTable table(parameter);
    EXPECT_EQ(Records(table), expected);
    // Guards against the counting class not being used. Zero visits would pass the upper bound
    // without proving anything.
    EXPECT_GT(visits.nodes.load(), 0) << "the documents were not the counting ones";
    EXPECT_LE(visits.nodes.load(), 4L * 2 * kOperators);
}

TEST(ParameterOperatorTable, FormatExpressionLeavesOutUnchangedWhenItFails)
{
    auto parameter = Fake<IOlapParameter>::New<FakeParameter>();
    parameter->info = kInfo;
    ParameterOperatorTable table(parameter);
    auto values = Fake<IOlapParameterValues>::New<FakeValues>();
    values->Add(CComVariant(u"5"), CComVariant(u"LT"));
    values->Add(CComVariant(2.5), CComVariant(u"GT"), OLAPVALUE_NEGATED);
    values->Add(CComVariant(u"x:y"), CComVariant(), OLAPVALUE_NEGATED);

    std::u16string text = u"before";
    EXPECT_FALSE(table.FormatExpression(nullptr, &text));
    EXPECT_FALSE(table.FormatExpression(values, nullptr));
    ASSERT_TRUE(table.FormatExpression(values, &text));
    // The double 2.5 is written as "2.5". The VT_EMPTY code makes the third item a range, and both
    // negated items get "!", with a blank only before a comparison.
    EXPECT_EQ(text, u"< 5, ! > 2.5, !{x:y}");

    values->Add(CComVariant(u"no range"));
    text = u"before";
    // A codeless item without a colon makes the call return false, and text keeps "before". The
    // text is written only once every item has been formatted.
    EXPECT_FALSE(table.FormatExpression(values, &text));
    EXPECT_EQ(text, u"before");
}

}  // namespace
