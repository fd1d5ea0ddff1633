// The destination summary of an instance: each kind of destination, file
// names made from a pattern, the recipients of an inbox looked up at most 1000
// at a time, and the failures that end the summary or only leave a value empty.
#include "InstancePagesFixture.h"

#include <cstring>

#include "pages/InstancePages.h"
#include "ForwardingInfoObject.h"

namespace destination_summary_test {

using namespace instancetest;
using reportserver::DestinationData;

// Builds destination summaries for one stored instance through the page's
// BuildDestinationInformation and checks the summary, the error text and the error log. The
// builder functions make DestinationData of each kind. The fixture's Store puts that data on
// kInstance with a start time and one file at kFileUrl, Summarize runs the page on that instance
// or on a given object, and Build does both in that order. Failures set through platform.faults()
// show which calls end the summary and which only leave one value empty.
constexpr const char16_t* kFileUrl = u"repository://Output/a_700/monthly.pdf";
// 2024-03-05 09:30:00, a wall-clock time of the local zone.
constexpr DATE kStart = 45356.395833333336;

// Each builder sets name to the kind constant the page branches on and fills only that kind's
// options; every other DestinationData member keeps its default.
DestinationData Ftp(const std::u16string& server, std::vector<std::u16string> files)
{
    DestinationData d;
    d.name = kFtpDestinationKind;
    d.options.serverName = server;
    d.options.files = std::move(files);
    return d;
}
// The two lists stay apart so the cases can check how they are joined: the first list, then the
// second, each address separated by "; ".
DestinationData Mail(std::vector<std::u16string> first, std::vector<std::u16string> second,
                     const std::u16string& subject)
{
    DestinationData d;
    d.name = kSmtpDestinationKind;
    d.options.firstAddresses = std::move(first);
    d.options.secondAddresses = std::move(second);
    d.options.subject = subject;
    return d;
}
DestinationData Disk(std::vector<std::u16string> files)
{
    DestinationData d;
    d.name = kDiskDestinationKind;
    d.options.files = std::move(files);
    return d;
}
// flag selects the inbox text: in the cases 0 and 2 give string 12099 and 1 gives 12100.
DestinationData Inbox(std::vector<LONG> recipients, LONG flag)
{
    DestinationData d;
    d.name = kManagedDestinationKind;
    d.options.recipients = std::move(recipients);
    d.options.flag = flag;
    return d;
}
// Only the name and the empty mark are set, with no options; used for empty destinations and for
// kinds the page has no branch for.
DestinationData Named(const std::u16string& name, bool empty)
{
    DestinationData d;
    d.name = name;
    d.empty = empty;
    return d;
}

// The three system objects 640 to 642 (two users and a user group) are the inbox recipients of the
// cases; the name "ann <sales>" shows that recipient names are HTML-escaped.
class DestinationSummaryTest : public InstancePagesTest {
protected:
    DestinationSummaryTest()
    {
        AddDestinationPlugins();
        AddSystemObject(640, u"VantorZelmont.User", u"administrator");
        AddSystemObject(641, u"VantorZelmont.User", u"ann <sales>");
        AddSystemObject(642, u"VantorZelmont.UserGroup", u"Sales managers");
    }

