// The plug-in's own resources as its loaders give them: every string of the
// string table with its exact text, the templates, the images and the icon.
// The test program carries the same resource listing as the plug-in library.
#include "server/PluginResources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "qorlib/SResManager.h"
#include "win/loader.h"
#include "win/resource.h"

namespace plugin_resources_test {

using QorLib301::SSimpleBuffer;
using QorLib301::SWCharString;

struct StringCase {
    UINT id;
    const char16_t* text;
};

// The whole string table, as the pages rely on it.
const StringCase kStrings[] = {
    {100, u"Analysis"},
    {1300, u"Delete"},
    {1301, u"Move"},
    {1302, u"Copy"},
    {1303, u"Rename"},
    {1304, u"Alias"},
    {1305, u"View"},
    {1306, u"Design"},
    {1307, u"Properties"},
    {1308, u"This application requires scripting to be enabled in your browser."},
    {1309, u"The web page server has no permission to modify files in the system temp directory. Ask an administrator to grant it write access to that directory."},
    {1310, u"Saved Views"},
    {1312, u"Properties"},
    {1313, u"Rights"},
    {1314, u"Data Source"},
    {1315, u"Data Source Logon"},
    {1316, u"Title"},
    {1317, u"Full Name"},
    {1318, u"Object"},
    {1319, u"Description"},
    {1320, u"Explicit Rights"},
    {1321, u"Net Rights"},
    {1322, u"Provider"},
    {1323, u"Server"},
    {1324, u"Database"},
    {1325, u"Cube"},
    {1326, u"Update"},
    {1327, u"Test"},
    {1328, u"Log on using process account credentials."},
    {1329, u"Prompt for a user name and password."},
    {1330, u"Logon using specific credentials"},
    {1331, u"User ID"},
    {1332, u"Password"},
    {1333, u"Report Title"},
    {1334, u"File Name"},
    {1335, u"Folder Path"},
    {1336, u"Created"},
    {1337, u"Last Modified"},
    {1338, u"Preview"},
    {1339, u"Refresh"},
    {1340, u"Update"},
    {1341, u"Reset"},
    {1342, u"This object is a OLAP Saved View and does not support user administration."},
    {1343, u"Connected Successfully"},
    {1344, u"Connection Failed"},
    {1345, u"Please enter a report title."},
    {1346, u"Add/Remove..."},
    {1347, u"A request to open a report was rejected as there are too many users connected"},
    {1348, u"A request to open a report was rejected as there is too little memory left"},
    {1349, u"Created On"},
    {1350, u"Saved By"},
    {1351, u"Please select the entries you want to delete before pressing the delete button"},
    {1352, u"This action will permanently remove the selected entries from the table"},
    {1353, u"Quenvari - Saved Views"},
    {1354, u"Saved Views"},
    {1355, u"Back"},
    {1356, u"A view with the name \"%s\" already exists.  Your view has been renamed to \"%s\""},
    {1357, u"An unknown error has occurred."},
    {1358, u"Cannot save a view of \"%s\" as it is a saved view itself."},
    {1359, u"You do not have the Quenvari ActiveX Viewer installed on this machine. Please contact an administrator or change your settings to use the DHTML Viewer."},
    {1360, u"The following field must have a value:"},
    {1361, u"This is a view created by a previous version of Quenvari. See your administrator about getting it updated."},
    {1362, u"Folders"},
    {1364, u"Objects"},
    {1365, u"Categories"},
    {1366, u"Assign Categories..."},
    {1367, u"Corporate"},
    {1368, u"Personal"},
    {1369, u"Check User Rights..."},
    {1370, u"Filter listing by"},
    {1371, u"Apply Filter"},
    {1372, u"Home"},
    {2035, u"Quenvari"},
    {2036, u"Cancel"},
    {2039, u"Browse for an existing Quenvari Report"},
    {2040, u"(New Quenvari Reports are created in this system by adding an existing Quenvari Report from outside the KSR)"},
    {2041, u"New Quenvari Report"},
    {2042, u"Browse files for an existing Quenvari Report"},
    {2044, u"Cannot create a Quenvari Report in the top level folder.  Please select another destination for the Quenvari Report."},
    {2045, u"Please choose a Quenvari Report to be added to the system."},
    {2046, u"No object is selected."},
    {2047, u"The extension of the file you chose (%c) is different than expected (%e)."},
    {2048, u"Select the folder in which to save the new Quenvari Report"},
    {2049, u"Destination"},
    {2052, u"Show Subfolders"},
    {2053, u"Submit"},
    {2054, u"Cancel"},
    {2056, u"Do you wish to continue?"},
    {2057, u"View"},
    {2058, u"Quenvari Report"},
    {2059, u"Quenvari Report"},
    {2060, u"Quenvari Connection"},
    {2061, u"Selected"},
    {2063, u"For the DHTML Interactive Viewer, log on using the Web application process credentials."},
    {2064, u"For the ActiveX Interactive Viewer, log on using the current user's Windows credentials."},
    {2065, u"Log on using Zelmont session credentials."},
    {47326, u"Reports"},
};

std::u16string Text(const SWCharString& s) { return s.str(); }

// Each table entry is loaded through the returning form, with collection name "Analysis" and last
// argument 0. SCOPED_TRACE adds the id to any failure message, so a mismatch names its entry.
TEST(PluginStrings, EveryStringLoadsByIdWithItsExactText)
{
    for (const StringCase& c : kStrings) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Text(LoadResourceString(SWCharString(u"Analysis"), c.id, 0)), std::u16string(c.text));
    }
}

