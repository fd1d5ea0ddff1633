// TempReportFile: a temporary ".zqt" report file that lives as long as its owner.
//
// The constructor picks the name and creates the empty file at once, exclusively
// (mode 0600, never through a symbolic link), so that no other process can take
// or plant the name between the choice and the owner's write. The candidates are
// {base}.zqt, {base}0.zqt, {base}1.zqt, ... {base}N.zqt (kMaxCandidates in all)
// until one can be created; the base is the Windows temp folder (GetTempPathW)
// followed by 16 random hex digits. The owner writes the file through GetPath.
// The destructor deletes the file (DeleteFileW, failures ignored).
//
// A constructed object always holds a file of its own. When none can be made,
// the constructor throws a _com_error and leaves nothing behind:
//   - every candidate exists: HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
//   - no usable temp folder (GetTempPathW gives nothing, or a path that does not
//     fit its buffer), or a candidate's folder is missing:
//     HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
//   - the folder refuses the file: E_ACCESSDENIED; any other failure: E_FAIL.
#pragma once

#include <string>

#include "atl/atlcomcli.h"
#include "com/oleauto.h"

class TempReportFile {
public:
    TempReportFile();
    // With a chosen base: a full Windows path without the extension.
    explicit TempReportFile(const OLECHAR* basePath);
    ~TempReportFile();

    TempReportFile(const TempReportFile&) = delete;
    TempReportFile& operator=(const TempReportFile&) = delete;

    // The full Windows path of the file: the object's own BSTR, not a copy.
    BSTR GetPath() const noexcept { return m_path; }

    // How many candidates are tried before giving up: the base alone, then the
    // base with the numbers 0 to kMaxCandidates - 2.
    static constexpr int kMaxCandidates = 10000;

private:
    void Create(const std::u16string& basePath);

    ATL::CComBSTR m_path;
};
