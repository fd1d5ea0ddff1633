// OlapParameterSet and the objects it hands out. The set reads the markup of
// PARAMETERS.md through the DOM interfaces into immutable objects; a new
// initialisation builds a new list and swaps it in, so readers holding the old
// list keep a consistent snapshot.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "com/activation.h"
#include "com/errorinfo.h"
#include "msxml/msxml.h"
#include "olapclient/parameters.h"
#include "object.h"

namespace olapclient::detail {
namespace {

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;

// ---------------------------------------------------------------- small helpers

// A DOM call failed; its HRESULT is handed on.
struct Failure {
    // Thrown by Check and caught in InitFromXml, which returns this HRESULT without setting an
    // error description.
    HRESULT hr;
};

// The markup breaks a rule; the text says which.
struct MarkupError {
    // Caught in InitFromXml, which sets it as the thread's error description and returns
    // OLAPPARAM_E_MARKUP.
    std::u16string message;
};

void Check(HRESULT hr)
{
    // Turns every failing DOM call into an exception, so the readers below need not check each
    // result.
    if (FAILED(hr)) throw Failure{hr};
}

BSTR NewBstr(std::u16string_view text)
{
    BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    // An allocation failure surfaces as std::bad_alloc, which InitFromXml and CreateSet turn into
    // E_OUTOFMEMORY.
    if (b == nullptr) throw std::bad_alloc();
    return b;
}

HRESULT OutText(std::u16string_view text, BSTR* out)
{
    if (out == nullptr) return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    // An empty text still gives a non-null BSTR of length zero, so only a failed allocation
    // returns E_OUTOFMEMORY.
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT OutVariant(const VARIANT& value, VARIANT* out)
{
    if (out == nullptr) return E_POINTER;
    // out is initialised first so that VariantCopy does not clear whatever the caller left in it.
    // The copy is deep, which adds a reference for an object value.
    VariantInit(out);
    return VariantCopy(out, &value);
}

// Sets the calling thread's error information to a description.
void SetErrorDescription(const std::u16string& description)
{
    // Failures here are ignored: the caller still returns its own HRESULT, only without a
    // description.
    CComPtr<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(&create)) || !create) return;
    create->SetGUID(IID_IOlapParameterSetInit);
    // Copies are made because SetSource and SetDescription take non-const string pointers.
    std::u16string source = u"OlapParameterSet";
    create->SetSource(source.data());
    std::u16string text = description;
    create->SetDescription(text.data());
    CComPtr<IErrorInfo> info;
    // Attaches the description to the calling thread, using the reserved argument 0.
    if (SUCCEEDED(create->QueryInterface(IErrorInfo::kIID, reinterpret_cast<void**>(&info))))
        SetErrorInfo(0, info);
}

// ---------------------------------------------------------------- the parameter objects

class Member final : public Object<IOlapParameterMember> {
public:
    // Holds only the text of a Member element. ReadItem stores it as the object value of a
    // ValueItem.
    explicit Member(std::u16string text) : text_(std::move(text)) {}
    HRESULT get_Text(BSTR* text) override { return OutText(text_, text); }

private:
    std::u16string text_;
};

class ValueItem final : public Object<IOlapParameterValue> {
public:
    // Takes the value over.
    ValueItem(CComVariant& value, std::optional<std::u16string> code, LONG flag) : code_(std::move(code)), flag_(flag)
    {
        // Attach moves the variant's contents in and leaves the caller's variant empty, so the
        // value is released only here.
        value_.Attach(&value);
    }
    HRESULT get_Value(VARIANT* value) override { return OutVariant(value_, value); }
    HRESULT get_Code(VARIANT* code) override
    {
        if (code == nullptr) return E_POINTER;
        VariantInit(code);
        // Without a Code attribute the result stays VT_EMPTY; an empty Code gives an empty string.
        if (!code_) return S_OK;
        HRESULT hr = OutText(*code_, &code->bstrVal);
        // vt is set only once the string exists, so a failed allocation leaves the variant
        // VT_EMPTY.
        if (SUCCEEDED(hr)) code->vt = VT_BSTR;
        return hr;
    }
    HRESULT get_Flag(LONG* flag) override
    {
        if (flag == nullptr) return E_POINTER;
        *flag = flag_;
        return S_OK;
    }

private:
    CComVariant value_;
    std::optional<std::u16string> code_;
    LONG flag_;
};

class Values final : public Object<IOlapParameterValues> {
public:
    explicit Values(std::vector<CComPtr<IOlapParameterValue>> items) : items_(std::move(items)) {}
    HRESULT get_Count(LONG* count) override
    {
        if (count == nullptr) return E_POINTER;
        *count = static_cast<LONG>(items_.size());
        return S_OK;
    }
    HRESULT get_Item(VARIANT index, IOlapParameterValue** item) override
    {
        if (item == nullptr) return E_POINTER;
        *item = nullptr;
        VARIANT number;
        VariantInit(&number);
        // Any index convertible to a 4-byte integer is accepted, such as the string "2". A failed
        // conversion returns its own HRESULT.
        HRESULT hr = VariantChangeType(&number, &index, 0, VT_I4);
        if (FAILED(hr)) return hr;
        // Indexes are 1-based: with 3 items, 1 to 3 are valid, while 0 and 4 give DISP_E_BADINDEX.
        if (number.lVal < 1 || static_cast<std::size_t>(number.lVal) > items_.size()) return DISP_E_BADINDEX;
        return items_[static_cast<std::size_t>(number.lVal) - 1].CopyTo(item);
    }

private:
    std::vector<CComPtr<IOlapParameterValue>> items_;
};

struct ParameterData {
    std::u16string name;
    std::u16string promptName;
    // Holds the OLAPPARAM_ constant of a Kind name, or whatever whole number Kind gave instead.
    LONG kind = 0;
    // Holds either the text of the ParameterInfo attribute or the markup of a ParameterInfo
    // element.
    std::u16string info;
};

class Parameter final : public Object<IOlapParameter> {
public:
    // Takes the values over.
    Parameter(ParameterData data, CComVariant& value, CComVariant& altValue) : data_(std::move(data))
    {
        // Both variants are moved in; a missing Value or AltValue arrives as VT_EMPTY.
        value_.Attach(&value);
        altValue_.Attach(&altValue);
    }
    HRESULT get_Name(BSTR* name) override { return OutText(data_.name, name); }
    HRESULT get_PromptName(BSTR* name) override { return OutText(data_.promptName, name); }
    HRESULT get_AltValue(VARIANT* value) override { return OutVariant(altValue_, value); }
    HRESULT get_Kind(LONG* kind) override
    {
        if (kind == nullptr) return E_POINTER;
        *kind = data_.kind;
        return S_OK;
    }
    HRESULT get_ParameterInfo(BSTR* xml) override { return OutText(data_.info, xml); }
    HRESULT get_Value(VARIANT* value) override { return OutVariant(value_, value); }

private:
    ParameterData data_;
    CComVariant value_;
    CComVariant altValue_;
};

class ParameterList final : public Object<IOlapParameterList> {
public:
    explicit ParameterList(std::vector<CComPtr<IOlapParameter>> parameters) : parameters_(std::move(parameters)) {}
    HRESULT get_Count(LONG* count) override
    {
        if (count == nullptr) return E_POINTER;
        *count = static_cast<LONG>(parameters_.size());
        return S_OK;
    }
    HRESULT get_Item(LONG position, IOlapParameter** parameter) override
    {
        if (parameter == nullptr) return E_POINTER;
        *parameter = nullptr;
        // Same 1-based rule as Values::get_Item, but the index is a LONG, so no conversion is
        // needed.
        if (position < 1 || static_cast<std::size_t>(position) > parameters_.size()) return DISP_E_BADINDEX;
        return parameters_[static_cast<std::size_t>(position) - 1].CopyTo(parameter);
    }

private:
    std::vector<CComPtr<IOlapParameter>> parameters_;
};

// ---------------------------------------------------------------- reading the markup

struct Attribute {
    // present is false when the attribute is absent, which differs from a present attribute with
    // empty text.
    bool present = false;
    std::u16string text;
};

std::u16string TagName(IXMLDOMElement* element)
{
    CComBSTR name;
    Check(element->get_tagName(&name));
    return std::u16string(name.View());
}

Attribute GetAttribute(IXMLDOMElement* element, const char16_t* name)
{
    CComBSTR attributeName;
    attributeName.Attach(NewBstr(name));
    CComVariant value;
    Check(element->getAttribute(attributeName, &value));
    Attribute result;
    // Only a string result counts as present; any other variant type reads as absent.
    if (value.vt == VT_BSTR) {
        result.present = true;
        // A null BSTR is read as an empty string, and SysStringLen gives 0 for it.
        result.text.assign(value.bstrVal == nullptr ? u"" : value.bstrVal, SysStringLen(value.bstrVal));
    }
    return result;
}

std::u16string Text(IXMLDOMNode* node)
{
    CComBSTR text;
    // get_text yields the concatenated text of the node and all its descendants.
    Check(node->get_text(&text));
    return std::u16string(text.View());
}

// The element children of a node, in order; other nodes are skipped.
std::vector<CComPtr<IXMLDOMElement>> ChildElements(IXMLDOMNode* node)
{
    std::vector<CComPtr<IXMLDOMElement>> elements;
    CComPtr<IXMLDOMNodeList> children;
    Check(node->get_childNodes(&children));
    if (!children) return elements;
    LONG length = 0;
    Check(children->get_length(&length));
    for (LONG i = 0; i < length; ++i) {
        CComPtr<IXMLDOMNode> child;
        Check(children->get_item(i, &child));
        // A null item is passed over rather than treated as an error.
        if (!child) continue;
        DOMNodeType type = NODE_INVALID;
        Check(child->get_nodeType(&type));
        if (type != NODE_ELEMENT) continue;
        CComPtr<IXMLDOMElement> element;
        Check(child->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element)));
        elements.push_back(element);
    }
    return elements;
}