TEST(PluginStrings, TheOutParameterFormGivesTheSameTexts)
{
    for (const StringCase& c : kStrings) {
        SCOPED_TRACE(c.id);
        // The out-parameter starts as "left over", so an exact match shows the loader replaces
        // earlier contents rather than appending to them. The lowercase collection name is used
        // here on purpose.
        SWCharString text(u"left over");
        LoadResourceString(text, SWCharString(u"analysis"), c.id, 0);
        EXPECT_EQ(Text(text), std::u16string(c.text));
    }
}

// Texts come back unformatted: "%s", "%c" and "%e" stay as written, and doubled spaces are not
// collapsed. So callers must fill the marks themselves.
TEST(PluginStrings, TextsThatCarryFormatMarksAndDoubledSpacesKeepThem)
{
    EXPECT_EQ(Text(LoadResourceString(u"Analysis", 1356, 0)),
              u"A view with the name \"%s\" already exists.  Your view has been renamed to \"%s\"");
    EXPECT_EQ(Text(LoadResourceString(u"Analysis", 2047, 0)),
              u"The extension of the file you chose (%c) is different than expected (%e).");
    // String 2044 is checked only around its doubled space, not in full.
    EXPECT_NE(Text(LoadResourceString(u"Analysis", 2044, 0)).find(u"folder.  Please"), std::u16string::npos);
}

TEST(PluginStrings, OwnWarningAboutTheTempDirectoryExists)
{
    // Id 1309 is identified by a phrase it contains, not by its whole text.
    const std::u16string text = Text(LoadResourceString(u"Analysis", 1309, 0));
    EXPECT_NE(text.find(u"temp directory"), std::u16string::npos) << "1309 is the temp directory warning";
}

TEST(PluginStrings, IdsThatDoNotExistGiveEmptyTexts)
{
    // 1311, 1363 and 2050 fall in gaps of the table, 99 lies below its lowest id, and 65535 is the
    // top of the 16-bit range. A missing id yields an empty text, not a failure.
    for (UINT id : {1311u, 1363u, 99u, 2050u, 65535u}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(LoadResourceString(u"Analysis", id, 0).isEmpty());
    }
    EXPECT_TRUE(LoadResourceTemplate(u"Analysis", 2099, 0).isEmpty()) << "there is no template 2099";
    // A template lookup does not fall back to the string table: id 100 exists as a string yet
    // gives an empty template.
    EXPECT_TRUE(LoadResourceTemplate(u"Analysis", 100, 0).isEmpty()) << "a string id is no template";
}

