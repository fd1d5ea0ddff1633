// The upload of a new report: the uploaded file taken over into the new object.
//
// The web server stores an uploaded file in its upload folder (the report
// server's setting, by default the temporary folder) under a name of its own.
// The file is taken over only from there: a posted path that names anything
// but a regular file directly in that folder is refused. When the user's own file
// name differs, the file is copied under that name into a fresh folder of our
// own in the upload folder, so that the report keeps the user's name; the copy
// and its folder are removed again once the request is done.
#include <string>
#include <vector>

#include "server/AnalysisPlugin.h"
#include "pages/BasicPage.h"
#include "desktop/DesktopRequest.h"
#include "server/SdkTrace.h"
#include "server/ServerSettings.h"
#include "atl/atlcomcli.h"
#include "qorlib/SFileSys.h"
#include "qorlib/SPath.h"
#include "qorlib/SResManager.h"
#include "reportserver/request.h"
#include "win/kernel.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using QorLib301::SFileSys;
using QorLib301::SFileSysException;
using QorLib301::SWCharString;

namespace {

constexpr const char* kPluginFile = ".\\AnalysisPlugin";
constexpr const char* kThisFile = ".\\ReportUpload";
constexpr const char* kFunction = "CAnalysisPlugin::OnHTMLCreateNew";
constexpr int kNoClientDataLine = 3884;
constexpr int kNoClientDataExLine = 3888;
constexpr int kLocalFilePathLine = 3957;
constexpr int kTitleLine = 3966;
constexpr int kDescriptionLine = 3970;

constexpr const OLECHAR* kLocalFilePath = u"SI_LOCAL_FILEPATH";
constexpr const OLECHAR* kUploadRefused =
    u"The uploaded report was refused: its path names no file of the web server's upload folder.";

// The private folders of local copies: this prefix and six letters or digits.
constexpr const OLECHAR* kLocalCopyPrefix = u"zqtupload-";
constexpr std::size_t kLocalCopySuffixLength = 6;

// A value that the facet (named values or posted fields) holds.
template <class FacetPointer>
bool ReadPosted(const FacetPointer& facet, const OLECHAR* name, SWCharString& value)
{
    CComBSTR text;
    if (FAILED(facet->GetPostValue(CComBSTR(name), &text))) return false;
    value = SWCharString(desktop::Text(text));
    return true;
}

// A posted value: first as a named value, then as a posted field.
bool ReadPosted(ClientDataEx* named, ClientData* client, const OLECHAR* name, SWCharString& value)
{
    return ReadPosted(named, name, value) || ReadPosted(client, name, value);
}

SWCharString Unified(const SWCharString& path)
{
    SWCharString unified = path;
    QorLib301::UnifyAllSlashes(unified, u'\\');
    return unified;
}

struct PathParts {
    SWCharString folder, name, extension;
};

PathParts Split(const SWCharString& path)
{
    PathParts parts;
    QorLib301::SplitPathEx(Unified(path), parts.folder, parts.name, parts.extension, u'\\');
    return parts;
}

// True when a step of the (unified) path is "." or "..".
bool HasDotStep(const SWCharString& unified)
{
    std::u16string_view rest = unified.view();
    while (true) {
        const std::size_t end = rest.find(u'\\');
        const std::u16string_view step = rest.substr(0, end);
        if (step == u"." || step == u"..") return true;
        if (end == std::u16string_view::npos) return false;
        rest.remove_prefix(end + 1);
    }
}

// A full path: a drive letter, a colon and a backslash ("D:\upload\x.tmp").
bool IsFullPath(const SWCharString& unified)
{
    const std::u16string_view text = unified.view();
    if (text.size() < 3 || text[1] != u':' || text[2] != u'\\') return false;
    return (text[0] >= u'A' && text[0] <= u'Z') || (text[0] >= u'a' && text[0] <= u'z');
}

// The real path of the web server's upload folder (the report server's
// setting, else the temporary folder), ending in a backslash; empty when it
// cannot be had.
SWCharString UploadFolder()
{
    const std::u16string setting = UploadFolderSetting();
    if (setting.empty()) return {};
    try {
        SWCharString folder = SFileSys::getRealPath(SWCharString(setting));
        if (folder.isEmpty() || folder.str().back() != u'\\') folder += u'\\';
        return folder;
    } catch (const SFileSysException&) {
        return {};
    }
}

// The real path of the uploaded file when the posted path names a regular file
// directly in the upload folder, as a full path without a "." or ".." step and not
// through a link of another name; empty otherwise.
SWCharString ResolveUpload(const SWCharString& posted, const SWCharString& uploadFolder)
{
    if (posted.isEmpty() || uploadFolder.isEmpty()) return {};
    const SWCharString unified = Unified(posted);
    if (!IsFullPath(unified) || HasDotStep(unified)) return {};
    SWCharString real;
    try {
        real = SFileSys::getRealPath(unified);
    } catch (const SFileSysException&) {
        return {};
    }
    if (!SFileSys::isFile(real)) return {};
    const PathParts realParts = Split(real);
    const PathParts postedParts = Split(unified);
    if (realParts.folder != uploadFolder) return {};
    if (realParts.name + realParts.extension != postedParts.name + postedParts.extension) return {};
    return real;
}

// The user's file name as the name of the local copy: without separators,
// NULs and ".."; empty when nothing usable is left.
SWCharString LocalCopyName(const PathParts& chosen)
{
    const SWCharString joined = chosen.name + chosen.extension;
    std::u16string name;
    for (const OLECHAR c : joined.view())
        if (c != u'\\' && c != u'/' && c != 0) name += c;
    for (std::size_t at = name.find(u".."); at != std::u16string::npos; at = name.find(u".."))
        name.erase(at, 2);
    if (name.empty() || name == u".") return {};
    return SWCharString(std::move(name));
}

bool IsLocalCopyFolderName(std::u16string_view name)
{
    const std::u16string_view prefix(kLocalCopyPrefix);
    if (name.size() != prefix.size() + kLocalCopySuffixLength || name.substr(0, prefix.size()) != prefix) return false;
    for (const OLECHAR c : name.substr(prefix.size()))
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))) return false;
    return true;
}

