// TempReportFile: a temporary ".zqt" report file that lives as long as its owner.
//
// The constructor picks the name and creates the empty file at once, exclusively
// (mode 0600, never through a symbolic link), so that no other process can take
// or plant the name between the choice and the owner's write. The candidates are
// {base}.zqt, {base}0.zqt, {base}1.zqt, ... until one can be created; the base is
// the Windows temp folder (GetTempPathW) followed by 16 random hex digits. The
// owner writes the file through GetPath. The destructor deletes the file
// (DeleteFileW, failures ignored).
//
// When a candidate cannot be created for another reason than its existence (the
// folder is missing or not writable, the drive is not mapped), the path is that
// candidate; when all kMaxCandidates exist, it is {base}.zqt. In both cases
// nothing is deleted at the end: the object never removes a file it did not make.
#pragma once

#include "com/oleauto.h"

class TempReportFile {
public:
    TempReportFile();
    // With a chosen base: a Windows path without the extension.
    explicit TempReportFile(const OLECHAR* basePath);
    ~TempReportFile();

    TempReportFile(const TempReportFile&) = delete;
    TempReportFile& operator=(const TempReportFile&) = delete;

    // The full Windows path of the file: the object's own BSTR, not a copy.
    BSTR GetPath() const noexcept { return m_path; }
    // Whether the constructor created the file.
    bool WasCreated() const noexcept { return m_created; }

    // How many candidates are tried before giving up.
    static constexpr int kMaxCandidates = 10000;

private:
    void Create(const std::u16string& basePath);

    BSTR m_path = nullptr;
    bool m_created = false;
};
