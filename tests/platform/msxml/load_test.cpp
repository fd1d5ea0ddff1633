// Loading from files, bytes and other documents, saving, and what parseError reports.
#include "dom_fixture.h"
#include "win/paths.h"

namespace msxml_test {
namespace {

TEST_F(Dom, LoadsBytesAndReportsBadDocuments)
{
    Ptr<IXMLDOMDocument2> doc = NewDocument();
    EXPECT_EQ(doc->put_async(VARIANT_FALSE), S_OK);
    // Encoding taken from the bytes.
    VARIANT latin = Bytes(std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a n=\"Z\xFCrich\">\xE9t\xE9</a>"));
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(doc->load(latin, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    VariantClear(&latin);
    EXPECT_EQ(Text(doc.get()), "\xC3\xA9t\xC3\xA9");
    // The declaration stays but names no encoding: the text is UTF-16 now.
    EXPECT_EQ(Xml(doc.get()), "<?xml version=\"1.0\"?>\r\n<a n=\"Z\xC3\xBCrich\">\xC3\xA9t\xC3\xA9</a>\r\n");
    Ptr<IXMLDOMParseError> error;
    doc->get_parseError(error.out());
    LONG code = -1;
    error->get_errorCode(&code);
    EXPECT_EQ(code, 0);

    struct Case {
        const char* bytes;
        LONG line;
    };
    for (const Case& c : {Case{"<a><b></a>", 1}, Case{"", 0}, Case{"<a>\n<b x='1' x='2'/></a>", 2}, Case{"text", 1}}) {
        VARIANT bad = Bytes(c.bytes);
        ok = VARIANT_TRUE;
        EXPECT_EQ(doc->load(bad, &ok), S_FALSE) << c.bytes;
        EXPECT_EQ(ok, VARIANT_FALSE);
        VariantClear(&bad);
        error.reset();
        doc->get_parseError(error.out());
        error->get_errorCode(&code);
        EXPECT_LT(code, 0) << c.bytes;
        Bstr reason;
        error->get_reason(reason.out());
        EXPECT_FALSE(reason.utf8().empty());
        LONG line = -1;
        error->get_line(&line);
        if (c.line > 0) {
            EXPECT_EQ(line, c.line) << c.bytes;
        }
        // A failed load leaves the document empty.
        Ptr<IXMLDOMElement> root;
        EXPECT_EQ(doc->get_documentElement(root.out()), S_FALSE);
    }
    // A VARIANT of another type is an argument error, not a parse error.
    Variant number;
    number.v.vt = VT_I4;
    number.v.lVal = 5;
    EXPECT_EQ(doc->load(number.v, &ok), E_INVALIDARG);
    // loadXML of text that does not parse.
    EXPECT_EQ(doc->loadXML(B("<open>"), &ok), S_FALSE);
    EXPECT_EQ(ok, VARIANT_FALSE);
}

TEST_F(Dom, LoadsWindowsPathsAndCopiesOfDocuments)
{
    TempDir dir;
    dir.Write("languageconfig.xml", "<languages><language code=\"en\"/><language code=\"fr\"/></languages>");
    ::setenv("ANALYSIS_DRIVE_Q", std::string(dir.path()).c_str(), 1);
    Ptr<IXMLDOMDocument2> doc = NewDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    Variant path("Q:\\languageconfig.xml");
    EXPECT_EQ(doc->load(path.v, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    Ptr<IXMLDOMNodeList> languages;
    doc->getElementsByTagName(B("language"), languages.out());
    LONG length = 0;
    languages->get_length(&length);
    EXPECT_EQ(length, 2);

    // Missing files, unmapped drives and network URLs all report failure through parseError.
    for (const char* bad : {"Q:\\missing.xml", "http://example.invalid/a.xml", "\\\\server\\share\\a.xml"}) {
        Variant badPath(bad);
        EXPECT_EQ(doc->load(badPath.v, &ok), S_FALSE) << bad;
        Ptr<IXMLDOMParseError> error;
        doc->get_parseError(error.out());
        LONG code = 0;
        error->get_errorCode(&code);
        EXPECT_LT(code, 0) << bad;
    }
    ::unsetenv("ANALYSIS_DRIVE_Q");

    // A load from another document copies it: later changes of one leave the other alone.
    Ptr<IXMLDOMDocument2> source = Parse(kReport);
    Variant cached;
    cached.v.vt = VT_DISPATCH;
    cached.v.pdispVal = source.get();
    source->AddRef();
    Ptr<IXMLDOMDocument2> copy = NewDocument();
    EXPECT_EQ(copy->load(cached.v, &ok), S_OK);
    Ptr<IXMLDOMElement> cube = Element(copy.get(), "//CubeWrapper");
    Variant changed("changed");
    cube->setAttribute(B("EncryptedURI"), changed.v);
    EXPECT_EQ(Attribute(Element(source.get(), "//CubeWrapper").get(), "EncryptedURI"), "abc");
}

TEST_F(Dom, SavesUtf8ThatLoadsBack)
{
    TempDir dir;
    Ptr<IXMLDOMDocument2> doc = Parse("<OLAPSavedView Name=\"\xE2\x82\xAC &amp; co\"><x>1 &lt; 2</x></OLAPSavedView>");
    std::string file = dir.path() + "/view.zqt";
    Variant destination("file://" + file);
    ASSERT_EQ(doc->save(destination.v), S_OK);
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    Ptr<IXMLDOMDocument2> back = NewDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    VARIANT raw = Bytes(bytes);
    EXPECT_EQ(back->load(raw, &ok), S_OK);
    VariantClear(&raw);
    EXPECT_EQ(Attribute(Element(back.get(), "/*").get(), "Name"), "\xE2\x82\xAC & co");
    EXPECT_EQ(Text(back.get()), "1 < 2");
}


TEST_F(Dom, ParseErrorReportsTheFirstFaultWithItsPlace)
{
    struct Case {
        const char* xml;
        const char* reason;
        LONG line;
        LONG linepos;  // column just after what the parser read when it met the fault
        LONG filepos;  // the same place counted from the start of the text
        const char* srcText;
    };
    // libxml2 reads on after each of these and would end with "premature end of data" or the like.
    const Case cases[] = {
        {"<a>\n  <b></a>", "Opening and ending tag mismatch: b line 2 and a", 2, 10, 13, "  <b></a>"},
        {"<r>\n<b x='1' x='2'/>\n</r>", "Attribute x redefined", 2, 15, 18, "<b x='1' x='2'/>"},
        {"<r>&nope;</r>", "Entity 'nope' not defined", 1, 10, 9, "<r>&nope;</r>"},
    };
    for (const Case& c : cases) {
        Ptr<IXMLDOMDocument2> doc = NewDocument();
        VARIANT_BOOL ok = VARIANT_TRUE;
        ASSERT_EQ(doc->loadXML(B(c.xml), &ok), S_FALSE) << c.xml;
        Ptr<IXMLDOMParseError> error;
        ASSERT_EQ(doc->get_parseError(error.out()), S_OK);
        Bstr reason, src;
        LONG line = 0, linepos = 0, filepos = 0;
        error->get_reason(reason.out());
        error->get_line(&line);
        error->get_linepos(&linepos);
        error->get_filepos(&filepos);
        error->get_srcText(src.out());
        EXPECT_NE(reason.utf8().find(c.reason), std::string::npos) << c.xml << " -> " << reason.utf8();
        EXPECT_EQ(line, c.line) << c.xml;
        EXPECT_EQ(linepos, c.linepos) << c.xml;
        EXPECT_EQ(filepos, c.filepos) << c.xml;
        EXPECT_EQ(src.utf8(), c.srcText) << c.xml;
    }
}

}  // namespace
}  // namespace msxml_test
