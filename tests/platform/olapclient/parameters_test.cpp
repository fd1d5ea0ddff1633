// OlapParameterSet: reading a report's parameters from its OLAPApplication
// element, the objects it hands out, and activation through the class table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "atl/atlcomcli.h"
#include "com/activation.h"
#include "com/errorinfo.h"
#include "msxml/msxml.h"
#include "olapclient/parameters.h"

namespace {

using namespace ATL;

// Copies the BSTR's text into a u16string, so comparisons with u"" literals compare text, not
// pointers.
std::u16string Str(const CComBSTR& b) { return std::u16string(b.View()); }

// Parses test XML with the msxml document and returns its root element. A parse failure is
// recorded with a message, and the root may then be null.
CComPtr<IXMLDOMElement> RootOf(const std::u16string& xml)
{
    CComPtr<IXMLDOMDocument> document;
    EXPECT_EQ(msxml::CreateDocument(IID_IXMLDOMDocument, reinterpret_cast<void**>(&document)), S_OK);
    CComBSTR text(xml);
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(document->loadXML(text, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE) << "test XML does not parse";
    CComPtr<IXMLDOMElement> root;
    document->get_documentElement(&root);
    return root;
}

// Creates the set through the library's factory function directly; activation through the class
// table is checked in CoCreateInstanceFindsTheClass.
CComPtr<IOlapParameterSet> NewSet()
{
    CComPtr<IOlapParameterSet> set;
    EXPECT_EQ(olapclient::CreateParameterSet(IID_IOlapParameterSet, reinterpret_cast<void**>(&set)), S_OK);
    return set;
}

// Reaches the init interface by QueryInterface and initialises with flags 0. Returns E_NOINTERFACE
// when that interface is missing, so a caller that compares the HRESULT still fails.
HRESULT Init(IOlapParameterSet* set, const std::u16string& xml)
{
    CComQIPtr<IOlapParameterSetInit> init(set);
    EXPECT_TRUE(init);
    if (!init) return E_NOINTERFACE;
    return init->InitFromXml(RootOf(xml), 0);
}

// Asks the set for its list on every call; AListTakenBeforeAReinitialisationStaysAsItWas shows
// that a list taken earlier keeps its old contents.
CComPtr<IOlapParameterList> ListOf(IOlapParameterSet* set)
{
    CComPtr<IOlapParameterList> list;
    EXPECT_EQ(set->get_Parameters(&list), S_OK);
    return list;
}

// Starts at -1, so a get_Count that writes nothing differs from an empty list.
LONG CountOf(IOlapParameterSet* set)
{
    LONG count = -1;
    EXPECT_EQ(ListOf(set)->get_Count(&count), S_OK);
    return count;
}

// Positions are 1-based; ListAndCollectionPositionsAreOneBased checks that 0 is refused.
CComPtr<IOlapParameter> At(IOlapParameterSet* set, LONG position)
{
    CComPtr<IOlapParameter> parameter;
    EXPECT_EQ(ListOf(set)->get_Item(position, &parameter), S_OK);
    return parameter;
}

// Returns the values collection inside a parameter value. It gives null when the variant is not
// VT_DISPATCH or when the object lacks the values interface.
CComPtr<IOlapParameterValues> Collection(const VARIANT& value)
{
    EXPECT_EQ(value.vt, VT_DISPATCH);
    CComQIPtr<IOlapParameterValues> values(value.vt == VT_DISPATCH ? value.pdispVal : nullptr);
    return values;
}

// The index travels as a VARIANT because the collection's get_Item takes numbers, doubles and
// numeric text alike.
CComPtr<IOlapParameterValue> Item(IOlapParameterValues* values, LONG index)
{
    CComPtr<IOlapParameterValue> item;
    EXPECT_EQ(values->get_Item(CComVariant(index), &item), S_OK);
    return item;
}

// GetErrorInfo hands over the thread's error object and clears it, so this reads what the last
// failing call set, and returns empty when nothing was set.
std::u16string LastErrorDescription()
{
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info) return u"";
    CComBSTR description;
    info->GetDescription(&description);
    return Str(description);
}

// Five parameters. Kinds are given by name ("list", "page", "member") or by number ("7", "-4").
// Raw carries ParameterInfo as an attribute whose decoded text is "<ParameterInfo>". Pages and
// ActivePage lie outside Parameters and must not disturb the reading.
const std::u16string kReport = uR"(<OLAPApplication ActivePage="2">
  <Pages><Page Position="1"/></Pages>
  <Parameters>
    <Parameter Name="Region" PromptName="RegionPrompt" Kind="list">
      <Value><Item>North</Item><Item>South</Item></Value>
      <AltValue>North</AltValue>
    </Parameter>
    <Parameter Name="StartPage" Kind="page">
      <Value Type="i4">3</Value>
    </Parameter>
    <Parameter Name="Product" Kind="member">
      <Value><Item><Member>Bikes</Member></Item></Value>
    </Parameter>
    <Parameter Name="Sales" Kind="7">
      <Value>
        <Item Code="GT">5</Item>
        <Item Flag="3">1:3</Item>
      </Value>
      <ParameterInfo>
        <Operators><Operator Symbol="&gt;" Value="GT"/><Operator Symbol="&lt;" Value="LT"/></Operators>
      </ParameterInfo>
    </Parameter>
    <Parameter Name="Raw" Kind="-4" ParameterInfo="&lt;ParameterInfo&gt;"/>
  </Parameters>
</OLAPApplication>)";

