// The fake server behind the connection class: the data-source list, its file,
// the cubes that a connection lists and the record of opened connections.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "atl/atlcomcli.h"
#include "com/activation.h"
#include "msxml/msxml.h"
#include "olapclient/connection.h"
#include "win/codepage.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using olapclient::Database;
using olapclient::DataSource;

namespace {

// Every test starts and ends with an empty DataSources registry and gets its own scratch
// directory. The registry is state shared across tests, so a source or an opened-connection record
// left by one test would otherwise show up in the next test's Sources or Opened.
class DataSourcesTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Cleared here as well as in TearDown, so a test still starts empty when an earlier test
        // stopped before its own TearDown could clear the registry.
        olapclient::DataSources().Clear();
        // The directory name joins the process id and the test name. For example, process 4242
        // running AFileAddsItsSourcesInFileOrder writes into
        // <temp>/olapclient-datasources-4242-AFileAddsItsSourcesInFileOrder, so separate processes
        // and separate tests never share files.
        directory_ = std::filesystem::temp_directory_path() /
                     ("olapclient-datasources-" + std::to_string(::getpid()) + "-" +
                      testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(directory_);
    }
    void TearDown() override
    {
        olapclient::DataSources().Clear();
        std::error_code ec;
        // The error_code overload reports a failed removal in ec instead of throwing out of
        // TearDown; a directory that cannot be removed is left behind without failing the test.
        std::filesystem::remove_all(directory_, ec);
    }

    // Writes text to a file in the test's directory and returns its path for LoadFile. Binary mode
    // passes the bytes through without newline translation, so the line numbers in LoadFile's
    // messages match the "\n" counts in the test strings.
    std::string File(const std::string& name, const std::string& text)
    {
        const std::filesystem::path path = directory_ / name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the path is handed to LoadFile.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // Builds a connection helper through class activation and gives it the URI. When creation
    // fails, a test failure is recorded, SetUri is skipped and a null pointer is returned.
    static CComPtr<IConnectionUriHelper> Create(const char16_t* uri)
    {
        CComPtr<IConnectionUriHelper> helper;
        EXPECT_EQ(S_OK, CoCreateInstance(CLSID_ConnectionUriHelper, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IConnectionUriHelper, reinterpret_cast<void**>(&helper)));
        if (helper) {
            EXPECT_EQ(S_OK, helper->SetUri(CComBSTR(uri)));
        }
        return helper;
    }

    // Returns the parameters XML that the connection builds from its URI and the registry. The
    // helper must not be null.
    static std::u16string Xml(IConnectionUriHelper* helper)
    {
        CComPtr<IConnectionParameters> parameters;
        EXPECT_EQ(S_OK, helper->GetParameters(&parameters));
        CComBSTR xml;
        EXPECT_EQ(S_OK, parameters->GetParametersXml(&xml));
        return std::u16string(xml.View());
    }

    // Opens with an empty variant and 1, reads the state, then closes the connection so it does
    // not stay open. The state starts at -1, so a GetState that writes nothing shows as -1 rather
    // than as a real state. The tests below expect 0 for a source that does not answer and 1 for
    // one that does.
    static LONG StateAfterOpen(IConnectionUriHelper* helper)
    {
        EXPECT_EQ(S_OK, helper->Open(CComVariant(), 1));
        LONG state = -1;
        EXPECT_EQ(S_OK, helper->GetState(&state));
        helper->Close();
        return state;
    }

    std::filesystem::path directory_;
};

// Two sources. The first has two databases; the second has credentials and state="down". Its
// password is written with an entity reference, so the loader must decode "s&amp;cret" to
// "s&cret".
constexpr const char* kFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- two servers -->
<DataSources>
  <DataSource provider="odbo" server="olap1">
    <Database name="Sales"><Cube name="Sales"/><Cube name="Returns"/></Database>
    <Database name="Finance">
      <Cube name="Budget"/>
    </Database>
  </DataSource>
  <DataSource provider="sap" server="bw1" user="alice" password="s&amp;cret" state="down"/>
</DataSources>
)";

