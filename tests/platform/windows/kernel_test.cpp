// kernel32 odds and ends and user32.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "win/windows.h"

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
    ASSERT_NE(section.lock, nullptr);
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);
    EXPECT_EQ(TryEnterCriticalSection(&section), TRUE) << "the owner enters again";

    BOOL other = TRUE;
    std::thread([&] { other = TryEnterCriticalSection(&section); }).join();
    EXPECT_EQ(other, FALSE) << "another thread is kept out";

    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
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
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(counter, 80000);
    DeleteCriticalSection(&section);
}

namespace {

std::u16string TempPath()
{
    WCHAR buffer[512];
    const DWORD length = GetTempPathW(512, buffer);
    return std::u16string(buffer, length);
}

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
    EXPECT_EQ(GetTempPathW(0, nullptr), 8u) << "with the NUL";
    EXPECT_EQ(GetTempPathW(7, buffer), 8u);
    EXPECT_EQ(buffer[0], u'#') << "nothing written";
    EXPECT_EQ(GetTempPathW(8, buffer), 7u) << "without the NUL";
    EXPECT_EQ(std::u16string(buffer), u"Z:\\tmp\\");
}

TEST(Kernel, DeleteFileTakesAWindowsPath)
{
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("analysis-delete-" + std::to_string(::getpid()) + ".txt");
    std::ofstream(file) << "x";
    const std::u16string windowsPath = win::paths::FromNative(file.string());
    ASSERT_EQ(windowsPath.substr(0, 3), u"Z:\\");

    EXPECT_EQ(DeleteFileW(windowsPath.c_str()), TRUE);
    EXPECT_FALSE(std::filesystem::exists(file));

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

TEST(Kernel, InterlockedCountersCountAndWrap)
{
    LONG volatile counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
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
    for (std::size_t t = 0; t < seen.size(); ++t) threads.emplace_back([&seen, t] { seen[t] = GetCurrentThreadId(); });
    for (std::thread& thread : threads) thread.join();
    ids.insert(seen.begin(), seen.end());
    EXPECT_EQ(ids.size(), 5u);
}
