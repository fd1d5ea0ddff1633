// Fonts and styles: partial sets of attributes and how they combine.
#include <cstdio>
#include <utility>

#include "gridkit/grid.h"

namespace {

// Combines one attribute: included in the source, it is taken (override, copy when absent in
// the target for apply-new) or dropped (exclude).
template <class T, class Bits>
void Combine(T& target, Bits& targetInclude, const T& source, Bits sourceInclude, Bits bit, GXModifyType mt)
{
    // Attributes the source does not include never touch the target; for example, a source with
    // only kSize leaves the target's face name and weight as they are.
    if (!(sourceInclude & bit)) return;
    switch (mt) {
    case gxExclude:
        // Only the include bit goes; the old value stays until ClearExcluded resets it, which
        // ChangeStyle does at its end.
        targetInclude = static_cast<Bits>(targetInclude & ~bit);
        return;
    case gxApplyNew:
        // Apply-new fills only gaps. If the target has size 10 and the source has size 12,
        // apply-new keeps 10 and override gives 12.
        if (targetInclude & bit) return;
        break;
    default:
        break;
    }
    target = source;
    targetInclude = static_cast<Bits>(targetInclude | bit);
}

}  // namespace

// Moves the value in, marks it included and returns the font, so setters can be chained.
template <class T>
CGXFont& CGXFont::Assign(T& field, T value, BYTE bit)
{
    field = std::move(value);
    m_include |= bit;
    return *this;
}

CGXFont& CGXFont::SetFaceName(LPCTSTR lpszFaceName)
{
    // A null face name is stored as an empty text, and it still counts as included.
    return Assign(m_faceName, std::string(lpszFaceName ? lpszFaceName : ""), BYTE{kFaceName});
}
CGXFont& CGXFont::SetSize(double size) { return Assign(m_size, size, BYTE{kSize}); }
CGXFont& CGXFont::SetWeight(LONG weight) { return Assign(m_weight, weight, BYTE{kWeight}); }

void CGXFont::ChangeFont(const CGXFont& font, GXModifyType mt)
{
    // Copy takes the whole font, include bits and all, instead of combining each field.
    if (mt == gxCopy) {
        *this = font;
        return;
    }
    Combine(m_faceName, m_include, font.m_faceName, font.m_include, BYTE{kFaceName}, mt);
    Combine(m_size, m_include, font.m_size, font.m_include, BYTE{kSize}, mt);
    Combine(m_weight, m_include, font.m_weight, font.m_include, BYTE{kWeight}, mt);
    Combine(m_italic, m_include, font.m_italic, font.m_include, BYTE{kItalic}, mt);
    Combine(m_underline, m_include, font.m_underline, font.m_include, BYTE{kUnderline}, mt);
}

// ---------------------------------------------------------------------------

CGXStyle& CGXStyle::Include(WORD bit, BOOL include)
{
    m_attributes.include = static_cast<WORD>(include ? (m_attributes.include | bit) : (m_attributes.include & ~bit));
    // Dropping an attribute resets its value at once, so no stale value outlives its bit.
    if (!include) ClearExcluded();
    return *this;
}

CGXStyle& CGXStyle::SetValue(const std::string& value)
{
    m_value = value;  // into the room the text already has
    return Include(kValue, TRUE);
}

template <class T>
CGXStyle& CGXStyle::Assign(T& field, T value, WORD bit)
{
    field = std::move(value);
    return Include(bit, TRUE);
}

// Any nonzero BOOL becomes TRUE, so equal read-only settings store the same value.
CGXStyle& CGXStyle::SetReadOnly(BOOL readOnly) { return Assign(m_attributes.readOnly, readOnly ? TRUE : FALSE, WORD{kReadOnly}); }

CGXStyle& CGXStyle::SetHorizontalAlignment(DWORD alignment) { return Assign(m_attributes.horizontal, alignment, WORD{kHorizontal}); }

CGXStyle& CGXStyle::SetVerticalAlignment(DWORD alignment) { return Assign(m_attributes.vertical, alignment, WORD{kVertical}); }

CGXStyle& CGXStyle::SetControl(WORD control) { return Assign(m_attributes.control, control, WORD{kControl}); }

CGXStyle& CGXStyle::SetFont(const CGXFont& font, GXModifyType mt)
{
    // A font that is not included starts fresh. Leftover fields must not come back in the
    // combination.
    if (!GetIncludeFont()) m_attributes.font = CGXFont();
    m_attributes.font.ChangeFont(font, mt);
    // The font counts as included only while some field is left. An exclusion that empties it
    // drops kFont, and Include then clears the rest.
    return Include(kFont, !m_attributes.font.IsEmpty());
}

CGXStyle& CGXStyle::SetInterior(const CGXBrush& brush) { return Assign(m_attributes.interior, brush, WORD{kInterior}); }

CGXStyle& CGXStyle::SetTextColor(COLORREF color) { return Assign(m_attributes.textColor, color, WORD{kTextColor}); }

// Every attribute, the value and the font go back to a default style with nothing included.
void CGXStyle::Free() { *this = CGXStyle(); }

void CGXStyle::ChangeStyle(const CGXStyle& style, GXModifyType mt)
{
    // Copy replaces the value text and every attribute, with nothing combined.
    if (mt == gxCopy) {
        *this = style;
        return;
    }
    Attributes& a = m_attributes;
    const Attributes& b = style.m_attributes;
    Combine(m_value, a.include, style.m_value, b.include, WORD{kValue}, mt);
    Combine(a.readOnly, a.include, b.readOnly, b.include, WORD{kReadOnly}, mt);
    Combine(a.horizontal, a.include, b.horizontal, b.include, WORD{kHorizontal}, mt);
    Combine(a.vertical, a.include, b.vertical, b.include, WORD{kVertical}, mt);
    Combine(a.control, a.include, b.control, b.include, WORD{kControl}, mt);
    Combine(a.interior, a.include, b.interior, b.include, WORD{kInterior}, mt);
    Combine(a.textColor, a.include, b.textColor, b.include, WORD{kTextColor}, mt);
    // The font combines field by field and not as one attribute. Overriding a bold font with one
    // that has only a face name gives that face and keeps the weight.
    if (b.include & kFont) {
        if (mt == gxExclude) {
            // Exclusion works on the existing font directly. When no font field remains, the kFont
            // bit goes too.
            a.font.ChangeFont(b.font, gxExclude);
            if (a.font.IsEmpty()) a.include = static_cast<WORD>(a.include & ~kFont);
        } else {
            SetFont(b.font, mt);
        }
    }
    // This resets the values whose bits an exclusion cleared in the Combine calls above.
    ClearExcluded();
}

void CGXStyle::ClearExcluded()
{
    // What is not included keeps no stale value (a cell store compares and shares attributes).
    Attributes& a = m_attributes;
    if (!(a.include & kValue)) m_value.clear();
    if (!(a.include & kReadOnly)) a.readOnly = FALSE;
    if (!(a.include & kHorizontal)) a.horizontal = 0;
    if (!(a.include & kVertical)) a.vertical = 0;
    if (!(a.include & kControl)) a.control = 0;
    if (!(a.include & kInterior)) a.interior = CGXBrush();
    if (!(a.include & kTextColor)) a.textColor = RGB(0, 0, 0);
    // (A font already as new is left as it is: most styles have none.)
    if (!(a.include & kFont) && !(a.font.IsEmpty() && a.font.GetFaceName().empty() && a.font.GetSize() == 0 &&
                                  a.font.GetWeight() == 400 && !a.font.GetItalic() && !a.font.GetUnderline()))
        a.font = CGXFont();
}
