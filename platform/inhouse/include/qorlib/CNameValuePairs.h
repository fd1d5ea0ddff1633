// QorLib301::CNameValuePairs: the URL encoders of query fields.
#pragma once

#include "qorlib/SWCharString.h"

namespace QorLib301 {

class CNameValuePairs {
public:
    // The code sets of URLStrEncodeBytewise, as the pages number a client's code page.
    enum CodeSet : int {
        kCodeSetDefault = 0,  // the client's code page is unknown: UTF-8
        kCodeSetUTF8 = 1,
        kCodeSetWindows1252 = 2,
        kCodeSetShiftJIS = 3,
    };

    // As SWebEncode::URLEncodeSimple: UTF-8 bytes, all but the unreserved as %HH.
    static SWCharString URLStrEncode(const SWCharString& text);

    // The text in the code set (any other number is taken as UTF-8), each byte but
    // the unreserved A-Z a-z 0-9 - _ . ~ as %HH; with spaceAsPlus a space becomes
    // "+" instead of %20. A character that the code set lacks becomes "?" (%3F).
    static SWCharString URLStrEncodeBytewise(const SWCharString& text, int codeSet, bool spaceAsPlus);
};

}  // namespace QorLib301