TEST(OlapParameterSet, ReadsEveryParameterOfAReportInDocumentOrder)
{
    auto set = NewSet();
    ASSERT_EQ(Init(set, kReport), S_OK);
    ASSERT_EQ(CountOf(set), 5);

    struct Expected {
        const char16_t* name;
        const char16_t* promptName;
        LONG kind;
        VARTYPE valueType;
        VARTYPE altType;
    };
    // A Value made of Items becomes a VT_DISPATCH collection, Type="i4" gives VT_I4, and a missing
    // Value gives VT_EMPTY. Only Region has an AltValue, read as a BSTR. A missing PromptName
    // reads as an empty string. Kind "7" reads as OLAPPARAM_CONDITION, while "-4" is kept as -4.
    const Expected expected[] = {
        {u"Region", u"RegionPrompt", OLAPPARAM_LIST, VT_DISPATCH, VT_BSTR},
        {u"StartPage", u"", OLAPPARAM_PAGE, VT_I4, VT_EMPTY},
        {u"Product", u"", OLAPPARAM_MEMBER, VT_DISPATCH, VT_EMPTY},
        {u"Sales", u"", OLAPPARAM_CONDITION, VT_DISPATCH, VT_EMPTY},
        {u"Raw", u"", -4, VT_EMPTY, VT_EMPTY},
    };
    for (LONG i = 0; i < 5; ++i) {
        // The trace shows the 1-based position, matching the At call below.
        SCOPED_TRACE(i + 1);
        auto parameter = At(set, i + 1);
        ASSERT_TRUE(parameter);
        CComBSTR name, promptName;
        LONG kind = 0;
        CComVariant value, altValue;
        ASSERT_EQ(parameter->get_Name(&name), S_OK);
        ASSERT_EQ(parameter->get_PromptName(&promptName), S_OK);
        ASSERT_EQ(parameter->get_Kind(&kind), S_OK);
        ASSERT_EQ(parameter->get_Value(&value), S_OK);
        ASSERT_EQ(parameter->get_AltValue(&altValue), S_OK);
        EXPECT_EQ(Str(name), expected[i].name);
        EXPECT_EQ(Str(promptName), expected[i].promptName);
        EXPECT_EQ(kind, expected[i].kind);
        EXPECT_EQ(value.vt, expected[i].valueType);
        EXPECT_EQ(altValue.vt, expected[i].altType);
    }

    // A scalar value is converted to its Type.
    CComVariant page;
    At(set, 2)->get_Value(&page);
    EXPECT_EQ(page.lVal, 3);
    CComVariant alt;
    At(set, 1)->get_AltValue(&alt);
    EXPECT_EQ(std::u16string(alt.bstrVal), u"North");
}

