// Parameter-info XML and condition values come from report files, which anyone
// who can upload a report writes. The input is a value line and the
// parameter-info XML text:
//
//   <kind><item>|<item>|...\n<parameter-info XML>
//
// kind: '7' condition, 'c' condition on members (12), 'm' member (11), any other
// character a list. item: "[!]code=value" (a comparison, "!" sets flag 3) or
// "value" (a range or a list text); "#" as the whole item stands for a member.
// Each byte is one character (bytes from 0x80 up stand for non-ASCII ones). The
// parameter is built through the report markup of OlapParameterSet, with the
// XML text as its ParameterInfo attribute, so it reaches the formatter exactly.
//
// Checked besides memory safety:
// - formatting never fails but for a member value without items, and gives a
//   text or nothing;
// - a list gives the concatenation of its text items;
// - a condition gives exactly what its items and the operators the table read
//   make of it (the first operator with an item's code, "! " or "!" for flag 3,
//   ranges split at the first ":"), or nothing when an item cannot be written;
// - FindSymbol finds, for each operator read, the first operator with its Value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "atl/atlcomcli.h"
#include "msxml/msxml.h"
#include "olapclient/parameters.h"
#include "olapdoc/ParameterValues.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComQIPtr;
using ATL::CComVariant;

namespace {

void Check(bool condition)
{
    if (!condition) std::abort();
}

std::u16string Widen(const std::uint8_t* data, std::size_t size) { return std::u16string(data, data + size); }

std::vector<std::u16string> Split(std::u16string_view text, char16_t separator)
{
    std::vector<std::u16string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start));
        if (end == std::u16string_view::npos) return parts;
        start = end + 1;
    }
}

void SetAttribute(IXMLDOMElement* element, const char16_t* name, const std::u16string& value)
{
    Check(SUCCEEDED(element->setAttribute(CComBSTR(name), CComVariant(CComBSTR(std::u16string_view(value))))));
}

CComPtr<IXMLDOMElement> AddChild(IXMLDOMDocument* document, IXMLDOMNode* parent, const char16_t* name)
{
    CComPtr<IXMLDOMElement> element;
    Check(SUCCEEDED(document->createElement(CComBSTR(name), &element)) && element);
    CComPtr<IXMLDOMNode> added;
    Check(SUCCEEDED(parent->appendChild(element, &added)));
    CComQIPtr<IXMLDOMElement> result(added);
    Check(result);
    return CComPtr<IXMLDOMElement>(result);
}

// The report's one parameter, or null when the markup is refused.
CComPtr<IOlapParameter> BuildParameter(char16_t kindChar, const std::vector<std::u16string>& items,
                                       const std::u16string& info)
{
    CComPtr<IXMLDOMDocument> document;
    Check(SUCCEEDED(msxml::CreateDocument(IID_IXMLDOMDocument, reinterpret_cast<void**>(&document))));
    VARIANT_BOOL parsed = VARIANT_FALSE;
    document->loadXML(CComBSTR(u"<OLAPApplication><Parameters/></OLAPApplication>"), &parsed);
    Check(parsed == VARIANT_TRUE);
    CComPtr<IXMLDOMElement> root;
    document->get_documentElement(&root);
    CComPtr<IXMLDOMNode> parameters;
    root->get_firstChild(&parameters);
    Check(parameters);

    auto parameter = AddChild(document, parameters, u"Parameter");
    SetAttribute(parameter, u"Name", u"P");
    SetAttribute(parameter, u"Kind", kindChar == u'7' ? u"7" : kindChar == u'c' ? u"12" : kindChar == u'm' ? u"11" : u"2");
    SetAttribute(parameter, u"ParameterInfo", info);
    auto value = AddChild(document, parameter, u"Value");
    SetAttribute(value, u"Type", u"items");
    for (const std::u16string& text : items) {
        auto item = AddChild(document, value, u"Item");
        if (text == u"#") {
            auto member = AddChild(document, item, u"Member");
            member->put_text(CComBSTR(u"member"));
            continue;
        }
        std::u16string itemValue = text;
        const std::size_t equals = text.find(u'=');
        if (equals != std::u16string::npos) {
            std::u16string code = text.substr(0, equals);
            if (!code.empty() && code.front() == u'!') {
                SetAttribute(item, u"Flag", u"3");
                code.erase(0, 1);
            }
            SetAttribute(item, u"Code", code);
            itemValue = text.substr(equals + 1);
        }
        item->put_text(CComBSTR(std::u16string_view(itemValue)));
    }

    CComPtr<IOlapParameterSetInit> init;
    Check(SUCCEEDED(olapclient::CreateParameterSet(IID_IOlapParameterSetInit, reinterpret_cast<void**>(&init))));
    if (FAILED(init->InitFromXml(root, 0))) return nullptr;
    CComQIPtr<IOlapParameterSet> set(init);
    CComPtr<IOlapParameterList> list;
    Check(SUCCEEDED(set->get_Parameters(&list)));
    CComPtr<IOlapParameter> result;
    Check(SUCCEEDED(list->get_Item(1, &result)) && result);
    return result;
}