TEST_F(DataSourcesTest, AFileAddsItsSourcesInFileOrder)
{
    // This source is added before the file is loaded, to show that loading appends to the registry
    // instead of replacing it. Add takes five fields; the sixth, the down flag, reads back as
    // false.
    olapclient::DataSources().Add({u"odbo", u"before", std::nullopt, std::nullopt, {}});
    std::u16string error;
    ASSERT_EQ(S_OK, olapclient::DataSources().LoadFile(File("sources.xml", kFile), &error)) << win::ToUtf8(error);
    // Expected order: the source added by hand first, then the file's sources in document order.
    // Only the source with state="down" has the last field true.
    const std::vector<DataSource> expected = {
        {u"odbo", u"before", std::nullopt, std::nullopt, {}, false},
        {u"odbo", u"olap1", std::nullopt, std::nullopt,
         {Database{u"Sales", {u"Sales", u"Returns"}}, Database{u"Finance", {u"Budget"}}}, false},
        {u"sap", u"bw1", u"alice", u"s&cret", {}, true},
    };
    EXPECT_EQ(expected, olapclient::DataSources().Sources());
}

// A file that breaks a rule is refused as a whole, with the place of the fault.
TEST_F(DataSourcesTest, BadFilesAreRefusedWithTheirPlaceAndChangeNothing)
{
    struct Case {
        const char* name;
        std::string text;
        const char16_t* error;  // the start of the message
    };
    const std::string head = "<DataSources>\n";
    const Case cases[] = {
        {"unclosed", head + "<DataSource provider='odbo' server='a'>\n</DataSources>", u"line 3, column "},
        {"empty", "", u"line 1, column "},
        {"undeclared entity", head + "<DataSource provider='&x;' server='a'/></DataSources>", u"line 2, column "},
        {"internal subset", "<?xml version='1.0'?>\n<!DOCTYPE DataSources [<!ENTITY a 'aaaa'>]>\n" + head +
                                "<DataSource provider='&a;' server='a'/></DataSources>",
         u"line 2: a document type declaration is not allowed"},
        {"external subset", "<!DOCTYPE DataSources SYSTEM 'http://example.invalid/x.dtd'>" + head + "</DataSources>",
         u"line 1: a document type declaration is not allowed"},
        {"root", "<Sources/>", u"line 1: the document element must be DataSources"},
        {"root attribute", "<DataSources x='1'/>", u"line 1: DataSources takes no attributes"},
        {"other element", head + "<Server/></DataSources>", u"line 2: Server is not allowed in DataSources"},
        {"text", head + "odbo</DataSources>", u"line 2: text is not allowed in DataSources"},
        {"no provider", head + "<DataSource server='a'/></DataSources>", u"line 2: DataSource needs a provider"},
        {"empty server", head + "<DataSource provider='odbo' server=''/></DataSources>",
         u"line 2: DataSource needs a server"},
        {"unknown attribute", head + "<DataSource provider='odbo' server='a' port='1'/></DataSources>",
         u"line 2: DataSource has no attribute port"},
        {"state", head + "<DataSource provider='odbo' server='a' state='up'/></DataSources>",
         u"line 2: the state of a DataSource can only be \"down\""},
        {"cube outside a database", head + "<DataSource provider='odbo' server='a'>\n<Cube name='c'/>"
                                           "</DataSource></DataSources>",
         u"line 3: Cube is not allowed in DataSource"},
        {"database without name", head + "<DataSource provider='odbo' server='a'><Database/></DataSource>"
                                         "</DataSources>",
         u"line 2: Database needs a name"},
        {"control character", head + "<DataSource provider='odbo' server='a'><Database name='d'>"
                                     "<Cube name='a&#10;b'/></Database></DataSource></DataSources>",
         u"line 2: the name of Cube holds a control character"},
        {"cube content", head + "<DataSource provider='odbo' server='a'><Database name='d'>"
                                "<Cube name='c'>x</Cube></Database></DataSource></DataSources>",
         u"line 2: a Cube holds nothing"},
    };
    // A source is added first, so each refusal is checked to leave the existing list unchanged,
    // not merely empty.
    olapclient::DataSources().Add({u"odbo", u"kept", std::nullopt, std::nullopt, {}});
    const std::vector<DataSource> before = olapclient::DataSources().Sources();
    // n gives each case its own file name, bad0.xml, bad1.xml and so on.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as "untouched", so a LoadFile that fails without writing a message fails the
        // prefix check below.
        std::u16string error = u"untouched";
        EXPECT_EQ(E_FAIL, olapclient::DataSources().LoadFile(File("bad" + std::to_string(n++) + ".xml", c.text),
                                                             &error));
        // rfind(prefix, 0) returns 0 only when error starts with the prefix. Only the start is
        // compared because the column number after "column " comes from the parser.
        EXPECT_EQ(0u, error.rfind(c.error, 0)) << win::ToUtf8(error);
        EXPECT_EQ(before, olapclient::DataSources().Sources());
    }
    std::u16string error;
    // A file that does not exist gives its own fixed message and also leaves the registry as it
    // was.
    EXPECT_EQ(E_FAIL, olapclient::DataSources().LoadFile((directory_ / "missing.xml").string(), &error));
    EXPECT_EQ(u"the file cannot be read", error);
    EXPECT_EQ(before, olapclient::DataSources().Sources());
}

