/*
 * Creates a temporary report file under a fresh name. A base path, either the temp folder plus
 * random hex digits or the caller's own, gets the ".zqt" extension and, on a clash, a growing
 * number. Each candidate is created with CREATE_NEW, so an existing name is never reused. The path
 * is kept as a BSTR for GetPath, and the destructor deletes the file.
 */
#include "server/TempReportFile.h"

#include <random>
#include <string>

#include "com/comerror.h"
#include "qorlib/SWCharString.h"
#include "win/kernel.h"
#include "win/winerror.h"

namespace {

constexpr DWORD kTempPathChars = 260;

std::u16string RandomHex(int digits)
{
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    std::random_device device;
    std::u16string text;
    while (static_cast<int>(text.size()) < digits) {
        unsigned int bits = device();
        // Each 32-bit draw yields up to eight hex digits, lowest nibble first, so 16 digits take
        // two draws.
        for (int i = 0; i < 8 && static_cast<int>(text.size()) < digits; ++i, bits >>= 4) text += kHex[bits & 0xF];
    }
    return text;
}

// Creates the file exclusively: S_OK, HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS)
// when something of that name exists (a dangling link included), or the failure.
HRESULT CreateExclusive(const std::u16string& windowsPath)
{
    // CREATE_NEW fails when the name exists; the handle is closed at once and the empty file
    // remains for the owner to open.
    const HANDLE file = CreateFileW(windowsPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return S_OK;
    }
    switch (GetLastError()) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
    // A missing file here means a missing folder along the path.
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case ERROR_ACCESS_DENIED: return E_ACCESSDENIED;
    default: return E_FAIL;
    }
}

}  // namespace

TempReportFile::TempReportFile()
{
    OLECHAR directory[kTempPathChars] = {};
    // The length excludes the NUL; a length of kTempPathChars or more means the path did not fit.
    const DWORD length = GetTempPathW(kTempPathChars, directory);
    // Without a temp folder there is no place for the file: never the working directory.
    if (length == 0 || length >= kTempPathChars) _com_issue_error(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    Create(std::u16string(directory, length) + RandomHex(16));
}

TempReportFile::TempReportFile(const OLECHAR* basePath)
{
    if (!basePath || !*basePath) _com_issue_error(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    Create(basePath);
}

void TempReportFile::Create(const std::u16string& basePath)
{
    HRESULT outcome = E_FAIL;
    std::u16string candidate = basePath + u".zqt";
    for (int counter = 0;; ++counter) {
        outcome = CreateExclusive(candidate);
        // With base "B", counter 0 tries B.zqt, then B0.zqt and so on. The loop stops at the first
        // result other than a clash, or after the 10000th try, B9998.zqt.
        if (outcome != HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS) || counter + 1 >= kMaxCandidates) break;
        candidate = basePath + QorLib301::SWCharStringConv::ToString(counter).str() + u".zqt";
    }
    if (FAILED(outcome)) _com_issue_error(outcome);
    m_path = ATL::CComBSTR(std::u16string_view(candidate));
    // When the BSTR cannot be allocated, the file just created is deleted so that nothing is left.
    if (!m_path) {
        DeleteFileW(candidate.c_str());
        _com_issue_error(E_OUTOFMEMORY);
    }
}

TempReportFile::~TempReportFile() { DeleteFileW(m_path); }
