// Limits that a document's owner sets on what it loads, checked before the parser.
#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "dom_fixture.h"
#include "win/paths.h"

namespace msxml_test {
namespace {

// An element with n attributes, in a document of the given prolog.
std::string ManyAttributes(int n, const std::string& prolog = "")
{
    // For example, n = 2 with no prolog gives "<r a0='1' a1='1'/>". The names are numbered, so no
    // two attributes repeat and no duplicate-attribute error can fire first.
    std::string xml = prolog + "<r";
    for (int i = 0; i < n; ++i) xml += " a" + std::to_string(i) + "='1'";
    return xml + "/>";
}

// The parse error of a load that failed: its code and reason.
std::pair<LONG, std::string> FailedLoad(IXMLDOMDocument2* doc, HRESULT hr, VARIANT_BOOL ok)
{
    // A refused load must look like any other failed load: S_FALSE from the call and VARIANT_FALSE
    // in ok.
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_EQ(ok, VARIANT_FALSE);
    Ptr<IXMLDOMParseError> error;
    EXPECT_EQ(doc->get_parseError(error.out()), S_OK);
    LONG code = 0;
    error->get_errorCode(&code);
    Bstr reason;
    error->get_reason(reason.out());
    Ptr<IXMLDOMElement> root;
    // S_FALSE here means there is no document element. In the size test this holds even though the
    // same document had just loaded the smaller text.
    EXPECT_EQ(doc->get_documentElement(root.out()), S_FALSE);  // nothing kept
    // The reason comes back as UTF-8 so the tests can search it with std::string::find.
    return {code, reason.utf8()};
}

// Sets one of the document's limits.
void SetLimit(IXMLDOMDocument2* doc, const char* name, ULONG value)
{
    VARIANT limit;
    VariantInit(&limit);
    limit.vt = VT_UI4;
    // The limit is passed as VT_UI4. The defaults test separately shows that a VT_I4 is also
    // accepted.
    limit.ulVal = value;
    // ASSERT inside a void helper only returns from SetLimit. The test goes on even when the
    // property is refused.
    ASSERT_EQ(doc->setProperty(B(name), limit), S_OK);
}

// The codes are written as unsigned hex and cast, because IXMLDOMParseError reports errorCode as a
// signed LONG.
constexpr LONG kTooLarge = static_cast<LONG>(0xC00CE5FEu);
constexpr LONG kTooManyAttributes = static_cast<LONG>(0xC00CE5FDu);

TEST_F(Dom, LimitsAreDocumentPropertiesWithDefaults)
{
    Ptr<IXMLDOMDocument2> doc = NewDocument();
    Variant bytes, attributes;
    ASSERT_EQ(doc->getProperty(B("MaxDocumentBytes"), &bytes.v), S_OK);
    ASSERT_EQ(doc->getProperty(B("MaxAttributesPerElement"), &attributes.v), S_OK);
    // Only the byte limit's type is checked. The attribute limit is read through ulVal on the
    // assumption that it has the same type.
    EXPECT_EQ(bytes.v.vt, VT_UI4);
    // A stored limit of 0 stands for no size limit.
    EXPECT_EQ(bytes.v.ulVal, 0u);  // any size
    EXPECT_EQ(attributes.v.ulVal, 1000u);
    VARIANT limit;
    VariantInit(&limit);
    limit.vt = VT_I4;
    // Set as a signed integer but read back at 247 as an unsigned 4096, so the property converts
    // an I4 to its stored form.
    limit.lVal = 4096;
    EXPECT_EQ(doc->setProperty(B("MaxDocumentBytes"), limit), S_OK);
    Variant read;
    ASSERT_EQ(doc->getProperty(B("MaxDocumentBytes"), &read.v), S_OK);
    EXPECT_EQ(read.v.ulVal, 4096u);
    Variant notANumber("many");
    // A string is refused outright, not parsed as a number.
    EXPECT_EQ(doc->setProperty(B("MaxAttributesPerElement"), notANumber.v), E_INVALIDARG);
    limit.lVal = -1;
    // A negative value is refused rather than wrapped to a large unsigned limit.
    EXPECT_EQ(doc->setProperty(B("MaxDocumentBytes"), limit), E_INVALIDARG);
}

TEST_F(Dom, ADocumentLargerThanItsLimitIsRefusedBeforeItIsParsed)
{
    TempDir dir;
    // 3 bytes of "<r>", 93 x's and 4 bytes of "</r>" make exactly 100, so a document equal to the
    // limit loads. The next line is 101 bytes and must be refused.
    const std::string fits = "<r>" + std::string(93, 'x') + "</r>";  // 100 bytes
    const std::string over = "<r>" + std::string(94, 'x') + "</r>";
    const std::string fitsFile = dir.Write("fits.xml", fits);
    const std::string overFile = dir.Write("over.xml", over);
    struct Source {
        const char* name;
        std::function<HRESULT(IXMLDOMDocument2*, bool, VARIANT_BOOL*)> load;
    };
    // The same pair of documents reaches the limit through each entry point: loadXML text, a byte
    // SAFEARRAY, and a file path.
    const Source sources[] = {
        {"text", [&](IXMLDOMDocument2* d, bool big, VARIANT_BOOL* ok) { return d->loadXML(B(big ? over : fits), ok); }},
        {"bytes",
         [&](IXMLDOMDocument2* d, bool big, VARIANT_BOOL* ok) {
             VARIANT bytes = Bytes(big ? over : fits);
             const HRESULT hr = d->load(bytes, ok);
             // Frees the SAFEARRAY that Bytes allocated. Bytes returns a raw VARIANT that nothing
             // else clears.
             VariantClear(&bytes);
             return hr;
         }},
        {"file",
         [&](IXMLDOMDocument2* d, bool big, VARIANT_BOOL* ok) {
             Variant path(win::ToUtf8(win::paths::FromNative(big ? overFile : fitsFile)));
             return d->load(path.v, ok);
         }},
    };
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        Ptr<IXMLDOMDocument2> doc = NewDocument();
        // Both loads use one document with the limit set once, so the limit persists across loads
        // and the refusal follows a successful load.
        SetLimit(doc.get(), "MaxDocumentBytes", 100);
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ(source.load(doc.get(), false, &ok), S_OK);
        EXPECT_EQ(ok, VARIANT_TRUE);
        const HRESULT hr = source.load(doc.get(), true, &ok);
        const auto [code, reason] = FailedLoad(doc.get(), hr, ok);
        EXPECT_EQ(code, kTooLarge);
        // The reason must name the limit that was set, not just say that one was exceeded.
        EXPECT_NE(reason.find("limit of 100"), std::string::npos) << reason;
    }
}

TEST_F(Dom, AnElementWithMoreAttributesThanTheLimitIsRefused)
{
    const auto load = [](IXMLDOMDocument2* doc, const std::string& xml, VARIANT_BOOL* ok) {
        VARIANT bytes = Bytes(xml);
        const HRESULT hr = doc->load(bytes, ok);
        VariantClear(&bytes);
        return hr;
    };
    // Turns ASCII text into UTF-16 with a byte-order mark. Each byte is paired with a zero byte,
    // after it for little-endian and before it for big-endian. This only works because
    // ManyAttributes produces ASCII.
    const auto utf16 = [](const std::string& xml, bool bigEndian) {
        std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char c : xml) out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
        return out;
    };
    // A hundred thousand comparisons of attributes against each other are the parser's own work; two hundred
    // thousand attributes never get that far.
    const std::string huge = ManyAttributes(200000);
    // The attribute separators and the tag opener are written as character references. The element
    // with 1001 attributes therefore exists only once &e; is expanded, and the raw text has no
    // such tag.
    std::string entityTag = "<!DOCTYPE r [<!ENTITY e \"&#60;x";
    for (int i = 0; i < 1001; ++i) entityTag += " a" + std::to_string(i) + "&#61;'1'";
    entityTag += "/>\">]><r>&e;</r>";
    // One ATTLIST gives r 1001 defaulted attributes, although r is written with none.
    std::string defaults = "<!DOCTYPE r [<!ATTLIST r";
    for (int i = 0; i < 1001; ++i) defaults += " d" + std::to_string(i) + " CDATA '1'";
    defaults += ">]><r/>";
    // The same 1001 defaults, split into one declaration each. The count must add up across
    // declarations, not per declaration.
    std::string spread = "<!DOCTYPE r [";
    for (int i = 0; i < 1001; ++i) spread += "<!ATTLIST r d" + std::to_string(i) + " CDATA '1'>";
    spread += "]><r/>";
    struct Case {
        const char* name;
        std::string xml;
        bool refused;
    };
    // 1000 loads and 1001 is refused, so an element may hold exactly the limit. The ISO-2022-JP
    // case is refused with only 3 attributes, as its name says.
    const Case cases[] = {
        {"1000 attributes", ManyAttributes(1000), false},
        {"1001 attributes", ManyAttributes(1001), true},
        {"200,000 attributes", huge, true},
        {"1001 attributes after a declaration", ManyAttributes(1001, "<?xml version='1.0' encoding='windows-1252'?>"), true},
        {"1001 attributes in UTF-16", utf16(ManyAttributes(1001), false), true},
        {"1001 attributes in UTF-16, big-endian", utf16(ManyAttributes(1001), true), true},
        {"1000 attributes in UTF-16", utf16(ManyAttributes(1000), false), false},
        {"an entity's text with a tag of 1001 attributes", entityTag, true},
        {"1001 attribute defaults for one element", defaults, true},
        {"1001 attribute defaults in declarations of their own", spread, true},
        {"an encoding whose bytes are not counted",
         "<?xml version='1.0' encoding='ISO-2022-JP'?>" + ManyAttributes(3), true},
        {"'=' in comments, CDATA and instructions",
         "<r><!-- " + std::string(2000, '=') + " --><![CDATA[" + std::string(2000, '=') + "]]><?pi " +
             std::string(2000, '=') + "?></r>",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ptr<IXMLDOMDocument2> doc = NewDocument();
        VARIANT_BOOL ok = VARIANT_FALSE;
        const HRESULT hr = load(doc.get(), c.xml, &ok);
        // Accepted cases check only that the load succeeded. The error checks below apply to
        // refusals alone.
        if (!c.refused) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(ok, VARIANT_TRUE);
            continue;
        }
        const auto [code, reason] = FailedLoad(doc.get(), hr, ok);
        EXPECT_EQ(code, kTooManyAttributes);
        // The reason must contain the default limit of 1000.
        EXPECT_NE(reason.find("1000"), std::string::npos) << reason;
    }

