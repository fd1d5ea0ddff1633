/*
 * Turns a report parameter's value into one line of text. GetParameterValueText and
 * GetParameterAltValueText share GetValueText, which reads the chosen value and passes anything
 * non-empty to FormatParameterValue. That function keeps text as it is and, for a value
 * collection, branches on the parameter's kind to ParameterOperatorTable::FormatExpression, to
 * FormatMemberValue or to a plain join. ParameterOperatorTable reads the operator list from the
 * parameter-info XML once, at construction, and FormatExpression uses FindSymbol to map each
 * item's code to its symbol. Failures travel inside as thrown `long` HRESULTs and are caught at
 * each exported function.
 */
#include "olapdoc/ParameterValues.h"

#include <new>

#include "com/activation.h"
#include "msxml/msxml.h"
#include "olapdoc/ThrowHResult.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComQIPtr;
using ATL::CComVariant;
using olapdoc::Check;
using olapdoc::Throw;

namespace {

// The parameter kinds that FormatParameterValue tells apart (7 and 12 as conditions, 11 as a
// member), and the item flag that puts "!" before a condition item.
constexpr LONG kConditionKind = 7;
constexpr LONG kMemberConditionKind = 12;
constexpr LONG kMemberKind = 11;
constexpr LONG kNegatedFlag = 3;

// A null BSTR gives an empty string, since SysStringLen of null is 0; the length, not a
// terminator, bounds the copy, so an embedded NUL is kept.
std::u16string TextOf(BSTR text) { return std::u16string(text == nullptr ? u"" : text, SysStringLen(text)); }

BSTR NewBstr(const std::u16string& text)
{
    BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (b == nullptr) Throw(E_OUTOFMEMORY);
    return b;
}

// The 1-based position of a collection item, as the collection takes it.
CComVariant Position(LONG index) { return CComVariant(index); }

// The value converted to text; false when it cannot be converted.
bool ToText(const VARIANT& value, std::u16string& text)
{
    CComVariant converted;
    if (FAILED(VariantChangeType(&converted, &value, 0, VT_BSTR))) return false;
    text = TextOf(converted.bstrVal);
    return true;
}

// An attribute of an operator element as text: a missing attribute or a failed
// conversion is thrown with its failure, a null text as E_POINTER.
std::u16string AttributeText(IXMLDOMElement* element, const char16_t* name)
{
    CComVariant value;
    Check(element->getAttribute(CComBSTR(name), &value));
    // getAttribute answers S_FALSE and VT_NULL for a missing attribute, which Check lets through;
    // converting VT_NULL to text then fails, and that failure is thrown.
    Check(VariantChangeType(&value, &value, 0, VT_BSTR));
    if (value.bstrVal == nullptr) Throw(E_POINTER);
    return TextOf(value.bstrVal);
}

// read picks get_Value or get_AltValue, so both exported readers share the null checks and the
// empty-value shortcut.
HRESULT GetValueText(IOlapParameter* parameter, VARIANT* text, HRESULT (IOlapParameter::*read)(VARIANT*))
{
    if (parameter == nullptr || text == nullptr) return E_POINTER;
    // text is made VT_EMPTY before anything can fail, so every early return leaves it empty.
    VariantInit(text);
    CComVariant value;
    HRESULT hr = (parameter->*read)(&value);
    if (FAILED(hr)) return hr;
    if (value.vt == VT_EMPTY) return S_OK;
    return FormatParameterValue(parameter, value, text);
}

}  // namespace

HRESULT GetParameterValueText(IOlapParameter* parameter, VARIANT* text)
{
    return GetValueText(parameter, text, &IOlapParameter::get_Value);
}

HRESULT GetParameterAltValueText(IOlapParameter* parameter, VARIANT* text)
{
    return GetValueText(parameter, text, &IOlapParameter::get_AltValue);
}

