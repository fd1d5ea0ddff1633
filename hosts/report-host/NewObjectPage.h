// The platform's new-object page (page -7) as the report host plays it: the
// plug-in object stands on a new, uncommitted analysis object of the user, and
// an uploaded report file waits in the web server's upload folder.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "atl/atlcomcli.h"
#include "reportserver/objectmodel.h"
#include "reportserver/platform.h"

namespace reporthost {

// A new, uncommitted object of the kind (a ProgID the platform knows) in the
// folder, made through the user's repository (AddNewObject); null and the
// failing result in hr when it cannot be made.
ATL::CComPtr<ISInfoObject> MakeNewObject(reportserver::Platform& platform, LONG userId, const char16_t* progId,
                                         LONG folder, HRESULT& hr);

// A file uploaded to the web server: a fresh folder, made the report server's
// upload folder (the setting UploadFolder) for the run, holds a copy of the
// file under a name of the server's own. The folder goes, and the setting is
// restored, when the object ends.
class UploadedFile {
public:
    // Copies the file; false (with the reason written to err) when it cannot.
    bool Make(const std::string& file, std::ostream& err);
    ~UploadedFile();

    // The copy as the web server names it (a Windows path), and the user's name of the file.
    std::u16string ServerPath() const;
    std::u16string ChosenName() const;

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_copy;
    std::string m_chosen;
    std::optional<std::u16string> m_previousSetting;
    bool m_settingWritten = false;
};

}  // namespace reporthost
