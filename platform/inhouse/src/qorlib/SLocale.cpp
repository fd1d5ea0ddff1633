// Locale ids, language tags, month and weekday names.
#include "qorlib/SLocale.h"

#include <array>
#include <string_view>

namespace QorLib301 {
namespace {

// Maps a lower-case, hyphenated language tag to a locale id; several tags may share one id.
struct TagEntry {
    std::u16string_view tag;  // lower case
    LCID lcid;
};

// Searched in order and the first match wins; lookups first normalize the wanted tag to this form.
constexpr TagEntry kTags[] = {
    {u"en-us", 0x0409}, {u"en", 0x0409},    {u"en-gb", 0x0809}, {u"en-au", 0x0C09}, {u"en-ca", 0x1009},
    {u"en-nz", 0x1409}, {u"en-ie", 0x1809}, {u"de", 0x0407},    {u"de-de", 0x0407}, {u"de-ch", 0x0807},
    {u"de-at", 0x0C07}, {u"de-lu", 0x1007}, {u"de-li", 0x1407}, {u"fr", 0x040C},    {u"fr-fr", 0x040C},
    {u"fr-be", 0x080C}, {u"fr-ca", 0x0C0C}, {u"fr-ch", 0x100C}, {u"fr-lu", 0x140C}, {u"es", 0x0C0A},
    {u"es-es", 0x0C0A}, {u"es-mx", 0x080A}, {u"it", 0x0410},    {u"it-it", 0x0410}, {u"it-ch", 0x0810},
    {u"ja", 0x0411},    {u"ja-jp", 0x0411}, {u"ko", 0x0412},    {u"ko-kr", 0x0412}, {u"zh-tw", 0x0404},
    {u"cht", 0x0404},   {u"zh-cn", 0x0804}, {u"chs", 0x0804},   {u"zh", 0x0804},    {u"zh-hk", 0x0C04},
    {u"zh-sg", 0x1004}, {u"zh-mo", 0x1404}, {u"nl", 0x0413},    {u"nl-nl", 0x0413}, {u"nl-be", 0x0813},
    {u"pt-br", 0x0416}, {u"pt", 0x0816},    {u"pt-pt", 0x0816}, {u"sv", 0x041D},    {u"sv-se", 0x041D},
    {u"sv-fi", 0x081D}, {u"da", 0x0406},    {u"da-dk", 0x0406}, {u"fi", 0x040B},    {u"fi-fi", 0x040B},
    {u"no", 0x0414},    {u"nb", 0x0414},    {u"nb-no", 0x0414}, {u"ru", 0x0419},    {u"ru-ru", 0x0419},
    {u"pl", 0x0415},    {u"pl-pl", 0x0415}, {u"cs", 0x0405},    {u"cs-cz", 0x0405}, {u"hu", 0x040E},
    {u"hu-hu", 0x040E}, {u"tr", 0x041F},    {u"tr-tr", 0x041F}, {u"el", 0x0408},    {u"el-gr", 0x0408},
};

// Maps a primary language id to the short code that LCIDToLanguageId returns. Chinese is handled
// apart and is not listed.
struct LanguageEntry {
    WORD primary;
    std::u16string_view code;
};

constexpr LanguageEntry kLanguages[] = {
    {0x05, u"cs"}, {0x06, u"da"}, {0x07, u"de"}, {0x08, u"el"}, {0x09, u"en"}, {0x0A, u"es"}, {0x0B, u"fi"},
    {0x0C, u"fr"}, {0x0E, u"hu"}, {0x10, u"it"}, {0x11, u"ja"}, {0x12, u"ko"}, {0x13, u"nl"}, {0x14, u"no"},
    {0x15, u"pl"}, {0x16, u"pt"}, {0x19, u"ru"}, {0x1D, u"sv"}, {0x1F, u"tr"},
};

// Primary language id for which LCIDToLanguageId picks the code by sublanguage; it also selects
// the Chinese names.
constexpr WORD kChinese = 0x04;

// Month names January first and weekday names for one primary language, both indexed from 0.
struct Names {
    WORD primary;
    std::array<std::u16string_view, 12> months;
    std::array<std::u16string_view, 7> days;  // Sunday first
};

// The first entry, English, is the fallback for every primary language not listed.
constexpr Names kNames[] = {
    {0x09,
     {u"January", u"February", u"March", u"April", u"May", u"June", u"July", u"August", u"September", u"October",
      u"November", u"December"},
     {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"}},
    {0x07,
     {u"Januar", u"Februar", u"März", u"April", u"Mai", u"Juni", u"Juli", u"August", u"September", u"Oktober",
      u"November", u"Dezember"},
     {u"Sonntag", u"Montag", u"Dienstag", u"Mittwoch", u"Donnerstag", u"Freitag", u"Samstag"}},
    {0x0C,
     {u"janvier", u"février", u"mars", u"avril", u"mai", u"juin", u"juillet", u"août", u"septembre", u"octobre",
      u"novembre", u"décembre"},
     {u"dimanche", u"lundi", u"mardi", u"mercredi", u"jeudi", u"vendredi", u"samedi"}},
    {0x0A,
     {u"enero", u"febrero", u"marzo", u"abril", u"mayo", u"junio", u"julio", u"agosto", u"septiembre", u"octubre",
      u"noviembre", u"diciembre"},
     {u"domingo", u"lunes", u"martes", u"miércoles", u"jueves", u"viernes", u"sábado"}},
    {0x10,
     {u"gennaio", u"febbraio", u"marzo", u"aprile", u"maggio", u"giugno", u"luglio", u"agosto", u"settembre",
      u"ottobre", u"novembre", u"dicembre"},
     {u"domenica", u"lunedì", u"martedì", u"mercoledì", u"giovedì", u"venerdì", u"sabato"}},
    {0x13,
     {u"januari", u"februari", u"maart", u"april", u"mei", u"juni", u"juli", u"augustus", u"september", u"oktober",
      u"november", u"december"},
     {u"zondag", u"maandag", u"dinsdag", u"woensdag", u"donderdag", u"vrijdag", u"zaterdag"}},
    {0x16,
     {u"janeiro", u"fevereiro", u"março", u"abril", u"maio", u"junho", u"julho", u"agosto", u"setembro",
      u"outubro", u"novembro", u"dezembro"},
     {u"domingo", u"segunda-feira", u"terça-feira", u"quarta-feira", u"quinta-feira", u"sexta-feira", u"sábado"}},
    {0x1D,
     {u"januari", u"februari", u"mars", u"april", u"maj", u"juni", u"juli", u"augusti", u"september", u"oktober",
      u"november", u"december"},
     {u"söndag", u"måndag", u"tisdag", u"onsdag", u"torsdag", u"fredag", u"lördag"}},
    {0x11,
     {u"1月", u"2月", u"3月", u"4月", u"5月", u"6月", u"7月", u"8月", u"9月", u"10月", u"11月", u"12月"},
     {u"日曜日", u"月曜日", u"火曜日", u"水曜日", u"木曜日", u"金曜日", u"土曜日"}},
    {kChinese,
     {u"一月", u"二月", u"三月", u"四月", u"五月", u"六月", u"七月", u"八月", u"九月", u"十月", u"十一月", u"十二月"},
     {u"星期日", u"星期一", u"星期二", u"星期三", u"星期四", u"星期五", u"星期六"}},
};

// Only the primary language of lcid is compared, so 0x0807 and 0x0407 get the same German names.
const Names& NamesOf(LCID lcid)
{
    const WORD primary = PRIMARYLANGID(LANGIDFROMLCID(lcid));
    for (const Names& names : kNames)
        if (names.primary == primary) return names;
    return kNames[0];
}

// Turns ASCII upper case into lower case and underscores into hyphens, so "EN_gb" becomes "en-gb";
// other characters stay.
std::u16string Normalize(std::u16string_view tag)
{
    std::u16string out(tag);
    for (char16_t& c : out) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c == u'_') c = u'-';
    }
    return out;
}

}  // namespace

SWCharString SLocale::GetMonthString(int month, LCID lcid)
{
    // Months count 1..12; outside that range the result is empty.
    if (month < 1 || month > 12) return SWCharString();
    return SWCharString(NamesOf(lcid).months[static_cast<std::size_t>(month - 1)]);
}

SWCharString SLocale::GetWeekdayString(int day, LCID lcid)
{
    // Days count 1 = Sunday .. 7 = Saturday; outside that range the result is empty.
    if (day < 1 || day > 7) return SWCharString();
    return SWCharString(NamesOf(lcid).days[static_cast<std::size_t>(day - 1)]);
}

LCID SLocale::Rfc1766ToLcid(const SWCharString& tag)
{
    const std::u16string wanted = Normalize(tag.view());
    // An empty tag gives 0, the same result as any tag that is not found.
    if (wanted.empty()) return 0;
    for (const TagEntry& entry : kTags)
        if (entry.tag == wanted) return entry.lcid;
    // Without an exact match, the part before the first hyphen is tried, so "de-be" finds "de"
    // (0x0407). A tag without a hyphen has nothing shorter to try.
    const std::u16string primary = wanted.substr(0, wanted.find(u'-'));
    if (primary.size() == wanted.size()) return 0;
    for (const TagEntry& entry : kTags)
        if (entry.tag == primary) return entry.lcid;
    return 0;
}

SWCharString SLocale::LCIDToLanguageId(LCID lcid)
{
    // These two ids give "en" before their language parts are read.
    if (lcid == 0x0400 || lcid == 0x0800) return SWCharString(u"en");
    const LANGID language = LANGIDFROMLCID(lcid);
    const WORD primary = PRIMARYLANGID(language);
    if (primary == kChinese) {
        // Traditional script: Taiwan (1), Hong Kong (3), Macau (5) and the neutral zh-Hant (0x7C04).
        const WORD sub = SUBLANGID(language);
        return SWCharString(sub == 1 || sub == 3 || sub == 5 || language == 0x7C04 ? u"cht" : u"chs");
    }
    // Other languages match by primary id only; unlisted ones give an empty string.
    for (const LanguageEntry& entry : kLanguages)
        if (entry.primary == primary) return SWCharString(entry.code);
    return SWCharString();
}

}  // namespace QorLib301
