/*
 * Checks SLocale against tables of expected values. It tests month and weekday names by LCID,
 * language tags converted to LCIDs, and LCIDs converted to the short language codes used for
 * pages. The expected rows show the fallbacks. Some LCIDs give English names, an unknown region
 * falls back to its primary language, and unknown tags give 0. The Chinese LCIDs split into "cht"
 * and "chs", and a tag and its LCID must agree on that split.
 */
#include <gtest/gtest.h>

#include <string>

#include "qorlib/SLocale.h"

using namespace QorLib301;

TEST(SLocaleNames, MonthsAndWeekdaysByLanguage)
{
    struct Case {
        LCID lcid;
        int month;
        const char16_t* monthName;
        int day;  // 1 = Sunday
        const char16_t* dayName;
    } const cases[] = {
        {0x0409, 1, u"January", 1, u"Sunday"},   {0x0409, 12, u"December", 7, u"Saturday"},
        {0x0809, 3, u"March", 2, u"Monday"},     {1024, 5, u"May", 4, u"Wednesday"},  // user default: English
        {0x0800, 9, u"September", 5, u"Thursday"}, {0, 10, u"October", 6, u"Friday"},
        {0x0407, 3, u"März", 1, u"Sonntag"},     {0x0C07, 12, u"Dezember", 7, u"Samstag"},
        {0x040C, 2, u"février", 4, u"mercredi"}, {0x0C0A, 8, u"agosto", 4, u"miércoles"},
        {0x0410, 6, u"giugno", 2, u"lunedì"},    {0x0413, 3, u"maart", 1, u"zondag"},
        {0x0416, 3, u"março", 2, u"segunda-feira"}, {0x041D, 8, u"augusti", 7, u"lördag"},
        {0x0411, 11, u"11月", 1, u"日曜日"},    {0x0804, 12, u"十二月", 2, u"星期一"},
        {0x0404, 1, u"一月", 7, u"星期六"},     {0x0419, 4, u"April", 3, u"Tuesday"},  // no Russian names: English
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SLocale::GetMonthString(c.month, c.lcid).str(), c.monthName) << std::hex << c.lcid;
        EXPECT_EQ(SLocale::GetWeekdayString(c.day, c.lcid).str(), c.dayName) << std::hex << c.lcid;
    }
    // Months outside 1 to 12 give an empty string rather than throwing.
    for (int bad : {0, 13, -1, 1000}) EXPECT_TRUE(SLocale::GetMonthString(bad, 0x0409).isEmpty()) << bad;
    // Weekdays outside 1 to 7 give an empty string, whatever the language.
    for (int bad : {0, 8, -1}) EXPECT_TRUE(SLocale::GetWeekdayString(bad, 0x0407).isEmpty()) << bad;
}

TEST(SLocaleTags, TagsToLcids)
{
    struct Case {
        const char16_t* tag;
        LCID lcid;
    } const cases[] = {
        {u"en-us", 0x0409}, {u"EN-US", 0x0409}, {u"en_US", 0x0409}, {u"en", 0x0409},    {u"en-gb", 0x0809},
        {u"de", 0x0407},    {u"de-DE", 0x0407}, {u"de-at", 0x0C07}, {u"de-lu", 0x1007},  {u"fr", 0x040C},
        {u"fr-ca", 0x0C0C}, {u"ja", 0x0411},    {u"ja-JP", 0x0411}, {u"zh-tw", 0x0404},  {u"ZH-TW", 0x0404},
        {u"cht", 0x0404},   {u"zh-cn", 0x0804}, {u"chs", 0x0804},   {u"zh", 0x0804},     {u"zh-hk", 0x0C04},
        {u"zh-sg", 0x1004}, {u"zh-mo", 0x1404}, {u"pt-br", 0x0416}, {u"pt", 0x0816},     {u"es", 0x0C0A},
        {u"es-mx", 0x080A}, {u"it", 0x0410},    {u"ko", 0x0412},    {u"nl-be", 0x0813},  {u"sv", 0x041D},
        // A region the table lacks falls back to the primary language.
        {u"de-xx", 0x0407}, {u"en-za", 0x0409}, {u"zh-xx", 0x0804}, {u"fr-lu", 0x140C},
        // Unknown or empty.
        {u"", 0},           {u"xx", 0},         {u"xx-yy", 0},      {u"-us", 0},         {u"english", 0},
        {u"de-", 0x0407},
    };
    // The streamed tag length only identifies the failing case.
    for (const Case& c : cases) EXPECT_EQ(SLocale::Rfc1766ToLcid(SWCharString(c.tag)), c.lcid) << std::u16string(c.tag).size();
}

TEST(SLocaleTags, LcidsToPageLanguages)
{
    struct Case {
        LCID lcid;
        const char16_t* language;
    } const cases[] = {
        {0x0409, u"en"}, {0x0809, u"en"},  {0x0407, u"de"},  {0x0807, u"de"},  {0x040C, u"fr"},  {0x0C0C, u"fr"},
        {0x0411, u"ja"}, {0x0410, u"it"},  {0x0C0A, u"es"},  {0x0416, u"pt"},  {0x0816, u"pt"},  {0x0413, u"nl"},
        {0x041D, u"sv"}, {0x0412, u"ko"},  {0x0419, u"ru"},
        {0x0404, u"cht"}, {0x0C04, u"cht"}, {0x1404, u"cht"}, {0x7C04, u"cht"},
        {0x0804, u"chs"}, {0x1004, u"chs"}, {0x0004, u"chs"},
        {0x0400, u"en"}, {0x0800, u"en"},  {0x0000, u""},    {0x0436, u""},    {0xFFFF, u""},
    };
    // Any LCID absent from the mapping gives an empty string.
    for (const Case& c : cases) EXPECT_EQ(SLocale::LCIDToLanguageId(c.lcid).str(), c.language) << std::hex << c.lcid;

    // A tag and its LCID agree on the page language for the Chinese variants.
    for (const char16_t* tag : {u"zh-tw", u"zh-hk", u"zh-mo", u"cht"})
        EXPECT_EQ(SLocale::LCIDToLanguageId(SLocale::Rfc1766ToLcid(SWCharString(tag))).str(), u"cht");
    // These tags must give "chs" in the same round trip.
    for (const char16_t* tag : {u"zh-cn", u"zh-sg", u"zh", u"chs"})
        EXPECT_EQ(SLocale::LCIDToLanguageId(SLocale::Rfc1766ToLcid(SWCharString(tag))).str(), u"chs");
}