HRESULT FormatParameterValue(IOlapParameter* parameter, const VARIANT& value, VARIANT* text)
{
    if (text == nullptr) return E_POINTER;
    VariantInit(text);
    try {
        CComVariant copy;
        // A value that cannot be copied is treated as an error scalar, which the next branch turns
        // into an empty text with S_OK.
        if (FAILED(VariantCopy(&copy, &value))) {
            copy.Clear();
            copy.vt = VT_ERROR;
            copy.scode = DISP_E_TYPEMISMATCH;
        }
        if (copy.vt != VT_DISPATCH && copy.vt != VT_UNKNOWN) {
            if (copy.vt == VT_BSTR) {
                // The string is moved, not duplicated: resetting copy's type keeps its destructor
                // from freeing what text now owns.
                text->vt = VT_BSTR;
                text->bstrVal = copy.bstrVal;
                copy.vt = VT_EMPTY;  // handed over
            }
            return S_OK;
        }

        CComPtr<IOlapParameterValues> values;
        // A failed query and a null result both count as a wrong object. The parameter is only
        // needed from here on, so a null one is accepted for scalar values.
        if (copy.punkVal == nullptr ||
            FAILED(copy.punkVal->QueryInterface(IID_IOlapParameterValues, reinterpret_cast<void**>(&values))) ||
            !values)
            Throw(E_POINTER);
        if (parameter == nullptr) Throw(E_POINTER);
        LONG kind = 0;
        Check(parameter->get_Kind(&kind));

        if (kind == kConditionKind || kind == kMemberConditionKind) {
            ParameterOperatorTable table(parameter);
            std::u16string expression;
            // A condition that cannot be written still gives S_OK, with text left VT_EMPTY.
            if (table.FormatExpression(values, &expression)) {
                // The string is allocated before vt is set, so if NewBstr throws, the catch clears
                // a text that is still VT_EMPTY.
                text->bstrVal = NewBstr(expression);
                text->vt = VT_BSTR;
            }
            return S_OK;
        }

        if (kind == kMemberKind) {
            BSTR member = nullptr;
            // When the first item holds no dispatch object, FormatMemberValue succeeds and leaves
            // member null, so text becomes VT_BSTR with a null string.
            Check(FormatMemberValue(values, &member));
            text->vt = VT_BSTR;
            text->bstrVal = member;
            return S_OK;
        }

        LONG count = 0;
        Check(values->get_Count(&count));
        std::u16string joined;
        // Items are 1-based; one that cannot be read or holds no text is skipped. Values "ab" and
        // "c" give "abc".
        for (LONG i = 1; i <= count; ++i) {
            CComPtr<IOlapParameterValue> item;
            if (FAILED(values->get_Item(Position(i), &item)) || !item) continue;
            CComVariant itemValue;
            if (FAILED(item->get_Value(&itemValue)) || itemValue.vt != VT_BSTR) continue;
            joined += TextOf(itemValue.bstrVal);
        }
        if (!joined.empty()) {
            text->bstrVal = NewBstr(joined);
            text->vt = VT_BSTR;
        }
        return S_OK;
    } catch (long hr) {
        VariantClear(text);
        return static_cast<HRESULT>(hr);
    } catch (const std::bad_alloc&) {
        VariantClear(text);
        return E_OUTOFMEMORY;
    }
}