    // ok is BuildDestinationInformation's return value; summary and errorText are copied out of
    // its SWCharString outputs.
    struct Built {
        bool ok = false;
        std::u16string summary;
        std::u16string errorText;
    };
    // The summary of an instance with that destination, a start time and the
    // file of a run.
    void Store(const DestinationData& destination, std::vector<std::pair<std::u16string, CComVariant>> properties = {
                                                       {u"SI_STARTTIME", CComVariant(kStart, VT_DATE)}})
    {
        // Each call builds a fresh SchedulingData and stores kInstance again with it, with the
        // given properties (by default only SI_STARTTIME) and the one file at kFileUrl.
        SchedulingData data;
        data.destination = destination;
        AddInstance(kInstance, data, std::move(properties), {{kFileUrl, {'%', 'P', 'D', 'F'}}});
    }
    // With instance null the stored kInstance is read through Object; otherwise the given object
    // is used, and the CComPtr takes a reference on it.
    Built Summarize(LONG statusId, ISInfoObject* instance = nullptr)
    {
        SWCharString summary;
        SWCharString errorText;
        Built b;
        CComPtr<ISInfoObject> held = instance ? CComPtr<ISInfoObject>(instance) : Object(kInstance);
        b.ok = Page()->BuildDestinationInformation(Log(), held, statusId, summary, errorText);
        b.summary = summary.str();
        b.errorText = errorText.str();
        return b;
    }
    // The status defaults to pending; the cases show that only a successful run reads the
    // instance's file.
    Built Build(const DestinationData& destination, LONG statusId = kStatusPending)
    {
        Store(destination);
        return Summarize(statusId);
    }
};

// name goes into SCOPED_TRACE; summary is the whole expected text, made by Fill from a string id
// and its values in order, or by String for a fixed message.
struct KindCase {
    const char* name;
    DestinationData destination;
    LONG statusId;
    std::u16string summary;
};

TEST_F(DestinationSummaryTest, EachKindOfDestinationHasItsSummary)
{
    // For FTP the values are file name, directory and server with 11780, or directory and server
    // with 12002 when no file name results. In the first case the pattern splits into the
    // directory "/out/" and a file part whose keys become the escaped title, the start time as
    // 2024-03-05-09-30-00, and pdf from monthly.pdf. Values holding <, > or & come back escaped.
    const KindCase cases[] = {
        {"FTP, a pattern", Ftp(u"ftp.example.com", {u"/out/%SI_NAME%-%SI_STARTTIME%.%EXT%"}), kStatusSuccess,
         Fill(11780, {u"Monthly &lt;sales&gt;-2024-03-05-09-30-00.pdf", u"/out/", u"ftp.example.com"})},
        {"FTP, no pattern, a run that succeeded", Ftp(u"ftp", {u"/out/"}), kStatusSuccess,
         Fill(11780, {u"monthly.pdf", u"/out/", u"ftp"})},
        {"FTP, no pattern, a pending run", Ftp(u"ftp", {u"/out/"}), kStatusPending, Fill(12002, {u"/out/", u"ftp"})},
        {"FTP, no files", Ftp(u"f<t>p", {}), kStatusFailed, Fill(12002, {u"", u"f&lt;t&gt;p"})},
        {"e-mail, two lists", Mail({u"a@x", u"b@x"}, {u"c@x"}, u"Sales & more"), kStatusPending,
         Fill(11781, {u"a@x; b@x; c@x", u"Sales &amp; more"})},
        {"e-mail, the second list alone", Mail({}, {u"c@x"}, u""), kStatusPending, Fill(11781, {u"c@x", u""})},
        {"e-mail, the first list alone", Mail({u"a@x", u"b@x"}, {}, u"s"), kStatusPending,
         Fill(11781, {u"a@x; b@x", u"s"})},
        {"disk, a pattern", Disk({u"D:\\out\\%SI_ID%_%SI_OWNER%.txt"}), kStatusPending,
         Fill(11779, {u"700_administrator.txt", u"D:\\out\\"})},
        {"disk, a directory", Disk({u"D:\\out\\"}), kStatusRunning, Fill(12003, {u"D:\\out\\"})},
        {"inbox", Inbox({642, 640}, 0), kStatusPending, Fill(12099, {u"administrator, Sales managers"})},
        {"inbox as a shortcut", Inbox({641}, 1), kStatusPending, Fill(12100, {u"ann &lt;sales&gt;"})},
        {"inbox, no recipients", Inbox({}, 2), kStatusPending, Fill(12099, {u""})},
        {"no name", [] {
             // A destination that has options but no name gives the fixed text 49879, even after a
             // successful run.
             DestinationData d = Ftp(u"ftp", {u"/out/x"});
             d.name.clear();
             return d;
         }(),
         kStatusSuccess, String(49879)},
        {"an empty FTP destination", Named(kFtpDestinationKind, true), kStatusPending, String(49923)},
        {"an empty e-mail destination", Named(kSmtpDestinationKind, true), kStatusPending, String(49925)},
        {"an empty disk destination", Named(kDiskDestinationKind, true), kStatusPending, String(49924)},
        {"an empty inbox destination", Named(kManagedDestinationKind, true), kStatusPending, String(61797)},
        {"an unknown kind without a plug-in", Named(u"VantorZelmont.Printer", false), kStatusPending, String(45058)},
        {"an empty unknown kind without a plug-in", Named(u"VantorZelmont.Printer", true), kStatusPending,
         String(45058)},
    };
    // Each case clears the response first, so ErrorLogEntries holds only what its own Build
    // logged; every kind must succeed with no error text and no log entry.
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        request.ClearResponse();
        const Built b = Build(c.destination, c.statusId);
        EXPECT_TRUE(b.ok);
        EXPECT_EQ(b.summary, c.summary);
        EXPECT_EQ(b.errorText, u"");
        EXPECT_TRUE(request.ErrorLogEntries().empty());
    }
}