struct ItemData {
    CComVariant value;
    CComVariant code;
    LONG flag = 0;
};

std::vector<ItemData> ReadItems(IOlapParameterValues* values)
{
    LONG count = 0;
    Check(SUCCEEDED(values->get_Count(&count)));
    std::vector<ItemData> items(static_cast<std::size_t>(count));
    for (LONG i = 1; i <= count; ++i) {
        CComPtr<IOlapParameterValue> item;
        Check(SUCCEEDED(values->get_Item(CComVariant(i), &item)) && item);
        ItemData& data = items[static_cast<std::size_t>(i - 1)];
        Check(SUCCEEDED(item->get_Value(&data.value)));
        Check(SUCCEEDED(item->get_Code(&data.code)));
        Check(SUCCEEDED(item->get_Flag(&data.flag)));
    }
    return items;
}

std::u16string TextOf(BSTR text) { return std::u16string(text ? text : u"", SysStringLen(text)); }

// What a condition must come to; false when it cannot be written.
bool ExpectedCondition(const std::vector<ItemData>& items, const ParameterOperatorTable& table, std::u16string& out)
{
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += u", ";
        if (items[i].value.vt != VT_BSTR) return false;  // only members here, which do not convert
        const std::u16string value = TextOf(items[i].value.bstrVal);
        if (value.empty()) return false;
        const bool negated = items[i].flag == OLAPVALUE_NEGATED;
        if (items[i].code.vt == VT_BSTR && SysStringLen(items[i].code.bstrVal) > 0) {
            const std::u16string code = TextOf(items[i].code.bstrVal);
            const ParameterOperatorTable::Operator* found = nullptr;
            for (const auto& op : table.Operators())
                if (op.Value == code) { found = &op; break; }
            if (found == nullptr) return false;
            out += (negated ? u"! " : u"") + found->Symbol + u" " + value;
        } else {
            const std::size_t colon = value.find(u':');
            if (colon == std::u16string::npos) return false;
            out += (negated ? u"!{" : u"{") + value + u"}";
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::u16string input = Widen(data, size);
    const std::size_t newline = input.find(u'\n');
    const std::u16string line = input.substr(0, newline);
    const std::u16string info = newline == std::u16string::npos ? std::u16string() : input.substr(newline + 1);
    if (line.empty()) return 0;
    const char16_t kind = line[0];
    std::vector<std::u16string> items;
    if (line.size() > 1) items = Split(std::u16string_view(line).substr(1), u'|');
    if (items.size() > 64) return 0;

    CComPtr<IOlapParameter> parameter = BuildParameter(kind, items, info);
    if (!parameter) return 0;  // a text the markup cannot carry

    ParameterOperatorTable table(parameter);
    for (const auto& op : table.Operators()) {
        std::u16string symbol;
        Check(table.FindSymbol(op.Value, &symbol) == S_OK);
        for (const auto& first : table.Operators()) {
            if (first.Value == op.Value) {
                Check(symbol == first.Symbol);
                break;
            }
        }
    }

    CComVariant value;
    Check(SUCCEEDED(parameter->get_Value(&value)));
    CComQIPtr<IOlapParameterValues> values(value.pdispVal);
    Check(values);
    const std::vector<ItemData> read = ReadItems(values);

    CComVariant text;
    const HRESULT hr = FormatParameterValue(parameter, value, &text);
    if (kind == u'm') {
        Check(hr == S_OK || (hr == DISP_E_BADINDEX && read.empty()));
        Check(text.vt == VT_BSTR || (FAILED(hr) && text.vt == VT_EMPTY));
        return 0;
    }
    Check(hr == S_OK);
    Check(text.vt == VT_BSTR || text.vt == VT_EMPTY);

    if (kind == u'7' || kind == u'c') {
        std::u16string expected;
        if (ExpectedCondition(read, table, expected)) {
            Check(text.vt == VT_BSTR && TextOf(text.bstrVal) == expected);
        } else {
            Check(text.vt == VT_EMPTY);
        }
        return 0;
    }

    std::u16string joined;
    for (const auto& item : read)
        if (item.value.vt == VT_BSTR) joined += TextOf(item.value.bstrVal);
    if (joined.empty())
        Check(text.vt == VT_EMPTY);
    else
        Check(text.vt == VT_BSTR && TextOf(text.bstrVal) == joined);
    return 0;
}
