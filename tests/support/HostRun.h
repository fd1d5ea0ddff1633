// Host runs for the host programs' tests: a host object run in the test's own
// process or a program started with its arguments (with more environment or a
// memory limit where a run needs them: a bound it must keep, or allocations
// that throw beyond it; and a time limit for each), each ending
// in its exit status and everything it wrote; a file read whole; a scratch
// directory.
//
//   const testsupport::HostRun run = testsupport::RunProgram({REPORT_HOST, "page", "--page", "0"});
//   EXPECT_EQ(run.status, 0) << run.err;
//
// Header-only.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

// What a run of a host ended with: its exit status (-1 when it did not end by
// itself or could not start) and what it wrote to its standard output and error.
struct HostRun {
    int status = -1;
    std::string out;
    std::string err;

    // The standard output's lines, without their line ends.
    std::vector<std::string> OutLines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

// Whether the text holds the part anywhere.
inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The file's bytes, nothing when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The names of the directory's entries, sorted; none when it cannot be read.
inline std::vector<std::string> EntryNames(const std::filesystem::path& directory)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A host object run in this process: `run` writes to the two streams and
// returns the exit status.
inline HostRun RunInProcess(const std::function<int(std::ostream& out, std::ostream& err)>& run)
{
    std::ostringstream out, err;
    HostRun result;
    result.status = run(out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

// A fresh directory named from the prefix below the parent (the temporary
// directory by default), removed with everything in it with the object.
class ScratchDirectory {
public:
    explicit ScratchDirectory(const std::string& prefix,
                              const std::filesystem::path& parent = std::filesystem::temp_directory_path())
    {
        std::string pattern = (parent / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            throw std::system_error(errno, std::generic_category(), "cannot make the directory " + pattern);
        m_path = pattern;
    }
    ~ScratchDirectory()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

namespace host_run_detail {

// A file that takes a program's output: gone from its directory at once, read
// back through the descriptor the program wrote to.
class OutputFile {
public:
    OutputFile()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "host-run-XXXXXX").string();
        m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (m_fd < 0) throw std::system_error(errno, std::generic_category(), "cannot make the file " + pattern);
        ::unlink(pattern.c_str());
    }
    ~OutputFile() { ::close(m_fd); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int Descriptor() const { return m_fd; }

    std::string Text() const
    {
        std::string text;
        if (::lseek(m_fd, 0, SEEK_SET) < 0) return text;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR) break;
        }
        return text;
    }

private:
    int m_fd = -1;
};

// This process's environment with the settings (NAME=value) in place of the variables of their names.
inline std::vector<std::string> Environment(const std::vector<std::string>& settings)
{
    const auto nameOf = [](const std::string& setting) { return setting.substr(0, setting.find('=')); };
    std::vector<std::string> environment;
    for (char** variable = environ; variable && *variable; ++variable) {
        const std::string entry = *variable;
        bool replaced = false;
        for (const std::string& setting : settings) replaced = replaced || nameOf(setting) == nameOf(entry);
        if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), settings.begin(), settings.end());
    return environment;
}

inline std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace host_run_detail

// How long a program may run before it is ended: far beyond what any run of a
// host takes here, in any build, so that only a host that hangs reaches it (a
// run that takes minutes by design gives a limit of its own).
inline constexpr std::chrono::milliseconds kProgramTimeLimit = std::chrono::minutes(5);

// The program command[0] (a path) run with the arguments that follow it, with
// nothing on its standard input and this process's environment with the
// settings (NAME=value) over it; waits for it to end. A program still running
// after the time limit is killed: its run has status -1, and its standard
// error (what it wrote, then a line of this function) says so.
inline HostRun RunProgram(std::vector<std::string> command, const std::vector<std::string>& settings = {},
                          std::chrono::milliseconds limit = kProgramTimeLimit)
{
    HostRun run;
    if (command.empty()) {
        run.err = "no program to run";
        return run;
    }
    const host_run_detail::OutputFile out, err;
    std::vector<std::string> environment = host_run_detail::Environment(settings);
    std::vector<char*> argv = host_run_detail::Pointers(command);
    std::vector<char*> envp = host_run_detail::Pointers(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.Descriptor(), 1);
    posix_spawn_file_actions_adddup2(&actions, err.Descriptor(), 2);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        run.err = "cannot start " + command[0] + ": " + std::strerror(spawned);
        return run;
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool killed = false;
    // Looked at often at first, as most runs are short, then every 50 ms.
    for (std::chrono::milliseconds pause(1);;) {
        const pid_t ended = ::waitpid(pid, &status, killed ? 0 : WNOHANG);
        if (ended == pid) break;
        if (ended < 0 && errno != EINTR) {
            run.err = "cannot wait for " + command[0] + ": " + std::strerror(errno);
            return run;
        }
        if (ended == 0 && std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            killed = true;
            continue;
        }
        if (ended == 0) {
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(50));
        }
    }
    run.status = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = out.Text();
    run.err = err.Text();
    if (killed) {
        if (!run.err.empty() && run.err.back() != '\n') run.err += '\n';
        run.err += command[0] + " did not end within " + std::to_string(limit.count()) + " ms and was killed\n";
    }
    return run;
}

// Whether the programs of this build run under AddressSanitizer (as the hosts
// do wherever the tests are).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitized = true;
#else
inline constexpr bool kAddressSanitized = false;
#endif
#else
inline constexpr bool kAddressSanitized = false;
#endif

// The program run under a bound of megabytes that it must keep: a run that
// needs more is ended, never given the chance to go on. A program built with
// AddressSanitizer (whose shadow memory, reserved when it starts, is far beyond
// any limit of the address space) is killed by the sanitizer once its resident
// memory passes the bound (hard_rss_limit_mb); any other has its address space
// limited to it by the shell that starts it, a tighter bound, where the
// allocation that would pass it fails.
// A program built without AddressSanitizer (of this build or another) with its
// address space limited to megabytes by the shell that starts it.
inline HostRun RunProgramWithAddressSpaceOf(unsigned megabytes, const std::vector<std::string>& command,
                                            std::chrono::milliseconds limit = kProgramTimeLimit)
{
    std::vector<std::string> limited = {"/bin/sh", "-c", "ulimit -v \"$0\" && exec \"$@\"",
                                        std::to_string(megabytes * 1024)};
    limited.insert(limited.end(), command.begin(), command.end());
    return RunProgram(limited, {}, limit);
}

inline HostRun RunProgramBoundedTo(unsigned megabytes, const std::vector<std::string>& command,
                                   std::chrono::milliseconds limit = kProgramTimeLimit)
{
    if (kAddressSanitized) {
        const char* options = std::getenv("ASAN_OPTIONS");
        return RunProgram(command, {"ASAN_OPTIONS=" + std::string(options ? options : "") +
                                    ":hard_rss_limit_mb=" + std::to_string(megabytes)},
                          limit);
    }
    return RunProgramWithAddressSpaceOf(megabytes, command, limit);
}

// The program whose operator new throws std::bad_alloc once its live objects
// would hold more than megabytes, in every build: the operator new of
// tests/hosts/memory_limit_library.cpp (library: its path), loaded before the
// sanitizer. settings add the library's other settings
// (ANALYSIS_MEMORY_SHORT_FOR).
inline HostRun RunProgramWithThrowingNew(const std::string& library, unsigned megabytes,
                                         const std::vector<std::string>& command,
                                         std::vector<std::string> settings = {},
                                         std::chrono::milliseconds limit = kProgramTimeLimit)
{
    const char* options = std::getenv("ASAN_OPTIONS");
    settings.insert(settings.begin(), {"LD_PRELOAD=" + library, "ANALYSIS_MEMORY_LIMIT_MB=" + std::to_string(megabytes),
                                       "ASAN_OPTIONS=" + std::string(options ? options : "") +
                                           ":verify_asan_link_order=0"});
    return RunProgram(command, settings, limit);
}

// The program whose allocations throw std::bad_alloc beyond megabytes, as in a
// release build: its address space limited (every allocation counts, the C
// libraries' too), or, under AddressSanitizer (which reserves its shadow memory
// beyond any such limit, and ends a program whose allocation fails), its live
// objects (RunProgramWithThrowingNew).
inline HostRun RunProgramWithThrowingAllocation(const std::string& library, unsigned megabytes,
                                                const std::vector<std::string>& command,
                                                std::chrono::milliseconds limit = kProgramTimeLimit)
{
    if (!kAddressSanitized) return RunProgramBoundedTo(megabytes, command, limit);
    return RunProgramWithThrowingNew(library, megabytes, command, {}, limit);
}

}  // namespace testsupport
