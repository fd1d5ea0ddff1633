/*
 * Builds the format text of one trace line from the direction, the method name and the object's
 * address, with placeholders for the values.
 */
#include "server/SdkTrace.h"

#include <string>

QorLib301::SWCharString SdkTraceFormat(SdkTraceDirection direction, std::string_view method, const void* object,
                                       int valueCount)
{
    static constexpr const char16_t* kValues[] = {u"[%1]\t", u"[%1]\t[%2]", u"[%1]\t[%2] [%3]",
                                                  u"[%1]\t[%2] [%3] [%4]"};
    std::u16string text = direction == SdkTraceDirection::In ? u"IN" : u"OUT";
    text += u":\t[";
    // Each byte becomes one UTF-16 unit, so only ASCII names come out as written.
    for (char c : method) text += static_cast<char16_t>(static_cast<unsigned char>(c));
    text += u"]\t[";
    text += QorLib301::SPtrToString(object).str();
    text += u"]\t";
    // The count is clamped to 1..4, so the index into the formats stays in range: 0 gives
    // "[%1]\t".
    if (valueCount < 1) valueCount = 1;
    if (valueCount > 4) valueCount = 4;
    text += kValues[valueCount - 1];
    return QorLib301::SWCharString(std::move(text));
}
