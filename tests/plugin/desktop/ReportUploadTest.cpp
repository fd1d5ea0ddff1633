// The upload of a new report: the uploaded file taken over into the new object,
// under the user's own file name when the web server stored it under another.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pages/BasicPage.h"
#include "DesktopFixture.h"
#include "ForwardingInfoObject.h"
#include "SingleInterfaceObject.h"
#include "Unprivileged.h"
#include "qorlib/SAssert.h"
#include "qorlib/SResManager.h"
#include "reportserver/settings.h"
#include "win/codepage.h"

namespace report_upload_test {

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using desktop_fixture::Text;
using QorLib301::SWCharString;

namespace fs = std::filesystem;

using desktop_fixture::kReportXml;

// The bytes of the uploaded report; copies, the bytes read at Add time and committed files are all
// compared against this text, so every copy must reproduce it byte for byte.
constexpr const char* kUploaded = "<OLAPApplication><Pages/></OLAPApplication>";

// ---------------------------------------------------------------------------
// A files collection that records what is added; at the moment of each Add it
// reads the file the path names, as the platform takes the file in then.
class RecordingFiles final : public testsupport::SingleInterfaceObject<ISFiles> {
public:
    // One record per Add call, kept in call order; the name is kept only when it arrives as a
    // BSTR, so a name passed as another variant type shows up as an empty string with its type
    // recorded.
    struct AddCall {
        VARTYPE nameType = VT_EMPTY;
        std::u16string name;
        LONG flags = 0;
        VARTYPE contentsType = VT_EMPTY;
        // Starts at -1 rather than 0 so a test can tell that Add really passed 0 in this argument.
        LONG reserved = -1;
        // Left unset when the name gives no native path or the file cannot be opened, so a test
        // can tell an unreadable name from one whose bytes differ.
        std::optional<std::string> contents;  // of the named file when it was added
    };

    // Lives as long as the fixture and grows across plugin calls, which is why tests that loop
    // clear it after each case.
    std::vector<AddCall> adds;
    // Returned by every Add after the call is recorded, so a failing Add still leaves its record
    // behind.
    HRESULT addResult = S_OK;

    // Every member but Add and Delete returns E_NOTIMPL, and Delete does too, so plugin code that
    // relied on any of them would fail visibly here.
    HRESULT GetFileInfo(LONG, BSTR*, LONG*) override { return E_NOTIMPL; }
    HRESULT Reset() override { return E_NOTIMPL; }
    HRESULT get_Count(LONG*) override { return E_NOTIMPL; }
    HRESULT get_TotalSize(LONG*) override { return E_NOTIMPL; }
    HRESULT get_Path(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetContents(VARIANT, VARIANT*) override { return E_NOTIMPL; }
    HRESULT Reserved13(LONG) override { return E_NOTIMPL; }
    // The file is read at the moment of the call: a local copy may be removed right after, so only
    // a read here proves the named file held the bytes when the collection took it.
    HRESULT Add(VARIANT name, LONG flags, VARIANT contents, LONG reserved) override
    {
        AddCall call;
        call.nameType = name.vt;
        if (name.vt == VT_BSTR) call.name = Text(name.bstrVal);
        call.flags = flags;
        call.contentsType = contents.vt;
        call.reserved = reserved;
        // When ToNative gives no path, for instance for the empty name left by a non-BSTR variant,
        // no read is tried and contents stays unset.
        if (const auto native = win::paths::ToNative(std::u16string_view(call.name))) {
            std::ifstream in(*native, std::ios::binary);
            if (in) {
                std::ostringstream text;
                text << in.rdbuf();
                call.contents = text.str();
            }
        }
        // The record is pushed before addResult is returned, so failure cases can still check what
        // was passed.
        adds.push_back(std::move(call));
        return addResult;
    }
    HRESULT Delete(VARIANT) override { return E_NOTIMPL; }
};

// A new object as the platform hands it to the plug-in: a working copy of a
// stored object, with the recording files collection in place of its own.
class UploadTarget final : public testsupport::ForwardingInfoObject {
public:
    // Every call goes on to the inner object except get_Files, which hands out the recording
    // collection or a chosen failure.
    UploadTarget(CComPtr<ISInfoObject> inner, CComPtr<RecordingFiles> files)
        : ForwardingInfoObject(std::move(inner)), files_(std::move(files))
    {
    }

    // A failing value here makes get_Files return it with a null collection.
    HRESULT filesResult = S_OK;
    // When set, get_Files reports S_OK yet gives back no collection, a case the plugin must treat
    // as success with nothing to add to.
    bool noFiles = false;