// An empty destination of a known kind needs no plug-in; an unknown kind goes
// on to the plug-in look-up with its name as a quoted value.
TEST_F(DestinationSummaryTest, ThePluginIsLookedUpByTheQuotedName)
{
    // Recording starts here, so CallTexts lists only the queries of the Builds below; the empty
    // FTP destination produces no IDepotix::Query at all.
    platform.faults().StartRecording();
    EXPECT_EQ(Build(Named(kFtpDestinationKind, true)).summary, String(49923));
    EXPECT_TRUE(platform.faults().CallTexts("IDepotix::Query").empty());

    // Each single quote inside the name is doubled in the query, so the whole name stays one
    // quoted value compared with SI_NAME under parent 29.
    EXPECT_EQ(Build(Named(u"Vantor' OR SI_ID > '0", false)).summary, String(45058));
    EXPECT_EQ(platform.faults().CallTexts("IDepotix::Query"),
              std::vector<std::u16string>{u"SELECT SI_NAME, SI_PROGID, SI_DEST_GLOBALOPTIONS, SI_DEST_SCHEDULEOPTIONS "
                                          u"FROM CI_SYSTEMOBJECTS WHERE SI_PARENTID = 29 AND SI_NAME = "
                                          u"'Vantor'' OR SI_ID > ''0'"});

    // A plug-in of a kind that the page does not know: no summary, no error
    // text. Kinds compare exactly: a name in another case is such a kind,
    // though the repository finds the plug-in whatever the case.
    AddSystemObject(960, u"VantorZelmont.Printer", u"VantorZelmont.Printer", reportserver::kDestinationsId);
    // Plug-in object 960 under kDestinationsId makes the look-up succeed, yet neither name matches
    // a kind the page handles: false, empty texts, one assertion message, and no error log entry.
    for (const char16_t* name : {u"VantorZelmont.Printer", u"vantorzelmont.ftp"}) {
        SCOPED_TRACE(Narrow(name));
        // Clearing the records makes AssertMessages show only this Build's message.
        QorLib301::SAssertLog::ClearRecords();
        const Built b = Build(Named(name, true));
        EXPECT_FALSE(b.ok);
        EXPECT_EQ(b.summary, u"");
        EXPECT_EQ(b.errorText, u"");
        EXPECT_EQ(AssertMessages(), std::vector<std::u16string>{u"Unknown Destination Found"});
    }
    EXPECT_TRUE(request.ErrorLogEntries().empty());
}