TEST(OlapParameterSet, ValueItemsCarryTheirValueCodeFlagAndMember)
{
    auto set = NewSet();
    ASSERT_EQ(Init(set, kReport), S_OK);

    CComVariant list;
    At(set, 1)->get_Value(&list);
    auto regions = Collection(list);
    ASSERT_TRUE(regions);
    LONG count = 0;
    ASSERT_EQ(regions->get_Count(&count), S_OK);
    ASSERT_EQ(count, 2);
    CComVariant south, noCode;
    Item(regions, 2)->get_Value(&south);
    // An Item without a Code attribute gives a VT_EMPTY code.
    Item(regions, 2)->get_Code(&noCode);
    EXPECT_EQ(south.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(south.bstrVal), u"South");
    EXPECT_EQ(noCode.vt, VT_EMPTY);

    CComVariant memberValue;
    At(set, 3)->get_Value(&memberValue);
    auto products = Collection(memberValue);
    ASSERT_TRUE(products);
    CComVariant memberObject;
    // In a member parameter, each item's value is an object whose Text is the Member element's
    // text.
    Item(products, 1)->get_Value(&memberObject);
    ASSERT_EQ(memberObject.vt, VT_DISPATCH);
    CComQIPtr<IOlapParameterMember> member(memberObject.pdispVal);
    ASSERT_TRUE(member);
    CComBSTR caption;
    ASSERT_EQ(member->get_Text(&caption), S_OK);
    EXPECT_EQ(Str(caption), u"Bikes");

    CComVariant conditionValue;
    At(set, 4)->get_Value(&conditionValue);
    auto condition = Collection(conditionValue);
    ASSERT_TRUE(condition);
    CComVariant code, range;
    LONG flag1 = -1, flag2 = -1;
    // The first Sales item has no Flag attribute and reads 0. The test expects Flag="3" on the
    // second item to read as OLAPVALUE_NEGATED.
    Item(condition, 1)->get_Code(&code);
    Item(condition, 1)->get_Flag(&flag1);
    Item(condition, 2)->get_Value(&range);
    Item(condition, 2)->get_Flag(&flag2);
    ASSERT_EQ(code.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(code.bstrVal), u"GT");
    EXPECT_EQ(flag1, 0);
    EXPECT_EQ(flag2, OLAPVALUE_NEGATED);
    EXPECT_EQ(std::u16string(range.bstrVal), u"1:3");
}

TEST(OlapParameterSet, ParameterInfoIsTheElementsXmlOrTheAttributesText)
{
    auto set = NewSet();
    ASSERT_EQ(Init(set, kReport), S_OK);

    CComBSTR info;
    ASSERT_EQ(At(set, 4)->get_ParameterInfo(&info), S_OK);
    // The element's XML reads back as a document with the operators.
    CComPtr<IXMLDOMElement> root = RootOf(Str(info));
    ASSERT_TRUE(root);
    CComPtr<IXMLDOMNode> second;
    ASSERT_EQ(root->selectSingleNode(CComBSTR(u"//ParameterInfo/Operators/*[2]"), &second), S_OK);
    CComQIPtr<IXMLDOMElement> op(second);
    CComVariant symbol;
    op->getAttribute(CComBSTR(u"Symbol"), &symbol);
    EXPECT_EQ(std::u16string(symbol.bstrVal), u"<");

    // The attribute form is kept exactly, even when it is not well-formed XML.
    CComBSTR raw, none;
    // The attribute form returns the attribute's decoded text as it stands, even though it is not
    // a complete element.
    ASSERT_EQ(At(set, 5)->get_ParameterInfo(&raw), S_OK);
    EXPECT_EQ(Str(raw), u"<ParameterInfo>");
    // StartPage has no ParameterInfo in either form and gives an empty string.
    ASSERT_EQ(At(set, 2)->get_ParameterInfo(&none), S_OK);
    EXPECT_EQ(Str(none), u"");
}

