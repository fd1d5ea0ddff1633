// The text of a report parameter's value, as one line: plain text values pass
// through, lists of texts are joined without a separator, a member value gives
// the member's caption, and a condition value (comparisons and ranges) is
// written with the comparison symbols that the parameter declares in its
// parameter-info XML, e.g. "> 5, !{1:3}".
//
// Like the rest of the OLAP document unit, the functions throw a failing
// HRESULT inside as a `long` and hand it back as their result; nothing thrown
// leaves them. Out VARIANTs and BSTRs are overwritten, never cleared first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "atl/atlcomcli.h"
#include "com/oleauto.h"
#include "olapclient/parameters.h"

// The text of the parameter's value: VT_BSTR, or VT_EMPTY when the value is
// empty or has nothing to show. E_POINTER for a null argument; a failing read
// or format gives its HRESULT (out is then VT_EMPTY).
HRESULT GetParameterValueText(IOlapParameter* parameter, VARIANT* text);
// The same with the parameter's alternative value.
HRESULT GetParameterAltValueText(IOlapParameter* parameter, VARIANT* text);

// Formats one value of the parameter. A text is the result unchanged; other
// scalars give VT_EMPTY; an object must be an IOlapParameterValues (else
// E_POINTER) and is formatted by the parameter's kind: 7 and 12 as a condition
// (VT_EMPTY when it cannot be written), 11 as a member (FormatMemberValue), any
// other as texts joined without a separator (VT_EMPTY when that is empty).
HRESULT FormatParameterValue(IOlapParameter* parameter, const VARIANT& value, VARIANT* text);

// The caption of the member behind the collection's first item. E_INVALIDARG
// for a null collection, E_POINTER for a null out, a missing first item or a
// dispatch value that is no member; when the first item's value is not a
// dispatch object, out is left as it was and the result is S_OK.
HRESULT FormatMemberValue(IOlapParameterValues* values, BSTR* text);

// The comparison operators that a parameter declares: the child elements of
// "//ParameterInfo/Operators" in its parameter-info XML, each with the
// attributes "Symbol" (written into the text) and "Value" (the comparison code
// that value items carry).
class ParameterOperatorTable {
public:
    struct Operator {
        std::u16string Symbol;
        std::u16string Value;
    };

    // Keeps a reference to the parameter and loads its operators; a failed load
    // leaves the operators read before the failure (possibly none).
    explicit ParameterOperatorTable(IOlapParameter* parameter);
    ParameterOperatorTable(const ParameterOperatorTable&) = delete;
    ParameterOperatorTable& operator=(const ParameterOperatorTable&) = delete;

    // Empties the table and reads the operators in document order. E_POINTER for
    // a null parameter, for XML without the Operators element or its children,
    // and for an attribute whose text is null; E_FAIL for XML that does not
    // parse; a missing attribute ends the load with its conversion failure.
    // Operators appended before a failure remain.
    HRESULT Load(IOlapParameter* parameter);

    // The Symbol of the first operator whose Value equals code exactly
    // (case-sensitive, whole text): S_OK; E_FAIL when none does; E_POINTER for a
    // null out.
    HRESULT FindSymbol(std::u16string_view code, std::u16string* symbol) const;

    // Writes a condition value: the items joined by ", "; an item with a code as
    // its symbol, a blank and its value ("! " before it when the flag is 3); an
    // item without a code as a range "{from:to}" ("!" before it when the flag is
    // 3). False when a value is empty or no text, a code has no operator, a range
    // has no ":", or any call fails; out is then unchanged.
    bool FormatExpression(IOlapParameterValues* values, std::u16string* text) const;

    const std::vector<Operator>& Operators() const { return operators_; }

private:
    ATL::CComPtr<IOlapParameter> parameter_;
    std::vector<Operator> operators_;
};
