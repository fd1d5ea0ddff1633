/*
 * Sets up a report file as a web-server upload for the host's new-object page, and makes the new,
 * uncommitted object that page stands on. UploadedFile::Make copies the file into a fresh
 * temporary folder and points the web server's upload-folder setting at that folder. It keeps the
 * setting's old value, if there was one, so the destructor can put it back, or delete the setting
 * when there was none, and then removes the folder. ReadSetting, WriteSetting and DeleteSetting
 * each open and close the key for one access. MakeNewObject chains the repository calls and stops
 * at the first failing result.
 */
#include "NewObjectPage.h"

#include <cstdlib>
#include <sstream>
#include <system_error>
#include <vector>

#include "Printable.h"
#include "reportserver/settings.h"
#include "win/codepage.h"
#include "win/paths.h"
#include "win/registry.h"

using ATL::CComPtr;
using ATL::CComVariant;

namespace reporthost {

namespace {

// A path as a stream writes it (in quotes), its control characters escaped.
std::string QuotedPath(const std::filesystem::path& path)
{
    // A path written to a stream goes through std::quoted, so it comes out in double quotes with
    // inner quotes and backslashes escaped; PrintableUtf8 then escapes its control characters.
    std::ostringstream text;
    text << path;
    return hosts::PrintableUtf8(text.str());
}

// The name under which the web server stores the upload.
constexpr const char* kServerFileName = "upload-1.tmp";

// The text value of the web server's setting; nothing when there is none.
std::optional<std::u16string> ReadSetting()
{
    // A missing key or a value that is not REG_SZ or REG_EXPAND_SZ gives nothing, which the
    // destructor of UploadedFile reads as "there was no setting, delete it".
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, reportserver::kWebServerKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    std::optional<std::u16string> text;
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExW(key, reportserver::kUploadFolderValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        std::u16string value(size / sizeof(char16_t) + 1, u'\0');
        DWORD room = static_cast<DWORD>(value.size() * sizeof(char16_t));
        if (RegQueryValueExW(key, reportserver::kUploadFolderValue, nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                             &room) == ERROR_SUCCESS) {
            value.resize(room / sizeof(char16_t));
            if (const auto end = value.find(u'\0'); end != std::u16string::npos) value.resize(end);
            text = value;
        }
    }
    RegCloseKey(key);
    return text;
}

bool WriteSetting(const std::u16string& value)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, reportserver::kWebServerKeyPath, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    // The size counts the terminating NUL, so the value reads back with its terminator.
    const bool written =
        RegSetValueExW(key, reportserver::kUploadFolderValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
    RegCloseKey(key);
    return written;
}

void DeleteSetting()
{
    HKEY key = nullptr;
    // A missing key means there is nothing to delete.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, reportserver::kWebServerKeyPath, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
    RegDeleteValueW(key, reportserver::kUploadFolderValue);
    RegCloseKey(key);
}

}  // namespace

CComPtr<ISInfoObject> MakeNewObject(reportserver::Platform& platform, LONG userId, const char16_t* progId, LONG folder,
                                    HRESULT& hr)
{
    // Each step runs only while hr still holds success, so hr ends as the first failure. A call
    // that succeeds but returns a null pointer becomes E_POINTER or E_FAIL, and the object is
    // never committed here.
    CComPtr<IDepotix> depotix = platform.OpenDepotix(userId);
    hr = depotix ? S_OK : E_FAIL;
    CComPtr<ISPluginManager> manager;
    if (SUCCEEDED(hr)) hr = depotix->get_PluginManager(&manager);
    CComPtr<ISPluginInfo> kind;
    if (SUCCEEDED(hr)) hr = manager ? manager->GetPluginInfo(CComVariant(progId), &kind) : E_POINTER;
    if (SUCCEEDED(hr) && !kind) hr = E_FAIL;
    CComPtr<ISInfoObjects> additions;
    if (SUCCEEDED(hr)) hr = depotix->NewInfoObjects(&additions);
    CComPtr<ISInfoObject> object;
    if (SUCCEEDED(hr)) hr = additions ? additions->AddNewObject(kind, &object) : E_POINTER;
    if (SUCCEEDED(hr) && !object) hr = E_FAIL;
    if (SUCCEEDED(hr)) hr = object->put_ParentID(folder);
    if (FAILED(hr)) return {};
    return object;
}

// The steps run in an order the destructor relies on. m_folder is set as soon as the folder
// exists, so a failed copy still has the folder removed. The previous setting is read before it is
// overwritten. m_settingWritten is set only after the write succeeds, so only a change that really
// happened is undone.
bool UploadedFile::Make(const std::string& file, std::ostream& err)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        err << "report-host: the uploaded file " << hosts::PrintableUtf8(file) << " cannot be read\n";
        return false;
    }
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "report-host-upload-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkdtemp replaces the trailing XXXXXX in the writable buffer and creates the folder. The
    // pattern's std::string cannot be handed over directly because mkdtemp writes into it.
    if (!::mkdtemp(buffer.data())) {
        err << "report-host: no upload folder can be made in " << QuotedPath(std::filesystem::temp_directory_path(ec))
            << "\n";
        return false;
    }
    // When the canonical form cannot be had, the name mkdtemp produced is kept as it is.
    m_folder = std::filesystem::canonical(buffer.data(), ec);
    if (ec) m_folder = buffer.data();
    m_copy = m_folder / kServerFileName;
    if (!std::filesystem::copy_file(file, m_copy, ec)) {
        err << "report-host: the uploaded file " << hosts::PrintableUtf8(file) << " cannot be copied into "
            << QuotedPath(m_folder) << "\n";
        return false;
    }
    // The name the user chose is the file's own name without its folder. The copy itself always
    // carries kServerFileName.
    m_chosen = std::filesystem::path(file).filename().string();
    m_previousSetting = ReadSetting();
    if (!WriteSetting(win::paths::FromNative(m_folder.string()))) {
        err << "report-host: the upload folder setting cannot be written\n";
        return false;
    }
    m_settingWritten = true;
    return true;
}

// Runs whether or not Make succeeded. Each undo step checks its own member, so a Make that stopped
// halfway undoes only what it did.
UploadedFile::~UploadedFile()
{
    if (m_settingWritten) {
        if (m_previousSetting) WriteSetting(*m_previousSetting);
        else DeleteSetting();
    }
    if (!m_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

// The server sees the copy under a Windows form of its native path, as the upload-folder setting
// does.
std::u16string UploadedFile::ServerPath() const { return win::paths::FromNative(m_copy.string()); }

std::u16string UploadedFile::ChosenName() const { return win::FromUtf8(m_chosen); }

}  // namespace reporthost
