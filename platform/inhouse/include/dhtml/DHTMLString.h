// dhtml::DHTMLString: the dhtml library's text, used to turn a BSTR into UTF-8.
#pragma once

#include <string>

#include "com/oleauto.h"

namespace dhtml {

class DHTMLString {
public:
    DHTMLString() = default;

    // Takes the BSTR's characters over its stored length (a null BSTR is empty).
    void fillFromBSTR(BSTR text);
    // The number of UTF-16 units held.
    std::size_t length() const noexcept { return m_text.size(); }

    // Writes the UTF-8 bytes of the text into buffer, without a terminating zero, and gives
    // their number. An unpaired surrogate becomes U+FFFD. A null buffer or one smaller than
    // the bytes gives -1 and writes nothing. Three bytes per UTF-16 unit are always enough.
    int toUTF8(char* buffer, int bufferSize) const;
    std::string toUTF8() const;

private:
    std::u16string m_text;
};

}  // namespace dhtml