TEST(OlapParameterSet, AReportWithoutParametersGivesAnEmptyList)
{
    auto set = NewSet();
    // A set that was never initialised still hands out a list, and the list is empty.
    EXPECT_EQ(CountOf(set), 0) << "before initialisation";
    // A report with no Parameters element, and one with an empty Parameters element, both give
    // zero parameters.
    ASSERT_EQ(Init(set, u"<OLAPApplication><Pages><Page Position=\"1\"/></Pages></OLAPApplication>"), S_OK);
    EXPECT_EQ(CountOf(set), 0);
    ASSERT_EQ(Init(set, u"<OLAPApplication><Parameters/></OLAPApplication>"), S_OK);
    EXPECT_EQ(CountOf(set), 0);
}

TEST(OlapParameterSet, MalformedMarkupFailsAndKeepsTheParametersReadBefore)
{
    struct Case {
        const char* what;
        std::u16string xml;
        HRESULT hr;
    };
    const auto wrap = [](const std::u16string& parameters) {
        return u"<OLAPApplication><Parameters>" + parameters + u"</Parameters></OLAPApplication>";
    };
    // A root other than OLAPApplication gives E_INVALIDARG; every markup fault gives
    // OLAPPARAM_E_MARKUP. 4294967296 is 2^32 and does not fit 32 bits. In the last case A is valid
    // but B has no Kind, and the whole call fails without adding A.
    const Case cases[] = {
        {"another root element", u"<OLAPSavedView><Parameters/></OLAPSavedView>", E_INVALIDARG},
        {"no name", wrap(u"<Parameter Kind='text'/>"), OLAPPARAM_E_MARKUP},
        {"empty name", wrap(u"<Parameter Name='' Kind='text'/>"), OLAPPARAM_E_MARKUP},
        {"no kind", wrap(u"<Parameter Name='A'/>"), OLAPPARAM_E_MARKUP},
        {"unknown kind", wrap(u"<Parameter Name='A' Kind='colour'/>"), OLAPPARAM_E_MARKUP},
        {"kind beyond 32 bits", wrap(u"<Parameter Name='A' Kind='4294967296'/>"), OLAPPARAM_E_MARKUP},
        {"foreign element in Parameters", wrap(u"<Param Name='A' Kind='1'/>"), OLAPPARAM_E_MARKUP},
        {"foreign element in Parameter", wrap(u"<Parameter Name='A' Kind='1'><Values/></Parameter>"),
         OLAPPARAM_E_MARKUP},
        {"two values", wrap(u"<Parameter Name='A' Kind='1'><Value>x</Value><Value>y</Value></Parameter>"),
         OLAPPARAM_E_MARKUP},
        {"info twice", wrap(u"<Parameter Name='A' Kind='7' ParameterInfo='x'><ParameterInfo/></Parameter>"),
         OLAPPARAM_E_MARKUP},
        {"unknown Type", wrap(u"<Parameter Name='A' Kind='1'><Value Type='date'>x</Value></Parameter>"),
         OLAPPARAM_E_MARKUP},
        {"not a number", wrap(u"<Parameter Name='A' Kind='1'><Value Type='i4'>five</Value></Parameter>"),
         OLAPPARAM_E_MARKUP},
        {"foreign element in Value", wrap(u"<Parameter Name='A' Kind='2'><Value><I>x</I></Value></Parameter>"),
         OLAPPARAM_E_MARKUP},
        {"bad flag", wrap(u"<Parameter Name='A' Kind='7'><Value><Item Flag='!'>x</Item></Value></Parameter>"),
         OLAPPARAM_E_MARKUP},
        {"two members",
         wrap(u"<Parameter Name='A' Kind='11'><Value><Item><Member>a</Member><Member>b</Member></Item></Value>"
              u"</Parameter>"),
         OLAPPARAM_E_MARKUP},
        {"a later parameter is bad",
         wrap(u"<Parameter Name='A' Kind='1'><Value>x</Value></Parameter><Parameter Name='B'/>"),
         OLAPPARAM_E_MARKUP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto set = NewSet();
        // Each case starts from a set loaded with kReport, so it can check that a failed
        // initialisation leaves the five earlier parameters in place.
        ASSERT_EQ(Init(set, kReport), S_OK);
        EXPECT_EQ(Init(set, c.xml), c.hr);
        // Every failure, including E_INVALIDARG for the wrong root, leaves an error description
        // for the thread.
        EXPECT_FALSE(LastErrorDescription().empty());
        ASSERT_EQ(CountOf(set), 5) << "the earlier parameters are kept";
        CComBSTR name;
        At(set, 1)->get_Name(&name);
        EXPECT_EQ(Str(name), u"Region");
    }
}

TEST(OlapParameterSet, ErrorInformationNamesTheParameter)
{
    auto set = NewSet();
    // "MMXX" is not an i4. The description must name both the parameter and the text that failed
    // to convert.
    EXPECT_EQ(Init(set, u"<OLAPApplication><Parameters><Parameter Name='Year' Kind='1'><Value Type='i4'>MMXX"
                        u"</Value></Parameter></Parameters></OLAPApplication>"),
              OLAPPARAM_E_MARKUP);
    const std::u16string description = LastErrorDescription();
    EXPECT_NE(description.find(u"Year"), std::u16string::npos);
    EXPECT_NE(description.find(u"MMXX"), std::u16string::npos);
}

TEST(OlapParameterSet, InitialisationRejectsANullElementAndUnknownFlags)
{
    auto set = NewSet();
    CComQIPtr<IOlapParameterSetInit> init(set);
    ASSERT_TRUE(init);
    // A null element gives E_POINTER and flags of 1 give E_INVALIDARG. Neither call loads
    // anything, so the count stays 0.
    EXPECT_EQ(init->InitFromXml(nullptr, 0), E_POINTER);
    EXPECT_EQ(init->InitFromXml(RootOf(kReport), 1), E_INVALIDARG);
    EXPECT_EQ(CountOf(set), 0);
}

TEST(OlapParameterSet, AListTakenBeforeAReinitialisationStaysAsItWas)
{
    auto set = NewSet();
    ASSERT_EQ(Init(set, kReport), S_OK);
    // This list is taken before the set is initialised again. It keeps 5 items while the set then
    // reports 1, so reinitialisation hands out a new list instead of changing the old one.
    auto before = ListOf(set);
    ASSERT_EQ(Init(set, u"<OLAPApplication><Parameters><Parameter Name='Only' Kind='1'/></Parameters>"
                        u"</OLAPApplication>"),
              S_OK);
    LONG oldCount = 0;
    before->get_Count(&oldCount);
    EXPECT_EQ(oldCount, 5);
    EXPECT_EQ(CountOf(set), 1);
}

TEST(OlapParameterSet, ListAndCollectionPositionsAreOneBased)
{
    auto set = NewSet();
    ASSERT_EQ(Init(set, kReport), S_OK);
    auto list = ListOf(set);
    CComPtr<IOlapParameter> parameter;
    // 0, 6 (one past the 5 parameters) and -1 are all out of range. The out pointer is left null.
    for (LONG position : {0L, 6L, -1L}) {
        SCOPED_TRACE(position);
        EXPECT_EQ(list->get_Item(static_cast<LONG>(position), &parameter), DISP_E_BADINDEX);
        EXPECT_FALSE(parameter);
    }
    EXPECT_EQ(list->get_Item(1, nullptr), E_POINTER);

    CComVariant value;
    At(set, 1)->get_Value(&value);
    auto values = Collection(value);
    ASSERT_TRUE(values);

    struct Case {
        const char* what;
        CComVariant index;
        HRESULT hr;
        const char16_t* text;
    };
    // Text holding a number ("2") and the double 1.0 are converted to a position. An empty variant
    // is a bad index, not a type mismatch; text that is not a number is a type mismatch.
    const Case cases[] = {
        {"first", CComVariant(1), S_OK, u"North"},
        {"last", CComVariant(2), S_OK, u"South"},
        {"a text holding a number", CComVariant(u"2"), S_OK, u"South"},
        {"a double", CComVariant(1.0), S_OK, u"North"},
        {"zero", CComVariant(0), DISP_E_BADINDEX, nullptr},
        {"past the end", CComVariant(3), DISP_E_BADINDEX, nullptr},
        {"negative", CComVariant(-1), DISP_E_BADINDEX, nullptr},
        {"empty", CComVariant(), DISP_E_BADINDEX, nullptr},
        {"not a number", CComVariant(u"first"), DISP_E_TYPEMISMATCH, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CComPtr<IOlapParameterValue> item;
        EXPECT_EQ(values->get_Item(c.index, &item), c.hr);
        // Failing cases must leave the out pointer null.
        if (c.text == nullptr) {
            EXPECT_FALSE(item);
            continue;
        }
        ASSERT_TRUE(item);
        CComVariant text;
        item->get_Value(&text);
        EXPECT_EQ(std::u16string(text.bstrVal), c.text);
    }
    EXPECT_EQ(values->get_Item(CComVariant(1), nullptr), E_POINTER);
}

TEST(OlapParameterSet, ValuesHandedOutAreCopies)
{
    auto set = NewSet();
    ASSERT_EQ(Init(set, kReport), S_OK);
    auto parameter = At(set, 1);
    CComVariant first;
    parameter->get_AltValue(&first);
    ASSERT_EQ(first.vt, VT_BSTR);
    // Writes into the returned BSTR. The second read still gives "North", so each get_AltValue
    // hands out a new copy.
    first.bstrVal[0] = u'X';
    CComVariant second;
    parameter->get_AltValue(&second);
    EXPECT_EQ(std::u16string(second.bstrVal), u"North");
}

// The class table creates the set for either of its interfaces. Both interfaces lead to the same
// IUnknown, as COM identity requires, while an interface the set does not implement is refused.
TEST(OlapParameterSet, CoCreateInstanceFindsTheClass)
{
    CComPtr<IOlapParameterSet> set;
    ASSERT_EQ(CoCreateInstance(CLSID_OlapParameterSet, nullptr, CLSCTX_INPROC_SERVER, IID_IOlapParameterSet,
                               reinterpret_cast<void**>(&set)),
              S_OK);
    ASSERT_TRUE(set);
    CComPtr<IOlapParameterSetInit> init;
    ASSERT_EQ(CoCreateInstance(CLSID_OlapParameterSet, nullptr, CLSCTX_INPROC_SERVER, IID_IOlapParameterSetInit,
                               reinterpret_cast<void**>(&init)),
              S_OK);
    EXPECT_EQ(init->InitFromXml(RootOf(kReport), 0), S_OK);
    // Both interfaces of one object lead to the same IUnknown.
    CComQIPtr<IOlapParameterSetInit> sameInit(set);
    ASSERT_TRUE(sameInit);
    CComPtr<IUnknown> a, b;
    set->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
    sameInit->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
    EXPECT_TRUE(a != nullptr && a == b);
    CComPtr<IUnknown> other;
    EXPECT_EQ(set->QueryInterface(IID_IOlapParameter, reinterpret_cast<void**>(&other)), E_NOINTERFACE);
}

// The objects answer IDispatch but report zero type infos and do not implement Invoke. count
// starts at 1, so the 0 shows that GetTypeInfoCount wrote it.
TEST(OlapParameterSet, ObjectsAnswerIDispatchButNotItsInvoke)
{
    auto set = NewSet();
    CComPtr<IDispatch> dispatch;
    ASSERT_EQ(set->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    UINT count = 1;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(dispatch->Invoke(0, GUID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, nullptr, nullptr, nullptr),
              E_NOTIMPL);
}

}  // namespace
