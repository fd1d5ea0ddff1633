// The loader opens libraries as Windows opens a DLL: DllMain hears process attach
// once and process detach when the last reference goes.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "HostRun.h"
#include "fixture.h"
#include "win/windows.h"

namespace {

// One DllMain notification, as a fixture reports it through WindowsFixtureRecord: the fixture,
// module, reason, and the name GetModuleFileNameW gave inside DllMain.
struct Call {
    std::string fixture;
    HINSTANCE module;
    DWORD reason;
    std::u16string fileName;
};

// The lock guards g_calls between WindowsFixtureRecord and TakeCalls.
std::mutex g_callsLock;
std::vector<Call> g_calls;

std::vector<Call> TakeCalls()
{
    std::lock_guard<std::mutex> guard(g_callsLock);
    // Swaps in an empty list under the lock and returns everything recorded since the last take,
    // so each test counts only the calls made since then.
    return std::exchange(g_calls, {});
}

std::u16string WindowsPath(const char* nativePath)
{
    // Canonicalizing first makes the expected Windows path match the real file with links
    // resolved, which is what the loader reports.
    return win::paths::FromNative(std::filesystem::canonical(nativePath).string());
}

std::u16string FileNameOf(HMODULE module, DWORD size = 1024)
{
    std::u16string name(size, u'\0');
    // The string is trimmed to the returned length. A name that does not fit in size characters
    // comes back truncated.
    const DWORD length = GetModuleFileNameW(module, name.data(), size);
    name.resize(length);
    return name;
}

bool IsMapped(const char* nativePath)
{
    // With RTLD_NOLOAD, dlopen only returns a handle for a library that is already loaded, and it
    // adds a reference; dlclose takes that reference back.
    void* library = dlopen(nativePath, RTLD_NOW | RTLD_NOLOAD);
    if (library) dlclose(library);
    return library != nullptr;
}

class Loader : public ::testing::Test {
protected:
    // Discards calls left over from earlier tests, so each test sees only its own.
    void SetUp() override { TakeCalls(); }
};

}  // namespace

// extern "C" keeps the name unmangled, which lets GetProcAddress on the program find it by name.
// fileName is copied into a std::u16string, so the pointer is only needed during the call.
extern "C" void WindowsFixtureRecord(const char* fixture, HINSTANCE module, DWORD reason, const char16_t* fileName)
{
    std::lock_guard<std::mutex> guard(g_callsLock);
    g_calls.push_back({fixture, module, reason, fileName});
}

TEST_F(Loader, FirstLoadAttachesAndLastFreeDetaches)
{
    HMODULE module = LoadLibraryW(WindowsPath(WINDOWS_FIXTURE_ATTACH).c_str());
    ASSERT_NE(module, nullptr);
    std::vector<Call> calls = TakeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].reason, DLL_PROCESS_ATTACH);
    EXPECT_EQ(calls[0].module, module);
    EXPECT_EQ(calls[0].fileName, WindowsPath(WINDOWS_FIXTURE_ATTACH)) << "GetModuleFileNameW works inside DllMain";
    // The attach fixture's module reports thread calls disabled; the plain fixture, which has no
    // DllMain, does not.
    EXPECT_TRUE(win::loader::ThreadCallsDisabled(module));

    // Freeing the only reference runs detach once, and the module's file name can still be looked
    // up during detach. Afterwards the library is no longer mapped.
    EXPECT_EQ(FreeLibrary(module), TRUE);
    calls = TakeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].reason, DLL_PROCESS_DETACH);
    EXPECT_EQ(calls[0].module, module);
    EXPECT_EQ(calls[0].fileName, WindowsPath(WINDOWS_FIXTURE_ATTACH)) << "the module is still known during detach";
    EXPECT_FALSE(IsMapped(WINDOWS_FIXTURE_ATTACH));
}