TEST(PluginStrings, BothSpellingsOfTheNameReachTheOneCollectionOfThePluginModule)
{
    // The collection name is matched without regard to case, so all three spellings reach the same
    // strings.
    EXPECT_EQ(Text(LoadResourceString(u"Analysis", 100, 0)), u"Analysis");
    EXPECT_EQ(Text(LoadResourceString(u"analysis", 100, 0)), u"Analysis");
    EXPECT_EQ(Text(LoadResourceString(u"ANALYSIS", 2035, 0)), u"Quenvari");

    // The collection that the loaders opened is the one named "analysis",
    // over this module and its directory.
    QorLib301::SResCollection* upper = QorLib301::SResManager::GetCollection(u"Analysis", u"", nullptr);
    QorLib301::SResCollection* lower = QorLib301::SResManager::GetCollection(u"analysis", u"", nullptr);
    // GetCollection is called here with an empty second argument and a null third one, like the
    // lookups above.
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(upper, lower);
    // The collection keeps its name in lowercase, whichever spelling was asked for.
    EXPECT_EQ(Text(upper->GetName()), u"analysis");
    EXPECT_EQ(upper->GetModule(), GetPluginModule());
    WCHAR directory[MAX_PATH] = {};
    GetModuleDirectory(GetPluginModule(), directory);
    EXPECT_EQ(Text(upper->GetModuleDirectory()), std::u16string(directory));
    // Each pointer from GetCollection is released once, balancing the two calls.
    upper->release();
    lower->release();
}

TEST(PluginStrings, AsBstrGivesANewTextAndAnEmptyOneForAMissingId)
{
    BSTR text = nullptr;
    // On success the caller owns a new BSTR and must free it with SysFreeString. Its length is
    // read with SysStringLen rather than by scanning for a terminator.
    ASSERT_EQ(LoadResourceStringAsBstr(2035, &text), S_OK);
    EXPECT_EQ(std::u16string(text, SysStringLen(text)), u"Quenvari");
    SysFreeString(text);

    text = nullptr;
    // A missing id still gives S_OK, with a non-null BSTR of length zero.
    ASSERT_EQ(LoadResourceStringAsBstr(1311, &text), S_OK);
    ASSERT_NE(text, nullptr) << "an empty text is an empty BSTR";
    EXPECT_EQ(SysStringLen(text), 0u);
    SysFreeString(text);

    // A null out pointer is rejected with E_POINTER before anything is loaded.
    EXPECT_EQ(LoadResourceStringAsBstr(2035, nullptr), E_POINTER);
}

// ---------------------------------------------------------------- templates

