/*
 * Fills wide text from a BSTR and gives it back as UTF-8.
 */
#include "dhtml/DHTMLString.h"

#include <cstring>

#include "win/codepage.h"

namespace dhtml {

void DHTMLString::fillFromBSTR(BSTR text)
{
    m_text.assign(text ? text : u"", SysStringLen(text));
}

std::string DHTMLString::toUTF8() const { return win::ToUtf8(m_text); }

// Copies the UTF-8 bytes with no terminating zero and returns their count; gives -1 for a null
// buffer, a negative size or too little room.
int DHTMLString::toUTF8(char* buffer, int bufferSize) const
{
    const std::string bytes = toUTF8();
    if (!buffer || bufferSize < 0 || bytes.size() > static_cast<std::size_t>(bufferSize)) return -1;
    if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
    return static_cast<int>(bytes.size());
}

}  // namespace dhtml