TEST_F(Loader, LoadingAgainCountsReferencesWithoutAttachingAgain)
{
    HMODULE first = LoadLibraryW(WindowsPath(WINDOWS_FIXTURE_ATTACH).c_str());
    // The UTF-8 native path is another spelling of the same file. It must give the same handle and
    // add a reference without a second attach.
    HMODULE second = LoadLibraryW(win::FromUtf8(WINDOWS_FIXTURE_ATTACH).c_str());  // another spelling of the same file
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(TakeCalls().size(), 1u);

    EXPECT_EQ(FreeLibrary(first), TRUE);
    EXPECT_TRUE(TakeCalls().empty()) << "one reference is left";
    EXPECT_TRUE(IsMapped(WINDOWS_FIXTURE_ATTACH));
    EXPECT_EQ(FileNameOf(first), WindowsPath(WINDOWS_FIXTURE_ATTACH));

    EXPECT_EQ(FreeLibrary(second), TRUE);
    const std::vector<Call> calls = TakeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].reason, DLL_PROCESS_DETACH);

    SetLastError(0);
    // A third free on a handle whose count has already reached zero fails with
    // ERROR_INVALID_HANDLE.
    EXPECT_EQ(FreeLibrary(first), FALSE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(Loader, ALibraryRefusingAttachIsNotLoaded)
{
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(WindowsPath(WINDOWS_FIXTURE_REFUSE).c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
    const std::vector<Call> calls = TakeCalls();
    // When DllMain refuses attach, it gets a detach on the same module. LoadLibraryW returns null
    // with ERROR_DLL_INIT_FAILED and leaves the library unmapped.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].reason, DLL_PROCESS_ATTACH);
    EXPECT_EQ(calls[1].reason, DLL_PROCESS_DETACH);
    EXPECT_EQ(calls[0].module, calls[1].module);
    EXPECT_FALSE(IsMapped(WINDOWS_FIXTURE_REFUSE));

    // A second attempt runs DllMain again: nothing of the failed load stayed behind.
    EXPECT_EQ(LoadLibraryW(WindowsPath(WINDOWS_FIXTURE_REFUSE).c_str()), nullptr);
    EXPECT_EQ(TakeCalls().size(), 2u);
}

TEST_F(Loader, MissingOrUnmappedFilesAreNotFound)
{
    // A missing path, a bare name that is not found, an unmapped drive and an empty string all
    // give ERROR_MOD_NOT_FOUND. Only a null name is a parameter error.
    for (const char16_t* path : {u"Z:\\no\\such\\library.so", u"no-such-library.so", u"Q:\\unmapped\\library.so", u""}) {
        SetLastError(0);
        EXPECT_EQ(LoadLibraryW(path), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    }
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(Loader, ALibraryWithoutDllMainLoads)
{
    HMODULE module = LoadLibraryW(WindowsPath(WINDOWS_FIXTURE_PLAIN).c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_FALSE(win::loader::ThreadCallsDisabled(module));
    EXPECT_EQ(FreeLibrary(module), TRUE);
    EXPECT_FALSE(IsMapped(WINDOWS_FIXTURE_PLAIN));
}

TEST_F(Loader, GetProcAddressFindsOnlyTheModulesOwnExports)
{
    HMODULE module = LoadLibraryW(WindowsPath(WINDOWS_FIXTURE_PLAIN).c_str());
    ASSERT_NE(module, nullptr);
    auto answer = reinterpret_cast<int (*)()>(GetProcAddress(module, "FixtureAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);

    // Only the module's own exports are found. GetLastError, which comes from a library the module
    // links to, is not, and neither is DllMain.
    for (const char* name : {"NoSuchFunction", "GetLastError", "DllMain"}) {
        SetLastError(0);
        EXPECT_EQ(GetProcAddress(module, name), nullptr) << name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND)) << name;
    }
    SetLastError(0);
    // An integer in place of a name, which Windows reads as an ordinal, is refused with
    // ERROR_PROC_NOT_FOUND.
    EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(1))), nullptr) << "an ordinal";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    FreeLibrary(module);
}

// A symbol found once is answered again without asking the dynamic linker; what was found in a library that is
// gone is never the answer for the library loaded after it (whose handle may be the same value).
TEST_F(Loader, GetProcAddressAnswersForTheLibraryNowBehindTheHandle)
{
    // The two libraries are loaded and freed in turn, so a freed handle value may come back for
    // the other library. The cached FixtureAnswer must then give 7 or 42 for the library now
    // loaded.
    for (int round = 0; round < 3; ++round) {
        for (const auto& [path, expected] : {std::pair{WINDOWS_FIXTURE_PLAIN, 42}, std::pair{WINDOWS_FIXTURE_ATTACH, 7}}) {
            SCOPED_TRACE(path);
            HMODULE module = LoadLibraryW(WindowsPath(path).c_str());
            ASSERT_NE(module, nullptr);
            const FARPROC first = GetProcAddress(module, "FixtureAnswer");
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(GetProcAddress(module, "FixtureAnswer"), first);
            EXPECT_EQ(reinterpret_cast<int (*)()>(first)(), expected);
            EXPECT_EQ(GetProcAddress(module, "GetLastError"), nullptr) << "still not the module's own";
            EXPECT_TRUE(FreeLibrary(module));
        }
    }
}

TEST_F(Loader, TheProgramIsAModuleToo)
{
    HMODULE program = GetModuleHandleW(nullptr);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(GetModuleHandleW(nullptr), program);
    // The program's name is the canonical /proc/self/exe in Z: form. GetProcAddress with a null
    // module searches the program's own symbols.
    EXPECT_EQ(FileNameOf(nullptr), WindowsPath("/proc/self/exe"));
    EXPECT_EQ(FileNameOf(program), FileNameOf(nullptr));
    EXPECT_EQ(FileNameOf(nullptr).substr(0, 3), u"Z:\\");
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(nullptr, "WindowsFixtureRecord")),
              reinterpret_cast<void*>(&WindowsFixtureRecord));
    // FreeLibrary on the program reports success but leaves the handle in place.
    EXPECT_EQ(FreeLibrary(program), TRUE) << "freeing the program changes nothing";
    EXPECT_EQ(GetModuleHandleW(nullptr), program);
}