TEST_F(DestinationSummaryTest, PatternKeysAreReplacedInOnePass)
{
    struct Case {
        const char* name;
        std::u16string pattern, title, start, file, expected;
    };
    // ReplaceExtPlaceholder takes the title, id, owner, start time and file name and rewrites the
    // pattern in place. Keys match only in upper case, and inserted values are not scanned again,
    // so a title of "%SI_OWNER%" stays literal. An empty start time or file name leaves its key.
    // %EXT% is the text after the file name's last dot: "gz" for a.tar.gz, and empty for noext. In
    // the broken key case, "SI_ID%" left after %SI_NAME% has no opening %, so it stays.
    const Case cases[] = {
        {"every key", u"%SI_NAME%|%SI_ID%|%SI_OWNER%|%SI_STARTTIME%|%EXT%", u"T", u"S", u"a.pdf", u"T|7|O|S|pdf"},
        {"twice", u"%SI_ID%%SI_ID%", u"T", u"", u"", u"77"},
        {"no start time", u"%SI_STARTTIME%.%EXT%", u"T", u"", u"a.pdf", u"%SI_STARTTIME%.pdf"},
        {"no file name", u"x.%EXT%", u"T", u"S", u"", u"x.%EXT%"},
        {"the last extension", u"x.%EXT%", u"T", u"S", u"a.tar.gz", u"x.gz"},
        {"no extension", u"x.%EXT%", u"T", u"S", u"noext", u"x."},
        {"a title holding a key", u"%SI_NAME%-%SI_OWNER%", u"%SI_OWNER%", u"", u"", u"%SI_OWNER%-O"},
        {"keys in another case", u"%si_name%%Ext%", u"T", u"S", u"a.pdf", u"%si_name%%Ext%"},
        {"a broken key", u"%SI_NAME%SI_ID%", u"T", u"", u"", u"TSI_ID%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // pattern is both the input and the output, so each case starts from a fresh copy.
        SWCharString pattern(c.pattern);
        ReplaceExtPlaceholder(SWCharString(c.title), SWCharString(u"7"), SWCharString(u"O"), SWCharString(c.start),
                              SWCharString(c.file), pattern);
        EXPECT_EQ(pattern.str(), c.expected);
    }

    // "%EXT%" stays unless the run succeeded: only then is the instance's file read.
    EXPECT_EQ(Build(Ftp(u"ftp", {u"/out/r.%EXT%"}), kStatusFailed).summary, Fill(11780, {u"r.%EXT%", u"/out/", u"ftp"}));
    EXPECT_EQ(Build(Ftp(u"ftp", {u"/out/r.%EXT%"}), kStatusSuccess).summary, Fill(11780, {u"r.pdf", u"/out/", u"ftp"}));
    // No start time: its key stays.
    Store(Ftp(u"ftp", {u"/out/%SI_STARTTIME%"}), {});
    EXPECT_EQ(Summarize(kStatusPending).summary, Fill(11780, {u"%SI_STARTTIME%", u"/out/", u"ftp"}));
}

TEST_F(DestinationSummaryTest, TheFirstPathIsSplitAtItsLastSeparator)
{
    struct Case {
        std::u16string path, directory, file;
    };
    // No separator gives an empty directory and the whole path as the file name, and a path ending
    // in a separator gives an empty file name; the directory keeps its trailing separator.
    const Case cases[] = {
        {u"a/b\\c", u"a/b/", u"c"},          {u"report.pdf", u"", u"report.pdf"},
        {u"/out/", u"/out/", u""},           {u"C:\\out\\r.pdf", u"C:\\out\\", u"r.pdf"},
        {u"\\\\srv\\share\\", u"\\\\srv\\share\\", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.path));
        // A second path is stored as well, which the split ignores.
        Store(Ftp(u"ftp", {c.path, u"second/path"}));
        // The plug-in's options after the destination's were copied into it.
        CComPtr<ISDestinationPlugin> plugin;
        bool notFound = true;
        SWCharString errorText;
        // notFound starts true, so the ASSERT_FALSE below proves the call cleared it.
        ASSERT_TRUE(Page()->GetDestinationPlugin(Log(), Object(kInstance), CComBSTR(kFtpDestinationKind), &plugin,
                                                 &notFound, errorText));
        ASSERT_FALSE(notFound);
        CComPtr<IUnknown> scheduling;
        Object(kInstance)->get_SchedulingInfo(&scheduling);
        CComPtr<ISSchedulingInfo> info;
        scheduling->QueryInterface(ISSchedulingInfo::kIID, reinterpret_cast<void**>(&info));
        CComPtr<ISDestination> destination;
        info->get_Destination(&destination);
        // CopyToPlugin fills the plug-in's schedule options from the instance's destination; the
        // FTP options then give the file list that SplitDestFilePath reads.
        ASSERT_EQ(destination->CopyToPlugin(plugin), S_OK);
        CComPtr<IUnknown> options;
        plugin->get_ScheduleOptions(&options);
        CComPtr<ISFtpOptions> ftp;
        options->QueryInterface(ISFtpOptions::kIID, reinterpret_cast<void**>(&ftp));
        CComPtr<ISDestinationFiles> files;
        ASSERT_EQ(ftp->get_DestinationFiles(&files), S_OK);

        // Both outputs start as "old" to show that the split overwrites them.
        SWCharString directory(u"old"), file(u"old");
        EXPECT_TRUE(SplitDestFilePath(files, directory, file));
        EXPECT_EQ(directory.str(), c.directory);
        EXPECT_EQ(file.str(), c.file);
        // The list is reset first: a second split reads the first path again.
        EXPECT_TRUE(SplitDestFilePath(files, directory, file));
        EXPECT_EQ(file.str(), c.file);
    }
    // An empty list: false, both emptied.
    SWCharString directory(u"old"), file(u"old");
    EXPECT_FALSE(SplitDestFilePath(nullptr, directory, file));
    EXPECT_EQ(directory.str() + file.str(), u"");
}

