// QorLib301::SLocale: locale ids, language tags and the names of months and weekdays.
//
// Locale ids are Windows LCIDs (0x0409 English (United States), 0x0407 German, 0x0804 Chinese (PRC),
// ...). Names of months and weekdays exist in English, German, French, Spanish, Italian, Dutch,
// Portuguese, Swedish, Japanese and Chinese; the language is chosen by the primary language of the
// LCID, and any other LCID (also 0, LOCALE_USER_DEFAULT 0x0400 and LOCALE_SYSTEM_DEFAULT 0x0800)
// gives the English names.
#pragma once

#include "qorlib/SWCharString.h"
#include "win/types.h"

namespace QorLib301 {

class SLocale {
public:
    // Month 1 = January .. 12 = December; any other number gives an empty text.
    static SWCharString GetMonthString(int month, LCID lcid);
    // Day 1 = Sunday .. 7 = Saturday (the day-of-week numbering of schedules); any other number gives
    // an empty text.
    static SWCharString GetWeekdayString(int day, LCID lcid);

    // The LCID of an RFC 1766 language tag ("en-us", "de", "zh-TW"; case is ignored, '_' stands for
    // '-'). A tag of the table gives its LCID; "chs" and "cht" give 0x0804 and 0x0404; a tag whose
    // region the table lacks gives the LCID of its primary language ("de-lu" gives 0x0407, "zh-xx"
    // 0x0804). An unknown or empty tag gives 0.
    static LCID Rfc1766ToLcid(const SWCharString& tag);

    // The page-language code of an LCID: the two-letter code of its primary language ("en", "de",
    // "fr", "ja", ...), and for Chinese "cht" (Taiwan, Hong Kong, Macau) or "chs" (PRC, Singapore, and
    // any other Chinese LCID). LOCALE_USER_DEFAULT (0x0400) and LOCALE_SYSTEM_DEFAULT (0x0800) give
    // "en"; an unknown language gives an empty text.
    static SWCharString LCIDToLanguageId(LCID lcid);
};

}  // namespace QorLib301
