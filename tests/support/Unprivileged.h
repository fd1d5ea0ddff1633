// Steps that file permissions must bind, for tests of what a folder or file
// that cannot be written or read does. Root passes every permission check, and
// the tests run as root in CI: a process of root runs the steps in a child
// process that first gives root up for the unprivileged user nobody (user and
// group 65534), with the paths handed over to that user. A failed expectation
// of the steps is printed by the child as it happens and fails the test here.
// Any other user runs them in this process.
//
//   testsupport::AsUnprivilegedUser({root}, [&] {
//       EXPECT_THROW(SFileSys::copyFile(source, destination, true), SFileSysException);
//   });
//
// Header-only.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

namespace testsupport {

// The user and group nobody of Debian; root can take the ids whether or not a user of them is listed.
inline constexpr uid_t kUnprivilegedUser = 65534;
inline constexpr gid_t kUnprivilegedGroup = 65534;

namespace unprivileged_detail {

// The path and everything below it (links not followed) owned by the unprivileged user.
inline void HandOver(const std::filesystem::path& path)
{
    if (::lchown(path.c_str(), kUnprivilegedUser, kUnprivilegedGroup) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot hand over " + path.string());
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path))) return;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
        if (::lchown(entry.path().c_str(), kUnprivilegedUser, kUnprivilegedGroup) != 0)
            throw std::system_error(errno, std::generic_category(), "cannot hand over " + entry.path().string());
}

}  // namespace unprivileged_detail

// Runs the steps as a user whom permissions bind; `owned` are the paths the
// steps work in, handed over to the unprivileged user when the steps run as it.
inline void AsUnprivilegedUser(const std::vector<std::filesystem::path>& owned, const std::function<void()>& steps)
{
    if (::geteuid() != 0) {
        steps();
        return;
    }
    for (const std::filesystem::path& path : owned) unprivileged_detail::HandOver(path);
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << "cannot start a process: " << std::strerror(errno);
    if (child == 0) {
        int status = 0;
        if (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedGroup) != 0 || ::setuid(kUnprivilegedUser) != 0) {
            std::fprintf(stderr, "cannot become the user %u: %s\n", static_cast<unsigned>(kUnprivilegedUser),
                         std::strerror(errno));
            status = 2;
        } else if (::geteuid() == 0 || ::setuid(0) == 0) {
            std::fprintf(stderr, "root was not given up\n");
            status = 2;
        } else {
            // Nothing leaves the child but its status: an exception that went on would run the rest of the
            // program's tests here.
            try {
                steps();
                status = ::testing::Test::HasFailure() ? 1 : 0;
            } catch (const std::exception& e) {
                std::fprintf(stderr, "the steps threw: %s\n", e.what());
                status = 1;
            } catch (...) {
                std::fprintf(stderr, "the steps threw\n");
                status = 1;
            }
        }
        std::cout.flush();
        std::fflush(nullptr);
        // Ends at once: the program's report and its leak check are the parent's.
        ::_exit(status);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        ASSERT_EQ(errno, EINTR) << "cannot wait for the process of the user " << kUnprivilegedUser;
    const bool passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(passed) << "the steps failed as the user " << kUnprivilegedUser << " (above)";
}

}  // namespace testsupport