// The data-source page's list of cubes: the answering source's cubes of the
// URI's database in place of the CUBE item, or the item with the reason why
// there is no list.
TEST_F(DataSourcesTest, AConnectionListsTheCubesOfTheSourceThatAnswers)
{
    std::u16string error;
    ASSERT_EQ(S_OK, olapclient::DataSources().LoadFile(File("sources.xml", kFile), &error)) << win::ToUtf8(error);
    // Cube names with a quote, angle brackets, an ampersand and an apostrophe check the escaping
    // of Choices. The second name already holds the literal text "&amp;", so its ampersand is
    // escaped again, giving "&amp;amp;".
    olapclient::DataSources().Add({u"odbo", u"hostile", std::nullopt, std::nullopt,
                                   {Database{u"d", {u"a\"b", u"<x>&amp;'"}}}, false});
    const std::u16string head =
        u"<Properties version=\"1.0\"><Item paramName=\"PROVIDER\" paramType=\"PROVIDER\" type=\"STRING\" "
        u"caption=\"Provider\" value=\"odbo\" allowEmpty=\"false\"/>";
    const std::u16string cubeItem =
        u"<Item paramName=\"CUBE\" paramType=\"DATASOURCE\" type=\"STRING\" caption=\"Cube\" value=\"Sales\" "
        u"allowEmpty=\"true\"/>";
    struct Case {
        const char16_t* uri;
        std::u16string cubePart;  // what stands after the SERVER item (and DATABASE when given)
    };
    const std::u16string server = u"<Item paramName=\"SERVER\" paramType=\"DATASOURCE\" type=\"STRING\" "
                                  u"caption=\"Server\" value=\"olap1\" allowEmpty=\"false\"/>";
    const std::u16string sales = u"<Item paramName=\"DATABASE\" paramType=\"DATASOURCE\" type=\"STRING\" "
                                 u"caption=\"Database\" value=\"sales\" allowEmpty=\"true\"/>";
    // With DATABASE=sales, only the Sales database's cubes are listed, so "sales" matches "Sales"
    // whatever the case. Without DATABASE, the cubes of all databases are listed in file order. A
    // CUBE with no value gives selected="". An unknown database, or a server not in the registry,
    // keeps the CUBE item and adds an Action with the reason. A URI without CUBE ends after the
    // SERVER item.
    const Case cases[] = {
        {u"odbo://SERVER=olap1;DATABASE=sales;CUBE=Sales",
         server + sales +
             u"<Choices paramName=\"CUBE\" selected=\"Sales\"><Choice name=\"Sales\" caption=\"Sales\"/>"
             u"<Choice name=\"Returns\" caption=\"Returns\"/></Choices>"},
        {u"odbo://SERVER=olap1;CUBE=Sales",
         server +
             u"<Choices paramName=\"CUBE\" selected=\"Sales\"><Choice name=\"Sales\" caption=\"Sales\"/>"
             u"<Choice name=\"Returns\" caption=\"Returns\"/><Choice name=\"Budget\" caption=\"Budget\"/></Choices>"},
        {u"odbo://SERVER=olap1;DATABASE=sales;CUBE", server + sales +
                                                          u"<Choices paramName=\"CUBE\" selected=\"\">"
                                                          u"<Choice name=\"Sales\" caption=\"Sales\"/>"
                                                          u"<Choice name=\"Returns\" caption=\"Returns\"/></Choices>"},
        {u"odbo://SERVER=olap1;DATABASE=Other;CUBE=Sales",
         server +
             u"<Item paramName=\"DATABASE\" paramType=\"DATASOURCE\" type=\"STRING\" caption=\"Database\" "
             u"value=\"Other\" allowEmpty=\"true\"/>" +
             cubeItem + u"<Action paramName=\"CUBE\"><Else>The data source lists no cubes for this database.</Else>"
                        u"</Action>"},
        {u"odbo://SERVER=olap2;CUBE=Sales",
         u"<Item paramName=\"SERVER\" paramType=\"DATASOURCE\" type=\"STRING\" caption=\"Server\" value=\"olap2\" "
         u"allowEmpty=\"false\"/>" +
             cubeItem + u"<Action paramName=\"CUBE\"><Else>The cubes cannot be listed: the data source does "
                        u"not answer.</Else></Action>"},
        {u"odbo://SERVER=hostile;CUBE=x",
         u"<Item paramName=\"SERVER\" paramType=\"DATASOURCE\" type=\"STRING\" caption=\"Server\" "
         u"value=\"hostile\" allowEmpty=\"false\"/>"
         u"<Choices paramName=\"CUBE\" selected=\"x\"><Choice name=\"a&quot;b\" caption=\"a&quot;b\"/>"
         u"<Choice name=\"&lt;x&gt;&amp;amp;&apos;\" caption=\"&lt;x&gt;&amp;amp;&apos;\"/></Choices>"},
        {u"odbo://SERVER=olap1", server},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(win::ToUtf8(c.uri));
        // The whole XML is compared, so the order of items and of attributes matters, and so does
        // their escaping.
        EXPECT_EQ(head + c.cubePart + u"</Properties>", Xml(Create(c.uri)));
    }
    // A source that is down, or one whose credentials do not match, lists nothing.
    for (const char16_t* uri : {u"sap://SERVER=bw1;USER=alice;PWD=s&cret;CUBE=c", u"sap://SERVER=bw1;CUBE=c"}) {
        SCOPED_TRACE(win::ToUtf8(uri));
        // Only the presence of an Action for CUBE is checked here, not its wording.
        EXPECT_NE(std::u16string::npos, Xml(Create(uri)).find(u"<Action paramName=\"CUBE\">"));
    }
}