TEST_F(Loader, GetModuleHandleFindsLoadedModulesByPathOrName)
{
    const std::u16string path = WindowsPath(WINDOWS_FIXTURE_PLAIN);
    const std::u16string name = path.substr(path.rfind(u'\\') + 1);
    // Looking up the bare name before the load finds nothing.
    EXPECT_EQ(GetModuleHandleW(name.c_str()), nullptr);

    HMODULE module = LoadLibraryW(path.c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetModuleHandleW(name.c_str()), module);
    EXPECT_EQ(GetModuleHandleW(path.c_str()), module);
    std::u16string upper = name;
    // Only a–z is shifted by 32 to upper case; every other character is left as it is.
    for (char16_t& c : upper) c = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    EXPECT_EQ(GetModuleHandleW(upper.c_str()), module) << "case is ignored";
    FreeLibrary(module);

    SetLastError(0);
    // After the only reference is freed, the name lookup fails with ERROR_MOD_NOT_FOUND.
    EXPECT_EQ(GetModuleHandleW(name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(Loader, GetModuleFileNameTruncatesAsWindowsDoes)
{
    HMODULE module = LoadLibraryW(WindowsPath(WINDOWS_FIXTURE_PLAIN).c_str());
    ASSERT_NE(module, nullptr);
    const std::u16string full = WindowsPath(WINDOWS_FIXTURE_PLAIN);
    const auto length = static_cast<DWORD>(full.size());
    EXPECT_EQ(full.substr(0, 3), u"Z:\\");

    struct Case {
        DWORD size;
        DWORD result;
        std::u16string text;
        DWORD error;
    };
    // A size above length fits and returns length with no error. A size of length or less is
    // truncated to size − 1 characters plus a NUL and returns size with ERROR_INSUFFICIENT_BUFFER.
    // For example, 5 gives "Z:\" plus one more character.
    const Case cases[] = {
        {length + 10, length, full, 0},
        {length + 1, length, full, 0},
        {length, length, full.substr(0, length - 1), ERROR_INSUFFICIENT_BUFFER},
        {5, 5, full.substr(0, 4), ERROR_INSUFFICIENT_BUFFER},
        {1, 1, u"", ERROR_INSUFFICIENT_BUFFER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Four extra '#' characters past c.size show whether anything was written beyond the size
        // given.
        std::u16string buffer(c.size + 4, u'#');
        SetLastError(0);
        EXPECT_EQ(GetModuleFileNameW(module, buffer.data(), c.size), c.result);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(std::u16string(buffer.c_str()), c.text);
        EXPECT_EQ(buffer[c.size], u'#') << "nothing is written past the buffer";
    }
    FreeLibrary(module);

    SetLastError(0);
    WCHAR buffer[16];
    EXPECT_EQ(GetModuleFileNameW(module, buffer, 16), 0u) << "a freed module is unknown";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(Loader, InvalidHandlesAreRefused)
{
    // FreeLibrary refuses this handle with ERROR_INVALID_HANDLE, but GetProcAddress with
    // ERROR_MOD_NOT_FOUND. The second error check follows GetProcAddress.
    auto bogus = reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(0x1234));
    SetLastError(0);
    EXPECT_EQ(FreeLibrary(bogus), FALSE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(DisableThreadLibraryCalls(bogus), FALSE);
    EXPECT_EQ(GetProcAddress(bogus, "FixtureAnswer"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_FALSE(win::loader::ThreadCallsDisabled(bogus));
}

namespace {

TEST(ModuleFromAddress, ALibraryFindsItsOwnHandle)
{
    HMODULE module = LoadLibraryW(win::FromUtf8(WINDOWS_FIXTURE_PLAIN).c_str());
    ASSERT_NE(module, nullptr);
    // The library looks up its own handle from inside, and it matches what LoadLibraryW returned.
    auto ownHandle = reinterpret_cast<HMODULE (*)()>(GetProcAddress(module, "FixtureOwnHandle"));
    ASSERT_NE(ownHandle, nullptr);
    EXPECT_EQ(ownHandle(), module);

    // Without UNCHANGED_REFCOUNT the handle carries one more reference.
    HMODULE again = nullptr;
    // The address is the function's own, so it lies inside the module.
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                   reinterpret_cast<LPCWSTR>(ownHandle), &again));
    EXPECT_EQ(again, module);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_NE(GetProcAddress(module, "FixtureAnswer"), nullptr) << "still loaded: one reference is left";
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(GetProcAddress(module, "FixtureAnswer"), nullptr) << "the last reference is gone";
}

// The address of a static in the test program maps to the program. &GetLastError maps to the
// linked platform_windows library.
TEST(ModuleFromAddress, TheProgramAndTheLibrariesItIsLinkedWith)
{
    static int inTheProgram = 0;
    HMODULE program = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                   reinterpret_cast<LPCWSTR>(&inTheProgram), &program));
    EXPECT_EQ(program, GetModuleHandleW(nullptr));

    HMODULE linked = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                   reinterpret_cast<LPCWSTR>(&GetLastError), &linked));
    ASSERT_NE(linked, nullptr);
    EXPECT_NE(linked, program);
    WCHAR name[1024];
    ASSERT_GT(GetModuleFileNameW(linked, name, 1024), 0u);
    EXPECT_NE(std::u16string(name).find(u"platform_windows"), std::u16string::npos);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(linked, "GetLastError")), reinterpret_cast<void*>(&GetLastError));
    EXPECT_TRUE(FreeLibrary(linked));
    // FreeLibrary on the linked library succeeds, but its symbols stay resolvable.
    EXPECT_NE(GetProcAddress(linked, "GetLastError"), nullptr) << "a linked library is never unloaded";

    HMODULE none = reinterpret_cast<HMODULE>(1);
    // none starts non-null to prove that a failed lookup of a null address sets it to null.
    EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, nullptr, &none));
    EXPECT_EQ(none, nullptr);
}

}  // namespace

// Threads that keep values in a library loaded with LoadLibraryW, alive as the program ends: the program ends with
// status 0, its leak check (in the sanitizer build) reading each thread's values where the library keeps them.
TEST(ThreadLocalValues, OfALoadedLibraryOnManyThreadsLetTheProgramEndCleanly)
{
    // The probe program runs with the fixture path as its argument. The test needs status 0, the
    // exact count on stdout, and nothing on stderr; at most 2000 characters of stderr go into the
    // failure message.
    const testsupport::HostRun run = testsupport::RunProgram({THREAD_LOCAL_PROBE, WINDOWS_FIXTURE_THREADLOCAL});
    EXPECT_EQ(run.status, 0) << run.err.substr(0, 2000);
    EXPECT_EQ(run.out, "400 threads counted\n");
    EXPECT_EQ(run.err, "");
}