std::u16string Where(const std::u16string& parameterName)
{
    // ReadParameter never passes an empty name, so its messages always use the quoted form.
    return parameterName.empty() ? u"a parameter" : u"parameter \"" + parameterName + u"\"";
}

// A whole 32-bit number in decimal, with an optional minus sign.
std::optional<LONG> ParseNumber(std::u16string_view text)
{
    bool negative = false;
    if (!text.empty() && text.front() == u'-') {
        negative = true;
        text.remove_prefix(1);
    }
    // At most ten digits follow the sign, so the long long cannot overflow before the range check;
    // even 9999999999 fits.
    if (text.empty() || text.size() > 10) return std::nullopt;
    long long value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    if (negative) value = -value;
    // Example: "-2147483648" is accepted and "2147483648" is rejected. A leading '+', blanks or an
    // empty text fail earlier.
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<LONG>(value);
}

std::optional<LONG> ParseKind(const std::u16string& text)
{
    static const std::pair<std::u16string_view, LONG> kNames[] = {
        {u"text", OLAPPARAM_TEXT},         {u"list", OLAPPARAM_LIST},     {u"condition", OLAPPARAM_CONDITION},
        {u"page", OLAPPARAM_PAGE},         {u"member", OLAPPARAM_MEMBER}, {u"filter", OLAPPARAM_FILTER},
    };
    // Names match case-sensitively. Any other text is tried as a number, so Kind="7" is accepted
    // although no name maps to 7.
    for (const auto& [name, kind] : kNames)
        if (text == name) return kind;
    return ParseNumber(text);
}