    // The output is nulled before the failure check, so every return other than the normal one
    // leaves a null pointer for the caller.
    HRESULT get_Files(ISFiles** files) override
    {
        if (!files) return E_POINTER;
        *files = nullptr;
        if (FAILED(filesResult)) return filesResult;
        // The collection is AddRef'd for the caller, who releases it; files_ keeps its own
        // reference.
        if (!noFiles) {
            *files = files_.p;
            (*files)->AddRef();
        }
        return S_OK;
    }

private:
    CComPtr<RecordingFiles> files_;
};

// ---------------------------------------------------------------------------

std::string Narrow(std::u16string_view text) { return win::ToUtf8(text); }

// The condition texts of the traced writes.
constexpr const char* kLocalPathCheck =
    "SUCCEEDED(m_pInfoObject->put_Property(CComBSTR(WP_SI_LOCAL_FILEPATH_W), CComVariant(filepath)))";
// Condition texts as the assertion log records them; the test of failed writes expects these
// three, in this order.
constexpr const char* kTitleCheck = "SUCCEEDED(m_pInfoObject->put_Title(title))";
constexpr const char* kDescriptionCheck = "SUCCEEDED(m_pInfoObject->put_Description(desc))";

// A private folder of a local copy: the prefix and six letters or digits.
bool IsPrivateFolderName(const std::string& name)
{
    // Ten characters; with the six required after it a valid name such as zqtupload-abc123 has
    // sixteen.
    const std::string prefix = "zqtupload-";
    // Length is checked first: zqtupload-abc12 has fifteen characters and fails here, while
    // zqtupload-abc12_ has sixteen and passes on to the letter check.
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
    // The cast to unsigned char keeps isalnum away from negative values; an underscore, as in
    // zqtupload-abc12_, fails this check.
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// The web server's upload folder is the temporary folder (TMPDIR) of the test:
//   <root>/upload/ASP1234.tmp   the uploaded report as the web server stored it
//   <root>/outside/secret.zqt   a file elsewhere
class ReportUploadTest : public DesktopFixture {
protected:
    void SetUp() override
    {
        DesktopFixture::SetUp();
        // mkdtemp rewrites the X's in place, so the pattern must be a writable array, not a string
        // literal.
        char pattern[] = "/tmp/report-upload-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        // canonical resolves any link in the temporary path, so the folder compares equal to the
        // fully resolved paths the plugin hands back.
        root = fs::canonical(pattern).string();
        upload = root + "/upload";
        outside = root + "/outside";
        fs::create_directory(upload);
        fs::create_directory(outside);
        // The old TMPDIR is saved so TearDown can restore it, or unset it when there was none;
        // pointing TMPDIR at <root>/upload makes that folder the web server's upload folder while
        // no setting is written.
        if (const char* old = std::getenv("TMPDIR")) savedTmpDir = old;
        ::setenv("TMPDIR", upload.c_str(), 1);
        WriteFile(upload + "/ASP1234.tmp", kUploaded);
        WriteFile(outside + "/secret.zqt", "secret");
        // Reset before StartRecording so the recorded conditions are only those raised by this
        // test.
        QorLib301::SAssertLog::Reset();
        QorLib301::SAssertLog::StartRecording();

        // The report is created before the upload so the plugin works on an existing stored
        // object.
        reportId = AddReport(u"New report", kReportXml);
        CComPtr<ISInfoObject> inner = platform.GetInfoObject(desktop_fixture::kUserId, reportId);
        ASSERT_TRUE(inner);
        // The description "as created" and the title "New report" are the baseline that
        // ExpectNothingTakenOver checks against.
        ASSERT_EQ(inner->put_Description(CComBSTR(u"as created")), S_OK);
        files = new RecordingFiles;
        // The target forwards to inner but hands out the recording files, so the plugin's Add
        // calls are seen while its title and property writes land on the real object.
        target = new UploadTarget(inner, files);
        // Reads go to inner directly, not through the target, so checks see what the platform
        // object holds.
        object = inner;
        plugin = NewPluginOn(target);
        // Snapshot taken after every fixture file exists; tests that make more files take it
        // again.
        before = Tree();
    }

    void TearDown() override
    {
        // Removes the upload-folder setting that SetUploadFolder may have written, so later tests
        // fall back to TMPDIR.
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, reportserver::kWebServerKeyPath);
        if (savedTmpDir)
            ::setenv("TMPDIR", savedTmpDir->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        QorLib301::SAssertLog::Reset();
        // The error_code form of remove_all keeps TearDown from throwing if removal fails.
        std::error_code ignored;
        fs::remove_all(root, ignored);
        DesktopFixture::TearDown();
    }

    static void WriteFile(const std::string& path, const std::string& content)
    {
        // The temporary stream is written and closed at the end of the full expression, so the
        // file is complete before the next line runs.
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Converts a native path into the Windows form the posted fields carry.
    static std::u16string Win(const std::string& native) { return win::paths::FromNative(native); }

    // Everything below the test's root, relative, in order (links not followed).
    std::vector<std::string> Tree() const
    {
        std::vector<std::string> entries;
        // recursive_directory_iterator does not follow directory links by default, so a link to a
        // folder outside counts as one entry and nothing outside the root is listed.
        for (const auto& entry : fs::recursive_directory_iterator(root))
            entries.push_back(fs::relative(entry.path(), root).string());
        // Sorted so two snapshots compare equal whatever order the directory walk yields.
        std::sort(entries.begin(), entries.end());
        return entries;
    }

    // An upload request: the posted values, each as a field (read by both interfaces).
    std::unique_ptr<reportserver::WebRequest> UploadRequest(
        const std::vector<std::pair<std::u16string, std::u16string>>& fields)
    {
        // Each request targets the fixture's report; the fields are posted in the order given.
        auto request = NewRequest(reportId);
        for (const auto& [name, value] : fields) request->SetPostValue(name, value);
        return request;
    }

    std::u16string Title() const
    {
        CComBSTR title;
        EXPECT_EQ(object->get_Title(&title), S_OK);
        return Text(title);
    }
    std::u16string Description() const
    {
        CComBSTR description;
        EXPECT_EQ(object->get_Description(&description), S_OK);
        return Text(description);
    }
    std::optional<std::u16string> LocalFilePath() const
    {
        CComVariant value;
        // A failed get_Property is taken to mean the property was never written; a value of
        // another type is flagged and also reported as absent.
        if (FAILED(object->get_Property(CComBSTR(u"SI_LOCAL_FILEPATH"), &value))) return std::nullopt;
        EXPECT_EQ(value.vt, VT_BSTR);
        return value.vt == VT_BSTR ? std::optional<std::u16string>(Text(value.bstrVal)) : std::nullopt;
    }
    std::vector<std::string> AssertedConditions() const
    {
        std::vector<std::string> conditions;
        // Kept in recording order, so tests can check the order in which writes failed.
        for (const auto& record : QorLib301::SAssertLog::Records()) conditions.push_back(record.condition);
        return conditions;
    }

    // The upload was not taken over: nothing added, written or left behind.
    void ExpectNothingTakenOver(const SWCharString& localCopy)
    {
        // An unchanged Tree also proves that no private folder was made or that it was removed
        // again.
        EXPECT_TRUE(localCopy.isEmpty());
        EXPECT_TRUE(files->adds.empty());
        EXPECT_FALSE(LocalFilePath().has_value());
        EXPECT_EQ(Title(), u"New report");
        EXPECT_EQ(Description(), u"as created");
        EXPECT_EQ(Tree(), before);
    }

    std::string root, upload, outside;
    std::optional<std::string> savedTmpDir;
    LONG reportId = 0;
    CComPtr<RecordingFiles> files;
    CComPtr<UploadTarget> target;
    CComPtr<ISInfoObject> object;  // the platform's object behind the target
    desktop_fixture::PluginHold plugin;
    std::vector<std::string> before;
};

// ---------------------------------------------------------------------------
// Taking the upload over.

TEST_F(ReportUploadTest, AFileStoredUnderTheUsersNameIsAddedAsItIs)
{
    // A file that already carries the user's base name is added as it lies, with no copy made.
    WriteFile(upload + "/Sales.zqt", kUploaded);
    before = Tree();
    const std::u16string stored = Win(upload + "/Sales.zqt");
    // Run with and without namecopy: in both cases the stored file is added under its own path,
    // with no copy.
    for (const bool withName : {true, false}) {
        std::vector<std::pair<std::u16string, std::u16string>> fields = {{u"file", stored}};
        if (withName) fields.emplace_back(u"namecopy", u"C:\\reports\\Sales.zqt");
        auto request = UploadRequest(fields);
        // Starts non-empty to show that the plugin clears the output when it makes no copy.
        SWCharString localCopy(u"left over");
        EXPECT_EQ(plugin->OnHTMLCreateNew(request->Object(), localCopy), S_OK);
        EXPECT_TRUE(localCopy.isEmpty());
        ASSERT_EQ(files->adds.size(), 1u);
        const auto& add = files->adds[0];
        EXPECT_EQ(add.nameType, VT_BSTR);
        EXPECT_EQ(add.name, stored);
        // Flags 1 with empty contents: the file is passed by name only, and the collection reads
        // it itself.
        EXPECT_EQ(add.flags, 1);
        EXPECT_EQ(add.contentsType, VT_EMPTY);
        EXPECT_EQ(add.reserved, 0);
        EXPECT_EQ(LocalFilePath(), stored);
        // The title falls back to the base name of the file, Sales from Sales.zqt.
        EXPECT_EQ(Title(), u"Sales");
        EXPECT_EQ(Tree(), before);
        EXPECT_TRUE(request->ErrorLogEntries().empty());
        files->adds.clear();
    }
}

// The stored name ASP1234.tmp differs from the user's Sales.zqt, so a copy under the user's name
// is made, added, and handed back for the caller to remove.
TEST_F(ReportUploadTest, AnUploadIsCopiedUnderTheUsersNameIntoAPrivateFolderAndRemovedAgain)
{
    const std::u16string stored = Win(upload + "/ASP1234.tmp");
    auto request = UploadRequest({{u"file", stored},
                                  {u"namecopy", u"C:\\reports\\Sales.zqt"},
                                  {u"title", u"Quarterly <sales>"},
                                  {u"desc", u"Numbers & more"}});
    SWCharString localCopy;
    ASSERT_EQ(plugin->OnHTMLCreateNew(request->Object(), localCopy), S_OK);

    // <upload>\zqtupload-XXXXXX\Sales.zqt, a copy of the upload in a folder of its own.
    ASSERT_FALSE(localCopy.isEmpty());
    // The copy path comes back in Windows form and is converted to check its place on disk.
    const std::string copy = *win::paths::ToNative(localCopy.view());
    const fs::path folder = fs::path(copy).parent_path();
    EXPECT_EQ(fs::path(copy).filename(), "Sales.zqt");
    // The private folder sits directly in the upload folder, never deeper or elsewhere.
    EXPECT_EQ(folder.parent_path(), fs::path(upload));
    EXPECT_TRUE(IsPrivateFolderName(folder.filename().string())) << folder;
    struct stat info {};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // Mode 0700 with no other bits: only the owner may enter the folder.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(ReadFile(copy), kUploaded);
    // The copy leaves the web server's stored upload as it was.
    EXPECT_EQ(ReadFile(upload + "/ASP1234.tmp"), kUploaded);

    ASSERT_EQ(files->adds.size(), 1u);
    EXPECT_EQ(files->adds[0].name, localCopy.str());
    // Bytes read at Add time, proving the copy was complete when the collection took it.
    EXPECT_EQ(files->adds[0].contents, std::string(kUploaded));
    EXPECT_EQ(files->adds[0].flags, 1);
    EXPECT_EQ(files->adds[0].contentsType, VT_EMPTY);
    EXPECT_EQ(LocalFilePath(), localCopy.str());
    // Posted title and description are stored as given, with no escaping of < or &.
    EXPECT_EQ(Title(), u"Quarterly <sales>");
    EXPECT_EQ(Description(), u"Numbers & more");
    // None of the checked writes on the object failed.
    EXPECT_TRUE(AssertedConditions().empty());

    // Removing the copy also removes its private folder, since the tree is back to the snapshot.
    CAnalysisPlugin::RemoveLocalCopy(localCopy);
    EXPECT_EQ(Tree(), before);
    // A second removal finds nothing and changes nothing.
    CAnalysisPlugin::RemoveLocalCopy(localCopy);  // a second time: nothing left to do
    EXPECT_EQ(Tree(), before);
}

TEST_F(ReportUploadTest, ThePlatformsOwnObjectTakesTheCopyOverAndCommitsIt)
{
    // The same upload into the report server's own object: its files hold the
    // copy's bytes under the user's name, and a commit stores them.
    desktop_fixture::PluginHold own = NewPluginOn(object);
    // Here the plugin works on the platform's object, so the platform's own files collection
    // receives the Add.
    auto request = UploadRequest({{u"file", Win(upload + "/ASP1234.tmp")}, {u"namecopy", u"C:\\reports\\Sales.zqt"}});
    SWCharString localCopy;
    ASSERT_EQ(own->OnHTMLCreateNew(request->Object(), localCopy), S_OK);
    ASSERT_FALSE(localCopy.isEmpty());
    // The copy is removed before the commit, so the commit cannot depend on the copy still
    // existing on disk.
    CAnalysisPlugin::RemoveLocalCopy(localCopy);

    CComPtr<ISInfoObjects> collection;
    ASSERT_EQ(object->get_ParentInfoObjects(&collection), S_OK);
    CComPtr<IDepotix> depotix;
    ASSERT_EQ(collection->get_Depotix(&depotix), S_OK);
    ASSERT_EQ(depotix->Commit(collection), S_OK);
    const auto stored = platform.Find(reportId);
    ASSERT_TRUE(stored);
    const auto file = std::find_if(stored->files.begin(), stored->files.end(),
                                   [](const reportserver::FileData& f) { return f.name == u"Sales.zqt"; });
    ASSERT_NE(file, stored->files.end());
    EXPECT_EQ(std::string(file->bytes.begin(), file->bytes.end()), std::string(kUploaded));
    // The stored name follows the copy's base name, Sales.
    EXPECT_EQ(stored->Text(reportserver::kSI_NAME), u"Sales");
    EXPECT_EQ(Tree(), before);
}

// A posted field, even an empty one, replaces the value; an absent title falls back to a base name
// and an absent description keeps the old one.
TEST_F(ReportUploadTest, TitleAndDescriptionFollowWhatWasPosted)
{
    const std::u16string stored = Win(upload + "/ASP1234.tmp");
    struct Case {
        const char* what;
        std::optional<std::u16string> title, desc, namecopy;
        std::u16string expectedTitle, expectedDesc;
    } const cases[] = {
        {"no title: the copy's base name", std::nullopt, std::nullopt, u"C:\\reports\\Sales.zqt", u"Sales", u"as created"},
        {"no title, no copy: the upload's base name", std::nullopt, std::nullopt, std::nullopt, u"ASP1234", u"as created"},
        {"an empty title and description", u"", u"", u"C:\\reports\\Sales.zqt", u"", u""},
        {"both given", u"Q1", u"first quarter", u"C:\\reports\\Sales.zqt", u"Q1", u"first quarter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The object outlives each case, so title and description are reset to the baseline before
        // each one.
        ASSERT_EQ(object->put_Title(CComBSTR(u"New report")), S_OK);
        ASSERT_EQ(object->put_Description(CComBSTR(u"as created")), S_OK);
        std::vector<std::pair<std::u16string, std::u16string>> fields = {{u"file", stored}};
        if (c.title) fields.emplace_back(u"title", *c.title);
        if (c.desc) fields.emplace_back(u"desc", *c.desc);
        if (c.namecopy) fields.emplace_back(u"namecopy", *c.namecopy);
        auto request = UploadRequest(fields);
        SWCharString localCopy;
        ASSERT_EQ(plugin->OnHTMLCreateNew(request->Object(), localCopy), S_OK);
        EXPECT_EQ(Title(), c.expectedTitle);
        EXPECT_EQ(Description(), c.expectedDesc);
        // In the case without namecopy no copy is made and localCopy stays empty; removing an
        // empty path is a no-op, as a later test shows.
        CAnalysisPlugin::RemoveLocalCopy(localCopy);
        EXPECT_EQ(Tree(), before);
    }
}

TEST_F(ReportUploadTest, PostedFieldsServeWhenNamedValuesFailButTheUsersNameIsNamedOnly)
{
    auto request = UploadRequest({{u"file", Win(upload + "/ASP1234.tmp")},
                                  {u"namecopy", u"C:\\reports\\Sales.zqt"},
                                  {u"title", u"Q1"},
                                  {u"desc", u"first"}});
    // Every GetPostValue call on the named-value interface fails, so only what the field reader
    // gives is available.
    request->faults().FailCall("ClientDataEx::GetPostValue", E_FAIL, -1);
    SWCharString localCopy;
    EXPECT_EQ(plugin->OnHTMLCreateNew(request->Object(), localCopy), S_OK);
    // The title and description still come through fields, but the user's name is never looked up
    // that way, so no copy is made and the upload is added under its stored name.
    EXPECT_TRUE(localCopy.isEmpty());
    ASSERT_EQ(files->adds.size(), 1u);
    EXPECT_EQ(files->adds[0].name, Win(upload + "/ASP1234.tmp"));
    EXPECT_EQ(Title(), u"Q1");
    EXPECT_EQ(Description(), u"first");
    EXPECT_EQ(Tree(), before);
}

// ---------------------------------------------------------------------------
// Failures.

TEST_F(ReportUploadTest, AMissingRequestInterfaceIsReportedAndTakesNothingOver)
{
    struct Case {
        const IID* missing;
        HRESULT result;
        // The first case shows that without the error log interface the call still fails with
        // E_NOINTERFACE but leaves no entry.
        const char16_t* location;  // null: nothing can be reported
    } const cases[] = {
        {&IID_ErrorLog, E_NOINTERFACE, nullptr},
        {&IID_ClientData, E_NOINTERFACE, u".\\AnalysisPlugin(3884)"},
        {&IID_ClientDataEx, E_NOINTERFACE, u".\\AnalysisPlugin(3888)"},
    };
    for (const Case& c : cases) {
        auto request = UploadRequest({{u"file", Win(upload + "/ASP1234.tmp")}, {u"namecopy", u"C:\\r\\Sales.zqt"}});
        // Only the interface of this case is withheld; the others stay available.
        request->faults().DisableInterface(*c.missing);
        SWCharString localCopy;
        EXPECT_EQ(plugin->OnHTMLCreateNew(request->Object(), localCopy), c.result);
        ExpectNothingTakenOver(localCopy);
        const auto entries = request->ErrorLogEntries();
        if (!c.location) {
            EXPECT_TRUE(entries.empty());
            continue;
        }
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].location, c.location);
        EXPECT_EQ(entries[0].function, u"CAnalysisPlugin::OnHTMLCreateNew");
        // The logged text is the service-unavailable resource string, compared to what SResManager
        // loads for it.
        EXPECT_EQ(entries[0].text, QorLib301::SResManager::LoadStringW(kMsgServiceUnavailable, 0).str());
    }
}

TEST_F(ReportUploadTest, AFileOutsideTheUploadFolderIsRefused)
{
    // Adds a subfolder with a file, links to a file outside and to the upload itself, and a link
    // to a folder outside, all inside the upload folder.
    fs::create_directory(upload + "/sub");
    WriteFile(upload + "/sub/inner.tmp", kUploaded);
    fs::create_symlink(outside + "/secret.zqt", upload + "/link-out.tmp");
    fs::create_symlink(upload + "/ASP1234.tmp", upload + "/link-in.tmp");
    fs::create_directory_symlink(outside, upload + "/outlink");
    // Snapshot again so the new files and links are part of the expected tree.
    before = Tree();
    const std::u16string up = Win(upload);
    // Each case must be refused with E_ACCESSDENIED: a path outside, any . or .. segment even when
    // it would stay inside, a link as the file even if it points inside, a file not directly in
    // the folder, a folder, a missing file, a relative or unmapped path, empty, or absent.
    const std::optional<std::u16string> cases[] = {
        Win(outside + "/secret.zqt"),
        up + u"\\..\\outside\\secret.zqt",
        up + u"\\sub\\..\\ASP1234.tmp",  // stays inside, but no ".." is taken
        up + u"\\.\\ASP1234.tmp",
        up + u"/../outside/secret.zqt",
        up + u"\\link-out.tmp",
        up + u"\\link-in.tmp",
        up + u"\\outlink\\secret.zqt",
        up + u"\\sub\\inner.tmp",  // not directly in the upload folder
        up + u"\\sub",
        up,
        up + u"\\missing.tmp",
        u"ASP1234.tmp",  // relative: would depend on the working folder
        u"P:\\ASP1234.tmp",  // an unmapped drive
        u"",
        std::nullopt,  // no "file" at all
    };
    for (const auto& file : cases) {
        // The trace names the posted path, or (none) for the case without a file field.
        SCOPED_TRACE(file ? Narrow(*file) : std::string("(none)"));
        std::vector<std::pair<std::u16string, std::u16string>> fields = {{u"namecopy", u"C:\\reports\\Sales.zqt"},
                                                                         {u"title", u"T"}};
        if (file) fields.emplace_back(u"file", *file);
        auto request = UploadRequest(fields);
        SWCharString localCopy;
        // Every refusal, including the empty and the absent field, gives E_ACCESSDENIED and
        // exactly one log entry.
        EXPECT_EQ(plugin->OnHTMLCreateNew(request->Object(), localCopy), E_ACCESSDENIED);
        ExpectNothingTakenOver(localCopy);
        const auto entries = request->ErrorLogEntries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].function, u"CAnalysisPlugin::OnHTMLCreateNew");
        EXPECT_FALSE(entries[0].text.empty());
    }
    // No refused case read into or changed the file outside.
    EXPECT_EQ(ReadFile(outside + "/secret.zqt"), "secret");
}

TEST_F(ReportUploadTest, AfterTheCheckOnlyTheResolvedPathIsUsed)
{
    // The upload folder reached through a linked folder elsewhere, and a posted
    // name whose case or separators differ from the stored file's.
    fs::create_directory_symlink(upload, outside + "/via");
    before = Tree();
    const std::u16string resolved = Win(upload + "/ASP1234.tmp");
    // The first path reaches the folder through the link; the second mixes a forward slash into
    // the Windows form.
    const std::u16string posted[] = {Win(outside + "/via/ASP1234.tmp"), Win(upload) + u"/ASP1234.tmp"};
    for (const std::u16string& file : posted) {
        SCOPED_TRACE(Narrow(file));
        auto request = UploadRequest({{u"file", file}});
        SWCharString localCopy;
        ASSERT_EQ(plugin->OnHTMLCreateNew(request->Object(), localCopy), S_OK);
        EXPECT_TRUE(localCopy.isEmpty());
        ASSERT_EQ(files->adds.size(), 1u);
        // The collection gets the resolved path, not the posted one, so later steps act on the
        // file that was checked.
        EXPECT_EQ(files->adds[0].name, resolved);
        EXPECT_EQ(files->adds[0].contents, std::optional<std::string>(kUploaded));
        EXPECT_EQ(LocalFilePath(), resolved);
        // The title comes from the resolved base name, ASP1234.
        EXPECT_EQ(Title(), u"ASP1234");
        EXPECT_EQ(Tree(), before);
        files->adds.clear();
    }
}

// The report server's upload folder setting, written as its installation writes it.
void SetUploadFolder(const std::u16string& folder, DWORD type = REG_SZ)
{
    HKEY key = nullptr;
    // Creates the key if needed, or opens it; KEY_WRITE suffices since the value is only written.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, reportserver::kWebServerKeyPath, 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and counts the terminating null: a folder of 10 characters gives (10 +
    // 1) * 2 = 22 bytes.
    ASSERT_EQ(RegSetValueExW(key, reportserver::kUploadFolderValue, 0, type,
                             reinterpret_cast<const BYTE*>(folder.c_str()),
                             static_cast<DWORD>((folder.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// Once the setting exists it replaces TMPDIR: files in the temp folder are refused, while the
// setting's folder takes their place for checks and copies.
TEST_F(ReportUploadTest, TheUploadFolderIsTheReportServersSetting)
{
    // The web server's own folder, away from the temp folder (which is still <root>/upload):
    //   <root>/served/WEB77.tmp                   an upload of this request
    //   <root>/served/zqtupload-abc123/Sales.zqt  another upload's local copy
    //   <root>/served/link.tmp                    a link to a file outside
    const std::string served = root + "/served";
    fs::create_directory(served);
    WriteFile(served + "/WEB77.tmp", kUploaded);
    fs::create_directory(served + "/zqtupload-abc123");
    WriteFile(served + "/zqtupload-abc123/Sales.zqt", kUploaded);
    fs::create_symlink(outside + "/secret.zqt", served + "/link.tmp");
    before = Tree();
    struct Case {
        const char* what;
        std::u16string file;
        bool taken;
    };
    const Case cases[] = {
        {"a file of the setting's folder", Win(served + "/WEB77.tmp"), true},
        {"a file of the temp folder", Win(upload + "/ASP1234.tmp"), false},
        {"a file outside both", Win(outside + "/secret.zqt"), false},
        {"a link in the setting's folder to a file outside", Win(served + "/link.tmp"), false},
        {"another upload's local copy", Win(served + "/zqtupload-abc123/Sales.zqt"), false},
    };
    // Both value types and a trailing separator or none must give the same outcome.
    for (const DWORD type : {REG_SZ, REG_EXPAND_SZ}) {
        for (const std::u16string& folder : {Win(served), Win(served) + u"\\"}) {
            SetUploadFolder(folder, type);
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.what) + " in " + Narrow(folder));
                auto request = UploadRequest({{u"file", c.file}, {u"title", u"T"}});
                SWCharString localCopy;
                const HRESULT hr = plugin->OnHTMLCreateNew(request->Object(), localCopy);
                // Only the plain file of the setting's folder is taken; links, other folders'
                // files and another upload's copy are refused.
                if (c.taken) {
                    EXPECT_EQ(hr, S_OK);
                    ASSERT_EQ(files->adds.size(), 1u);
                    EXPECT_EQ(files->adds[0].name, c.file);
                    files->adds.clear();
                } else {
                    EXPECT_EQ(hr, E_ACCESSDENIED);
                    EXPECT_TRUE(files->adds.empty());
                }
                // A refused case leaves no private folder behind in either upload folder.
                EXPECT_EQ(Tree(), before);
            }
        }
    }
    // The local copy goes into the setting's folder, and only from there is it removed.
    auto request = UploadRequest({{u"file", Win(served + "/WEB77.tmp")}, {u"namecopy", u"C:\\r\\Budget.zqt"}});
    SWCharString localCopy;
    ASSERT_EQ(plugin->OnHTMLCreateNew(request->Object(), localCopy), S_OK);
    // rfind starting at 0 is a prefix test: the copy lies in a zqtupload- folder inside the
    // setting's folder.
    EXPECT_EQ(localCopy.str().rfind(Win(served) + u"\\zqtupload-", 0), 0u) << Narrow(localCopy.str());
    EXPECT_EQ(files->adds.at(0).contents, std::optional<std::string>(kUploaded));
    // The copy made in the setting's folder is removed from there, bringing the tree back to the
    // snapshot.
    CAnalysisPlugin::RemoveLocalCopy(localCopy);
    EXPECT_EQ(Tree(), before);
}

// Only the last name part of namecopy is used, with NULs and .. runs taken out, so the copy lands
// in the private folder whatever is posted.
TEST_F(ReportUploadTest, AHostileChosenNameWritesOnlyIntoThePrivateFolder)
{
    const std::u16string stored = Win(upload + "/ASP1234.tmp");
    struct Case {
        std::u16string namecopy;
        const char* copyName;  // null: no copy
    } const cases[] = {
        {u"..\\..\\outside\\evil.zqt", "evil.zqt"},
        {u"C:/reports/../../evil.zqt", "evil.zqt"},
        {u"\\\\server\\share\\x.zqt", "x.zqt"},
        {std::u16string(u"Sa\0les.zqt", 10), "Sales.zqt"},
        {u"...zqt", ".zqt"},
        {u"a..b.zqt", "ab.zqt"},
        {u"C:\\dir\\..", nullptr},
        {u"C:\\dir\\...", nullptr},
        {u"C:\\dir\\", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.namecopy));
        auto request = UploadRequest({{u"file", stored}, {u"namecopy", c.namecopy}});
        SWCharString localCopy;
        ASSERT_EQ(plugin->OnHTMLCreateNew(request->Object(), localCopy), S_OK);
        ASSERT_EQ(files->adds.size(), 1u);
        if (!c.copyName) {
            EXPECT_TRUE(localCopy.isEmpty());
            EXPECT_EQ(files->adds[0].name, stored);
            EXPECT_EQ(Tree(), before);
        } else {
            ASSERT_FALSE(localCopy.isEmpty());
            const fs::path copy = *win::paths::ToNative(localCopy.view());
            EXPECT_EQ(copy.filename(), c.copyName);
            // The copy's folder lies directly in the upload folder, so no posted part of the name
            // moved it elsewhere.
            EXPECT_EQ(copy.parent_path().parent_path(), fs::path(upload));
            EXPECT_TRUE(IsPrivateFolderName(copy.parent_path().filename().string()));
            // Everything new lies in that one folder.
            std::vector<std::string> expected = before;
            const std::string folder = fs::relative(copy.parent_path(), root).string();
            expected.push_back(folder);
            expected.push_back(folder + "/" + c.copyName);
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(Tree(), expected);
            EXPECT_EQ(files->adds[0].name, localCopy.str());
        }
        // Removal runs in both branches; for no copy the path is empty and nothing changes.
        CAnalysisPlugin::RemoveLocalCopy(localCopy);
        EXPECT_EQ(Tree(), before);
        files->adds.clear();
    }
}

TEST_F(ReportUploadTest, AFailureAfterTheCopyRemovesItAndHandsNoPathBack)
{
    const std::vector<std::pair<std::u16string, std::u16string>> fields = {
        {u"file", Win(upload + "/ASP1234.tmp")}, {u"namecopy", u"C:\\reports\\Sales.zqt"}};
    {
        // A failing Add: the plugin passes the failure on, removes its copy and writes no local
        // path.
        files->addResult = E_ACCESSDENIED;
        auto request = UploadRequest(fields);
        SWCharString localCopy;
        EXPECT_EQ(plugin->OnHTMLCreateNew(request->Object(), localCopy), E_ACCESSDENIED);
        // Add was still called once and recorded before it failed.
        EXPECT_EQ(files->adds.size(), 1u);
        EXPECT_TRUE(localCopy.isEmpty());
        EXPECT_FALSE(LocalFilePath().has_value());
        EXPECT_EQ(Tree(), before);
        files->addResult = S_OK;
        files->adds.clear();
    }
    {
        // A failing get_Files is passed on before anything is added or written.
        target->filesResult = E_OUTOFMEMORY;
        auto request = UploadRequest(fields);
        SWCharString localCopy;
        EXPECT_EQ(plugin->OnHTMLCreateNew(request->Object(), localCopy), E_OUTOFMEMORY);
        ExpectNothingTakenOver(localCopy);
        target->filesResult = S_OK;
    }
    {
        // No files collection: done, with nothing written on the object; the copy is the caller's to remove.
        target->noFiles = true;
        auto request = UploadRequest(fields);
        SWCharString localCopy;
        // With no collection the result is still S_OK and the copy path is handed back, but no
        // local path or title is written.
        EXPECT_EQ(plugin->OnHTMLCreateNew(request->Object(), localCopy), S_OK);
        EXPECT_FALSE(localCopy.isEmpty());
        EXPECT_FALSE(LocalFilePath().has_value());
        EXPECT_EQ(Title(), u"New report");
        CAnalysisPlugin::RemoveLocalCopy(localCopy);
        EXPECT_EQ(Tree(), before);
    }
}

TEST_F(ReportUploadTest, ACopyThatFailsLeavesTheUploadInUseAndNoFolderBehind)
{
    // The web server stored the upload where the server may see it but not read it: the private folder is
    // made, the copy into it fails.
    testsupport::AsUnprivilegedUser({root}, [&] {
        // With no permissions the upload cannot be read, so the copy into the newly made folder
        // fails.
        fs::permissions(upload + "/ASP1234.tmp", fs::perms::none);
        auto request = UploadRequest({{u"file", Win(upload + "/ASP1234.tmp")}, {u"namecopy", u"C:\\r\\Sales.zqt"}});
        SWCharString localCopy;
        EXPECT_EQ(plugin->OnHTMLCreateNew(request->Object(), localCopy), S_OK);
        // Permissions are restored before leaving the body so the file can be read again.
        fs::permissions(upload + "/ASP1234.tmp", fs::perms::owner_read | fs::perms::owner_write);
        // A failed copy yields no copy path and the upload itself is added instead.
        EXPECT_TRUE(localCopy.isEmpty());
        ASSERT_EQ(files->adds.size(), 1u);
        EXPECT_EQ(files->adds[0].name, Win(upload + "/ASP1234.tmp"));
    });
    // The tree matches the snapshot, so the private folder made for the failed copy is gone.
    EXPECT_EQ(Tree(), before);
}

TEST_F(ReportUploadTest, FailedWritesOnTheObjectAreOnlyAsserted)
{
    // All three object writes fail, yet the call still returns S_OK and the file is still added.
    platform.faults().FailCall("ISInfoObject::put_Property", E_ACCESSDENIED);
    platform.faults().FailCall("ISInfoObject::put_Title", E_ACCESSDENIED);
    platform.faults().FailCall("ISInfoObject::put_Description", E_ACCESSDENIED);
    auto request = UploadRequest({{u"file", Win(upload + "/ASP1234.tmp")}, {u"desc", u"d"}});
    SWCharString localCopy;
    EXPECT_EQ(plugin->OnHTMLCreateNew(request->Object(), localCopy), S_OK);
    EXPECT_EQ(files->adds.size(), 1u);
    // Each failed write is recorded as an assertion, in the order local path, title, description.
    EXPECT_EQ(AssertedConditions(), (std::vector<std::string>{kLocalPathCheck, kTitleCheck, kDescriptionCheck}));
    EXPECT_FALSE(LocalFilePath().has_value());
    // Neither title nor description changed, since their writes failed.
    EXPECT_EQ(Title(), u"New report");
    EXPECT_EQ(Description(), u"as created");
}

// ---------------------------------------------------------------------------
// Removing a local copy.

TEST_F(ReportUploadTest, RemoveLocalCopyRemovesNothingItDidNotMake)
{
    // Folders that look like ours but lie elsewhere or are links, and the upload itself.
    fs::create_directory(outside + "/zqtupload-abc123");
    WriteFile(outside + "/zqtupload-abc123/Sales.zqt", "x");
    // zqtupload-abc12 has five characters after the prefix and zqtupload-abc12_ has an underscore,
    // so neither matches a private folder name.
    fs::create_directory(upload + "/zqtupload-abc12");
    WriteFile(upload + "/zqtupload-abc12/Sales.zqt", "x");
    fs::create_directory(upload + "/zqtupload-abc12_");
    WriteFile(upload + "/zqtupload-abc12_/Sales.zqt", "x");
    // A link with a valid private name that leads to the folder outside.
    fs::create_directory_symlink(outside + "/zqtupload-abc123", upload + "/zqtupload-link00");
    // A valid private folder whose file lies one level deeper.
    fs::create_directory(upload + "/zqtupload-def456");
    fs::create_directory(upload + "/zqtupload-def456/inner");
    WriteFile(upload + "/zqtupload-def456/inner/Sales.zqt", "x");
    before = Tree();
    const std::u16string up = Win(upload);
    // Every path must be left alone: the upload, files outside, wrongly named or linked folders,
    // nested files, . or .. segments, a relative path, a folder itself, and the empty path.
    const std::u16string cases[] = {
        up + u"\\ASP1234.tmp",
        Win(outside + "/secret.zqt"),
        Win(outside + "/zqtupload-abc123/Sales.zqt"),
        up + u"\\zqtupload-abc12\\Sales.zqt",
        up + u"\\zqtupload-abc12_\\Sales.zqt",
        up + u"\\zqtupload-link00\\Sales.zqt",
        up + u"\\zqtupload-def456\\inner\\Sales.zqt",
        up + u"\\zqtupload-def456\\inner",
        up + u"\\zqtupload-def456\\..\\ASP1234.tmp",
        up + u"\\zqtupload-def456\\.\\inner",
        u"zqtupload-abc123\\Sales.zqt",
        up + u"\\zqtupload-def456\\",
        up,
        u"",
    };
    for (const std::u16string& path : cases) {
        // The tree is checked after each removal, so any one wrong deletion shows up at its own
        // case.
        CAnalysisPlugin::RemoveLocalCopy(SWCharString(path));
        EXPECT_EQ(Tree(), before) << Narrow(path);
    }
}

// ---------------------------------------------------------------------------
// The desktop route of a new report.

TEST_F(ReportUploadTest, TheNewReportPageRemovesTheLocalCopyWhateverTheAdminPageDoes)
{
    // cmd new_obj routes the request to the new-report page, which takes the upload over before
    // the admin page runs.
    auto request = UploadRequest({{u"cmd", u"new_obj"},
                                  {u"file", Win(upload + "/ASP1234.tmp")},
                                  {u"namecopy", u"C:\\reports\\Sales.zqt"}});
    // The admin page refuses to commit (the recording files give no report back): the copy goes all the same.
    EXPECT_EQ(plugin->DispatchDesktopPage(request->Object(), -7, 1), S_OK);
    // One Add was made with the copy's bytes, read while the copy still existed.
    ASSERT_EQ(files->adds.size(), 1u);
    EXPECT_EQ(files->adds[0].contents, std::string(kUploaded));
    // The added name is the private copy's path, ending in the user's Sales.zqt.
    const fs::path copy = *win::paths::ToNative(std::u16string_view(files->adds[0].name));
    EXPECT_EQ(copy.filename(), "Sales.zqt");
    EXPECT_EQ(LocalFilePath(), files->adds[0].name);
    // The copy is gone afterwards, even though the admin page refused to commit.
    EXPECT_EQ(Tree(), before);

    // Without the extra value nothing is taken over.
    files->adds.clear();
    auto plain = UploadRequest({{u"cmd", u"new_obj"}, {u"file", Win(upload + "/ASP1234.tmp")}});
    // Without namecopy and with the last argument 0, the page adds nothing.
    EXPECT_EQ(plugin->DispatchDesktopPage(plain->Object(), -7, 0), S_OK);
    EXPECT_TRUE(files->adds.empty());

    // A refused upload ends the request before the admin page runs.
    auto hostile = UploadRequest({{u"cmd", u"new_obj"}, {u"file", Win(outside + "/secret.zqt")}});
    // A refused upload makes the dispatch fail and adds nothing, and the tree stays unchanged.
    EXPECT_TRUE(FAILED(plugin->DispatchDesktopPage(hostile->Object(), -7, 1)));
    EXPECT_TRUE(files->adds.empty());
    EXPECT_EQ(Tree(), before);
}

}  // namespace report_upload_test