std::size_t Count(const std::u16string& text, const std::u16string& part)
{
    std::size_t n = 0;
    // The search resumes one past the last hit, so overlapping matches all count. For example,
    // "aa" in "aaa" counts 2.
    for (std::size_t at = text.find(part); at != std::u16string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The numbered placeholders of a template, in order ("%1", "%2", ...).
std::vector<std::u16string> Placeholders(const std::u16string& text)
{
    std::vector<std::u16string> found;
    // A match is '%' followed by at least one digit, together with its whole run of digits. So
    // "a%1b%12x" gives {"%1", "%12"}, while "%s", "<%@" and "%>" are skipped. Setting i to end-1
    // lets the loop's increment resume right after the digits. Stopping at i+1 < size means a
    // trailing '%' never reads past the end.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'%' || text[i + 1] < u'0' || text[i + 1] > u'9') continue;
        std::size_t end = i + 1;
        while (end < text.size() && text[end] >= u'0' && text[end] <= u'9') ++end;
        found.push_back(text.substr(i, end - i));
        i = end - 1;
    }
    return found;
}

TEST(PluginTemplates, NoticeIsTheCentredBoldPlaceholderAlone)
{
    const std::u16string notice = Text(LoadResourceTemplate(u"Analysis", 2014, 0));
    ASSERT_FALSE(notice.empty());
    // The notice template has exactly one numbered mark, placed inside a bold tag within a centred
    // block.
    EXPECT_EQ(Placeholders(notice), std::vector<std::u16string>{u"%1"});
    EXPECT_NE(notice.find(u"<b>%1</b>"), std::u16string::npos);
    EXPECT_NE(notice.find(u"<center>"), std::u16string::npos);
}

TEST(PluginTemplates, ActiveXViewerPageTakesClassIdAndCodeBaseInSingleQuotedScriptStrings)
{
    SWCharString loaded;
    // This uses the out-parameter form of the template loader, with the lowercase collection name.
    LoadResourceTemplate(loaded, u"analysis", 2023, 0);
    const std::u16string page = Text(loaded);
    ASSERT_FALSE(page.empty());
    // rfind with position 0 can only match at the start, so a result of 0 means the page begins
    // with this directive.
    EXPECT_EQ(page.rfind(u"<%@ Language=VBScript CodePage=65001 %>", 0), 0u);
    // The page has exactly %1 then %2. Its script delimiters are not counted, because '%' there is
    // not followed by a digit.
    EXPECT_EQ(Placeholders(page), (std::vector<std::u16string>{u"%1", u"%2"}));
    EXPECT_NE(page.find(u"function getCLASSID() { return '%1'; }"), std::u16string::npos);
    EXPECT_NE(page.find(u"function getCODEBASE() { return '%2'; }"), std::u16string::npos);
    // What the page writes from the request and the session is encoded there.
    EXPECT_NE(page.find(u"<title><%= HtmlText(title) %></title>"), std::u16string::npos);
    EXPECT_NE(page.find(u"getPXNLOGONTOKEN() { return \"<%= JsText(token) %>\"; }"), std::u16string::npos);
    EXPECT_NE(page.find(u"objectId = WholeNumber(Request(\"id\"))"), std::u16string::npos);
    EXPECT_NE(page.find(u"<div id=\"temporaryDIV\">.</div>"), std::u16string::npos);
    // Every value taken from the request or the session must reach the output through an encoding
    // helper. A bare "<%= Request" or "<%= Session" would fail these counts.
    EXPECT_EQ(Count(page, u"<%= Request"), 0u) << "no request value is written unencoded";
    EXPECT_EQ(Count(page, u"<%= Session"), 0u) << "no session value is written unencoded";
}

// ------------------------------------------------------------------- images

// A GIF as far as the tests read it: logical screen, colour table, and the
// pixels of the first image, decoded from its LZW data.
struct Gif {
    // This is the logical screen size from the header. imageWidth and imageHeight come from the
    // first image descriptor instead.
    unsigned width = 0;
    unsigned height = 0;
    // Number of entries in the global colour table; every pixel index must be below it.
    unsigned colours = 0;
    unsigned imageWidth = 0;
    unsigned imageHeight = 0;
    std::vector<unsigned> pixels;
    // Empty on success; otherwise it holds the first problem ReadGif or DecodeLzw met.
    std::string error;
};

// Reads a little-endian 16-bit value, as both GIF and icon directories store them. For example,
// bytes A0 00 give 160.
unsigned Word(const BYTE* p) { return p[0] | (p[1] << 8); }

std::vector<unsigned> DecodeLzw(const std::vector<BYTE>& data, unsigned minCodeSize, std::string& error)
{
    // With minCodeSize 8, clear is 256, end is 257, and the first new entry gets code 258.
    const unsigned clear = 1u << minCodeSize;
    const unsigned end = clear + 1;
    std::vector<std::vector<unsigned>> table;
    auto reset = [&] {
        table.clear();
        // There is one single-symbol entry per literal, plus placeholders for the clear and end
        // codes, so added entries start at clear+2.
        for (unsigned i = 0; i < clear + 2; ++i) table.push_back({i});
    };
    reset();
    // Codes start one bit wider than the minimum code size, for example 9 bits when it is 8.
    unsigned width = minCodeSize + 1;
    std::size_t bitPos = 0;
    std::vector<unsigned> out;
    std::vector<unsigned> previous;
    for (;;) {
        // A code that would run past the data is an error. Whatever was already decoded is still
        // returned.
        if (bitPos + width > data.size() * 8) {
            error = "LZW data ends without an end code";
            return out;
        }
        unsigned code = 0;
        // Codes are packed least significant bit first: bit b of the code comes from bit bitPos%8
        // of byte bitPos/8.
        for (unsigned b = 0; b < width; ++b, ++bitPos)
            if (data[bitPos / 8] & (1u << (bitPos % 8))) code |= 1u << b;
        if (code == clear) {
            // After a clear, the table, the width and previous all restart. So the next code only
            // emits its entry and adds nothing to the table.
            reset();
            width = minCodeSize + 1;
            previous.clear();
            continue;
        }
        if (code == end) return out;
        std::vector<unsigned> entry;
        if (code < table.size() && code != clear && code != end) entry = table[code];
        else if (code == table.size() && !previous.empty()) {
            entry = previous;
            entry.push_back(previous.front());
        } else {
            // Any other code is rejected. This includes such a slot code right after a clear, when
            // previous is empty.
            error = "bad LZW code";
            return out;
        }
        out.insert(out.end(), entry.begin(), entry.end());
        // Each code after the first adds previous plus the first symbol of the current entry. The
        // table stops growing at 4096 entries, the most 12-bit codes can address.
        if (!previous.empty() && table.size() < 4096) {
            std::vector<unsigned> added = previous;
            added.push_back(entry.front());
            table.push_back(added);
            // Once the table fills the current code space, the width grows. For example, the entry
            // that brings a 9-bit table to 512 makes the next code 10 bits, with 12 as the limit.
            if (table.size() == (1u << width) && width < 12) ++width;
        }
        previous = entry;
    }
}

Gif ReadGif(const SSimpleBuffer& buffer)
{
    Gif gif;
    const BYTE* p = buffer.data();
    const std::size_t size = buffer.getSize();
    // 13 bytes cover the 6-byte signature and the 7-byte logical screen descriptor. Only the
    // GIF89a signature is accepted.
    if (size < 13 || std::memcmp(p, "GIF89a", 6) != 0) {
        gif.error = "no GIF89a header";
        return gif;
    }
    gif.width = Word(p + 6);
    gif.height = Word(p + 8);
    // Byte 10 is the packed field, and its high bit marks a global colour table. Images without
    // one are refused.
    if (!(p[10] & 0x80)) {
        gif.error = "no global colour table";
        return gif;
    }
    // The low three bits hold the table size exponent minus one. For example, 7 gives 256 colours
    // and a 768-byte table.
    gif.colours = 1u << ((p[10] & 7) + 1);
    std::size_t at = 13 + 3 * gif.colours;
    // The image descriptor, introduced by 0x2C, must follow the colour table directly. An
    // extension before the image fails here.
    if (at + 11 > size || p[at] != 0x2C) {
        gif.error = "no image descriptor";
        return gif;
    }
    // Width and height sit 5 and 7 bytes into the 10-byte descriptor. The LZW minimum code size is
    // the byte after it.
    gif.imageWidth = Word(p + at + 5);
    gif.imageHeight = Word(p + at + 7);
    const unsigned minCodeSize = p[at + 10];
    at += 11;
    std::vector<BYTE> data;
    // Image data is a chain of sub-blocks: a length byte, then that many bytes. They are joined
    // until a zero-length block.
    while (at < size && p[at] != 0) {
        const std::size_t block = p[at];
        if (at + 1 + block > size) {
            gif.error = "data block runs past the end";
            return gif;
        }
        data.insert(data.end(), p + at + 1, p + at + 1 + block);
        at += 1 + block;
    }
    // Extension blocks (a comment) may stand between the image and the trailer.
    ++at;
    // Each extension is 0x21, a label byte, and sub-blocks up to a zero length byte, which the
    // increment then passes.
    while (at + 1 < size && p[at] == 0x21) {
        at += 2;
        while (at < size && p[at] != 0) at += 1 + p[at];
        ++at;
    }
    // The trailer 0x3B must be exactly the last byte; any byte after it is an error.
    if (at + 1 != size || p[at] != 0x3B) {
        gif.error = "no trailer after the image";
        return gif;
    }
    // Decoding happens only once the whole layout has checked out, and DecodeLzw reports into
    // gif.error directly.
    gif.pixels = DecodeLzw(data, minCodeSize, gif.error);
    return gif;
}

struct ImageCase {
    UINT id;
    unsigned width;
    unsigned height;
};

TEST(PluginImages, GifsAreWholeImagesOfTheirStatedSizes)
{
    // 2034 and 2010 are both 160×172, and 2011 is 16×16.
    for (const ImageCase c : {ImageCase{2034, 160, 172}, ImageCase{2010, 160, 172}, ImageCase{2011, 16, 16}}) {
        SCOPED_TRACE(c.id);
        SSimpleBuffer buffer;
        ASSERT_TRUE(LoadResourceData(u"Analysis", c.id, u"GIF", buffer, nullptr));
        if (c.id != 2011) {
            // Only the two larger images are pinned to an exact byte size.
            EXPECT_EQ(buffer.getSize(), 2287u) << "the thumbnail's size";
        }
        const Gif gif = ReadGif(buffer);
        ASSERT_EQ(gif.error, "");
        EXPECT_EQ(gif.width, c.width);
        EXPECT_EQ(gif.height, c.height);
        EXPECT_EQ(gif.imageWidth, c.width);
        EXPECT_EQ(gif.imageHeight, c.height);
        // The pixel count must equal width times height, so the data decodes to exactly one whole
        // image. Every index must fall inside the colour table.
        ASSERT_EQ(gif.pixels.size(), std::size_t{c.width} * c.height);
        for (unsigned index : gif.pixels) ASSERT_LT(index, gif.colours);
    }
}

TEST(PluginImages, ThumbnailCopyIsByteIdentical)
{
    SSimpleBuffer thumbnail;
    SSimpleBuffer copy;
    ASSERT_TRUE(LoadResourceData(u"Analysis", 2034, u"GIF", thumbnail, nullptr));
    // Both the collection name and the resource type are given in lowercase here, and the image is
    // still found.
    ASSERT_TRUE(LoadResourceData(u"analysis", 2010, u"gif", copy, nullptr));
    ASSERT_EQ(thumbnail.getSize(), copy.getSize());
    EXPECT_EQ(std::memcmp(thumbnail.data(), copy.data(), thumbnail.getSize()), 0);
}

TEST(PluginImages, MissingImageLeavesTheBufferAsItWas)
{
    SSimpleBuffer buffer;
    // This gives the buffer three known bytes, so the test can see whether the failed loads below
    // touch it.
    BYTE* room = buffer.getBuffer(3);
    room[0] = 1, room[1] = 2, room[2] = 3;
    buffer.releaseBuffer(3);
    EXPECT_FALSE(LoadResourceData(u"Analysis", 2012, u"GIF", buffer, nullptr));
    // An existing id under the wrong type also fails.
    EXPECT_FALSE(LoadResourceData(u"Analysis", 2034, u"PNG", buffer, nullptr)) << "the type counts";
    // FormatResourceText with a missing id leaves the buffer unchanged too.
    FormatResourceText(u"Analysis", 2099, u"GIF", buffer, 0);
    ASSERT_EQ(buffer.getSize(), 3u);
    EXPECT_EQ(buffer.data()[2], 3);

    // With an existing id, FormatResourceText replaces the buffer with the image bytes, so the GIF
    // parses again.
    FormatResourceText(u"Analysis", 2034, u"GIF", buffer, 0);
    EXPECT_EQ(ReadGif(buffer).width, 160u);
}

TEST(PluginImages, IconGroupListsNineImagesInThreeSizesAndThreeDepths)
{
    const HMODULE module = GetPluginModule();
    // The group is read straight through the Win32 resource API, bypassing the plug-in's loaders.
    const HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(201), RT_GROUP_ICON);
    ASSERT_NE(group, nullptr);
    const auto* dir = static_cast<const BYTE*>(LockResource(LoadResource(module, group)));
    const DWORD size = SizeofResource(module, group);
    // The directory starts with a 6-byte header: a reserved word of 0, a type of 1 for icons, and
    // the entry count.
    ASSERT_GE(size, 6u);
    EXPECT_EQ(Word(dir), 0u);
    EXPECT_EQ(Word(dir + 2), 1u) << "an icon directory";
    const unsigned count = Word(dir + 4);
    ASSERT_EQ(count, 9u);
    // Each group entry is 14 bytes, so nine entries make exactly 6 + 126 = 132 bytes.
    ASSERT_EQ(size, 6u + 14u * count);

    std::vector<std::pair<unsigned, unsigned>> seen;
    for (unsigned i = 0; i < count; ++i) {
        // Each entry holds width, height, colour count, a reserved byte, planes at +4, bit count
        // at +6, image size as a dword at +8, and the RT_ICON id at +12.
        const BYTE* e = dir + 6 + 14 * i;
        const unsigned side = e[0];
        const unsigned bits = Word(e + 6);
        // The top byte is widened to DWORD before shifting by 24, so the shift is not done on a
        // signed int.
        const DWORD bytes = e[8] | (e[9] << 8) | (e[10] << 16) | (static_cast<DWORD>(e[11]) << 24);
        const unsigned id = Word(e + 12);
        SCOPED_TRACE(testing::Message() << "entry " << i << ", icon " << id);
        EXPECT_EQ(e[1], side);
        // Only 4-bit images declare a colour count, 16; deeper ones give 0.
        EXPECT_EQ(e[2], bits == 4 ? 16u : 0u) << "colour count";
        EXPECT_EQ(Word(e + 4), 1u) << "planes";
        seen.emplace_back(side, bits);

        // The entry names an icon image of the listed size and depth.
        const HRSRC icon = FindResourceW(module, MAKEINTRESOURCEW(id), RT_ICON);
        ASSERT_NE(icon, nullptr);
        ASSERT_EQ(SizeofResource(module, icon), bytes);
        const auto* image = static_cast<const BYTE*>(LockResource(LoadResource(module, icon)));
        ASSERT_GE(bytes, 40u);
        // Each image is a device-independent bitmap whose 40-byte header starts with its own size.
        EXPECT_EQ(image[0], 40u) << "a BITMAPINFOHEADER";
        EXPECT_EQ(Word(image + 4), side);
        // The stored height is twice the side, because the colour rows and the mask rows are
        // stacked.
        EXPECT_EQ(Word(image + 8), 2 * side) << "colour and mask rows";
        EXPECT_EQ(Word(image + 14), bits);
        // Depths up to 8 bits carry (1<<bits) palette entries of 4 bytes each: 64 bytes at 4 bits,
        // 1024 at 8, and none at 32.
        const unsigned palette = bits <= 8 ? (1u << bits) * 4 : 0;
        // Rows are padded to 4 bytes. For example, 16 pixels at 4 bits take 8 bytes, and a
        // 48-pixel mask row takes 8.
        const unsigned stride = (side * bits + 31) / 32 * 4;
        const unsigned maskStride = (side + 31) / 32 * 4;
        // For example, 32×32 at 8 bits gives 40 + 1024 + 32·32 + 32·4 = 2216 bytes.
        EXPECT_EQ(bytes, 40 + palette + side * stride + side * maskStride);
    }
    // Sizes run from small to large, and within each size the depth rises.
    const std::vector<std::pair<unsigned, unsigned>> expected = {{16, 4}, {16, 8}, {16, 32}, {32, 4}, {32, 8},
                                                                 {32, 32}, {48, 4}, {48, 8}, {48, 32}};
    EXPECT_EQ(seen, expected);
}