// Copies the upload under the name into a new private folder of the upload
// folder; the copy's path, or empty (and no folder left) when it failed.
SWCharString MakeLocalCopy(const SWCharString& upload, const SWCharString& uploadFolder, const SWCharString& name)
{
    SWCharString folder;
    try {
        folder = SFileSys::makePrivateDirectory(uploadFolder, SWCharString(kLocalCopyPrefix));
    } catch (const SFileSysException&) {
        return {};
    }
    const SWCharString copy = folder + u"\\" + name;
    try {
        SFileSys::copyFile(upload, copy, false);
        return copy;
    } catch (const SFileSysException&) {
        try {
            SFileSys::removeEmptyDirectory(folder);
        } catch (const SFileSysException&) {
        }
        return {};
    }
}

}  // namespace

HRESULT CAnalysisPlugin::OnHTMLCreateNew(IUnknown* request, SWCharString& localCopy)
{
    localCopy.empty();
    CComPtr<ErrorLog> errorLog;
    HRESULT hr = server::QueryFacet(request, errorLog);
    if (FAILED(hr)) return hr;

    CComPtr<ClientData> client;
    hr = server::QueryFacet(request, client);
    if (FAILED(hr)) {
        CBasicPage::ReportError(errorLog, kPluginFile, kNoClientDataLine, kFunction,
                                QorLib301::SResManager::LoadStringW(kMsgServiceUnavailable, 0));
        return hr;
    }
    CComPtr<ClientDataEx> named;
    hr = server::QueryFacet(request, named);
    if (FAILED(hr)) {
        CBasicPage::ReportError(errorLog, kPluginFile, kNoClientDataExLine, kFunction,
                                QorLib301::SResManager::LoadStringW(kMsgServiceUnavailable, 0));
        return hr;
    }

    SWCharString title;
    const bool titlePosted = ReadPosted(named, client, u"title", title);
    SWCharString file;
    ReadPosted(named, client, u"file", file);
    SWCharString description;
    const bool descriptionPosted = ReadPosted(named, client, u"desc", description);

    // Only a file that the web server stored in its upload folder is taken over.
    const SWCharString uploadFolder = UploadFolder();
    const SWCharString upload = ResolveUpload(file, uploadFolder);
    if (upload.isEmpty()) {
        CBasicPage::ReportError(errorLog, kThisFile, __LINE__, kFunction, SWCharString(kUploadRefused));
        return E_ACCESSDENIED;
    }

    // From here on only the checked, resolved path is used: the posted text
    // could name the file through a link that is changed after the check.
    SWCharString path = upload;
    SWCharString chosen;
    if (ReadPosted(named, u"namecopy", chosen)) {
        const PathParts uploaded = Split(upload);
        const PathParts user = Split(chosen);
        if (uploaded.name != user.name) {
            const SWCharString name = LocalCopyName(user);
            if (!name.isEmpty()) {
                const SWCharString copy = MakeLocalCopy(upload, uploadFolder, name);
                if (!copy.isEmpty()) {
                    path = copy;
                    localCopy = copy;
                }
            }
        }
    }
    // A failure from here on hands back no copy: it is removed at once.
    const auto fail = [&localCopy](HRESULT failure) {
        if (!localCopy.isEmpty()) RemoveLocalCopy(localCopy);
        localCopy.empty();
        return failure;
    };

    if (!SdkCheck(__FILE__, __LINE__, m_pInfoObject != nullptr, "m_pInfoObject")) return fail(E_FAIL);
    CComPtr<ISFiles> files;
    hr = m_pInfoObject->get_Files(&files);
    if (FAILED(hr)) return fail(hr);
    if (!files) return S_OK;
    CComVariant pathValue(path.c_str());
    hr = files->Add(pathValue, 1, CComVariant(), 0);
    if (FAILED(hr)) return fail(hr);

    SdkCheck(__FILE__, kLocalFilePathLine,
             SUCCEEDED(m_pInfoObject->put_Property(CComBSTR(kLocalFilePath), CComVariant(path.c_str()))),
             "SUCCEEDED(m_pInfoObject->put_Property(CComBSTR(WP_SI_LOCAL_FILEPATH_W), CComVariant(filepath)))");

    if (!titlePosted) title = Split(path).name;
    SdkCheck(__FILE__, kTitleLine, SUCCEEDED(m_pInfoObject->put_Title(CComBSTR(title.c_str()))),
             "SUCCEEDED(m_pInfoObject->put_Title(title))");

    if (descriptionPosted)
        SdkCheck(__FILE__, kDescriptionLine, SUCCEEDED(m_pInfoObject->put_Description(CComBSTR(description.c_str()))),
                 "SUCCEEDED(m_pInfoObject->put_Description(desc))");
    return S_OK;
}

void CAnalysisPlugin::RemoveLocalCopy(const SWCharString& path) noexcept
{
    try {
        // Only a file directly in a private folder of ours, which lies directly
        // in the upload folder, is removed; then that folder, when empty.
        const SWCharString unified = Unified(path);
        if (!IsFullPath(unified) || HasDotStep(unified)) return;
        const PathParts file = Split(unified);
        if ((file.name + file.extension).isEmpty() || file.folder.getNChars() < 2) return;
        const SWCharString folder = file.folder.left(file.folder.getNChars() - 1);
        const PathParts folderParts = Split(folder);
        const SWCharString folderName = folderParts.name + folderParts.extension;
        if (!IsLocalCopyFolderName(folderName.view())) return;

        const SWCharString uploadFolder = UploadFolder();
        if (uploadFolder.isEmpty()) return;
        const SWCharString realFolder = SFileSys::getRealPath(folder);
        if (realFolder != uploadFolder + folderName) return;

        const SWCharString target = realFolder + u"\\" + file.name + file.extension;
        DeleteFileW(target.c_str());
        SFileSys::removeEmptyDirectory(realFolder);
    } catch (...) {
        // Removing the copy is tidying up; a failure changes nothing for the request.
    }
}