HRESULT FormatMemberValue(IOlapParameterValues* values, BSTR* text)
{
    if (values == nullptr) return E_INVALIDARG;
    if (text == nullptr) return E_POINTER;
    try {
        CComPtr<IOlapParameterValue> item;
        Check(values->get_Item(Position(1), &item));
        if (!item) Throw(E_POINTER);
        CComVariant value;
        Check(item->get_Value(&value));
        // Only the first item is looked at; a value that is not a dispatch object leaves *text
        // untouched.
        if (value.vt != VT_DISPATCH) return S_OK;
        CComQIPtr<IOlapParameterMember> member(value.pdispVal);
        if (!member) Throw(E_POINTER);
        Check(member->get_Text(text));
        return S_OK;
    } catch (long hr) {
        return static_cast<HRESULT>(hr);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

ParameterOperatorTable::ParameterOperatorTable(IOlapParameter* parameter) : parameter_(parameter)
{
    // The result is dropped. A failure shows only as a table with fewer or no operators, and
    // FindSymbol then answers E_FAIL for the missing codes.
    Load(parameter);  // a failed load leaves what was read
}

HRESULT ParameterOperatorTable::Load(IOlapParameter* parameter)
{
    if (parameter == nullptr) return E_POINTER;
    // Emptied first, so a second Load replaces the table rather than appending to it.
    operators_.clear();
    try {
        CComBSTR info;
        Check(parameter->get_ParameterInfo(&info));
        CComPtr<IXMLDOMDocument> document;
        // A fresh in-process DOMDocument40 is made per load. The parse result is tested on its own
        // because loadXML can succeed as a call yet report the text unparsed.
        Check(CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                               reinterpret_cast<void**>(&document)));
        if (!document) Throw(E_POINTER);
        VARIANT_BOOL parsed = VARIANT_FALSE;
        Check(document->loadXML(info, &parsed));
        if (parsed != VARIANT_TRUE) Throw(E_FAIL);

        CComPtr<IXMLDOMNode> operators;
        // The first Operators element under any ParameterInfo in the document.
        Check(document->selectSingleNode(CComBSTR(u"//ParameterInfo/Operators"), &operators));
        if (!operators) Throw(E_POINTER);
        // The element children in one pass: a selection of them, read in
        // order, not the live list of children walked from its first for each.
        CComPtr<IXMLDOMNodeList> children;
        Check(operators->selectNodes(CComBSTR(u"*"), &children));
        if (!children) Throw(E_POINTER);
        for (;;) {
            CComPtr<IXMLDOMNode> child;
            // At the end of the selection nextNode answers S_FALSE with a null node; Check lets
            // that through and the test below ends the loop.
            const HRESULT next = children->nextNode(&child);
            Check(next);
            if (next != S_OK || !child) break;
            CComQIPtr<IXMLDOMElement> element(child);
            if (!element) Throw(E_NOINTERFACE);
            Operator entry;
            entry.Symbol = AttributeText(element, u"Symbol");
            entry.Value = AttributeText(element, u"Value");
            operators_.push_back(std::move(entry));
        }
        return S_OK;
    } catch (long hr) {
        return static_cast<HRESULT>(hr);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT ParameterOperatorTable::FindSymbol(std::u16string_view code, std::u16string* symbol) const
{
    if (symbol == nullptr) return E_POINTER;
    try {
        // A linear search in which the earliest operator in document order wins among duplicate
        // Values. With an operator Symbol ">" for Value "GT", the code "GT" gives ">".
        for (const Operator& entry : operators_) {
            if (entry.Value == code) {
                *symbol = entry.Symbol;
                return S_OK;
            }
        }
        return E_FAIL;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

bool ParameterOperatorTable::FormatExpression(IOlapParameterValues* values, std::u16string* text) const
{
    if (values == nullptr || text == nullptr) return false;
    try {
        LONG count = 0;
        Check(values->get_Count(&count));
        std::u16string joined;
        for (LONG i = 1; i <= count; ++i) {
            // The separator goes in before each item after the first, so no trailing ", " appears.
            if (i > 1) joined += u", ";
            CComPtr<IOlapParameterValue> item;
            Check(values->get_Item(Position(i), &item));
            if (!item) Throw(E_POINTER);

            CComVariant value;
            Check(item->get_Value(&value));
            std::u16string valueText;
            // An item whose value is empty or cannot become text fails the whole expression.
            // joined is local, so *text keeps its old contents.
            if (!ToText(value, valueText) || valueText.empty()) return false;

            LONG flag = 0;
            Check(item->get_Flag(&flag));
            CComVariant code;
            Check(item->get_Code(&code));
            std::u16string codeText;
            if (!ToText(code, codeText)) return false;

            // A non-empty code selects the comparison form. With the operator ">" for "GT", code
            // "GT", value "5" and flag 3 this appends "! > 5".
            if (!codeText.empty()) {
                if (flag == kNegatedFlag) joined += u"! ";
                std::u16string symbol;
                if (FAILED(FindSymbol(codeText, &symbol))) return false;
                joined += symbol;
                joined += u' ';
                joined += valueText;
            } else {
                // The range is split at its first colon and rebuilt around it, so "1:3" with flag
                // 3 becomes "!{1:3}"; a value without a colon fails the expression.
                const std::size_t colon = valueText.find(u':');
                if (colon == std::u16string::npos) return false;
                if (flag == kNegatedFlag) joined += u'!';
                joined += u'{';
                joined.append(valueText, 0, colon);
                joined += u':';
                joined.append(valueText, colon + 1);
                joined += u'}';
            }
        }
        *text = std::move(joined);
        return true;
    } catch (long) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