// A scalar value from an element's text and its Type attribute; VT_EMPTY for Type "empty".
void ReadScalar(IXMLDOMElement* element, const std::u16string& where, CComVariant& out)
{
    const Attribute type = GetAttribute(element, u"Type");
    const std::u16string text = Text(element);
    VARTYPE vt = VT_BSTR;
    // Type is case-sensitive, and a missing Type means text.
    if (!type.present || type.text == u"text") vt = VT_BSTR;
    else if (type.text == u"i4") vt = VT_I4;
    else if (type.text == u"r8") vt = VT_R8;
    else if (type.text == u"bool") vt = VT_BOOL;
    else if (type.text == u"empty") vt = VT_EMPTY;
    else throw MarkupError{where + u": unknown Type \"" + type.text + u"\""};

    // out is cleared first so that no earlier value survives; for Type "empty" it stays VT_EMPTY.
    out.Clear();
    if (vt == VT_EMPTY) {
        if (!text.empty()) throw MarkupError{where + u": a value of Type \"empty\" has text"};
        return;
    }
    CComVariant source;
    source.vt = VT_BSTR;
    source.bstrVal = NewBstr(text);
    if (vt == VT_BSTR) {
        // Attach moves the string into out and leaves source empty, so the string is freed only
        // once.
        out.Attach(&source);
        return;
    }
    // The conversion is left to VariantChangeType. For example, Type="i4" with text "12x" fails,
    // and the message names both the text and the Type.
    if (FAILED(VariantChangeType(&out, &source, 0, vt)))
        throw MarkupError{where + u": \"" + text + u"\" is not a value of Type \"" + type.text + u"\""};
}

