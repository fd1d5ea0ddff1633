// kernel32 odds and ends and user32.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "win/windows.h"

// The last error belongs to each thread on its own. The new thread starts at ERROR_SUCCESS rather
// than the creator's ERROR_ACCESS_DENIED, and the error it sets never reaches back to the creator.
// seen starts non-zero so that the check proves the thread really read zero.
TEST(Kernel, TheLastErrorBelongsToTheThread)
{
    SetLastError(ERROR_ACCESS_DENIED);
    DWORD seen = 1;
    std::thread([&] {
        seen = GetLastError();
        SetLastError(ERROR_FILE_NOT_FOUND);
    }).join();
    EXPECT_EQ(seen, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(Kernel, ACriticalSectionIsRecursive)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    // InitializeCriticalSection must fill in lock before the section is entered.
    // DeleteCriticalSection sets it back to null, which the last check relies on.
    ASSERT_NE(section.lock, nullptr);
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);
    // A successful TryEnterCriticalSection by the owner counts as a third entry, so three leaves
    // are needed below before another thread can get in.
    EXPECT_EQ(TryEnterCriticalSection(&section), TRUE) << "the owner enters again";

    BOOL other = TRUE;
    // other starts TRUE so that FALSE proves the try failed. Joining before the check means the
    // thread's write is finished when other is read.
    std::thread([&] { other = TryEnterCriticalSection(&section); }).join();
    EXPECT_EQ(other, FALSE) << "another thread is kept out";

    // Three leaves match two enters and one successful try; after only two, the section would
    // still be held.
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    // The check runs on another thread, because the owner could re-enter a held section anyway.
    // The thread leaves when it got in, so DeleteCriticalSection sees a free section.
    std::thread([&] {
        other = TryEnterCriticalSection(&section);
        if (other) LeaveCriticalSection(&section);
    }).join();
    EXPECT_EQ(other, TRUE) << "free once left as often as entered";
    DeleteCriticalSection(&section);
    EXPECT_EQ(section.lock, nullptr);
}

TEST(Kernel, ACriticalSectionExcludesThreads)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    // Eight threads each add 10000, so 8 × 10000 = 80000. An update lost to two increments
    // overlapping would leave a smaller count.
    int counter = 0;  // not atomic: the section guards it
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                EnterCriticalSection(&section);
                ++counter;
                LeaveCriticalSection(&section);
            }
        });
    }
    // Every thread is joined before counter is read, so all increments have finished.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(counter, 80000);
    DeleteCriticalSection(&section);
}

namespace {

std::u16string TempPath()
{
    // When the path fits, GetTempPathW returns its length without the NUL, so the string is built
    // from exactly that many characters.
    WCHAR buffer[512];
    const DWORD length = GetTempPathW(512, buffer);
    return std::u16string(buffer, length);
}

// The fixture saves TMPDIR in SetUp and puts it back in TearDown, so a test that changes it leaves
// the environment as it found it. m_had tells unset apart from set to an empty string; restoring
// must keep that difference even though TempPath treats both the same.
class TempPathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* old = std::getenv("TMPDIR");
        m_had = old != nullptr;
        if (old) m_old = old;
    }
    void TearDown() override
    {
        if (m_had)
            ::setenv("TMPDIR", m_old.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    bool m_had = false;
    std::string m_old;
};

}  // namespace

TEST_F(TempPathTest, FollowsTmpdirInWindowsForm)
{
    ::setenv("TMPDIR", "/var/tmp/analysis", 1);
    EXPECT_EQ(TempPath(), u"Z:\\var\\tmp\\analysis\\");
    ::setenv("TMPDIR", "/var/tmp/", 1);
    EXPECT_EQ(TempPath(), u"Z:\\var\\tmp\\") << "one backslash at the end";
    ::unsetenv("TMPDIR");
    EXPECT_EQ(TempPath(), u"Z:\\tmp\\");
    ::setenv("TMPDIR", "", 1);
    EXPECT_EQ(TempPath(), u"Z:\\tmp\\");
}