// Open records the URI as it stands then, whether or not the source answers.
TEST_F(DataSourcesTest, OpenRecordsTheUriAndADownSourceDoesNotAnswer)
{
    std::u16string error;
    ASSERT_EQ(S_OK, olapclient::DataSources().LoadFile(File("sources.xml", kFile), &error)) << win::ToUtf8(error);
    auto down = Create(u"sap://SERVER=bw1;USER=alice;PWD=s&cret;SESSIONID");
    // The down source opens with state 0, yet Find still locates its record. Find matches by
    // provider and by the SERVER, USER and PWD values; SESSIONID is not part of the key.
    EXPECT_EQ(0, StateAfterOpen(down));
    EXPECT_TRUE(olapclient::DataSources().Find(olapclient::ConnectionUri{
        u"sap", {{u"SERVER", u"bw1"}, {u"USER", u"alice"}, {u"PWD", u"s&cret"}}}));

    // SERVER=OLAP1 in upper case still reaches olap1 from the file, which is why this connection
    // opens with state 1.
    auto working = Create(u"odbo://SERVER=OLAP1;CUBE=Sales;SESSIONID");
    CComPtr<IConnectionParameters> parameters;
    ASSERT_EQ(S_OK, working->GetParameters(&parameters));
    CComPtr<IConnectionParameter> session;
    ASSERT_EQ(S_OK, parameters->GetParameter(CComVariant(u"SESSIONID"), &session));
    // The SESSIONID value holds a ';'. The recorded URI quotes it as SESSIONID="token;1", which
    // shows that Open records the URI as changed through the parameters, not as it was first set.
    ASSERT_EQ(S_OK, session->PutValue(CComBSTR(u"token;1")));
    EXPECT_EQ(1, StateAfterOpen(working));
    CComPtr<IConnectionUriHelper> empty;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_ConnectionUriHelper, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IConnectionUriHelper, reinterpret_cast<void**>(&empty)));
    // A helper that was never given a URI refuses to open, and nothing is added to Opened.
    EXPECT_EQ(OLAPCLIENT_E_NOURI, empty->Open(CComVariant(), 1));  // not recorded

    // Opened lists URIs in the order of the Open calls, including the one whose source did not
    // answer.
    const std::vector<std::u16string> opened = {u"sap://SERVER=bw1;USER=alice;PWD=s&cret;SESSIONID",
                                                u"odbo://SERVER=OLAP1;CUBE=Sales;SESSIONID=\"token;1\""};
    EXPECT_EQ(opened, olapclient::DataSources().Opened());
    // Clear empties both the source list and the record of opened connections.
    olapclient::DataSources().Clear();
    EXPECT_TRUE(olapclient::DataSources().Opened().empty());
    EXPECT_TRUE(olapclient::DataSources().Sources().empty());
}

}  // namespace