CComPtr<IOlapParameterValue> ReadItem(IXMLDOMElement* item, const std::u16string& where)
{
    const Attribute code = GetAttribute(item, u"Code");
    const Attribute flagText = GetAttribute(item, u"Flag");
    // Flag defaults to 0, and when given it must be a whole 32-bit number.
    LONG flag = 0;
    if (flagText.present) {
        auto number = ParseNumber(flagText.text);
        if (!number) throw MarkupError{where + u": Flag \"" + flagText.text + u"\" is not a whole number"};
        flag = *number;
    }
    CComVariant value;
    const auto children = ChildElements(item);
    if (children.empty()) {
        ReadScalar(item, where, value);
    } else {
        // Any element child makes the Item a member item, which then needs exactly one Member
        // element.
        if (children.size() != 1 || TagName(children[0]) != u"Member")
            throw MarkupError{where + u": an Item holds text or one Member element"};
        if (GetAttribute(item, u"Type").present)
            throw MarkupError{where + u": an Item with a Member has no Type"};
        value.vt = VT_DISPATCH;
        // Make returns one reference, and Detach hands it to the variant; ValueItem then takes
        // that variant over.
        value.pdispVal = Make<Member>(Text(children[0])).Detach();
    }
    std::optional<std::u16string> codeText;
    if (code.present) codeText = code.text;
    return CComPtr<IOlapParameterValue>(Make<ValueItem>(value, std::move(codeText), flag));
}

// Value or AltValue: a scalar, or the items of a collection.
void ReadValue(IXMLDOMElement* element, const std::u16string& where, CComVariant& out)
{
    out.Clear();
    const auto children = ChildElements(element);
    const Attribute type = GetAttribute(element, u"Type");
    // Without element children a value is a scalar, unless its Type is "items", which gives an
    // empty collection.
    if (children.empty() && !(type.present && type.text == u"items")) {
        ReadScalar(element, where, out);
        return;
    }
    // When a value has Item children, "items" is the only Type allowed, so Type="i4" with Items
    // fails.
    if (type.present && type.text != u"items")
        throw MarkupError{where + u": a value with Item elements has no Type but \"items\""};
    std::vector<CComPtr<IOlapParameterValue>> items;
    for (const auto& child : children) {
        if (TagName(child) != u"Item")
            throw MarkupError{where + u": unexpected element \"" + TagName(child) + u"\" in a value"};
        items.push_back(ReadItem(child, where));
    }
    // Only Type "items" without children reaches this check, and text is then an error. <Value
    // Type="items"/> reads as a collection of zero items.
    if (!Text(element).empty() && children.empty())
        throw MarkupError{where + u": a value of Type \"items\" has text"};
    out.vt = VT_DISPATCH;
    out.pdispVal = Make<Values>(std::move(items)).Detach();
}