TEST_F(TempPathTest, ASmallBufferGetsTheSizeNeeded)
{
    ::unsetenv("TMPDIR");  // Z:\tmp\ has seven characters
    WCHAR buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // A size of 0 with a null buffer only asks for the size needed. A buffer of 7 gets the same
    // answer and stays untouched, while 8 fits and returns the length without the NUL.
    EXPECT_EQ(GetTempPathW(0, nullptr), 8u) << "with the NUL";
    EXPECT_EQ(GetTempPathW(7, buffer), 8u);
    EXPECT_EQ(buffer[0], u'#') << "nothing written";
    EXPECT_EQ(GetTempPathW(8, buffer), 7u) << "without the NUL";
    EXPECT_EQ(std::u16string(buffer), u"Z:\\tmp\\");
}

TEST(Kernel, DeleteFileTakesAWindowsPath)
{
    // The process id in the name keeps runs that happen at the same time from deleting each
    // other's file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("analysis-delete-" + std::to_string(::getpid()) + ".txt");
    std::ofstream(file) << "x";
    const std::u16string windowsPath = win::paths::FromNative(file.string());
    ASSERT_EQ(windowsPath.substr(0, 3), u"Z:\\");

    EXPECT_EQ(DeleteFileW(windowsPath.c_str()), TRUE);
    EXPECT_FALSE(std::filesystem::exists(file));

    // The error is cleared before each failing call, so the check sees that call's error and not a
    // leftover. A missing file gives ERROR_FILE_NOT_FOUND, an unmapped drive gives
    // ERROR_PATH_NOT_FOUND, and a folder gives ERROR_ACCESS_DENIED.
    SetLastError(0);
    EXPECT_EQ(DeleteFileW(windowsPath.c_str()), FALSE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    SetLastError(0);
    EXPECT_EQ(DeleteFileW(u"Q:\\unmapped\\file.txt"), FALSE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    SetLastError(0);
    EXPECT_EQ(DeleteFileW(win::paths::FromNative(std::filesystem::temp_directory_path().string()).c_str()), FALSE)
        << "a folder is no file";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// A scratch folder of the test's own, removed with the object, and Windows paths into it.
class FileCallsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // remove_all before create_directory clears a folder left by an earlier run with the same
        // process id. create_directory alone would keep that folder's files.
        m_folder = std::filesystem::temp_directory_path() / ("analysis-files-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directory(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }
    std::u16string WindowsPath(const std::string& name) const
    {
        // Builds the Windows path of a name inside the scratch folder, which is the form
        // CreateFileW is given.
        return win::paths::FromNative((m_folder / name).string());
    }
    std::filesystem::path m_folder;
};

// 100-nanosecond intervals since 1601.
LONGLONG Intervals(const timespec& time)
{
    // Example: tv_sec 1 and tv_nsec 250 give (1 + 11644473600) × 10000000 + 2 =
    // 116444736010000002. The integer division drops anything finer than 100 ns.
    return (static_cast<LONGLONG>(time.tv_sec) + 11644473600LL) * 10'000'000LL + time.tv_nsec / 100;
}

TEST_F(FileCallsTest, AFileOpenedByItsWindowsPathReadsToItsEndAndTellsItsStatus)
{
    std::ofstream(m_folder / "five.txt") << "hello";
    const HANDLE file = CreateFileW(WindowsPath("five.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char buffer[3];
    std::string text;
    // read starts at 1 only to enter the loop. With a 3-byte buffer, "hello" arrives as 3, then 2,
    // then 0; that 0 ends the loop, and ReadFile still succeeds at end of file.
    for (DWORD read = 1; read > 0;) {
        ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
        text.append(buffer, read);
    }
    EXPECT_EQ(text, "hello");

    struct stat status {};
    // stat gives the values the handle's information must agree with. st_dev is truncated to the
    // DWORD volume serial, and st_ino is split into the high and low file index.
    ASSERT_EQ(::stat((m_folder / "five.txt").c_str(), &status), 0);
    BY_HANDLE_FILE_INFORMATION information{};
    ASSERT_TRUE(GetFileInformationByHandle(file, &information));
    EXPECT_EQ(information.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(information.nFileSizeLow, 5u);
    EXPECT_EQ(information.nFileSizeHigh, 0u);
    EXPECT_EQ(information.dwVolumeSerialNumber, static_cast<DWORD>(status.st_dev));
    EXPECT_EQ((static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow,
              static_cast<std::uint64_t>(status.st_ino));
    FILE_BASIC_INFO times{};
    ASSERT_TRUE(GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof times));
    // FILE_BASIC_INFO times are the stat times converted by Intervals. ftLastWriteTime carries the
    // same 64-bit value split into two DWORDs.
    EXPECT_EQ(times.LastWriteTime.QuadPart, Intervals(status.st_mtim));
    EXPECT_EQ(times.ChangeTime.QuadPart, Intervals(status.st_ctim));
    const ULONGLONG written = (static_cast<ULONGLONG>(information.ftLastWriteTime.dwHighDateTime) << 32) |
                              information.ftLastWriteTime.dwLowDateTime;
    EXPECT_EQ(written, static_cast<ULONGLONG>(times.LastWriteTime.QuadPart));
    SetLastError(0);
    // A buffer even one byte short of FILE_BASIC_INFO is refused with ERROR_BAD_LENGTH.
    EXPECT_FALSE(GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof times - 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_LENGTH));

    EXPECT_TRUE(CloseHandle(file));
    // A closed handle is no handle any more.
    DWORD read = 7;
    SetLastError(0);
    EXPECT_FALSE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(read, 0u);
    EXPECT_FALSE(GetFileInformationByHandle(file, &information));
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FileCallsTest, ANewFileIsCreatedOnlyWhereNothingHasItsName)
{
    const std::u16string name = WindowsPath("new.txt");
    // CREATE_NEW with no sharing creates an empty file that only its owner can read and write.
    const HANDLE file =
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_TRUE(std::filesystem::is_regular_file(m_folder / "new.txt"));
    EXPECT_EQ(std::filesystem::file_size(m_folder / "new.txt"), 0u);
    // The file is its owner's alone.
    EXPECT_EQ(std::filesystem::status(m_folder / "new.txt").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // A dangling link already takes its name, so CREATE_NEW refuses it with ERROR_FILE_EXISTS. Its
    // target "nowhere" must not appear.
    std::filesystem::create_symlink(m_folder / "nowhere", m_folder / "dangling");
    for (const std::u16string& taken : {name, WindowsPath("dangling")}) {
        SetLastError(0);
        EXPECT_EQ(CreateFileW(taken.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    }
    EXPECT_FALSE(std::filesystem::exists(m_folder / "nowhere")) << "the link is not followed";
}

TEST_F(FileCallsTest, WhatCannotBeOpenedFailsWithItsError)
{
    std::filesystem::create_directory(m_folder / "folder");
    struct Case {
        const char* what;
        std::u16string name;
        DWORD access;
        DWORD disposition;
        LONG error;
    };
    // A missing parent folder gives ERROR_PATH_NOT_FOUND, while a missing last part gives
    // ERROR_FILE_NOT_FOUND. A folder opened without FILE_FLAG_BACKUP_SEMANTICS is refused even
    // when no access is asked. CREATE_NEW with no access, and the raw disposition, give
    // ERROR_INVALID_PARAMETER.
    const Case cases[] = {
        {"missing file", WindowsPath("missing.txt"), GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {"missing folder", WindowsPath("missing\\new.txt"), GENERIC_WRITE, CREATE_NEW, ERROR_PATH_NOT_FOUND},
        {"unmapped drive", u"Q:\\unmapped\\file.txt", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {"a folder", WindowsPath("folder"), GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"a folder, no access asked", WindowsPath("folder"), 0, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"a missing file, no access asked", WindowsPath("missing.txt"), 0, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {"a new file, no access asked", WindowsPath("other.txt"), 0, CREATE_NEW, ERROR_INVALID_PARAMETER},
        {"another disposition", WindowsPath("other.txt"), GENERIC_WRITE, 2, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(CreateFileW(c.name.c_str(), c.access, 0, nullptr, c.disposition, FILE_ATTRIBUTE_NORMAL, nullptr),
                  INVALID_HANDLE_VALUE)
            << c.what;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error)) << c.what;
    }
    SetLastError(0);
    // A null name is refused with ERROR_INVALID_PARAMETER. The check after it confirms that
    // neither parameter error created other.txt.
    EXPECT_EQ(CreateFileW(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "other.txt"));
}

// A handle that asks no access tells the status, the kind and the final path of what it names (links followed),
// and reads nothing; a folder opens with FILE_FLAG_BACKUP_SEMANTICS.
TEST_F(FileCallsTest, AHandleWithoutAccessTellsWhatAFileIsAndWhereItLies)
{
    std::filesystem::create_directory(m_folder / "folder");
    std::ofstream(m_folder / "folder" / "five.txt") << "hello";
    std::filesystem::create_symlink(m_folder / "folder" / "five.txt", m_folder / "link.txt");
    std::filesystem::create_directory_symlink(m_folder / "folder", m_folder / "folder-link");
    ASSERT_EQ(::mkfifo((m_folder / "pipe").c_str(), 0600), 0);
    // The final path of a file of the folder: the folder's own path may lead through links.
    const auto final = [&](const char* name) {
        return u"\\\\?\\" + win::paths::FromNative(std::filesystem::canonical(m_folder / name).string());
    };
    const std::u16string finalFile = final("folder/five.txt");
    const std::u16string finalFolder = final("folder");
    struct Case {
        const char* what;
        std::u16string name;
        DWORD flags;
        DWORD type;
        std::u16string final;
    };
    const Case cases[] = {
        {"a file", WindowsPath("folder\\five.txt"), 0, FILE_TYPE_DISK, finalFile},
        {"a link to it", WindowsPath("link.txt"), 0, FILE_TYPE_DISK, finalFile},
        {"a name through a linked folder", WindowsPath("folder-link\\five.txt"), 0, FILE_TYPE_DISK, finalFile},
        {"dot segments", WindowsPath("folder\\..\\folder\\five.txt"), 0, FILE_TYPE_DISK, finalFile},
        {"a folder", WindowsPath("folder"), FILE_FLAG_BACKUP_SEMANTICS, FILE_TYPE_DISK, finalFolder},
        {"a linked folder", WindowsPath("folder-link"), FILE_FLAG_BACKUP_SEMANTICS, FILE_TYPE_DISK, finalFolder},
        {"a pipe", WindowsPath("pipe"), 0, FILE_TYPE_PIPE, final("pipe")},
        {"a device", u"Z:\\dev\\null", 0, FILE_TYPE_CHAR, u"\\\\?\\Z:\\dev\\null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HANDLE file = CreateFileW(c.name.c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, c.flags, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetFileType(file), c.type);
        WCHAR path[512];
        // length comes back without the NUL. Asking again with a buffer of exactly length
        // characters returns length + 1.
        const DWORD length = GetFinalPathNameByHandleW(file, path, 512, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        EXPECT_EQ(std::u16string(path, length), c.final);
        // Too small a buffer: the size needed, with the NUL.
        EXPECT_EQ(GetFinalPathNameByHandleW(file, path, length, 0), length + 1);
        BY_HANDLE_FILE_INFORMATION information{};
        ASSERT_TRUE(GetFileInformationByHandle(file, &information));
        // The directory attribute is set exactly in the cases that pass
        // FILE_FLAG_BACKUP_SEMANTICS, which are the two folder cases.
        EXPECT_EQ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, c.flags != 0);
        char buffer[8];
        DWORD read = 7;
        SetLastError(0);
        // A handle opened with no access cannot read. It fails with ERROR_ACCESS_DENIED and resets
        // read from 7 to 0.
        EXPECT_FALSE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_EQ(read, 0u);
        EXPECT_TRUE(CloseHandle(file));
        SetLastError(0);
        // Once closed, the handle has type FILE_TYPE_UNKNOWN, gives no final path, and both calls
        // report ERROR_INVALID_HANDLE.
        EXPECT_EQ(GetFileType(file), FILE_TYPE_UNKNOWN);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_EQ(GetFinalPathNameByHandleW(file, path, 512, 0), 0u);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }

    // A file whose name no Windows path reaches: through a link, it opens, but has no Windows name.
    std::ofstream(m_folder / "\xE9.txt") << "bytes";
    std::filesystem::create_symlink(m_folder / "\xE9.txt", m_folder / "plain.txt");
    const HANDLE file = CreateFileW(WindowsPath("plain.txt").c_str(), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    WCHAR path[512];
    SetLastError(0);
    // The link opens the file, but naming it fails with ERROR_NO_UNICODE_TRANSLATION instead of
    // returning a wrong path.
    EXPECT_EQ(GetFinalPathNameByHandleW(file, path, 512, 0), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    EXPECT_TRUE(CloseHandle(file));
}

// Opening a pipe for reading never waits for a writer (as a named pipe of Windows never does): it opens at once, and
// with nothing that writes to it, a read finds its end.
TEST_F(FileCallsTest, APipeOpensWithoutWaitingForAWriter)
{
    const std::filesystem::path pipe = m_folder / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The open runs on its own thread, so a blocking open can be noticed after ten seconds instead
    // of hanging the test.
    std::future<HANDLE> opened = std::async(std::launch::async, [&] {
        return CreateFileW(WindowsPath("pipe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    });
    if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "opening the pipe waits for a writer";
        // A writer lets the open go on, so that the test ends.
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        opened.wait();
        if (writer >= 0) ::close(writer);
    }
    const HANDLE file = opened.get();
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileType(file), FILE_TYPE_PIPE);
    char buffer[8];
    DWORD read = 7;
    // With no writer, the read succeeds with 0 bytes, meaning end of file.
    EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(read, 0u);
    EXPECT_TRUE(CloseHandle(file));
}

TEST(Kernel, InterlockedCountersCountAndWrap)
{
    LONG volatile counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Each pass adds two and takes one away, for a net of 1. So 8 threads × 10000 passes =
        // 80000 if no update is lost.
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                InterlockedIncrement(&counter);
                InterlockedIncrement(&counter);
                InterlockedDecrement(&counter);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(counter, 80000);

    LONG volatile high = INT32_MAX;
    // The increment wraps from INT32_MAX to INT32_MIN and returns the new value; the decrement
    // wraps back.
    EXPECT_EQ(InterlockedIncrement(&high), INT32_MIN);
    EXPECT_EQ(InterlockedDecrement(&high), INT32_MAX);
    LONG volatile one = 1;
    EXPECT_EQ(InterlockedDecrement(&one), 0) << "the new value is returned";
}

TEST(Kernel, ThreadsHaveTheirOwnIds)
{
    const DWORD mine = GetCurrentThreadId();
    EXPECT_EQ(GetCurrentThreadId(), mine);
    std::set<DWORD> ids{mine};
    std::vector<std::thread> threads;
    std::vector<DWORD> seen(4);
    // Each thread writes only its own slot of seen, so the threads share no element.
    for (std::size_t t = 0; t < seen.size(); ++t) threads.emplace_back([&seen, t] { seen[t] = GetCurrentThreadId(); });
    for (std::thread& thread : threads) thread.join();
    ids.insert(seen.begin(), seen.end());
    // The set drops duplicates, so a size of 5 means the main thread and the four others all had
    // different ids.
    EXPECT_EQ(ids.size(), 5u);
}