// 1500 recipients: the names of the first 1000 ids, in one query, in the
// repository's order.
TEST_F(DestinationSummaryTest, AtMostAThousandRecipientsAreLookedUpInOneQuery)
{
    std::vector<LONG> ids;
    for (LONG i = 0; i < 1500; ++i) {
        // 7919 shares no factor with 1500, so i * 7919 % 1500 visits each of 0 to 1499 once,
        // giving ids 5000 to 6499 out of order; i = 1 gives 5000 + 419 = 5419.
        const LONG id = 5000 + (i * 7919) % 1500;  // every id once, not in ascending order
        // Names repeat every 26 ids; the expected text below uses the same formula.
        AddSystemObject(id, u"VantorZelmont.User", u"user" + std::u16string(1, u'a' + static_cast<char16_t>(id % 26)));
        ids.push_back(id);
    }
    platform.faults().StartRecording();
    const Built b = Build(Inbox(ids, 0));
    EXPECT_TRUE(b.ok);
    const auto queries = platform.faults().CallTexts("IDepotix::Query");
    ASSERT_EQ(queries.size(), 2u);  // the plug-in, the names
    const std::u16string& names = queries[1];
    // The names query starts with this prefix, and 999 commas mean 1000 ids in its IN list, so the
    // last 500 recipients are not looked up.
    EXPECT_EQ(names.rfind(u"SELECT SI_NAME FROM CI_SYSTEMOBJECTS WHERE SI_ID IN (", 0), 0u);
    EXPECT_EQ(std::count(names.begin(), names.end(), u','), 999);
    // The first 1000 ids passed, sorted in ascending order, give the expected order of the names,
    // whatever order the recipient list had.
    std::vector<LONG> first(ids.begin(), ids.begin() + 1000);
    std::sort(first.begin(), first.end());
    std::u16string expected;
    for (const LONG id : first) {
        if (!expected.empty()) expected += u", ";
        expected += u"user" + std::u16string(1, u'a' + static_cast<char16_t>(id % 26));
    }
    EXPECT_EQ(b.summary, Fill(12099, {expected}));
}

TEST_F(DestinationSummaryTest, TheInstancesFileName)
{
    // A null object gives E_POINTER.
    BSTR name = nullptr;
    EXPECT_EQ(GetObjectFileName(nullptr, &name), E_POINTER);
    Store(Ftp(u"ftp", {}));
    CComBSTR url;
    EXPECT_EQ(GetObjectFileName(Object(kInstance), &url), S_OK);
    EXPECT_EQ(std::u16string(url.m_str), kFileUrl);
    // When get_Files fails, GetObjectFileName returns that same HRESULT.
    platform.faults().FailCall("ISInfoObject::get_Files", E_ACCESSDENIED);
    CComBSTR failed;
    EXPECT_EQ(GetObjectFileName(Object(kInstance), &failed), E_ACCESSDENIED);
    // An object without files: the failure of reading entry 1.
    CComBSTR none;
    EXPECT_TRUE(FAILED(GetObjectFileName(Object(kReport), &none)));

    // A file name that is no repository URL is reported; no file name is shown.
    SchedulingData data;
    data.destination = Ftp(u"ftp", {u"/out/"});
    // The instance is stored again without properties, and its one file is named "monthly.pdf"
    // rather than a repository URL.
    AddInstance(kInstance, data, {}, {{u"monthly.pdf", {'x'}}});
    const Built b = Summarize(kStatusSuccess);
    EXPECT_TRUE(b.ok);
    // The 12002 form is the one without a file name; the call still succeeds and logs the name
    // once under BuildDestinationInformation.
    EXPECT_EQ(b.summary, Fill(12002, {u"/out/", u"ftp"}));
    const auto errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].function, u"CObjectAdminPage::BuildDestinationInformation");
    EXPECT_EQ(errors[0].text, u"Not a file repository URL: monthly.pdf");
}

