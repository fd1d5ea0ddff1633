#include "server/TempReportFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "com/comerror.h"
#include "qorlib/SWCharString.h"
#include "win/kernel.h"
#include "win/paths.h"

namespace {

constexpr DWORD kTempPathChars = 260;

std::u16string RandomHex(int digits)
{
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    std::random_device device;
    std::u16string text;
    while (static_cast<int>(text.size()) < digits) {
        unsigned int bits = device();
        for (int i = 0; i < 8 && static_cast<int>(text.size()) < digits; ++i, bits >>= 4) text += kHex[bits & 0xF];
    }
    return text;
}

enum class Outcome { Created, Exists, Failed };

Outcome CreateExclusive(const std::u16string& windowsPath)
{
    const std::optional<std::string> native = win::paths::ToNative(std::u16string_view(windowsPath));
    if (!native) return Outcome::Failed;
    const int fd = ::open(native->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return Outcome::Created;
    }
    return errno == EEXIST ? Outcome::Exists : Outcome::Failed;
}

}  // namespace

TempReportFile::TempReportFile()
{
    OLECHAR directory[kTempPathChars] = {};
    const DWORD length = GetTempPathW(kTempPathChars, directory);
    std::u16string base = (length > 0 && length < kTempPathChars) ? std::u16string(directory, length) : std::u16string();
    base += RandomHex(16);
    Create(base);
}

TempReportFile::TempReportFile(const OLECHAR* basePath) { Create(basePath ? basePath : u""); }

void TempReportFile::Create(const std::u16string& basePath)
{
    // Without a created file the path stays the first candidate, or the one that could not be created.
    std::u16string path = basePath + u".zqt";
    std::u16string candidate = path;
    for (int counter = 0; counter < kMaxCandidates; ++counter) {
        const Outcome outcome = CreateExclusive(candidate);
        if (outcome != Outcome::Exists) {
            m_created = outcome == Outcome::Created;
            path = candidate;
            break;
        }
        candidate = basePath + QorLib301::SWCharStringConv::ToString(counter).str() + u".zqt";
    }
    m_path = SysAllocStringLen(path.data(), static_cast<UINT>(path.size()));
    if (!m_path) {
        if (m_created) DeleteFileW(path.c_str());
        _com_issue_error(E_OUTOFMEMORY);
    }
}

TempReportFile::~TempReportFile()
{
    if (m_created) DeleteFileW(m_path);
    SysFreeString(m_path);
}