CComPtr<IOlapParameter> ReadParameter(IXMLDOMElement* element)
{
    ParameterData data;
    const Attribute name = GetAttribute(element, u"Name");
    // Name must be present and non-empty before anything else is read, so later messages can name
    // the parameter.
    if (!name.present || name.text.empty()) throw MarkupError{u"a Parameter without a Name"};
    data.name = name.text;
    const std::u16string where = Where(data.name);
    // An absent PromptName gives an empty prompt name.
    data.promptName = GetAttribute(element, u"PromptName").text;

    const Attribute kind = GetAttribute(element, u"Kind");
    if (!kind.present) throw MarkupError{where + u": no Kind"};
    auto kindNumber = ParseKind(kind.text);
    if (!kindNumber) throw MarkupError{where + u": unknown Kind \"" + kind.text + u"\""};
    data.kind = *kindNumber;

    const Attribute infoText = GetAttribute(element, u"ParameterInfo");
    if (infoText.present) data.info = infoText.text;

    CComVariant value;
    CComVariant altValue;
    bool seenValue = false, seenAltValue = false, seenInfo = false;
    for (const auto& child : ChildElements(element)) {
        const std::u16string tag = TagName(child);
        // Each allowed tag maps to its own seen flag, so Value, AltValue and ParameterInfo may
        // each appear at most once. Any other tag fails.
        bool* seen = tag == u"Value" ? &seenValue : tag == u"AltValue" ? &seenAltValue
                                                  : tag == u"ParameterInfo" ? &seenInfo : nullptr;
        if (seen == nullptr) throw MarkupError{where + u": unexpected element \"" + tag + u"\""};
        if (*seen) throw MarkupError{where + u": more than one " + tag};
        *seen = true;
        if (tag == u"Value") {
            ReadValue(child, where + u", Value", value);
        } else if (tag == u"AltValue") {
            ReadValue(child, where + u", AltValue", altValue);
        } else {
            if (infoText.present)
                throw MarkupError{where + u": ParameterInfo both as an attribute and as an element"};
            CComBSTR xml;
            Check(child->get_xml(&xml));
            // get_xml keeps the ParameterInfo element's own tag and its children, not just its
            // text.
            data.info = std::u16string(xml.View());
        }
    }
    // A missing Value or AltValue element leaves that variant VT_EMPTY.
    return CComPtr<IOlapParameter>(Make<Parameter>(std::move(data), value, altValue));
}

std::vector<CComPtr<IOlapParameter>> ReadParameters(IXMLDOMElement* root)
{
    std::vector<CComPtr<IOlapParameter>> parameters;
    for (const auto& group : ChildElements(root)) {
        // Children of the root other than Parameters are skipped. The Parameter elements of
        // several Parameters groups are joined in document order.
        if (TagName(group) != u"Parameters") continue;
        for (const auto& child : ChildElements(group)) {
            const std::u16string tag = TagName(child);
            if (tag != u"Parameter") throw MarkupError{u"unexpected element \"" + tag + u"\" in Parameters"};
            parameters.push_back(ReadParameter(child));
        }
    }
    return parameters;
}

// ---------------------------------------------------------------- the set

class ParameterSet final : public Object<IOlapParameterSet, IOlapParameterSetInit> {
public:
    // Starts with an empty list, so get_Parameters hands out a list even before any InitFromXml
    // call.
    ParameterSet() : list_(Make<ParameterList>(std::vector<CComPtr<IOlapParameter>>{})) {}

    HRESULT get_Parameters(IOlapParameterList** list) override
    {
        if (list == nullptr) return E_POINTER;
        std::lock_guard<std::mutex> lock(mutex_);
        // CopyTo adds a reference. A later InitFromXml swaps in a new list and leaves this one
        // unchanged for whoever holds it.
        return list_.CopyTo(list);
    }

    HRESULT InitFromXml(IXMLDOMElement* element, LONG flags) override
    {
        if (element == nullptr) return E_POINTER;
        // Any flags value other than 0 is refused.
        if (flags != 0) return E_INVALIDARG;
        try {
            if (TagName(element) != u"OLAPApplication") {
                SetErrorDescription(u"the parameters are read from an OLAPApplication element");
                return E_INVALIDARG;
            }
            // The whole list is built before the lock is taken, so readers are not blocked during
            // the read. Any error leaves the current list in place.
            CComPtr<IOlapParameterList> list(Make<ParameterList>(ReadParameters(element)));
            std::lock_guard<std::mutex> lock(mutex_);
            list_ = std::move(list);
            return S_OK;
        } catch (const MarkupError& error) {
            SetErrorDescription(u"report parameters: " + error.message);
            return OLAPPARAM_E_MARKUP;
        } catch (const Failure& failure) {
            // DOM failures return their own HRESULT without a description.
            return failure.hr;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

private:
    std::mutex mutex_;
    CComPtr<IOlapParameterList> list_;
};

}  // namespace

HRESULT CreateSet(REFIID riid, void** ppv)
{
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    try {
        // The temporary pointer from Make holds the only reference until QueryInterface adds one.
        // When that temporary goes away, a failed query destroys the object and leaves *ppv null.
        return Make<ParameterSet>()->QueryInterface(riid, ppv);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace olapclient::detail

namespace olapclient {

HRESULT CreateParameterSet(REFIID riid, void** ppv) { return detail::CreateSet(riid, ppv); }

}  // namespace olapclient