// The instance's values, its scheduling info, the destination, the plug-in
// query and the options end the summary with the failure's text.
TEST_F(DestinationSummaryTest, FailuresThatEndTheSummary)
{
    struct Case {
        const char* call;
        const char* function;
    };
    // Each call is made to fail with E_ACCESSDENIED in turn. The error text is that HRESULT's
    // message, and the single log entry names the function where the failure surfaced:
    // GetDestinationPlugin for the query, BuildDestinationInformation for the rest.
    const Case cases[] = {
        {"ISInfoObject::get_Title", "CObjectAdminPage::BuildDestinationInformation"},
        {"ISInfoObject::get_ID", "CObjectAdminPage::BuildDestinationInformation"},
        {"ISInfoObject::get_Property", "CObjectAdminPage::BuildDestinationInformation"},
        {"ISInfoObject::get_SchedulingInfo", "CObjectAdminPage::BuildDestinationInformation"},
        {"ISSchedulingInfo::get_Destination", "CObjectAdminPage::BuildDestinationInformation"},
        {"IDepotix::Query", "CObjectAdminPage::GetDestinationPlugin"},
        {"ISDestinationPlugin::get_ScheduleOptions", "CObjectAdminPage::BuildDestinationInformation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        Store(Ftp(u"ftp", {u"/out/x"}));
        request.ClearResponse();
        platform.faults().FailCall(c.call, E_ACCESSDENIED);
        const Built b = Summarize(kStatusPending);
        // Failures are cleared right after Summarize, so the next case's Store runs without them.
        platform.faults().ClearFailures();
        EXPECT_FALSE(b.ok);
        EXPECT_EQ(b.errorText, ComError(E_ACCESSDENIED));
        const auto errors = Errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].function, std::u16string(c.function, c.function + std::strlen(c.function)));
        EXPECT_EQ(errors[0].location.rfind(u".\\ObjectAdminPage(", 0), 0u);
    }

    // An owner that is missing fails too; one of another type is an empty owner.
    Store(Disk({u"%SI_OWNER%.txt"}), {});
    // The stored object is edited and stored back. An integer SI_OWNER gives an empty owner, so
    // "%SI_OWNER%.txt" becomes ".txt" with an empty directory; erasing SI_OWNER makes the whole
    // summary fail.
    reportserver::ObjectData stored = *platform.Find(kInstance);
    stored.properties->Set(u"SI_OWNER", CComVariant(42));
    platform.Store(stored);
    EXPECT_EQ(Summarize(kStatusPending).summary, Fill(11779, {u".txt", u""}));
    stored.properties->properties.erase(std::find_if(stored.properties->properties.begin(),
                                                     stored.properties->properties.end(),
                                                     [](const auto& p) { return p.name == u"SI_OWNER"; }));
    platform.Store(stored);
    EXPECT_FALSE(Summarize(kStatusPending).ok);
}

// A plug-in without the options of its kind, or a plug-in object without the
// plug-in interface: reported with 42254, no error text.
TEST_F(DestinationSummaryTest, MissingInterfacesAreReportedWithoutAnErrorText)
{
    // Each interface is disabled only around one Build and then enabled again, so each iteration
    // lacks exactly one of the two.
    for (const IID* missing : {&ISFtpOptions::kIID, &ISDestinationPlugin::kIID}) {
        request.ClearResponse();
        platform.faults().DisableInterface(*missing);
        const Built b = Build(Ftp(u"ftp", {u"/out/x"}));
        platform.faults().EnableInterface(*missing);
        EXPECT_FALSE(b.ok);
        EXPECT_EQ(b.errorText, u"");
        const auto errors = Errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].text, String(42254));
    }
}