// -------------------------------------------------------- module directory

TEST(PluginModuleDirectory, IsTheModuleFileNameUpToAndWithItsLastBackslash)
{
    WCHAR file[MAX_PATH] = {};
    // GetModuleFileNameW returns the number of characters copied, so 0 means it failed.
    ASSERT_GT(GetModuleFileNameW(GetPluginModule(), file, MAX_PATH), 0u);
    WCHAR directory[MAX_PATH] = {};
    GetModuleDirectory(GetPluginModule(), directory);
    const std::u16string path(file);
    const std::u16string dir(directory);
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), u'\\');
    EXPECT_EQ(path.rfind(dir, 0), 0u) << "the directory begins the file name";
    // Being a prefix of the file name and leaving no later backslash means the directory is cut at
    // the last backslash. A non-empty file name must remain after it.
    EXPECT_EQ(path.find(u'\\', dir.size()), std::u16string::npos) << "nothing of the file name's folders is left";
    EXPECT_FALSE(path.substr(dir.size()).empty());
}

TEST(PluginModuleDirectory, UnknownModuleGivesAnEmptyText)
{
    WCHAR directory[MAX_PATH];
    // Only the first character is set, so the test can see it being overwritten with an empty
    // text.
    directory[0] = u'x';
    int notAModule = 0;
    // The address of a local int is not a loaded module, so GetModuleDirectory must write an empty
    // text rather than keep the old contents.
    GetModuleDirectory(reinterpret_cast<HINSTANCE>(&notAModule), directory);
    EXPECT_EQ(directory[0], 0);
}

}  // namespace plugin_resources_test
