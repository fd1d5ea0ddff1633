// QorLib301::SResString: a text template with numbered placeholders.
//
// Each operator<< supplies the value of the next placeholder number: the first
// value is %1, the second %2, and so on (with '%' as the marker character). The
// template is filled when the text is taken, in one pass from left to right:
// - a placeholder is the marker followed by a digit 1-9 and all the digits after
//   it, so "%10" is placeholder 10, never %1 followed by "0";
// - every place where a number stands gets its value; a value inserted is never
//   read again, so a value that holds "%2" stays as it is;
// - a marker that starts no placeholder ("100%", "%x", "%0") stays as it is, and
//   so does a placeholder whose number has no value yet;
// - a value for a number that the text lacks is dropped.
#pragma once

#include <string>
#include <vector>

#include "qorlib/SWCharString.h"

namespace QorLib301 {

class SResString {
public:
    explicit SResString(const SWCharString& text, OLECHAR marker = u'%');
    explicit SResString(const OLECHAR* text, OLECHAR marker = u'%');
    // The string of that id from the library's resource collection (SResManager::LoadStringW, language 0).
    explicit SResString(UINT stringId, OLECHAR marker = u'%');

    SResString& operator<<(const SWCharString& value);
    SResString& operator<<(const OLECHAR* value);
    template <SDecimalNumber N>
    SResString& operator<<(N number)
    {
        SWCharString text;
        text << number;
        return *this << text;
    }

    // The filled text.
    SWCharString getString() const;
    operator SWCharString() const { return getString(); }

private:
    SWCharString m_template;
    OLECHAR m_marker;
    std::vector<SWCharString> m_values;
};

}  // namespace QorLib301