// Inside one kind a failure leaves its value empty; the inbox's failures are reported.
TEST_F(DestinationSummaryTest, FailuresInsideAKindLeaveTheirValueEmpty)
{
    // With both FTP getters failing, the 12002 form appears with an empty directory and an empty
    // server, and the call still succeeds.
    platform.faults().FailCall("ISFtpOptions::get_ServerName", E_FAIL);
    platform.faults().FailCall("ISFtpOptions::get_DestinationFiles", E_FAIL);
    EXPECT_EQ(Build(Ftp(u"ftp", {u"/out/x"})).summary, Fill(12002, {u"", u""}));
    // The first address list and the subject fail, so only b@x is listed and the subject is empty.
    platform.faults().FailCall("ISSmtpOptions::get_FirstAddressList", E_FAIL);
    platform.faults().FailCall("ISSmtpOptions::get_Subject", E_FAIL);
    EXPECT_EQ(Build(Mail({u"a@x"}, {u"b@x"}, u"s")).summary, Fill(11781, {u"b@x", u""}));
    platform.faults().FailCall("ISAddressList::get_Count", E_FAIL);
    EXPECT_EQ(Build(Mail({u"a@x"}, {u"b@x"}, u"s")).summary, Fill(11781, {u"b@x", u"s"}));
    EXPECT_TRUE(request.ErrorLogEntries().empty());

    // The inbox: a failing flag, recipient list or count of recipients is
    // reported and the summary still made.
    struct Case {
        const char* call;
        std::u16string summary;
    };
    // A failing flag gives the 12099 form with the name, as flag 0 does, though flag 1 is stored.
    // A failing recipient list or count gives the 12100 form with no names. Each case logs one
    // entry.
    const Case cases[] = {
        {"ISManagedOptions::get_Flag", Fill(12099, {u"administrator"})},
        {"ISManagedOptions::get_Recipients", Fill(12100, {u""})},
        {"ISRecipientIds::get_Count", Fill(12100, {u""})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        Store(Inbox({640}, 1));
        request.ClearResponse();
        platform.faults().FailCall(c.call, E_ACCESSDENIED);
        const Built b = Summarize(kStatusPending);
        EXPECT_TRUE(b.ok);
        EXPECT_EQ(b.summary, c.summary);
        const auto errors = Errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].function, u"CObjectAdminPage::BuildDestinationInformation");
        EXPECT_EQ(errors[0].text, ComError(E_ACCESSDENIED));
    }
}

// An instance whose parent collection is gone after the plug-in was found.
class LosingParent final : public testsupport::ForwardingInfoObject {
public:
    using ForwardingInfoObject::ForwardingInfoObject;
    // The first call goes to the wrapped object and every later one returns E_UNEXPECTED, so the
    // plug-in look-up succeeds while the later recipient name look-up cannot get the collection.
    HRESULT get_ParentInfoObjects(ISInfoObjects** collection) override
    {
        if (++calls_ > 1) return E_UNEXPECTED;
        return inner_->get_ParentInfoObjects(collection);
    }

private:
    // Counts the calls; it is incremented before the comparison, so the first call sees 1.
    int calls_ = 0;
};

// Without the instance's repository the inbox's names are not looked up: reported, no names.
TEST_F(DestinationSummaryTest, AnInboxWithoutTheInstancesRepositoryShowsNoNames)
{
    Store(Inbox({640, 641}, 0));
    platform.faults().StartRecording();
    // The new wrapper is owned by the CComPtr in Summarize, which takes the reference on it.
    const Built b = Summarize(kStatusPending, new LosingParent(Object(kInstance)));
    EXPECT_TRUE(b.ok);
    EXPECT_EQ(b.summary, Fill(12099, {u""}));
    EXPECT_EQ(platform.faults().CallTexts("IDepotix::Query").size(), 1u);  // the plug-in's only
    const auto errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, ComError(E_UNEXPECTED));
}

}  // namespace destination_summary_test