    // The owner sets the limit: higher, lower, or none.
    Ptr<IXMLDOMDocument2> doc = NewDocument();
    SetLimit(doc.get(), "MaxAttributesPerElement", 5);
    VARIANT_BOOL ok = VARIANT_FALSE;
    // With the limit at 5, five attributes load and six are refused, so the owner's value replaces
    // the default of 1000.
    EXPECT_EQ(doc->loadXML(B(ManyAttributes(5)), &ok), S_OK);
    const HRESULT six = doc->loadXML(B(ManyAttributes(6)), &ok);
    EXPECT_EQ(FailedLoad(doc.get(), six, ok).first, kTooManyAttributes);
    // A limit of 0 removes the check: 1500 attributes, over the default, then load.
    SetLimit(doc.get(), "MaxAttributesPerElement", 0);
    EXPECT_EQ(doc->loadXML(B(ManyAttributes(1500)), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
}

// The parse error of an element over the limit names the line and the offset of its start tag: lines are counted
// through text, comments, CDATA sections and instructions, whose '=' signs do not count, while the '=' of text
// right after a tag do. A comment that never ends hides the rest of the document from the count.
TEST_F(Dom, TheElementOverTheLimitIsFoundWithItsLineAndOffset)
{
    // Little-endian UTF-16 only, with a byte-order mark first. The input must be ASCII.
    const auto utf16 = [](const std::string& xml) {
        std::string out = "\xFF\xFE";
        for (char c : xml) out += std::string{c, '\0'};
        return out;
    };
    const std::string skipped = "<r>\n<!-- a=1\n b=2 c=3 -->\n<![CDATA[\nd=4 e=5 f=6]]><?pi g=7\nh=8 i=9?>\n";
    struct Case {
        const char* name;
        std::string xml;
        bool refused;
    };
    // In the text case, <a x='1'> carries one attribute, and the two '=' right after the tag make
    // three, which is over 2. The same '=' after a comment count for nothing.
    const Case cases[] = {
        {"on the second line", "<r>\n<a x='1' y='2' z='3'/></r>", true},
        {"after comments, CDATA and instructions", skipped + "<a x='1' y='2' z='3'/></r>", true},
        {"the limit kept after them", skipped + "<a x='1' y='2'/></r>", false},
        {"'=' in the text after a tag", "<r>\n\n<a x='1'>==</a></r>", true},
        {"'=' in the text after a comment", "<r><!-- --> = = = </r>", false},
        {"'=' in a comment that never ends", "<r><!-- x='1' y='2' z='3' <a/>", false},
    };
    for (const bool wide : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (wide ? ", UTF-16" : ""));
            Ptr<IXMLDOMDocument2> doc = NewDocument();
            // A limit of 2, so the three-attribute tag in the cases is one over.
            SetLimit(doc.get(), "MaxAttributesPerElement", 2);
            VARIANT bytes = Bytes(wide ? utf16(c.xml) : c.xml);
            VARIANT_BOOL ok = VARIANT_FALSE;
            const HRESULT hr = doc->load(bytes, &ok);
            VariantClear(&bytes);
            Ptr<IXMLDOMParseError> error;
            ASSERT_EQ(doc->get_parseError(error.out()), S_OK);
            LONG code = 0, line = 0, filepos = 0;
            error->get_errorCode(&code);
            error->get_line(&line);
            error->get_filepos(&filepos);
            // An accepted case may still fail to load, as the unterminated comment does. It must
            // just not fail for too many attributes.
            if (!c.refused) {
                EXPECT_NE(code, kTooManyAttributes);
                continue;
            }
            EXPECT_EQ(hr, S_FALSE);
            EXPECT_EQ(code, kTooManyAttributes);
            // rfind finds the last "<a", which is the start tag under test. The prefixes hold no
            // other "<a".
            const std::size_t tag = c.xml.rfind("<a");
            // For "<r>\n<a x='1' ...", the tag is at offset 4, after one newline, so the line
            // expected is 2.
            EXPECT_EQ(line, 1 + std::count(c.xml.begin(), c.xml.begin() + static_cast<std::ptrdiff_t>(tag), '\n'));
            // The offset counts code units of the bytes as they came, a byte-order mark included.
            EXPECT_EQ(filepos, static_cast<LONG>(wide ? 2 * (tag + 1) : tag));
        }
    }
}

}  // namespace
}  // namespace msxml_test
