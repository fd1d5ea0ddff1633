/*
 * Tests SFileSys against a real folder. Each test gets a fresh directory under /tmp, whose path is
 * put in the ANALYSIS_DRIVE_Q environment variable. The cases reach that directory through
 * Windows-style Q: paths, while the fixture helpers inspect it through native paths, so they do
 * not depend on the code under test. Most weight falls on failures: after a failed call the tests
 * check that the exception names the right path and that the folder holds exactly the entries it
 * held before. P: serves as the unmapped drive, and the /proc case reaches the native root through
 * Z:.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Unprivileged.h"
#include "qorlib/SFileSys.h"
#include "win/codepage.h"
#include "win/paths.h"

using namespace QorLib301;

namespace {

// A temporary folder that is drive Q: for one test.
class FileSysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array rather
        // than a string literal.
        char pattern[] = "/tmp/qorlib-filesys-XXXXXX";
        // A fatal failure here stops the test before its body runs, so no test works with an empty
        // m_root.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        ::setenv("ANALYSIS_DRIVE_Q", m_root.c_str(), 1);
    }
    // The error_code overloads keep teardown from throwing, for example when no "locked" folder
    // was made.
    void TearDown() override
    {
        ::unsetenv("ANALYSIS_DRIVE_Q");
        std::error_code ignored;
        // A folder left as read and execute only cannot have its entries deleted, so owner rights
        // are restored before remove_all.
        std::filesystem::permissions(m_root + "/locked", std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(m_root, ignored);
    }

    // Works on native paths and opens in binary, so the bytes written are exactly those of
    // content.
    void Write(const std::string& relative, const std::string& content)
    {
        std::ofstream(m_root + "/" + relative, std::ios::binary) << content;
    }
    std::string Read(const std::string& relative)
    {
        std::ifstream in(m_root + "/" + relative, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    bool Exists(const std::string& relative) { return std::filesystem::exists(m_root + "/" + relative); }
    // Counts only the top-level entries of the root, not recursively. The tests use it to prove
    // that no temporary or partial file was left beside a target.
    std::size_t Entries()
    {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_root)) ++n;
        return n;
    }

    std::string m_root;
};

// Shorthand that wraps a UTF-16 literal in an SWCharString for the SFileSys calls.
SWCharString W(const char16_t* text) { return SWCharString(text); }

}  // namespace

TEST_F(FileSysTest, IsFileOnlyForRegularFiles)
{
    Write("a.zqt", "x");
    std::filesystem::create_directory(m_root + "/dir");
    std::filesystem::create_symlink(m_root + "/a.zqt", m_root + "/link.zqt");
    struct Case {
        const char16_t* path;
        bool file;
    } const cases[] = {
        {u"Q:\\a.zqt", true},  {u"q:/a.zqt", true},   {u"Q:\\link.zqt", true}, {u"Q:\\dir", false},
        {u"Q:\\", false},      {u"Q:\\b.zqt", false}, {u"Q:\\a.zqt\\x", false}, {u"", false},
        {u"P:\\a.zqt", false},  // an unmapped drive
    };
    // The streamed path length only tells which case failed, without printing UTF-16 text.
    for (const Case& c : cases) EXPECT_EQ(SFileSys::isFile(W(c.path)), c.file) << std::u16string(c.path).size();
    // A native absolute path, converted from UTF-8, is also accepted besides a drive path.
    EXPECT_TRUE(SFileSys::isFile(SWCharString(win::FromUtf8(m_root + "/a.zqt"))));
}

TEST_F(FileSysTest, CopiesAFileWithItsContents)
{
    std::string content(200000, '\0');
    // i * 7 is truncated to char, so the bytes repeat with a period of 256 and include zeros, for
    // example i = 256 gives 1792, which becomes 0. A copy that stopped at a zero byte would fail
    // the comparison.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    Write("upload.tmp", content);
    SFileSys::copyFile(W(u"Q:\\upload.tmp"), W(u"Q:\\Sales.zqt"), false);
    EXPECT_EQ(Read("Sales.zqt"), content);
    EXPECT_EQ(Read("upload.tmp"), content);
    // Exactly source and destination: the copy left nothing else behind.
    EXPECT_EQ(Entries(), 2u);
}

TEST_F(FileSysTest, OverwritesOnlyWhenAsked)
{
    Write("src", "new");
    Write("dst", "old contents");
    try {
        SFileSys::copyFile(W(u"Q:\\src"), W(u"Q:\\dst"), false);
        ADD_FAILURE() << "overwrote without being asked";
    } catch (const SFileSysException& e) {
        EXPECT_EQ(e.getPath().str(), u"Q:\\dst");
        // Refusing an existing destination reports the destination path together with EEXIST.
        EXPECT_EQ(e.getError(), EEXIST);
    }
    EXPECT_EQ(Read("dst"), "old contents");

    SFileSys::copyFile(W(u"Q:\\src"), W(u"Q:\\dst"), true);
    EXPECT_EQ(Read("dst"), "new");
    EXPECT_EQ(Entries(), 2u);  // no temporary file left beside it

    // A file copied onto itself stays whole.
    SFileSys::copyFile(W(u"Q:\\dst"), W(u"Q:\\dst"), true);
    EXPECT_EQ(Read("dst"), "new");
    EXPECT_EQ(Entries(), 2u);
}

TEST_F(FileSysTest, FailsClearlyAndLeavesEverythingAsItWas)
{
    Write("src", "data");
    Write("dst", "keep");
    std::filesystem::create_directory(m_root + "/dir");
    Write("dir/inner", "inner");
    struct Case {
        const char16_t* source;
        const char16_t* destination;
        bool overwrite;
        const char16_t* blamed;
    } const cases[] = {
        {u"Q:\\missing", u"Q:\\new", true, u"Q:\\missing"},
        {u"Q:\\missing", u"Q:\\dst", true, u"Q:\\missing"},
        {u"Q:\\dir", u"Q:\\new", true, u"Q:\\dir"},            // a directory is never copied
        {u"Q:\\src", u"Q:\\dir", true, u"Q:\\dir"},            // nor copied into
        {u"Q:\\src", u"Q:\\dir", false, u"Q:\\dir"},
        {u"Q:\\src", u"Q:\\nofolder\\new", true, u"Q:\\nofolder\\new"},
        {u"P:\\src", u"Q:\\new", true, u"P:\\src"},            // unmapped drive
        {u"Q:\\src", u"P:\\new", true, u"P:\\new"},
        {u"", u"Q:\\new", true, u""},
    };
    for (const Case& c : cases) {
        try {
            SFileSys::copyFile(W(c.source), W(c.destination), c.overwrite);
            ADD_FAILURE() << "copied " << std::u16string(c.source).size();
        } catch (const SFileSysException& e) {
            EXPECT_EQ(e.getPath().str(), c.blamed);
            // The exception message must also contain the blamed path, converted to UTF-8.
            EXPECT_NE(std::string(e.what()).find(win::ToUtf8(c.blamed)), std::string::npos);
        }
    }
    EXPECT_EQ(Read("src"), "data");
    EXPECT_EQ(Read("dst"), "keep");
    EXPECT_EQ(Read("dir/inner"), "inner");
    EXPECT_FALSE(Exists("new"));
    EXPECT_FALSE(Exists("dir/src"));
    // Only src, dst and dir remain: no case created a file, including inside dir.
    EXPECT_EQ(Entries(), 3u);
}

TEST_F(FileSysTest, AnUnwritableFolderLeavesTheOldFile)
{
    Write("src", "new");
    std::filesystem::create_directory(m_root + "/locked");
    Write("locked/dst", "old");
    // The file itself stays writable: only the folder takes no new entry.
    testsupport::AsUnprivilegedUser({m_root}, [&] {
        std::filesystem::permissions(m_root + "/locked",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        // Overwriting is allowed, and the old file itself is writable. The call must still fail,
        // because the folder takes no new entry.
        EXPECT_THROW(SFileSys::copyFile(W(u"Q:\\src"), W(u"Q:\\locked\\dst"), true), SFileSysException);
    });
    // The old content survives, so the existing file was not truncated or rewritten in place
    // before the failure.
    EXPECT_EQ(Read("locked/dst"), "old");
}

TEST_F(FileSysTest, AReadFailureMidwayLeavesNoPartialCopy)
{
    // /proc/self/mem is a regular file whose first read fails.
    if (!std::filesystem::is_regular_file("/proc/self/mem")) GTEST_SKIP() << "no /proc";
    Write("dst", "old");
    // Z:\proc\self\mem is expected to reach /proc/self/mem. The failed read must leave the
    // existing destination untouched.
    EXPECT_THROW(SFileSys::copyFile(W(u"Z:\\proc\\self\\mem"), W(u"Q:\\dst"), true), SFileSysException);
    EXPECT_EQ(Read("dst"), "old");
    // Without overwrite and with a destination that does not yet exist, a failed read must not
    // leave a new or partial file.
    EXPECT_THROW(SFileSys::copyFile(W(u"Z:\\proc\\self\\mem"), W(u"Q:\\new"), false), SFileSysException);
    EXPECT_FALSE(Exists("new"));
    // Only dst remains at the top level of the root.
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(FileSysTest, RealPathResolvesLinksAndDotSteps)
{
    Write("a.zqt", "x");
    std::filesystem::create_directory(m_root + "/dir");
    std::filesystem::create_symlink(m_root + "/a.zqt", m_root + "/dir/link.zqt");
    std::filesystem::create_directory_symlink(m_root + "/dir", m_root + "/dirlink");
    // /tmp may itself lie behind a link, so the expected paths are built from the fully resolved
    // root converted back to a drive-free Windows form.
    char* resolvedRoot = ::realpath(m_root.c_str(), nullptr);
    ASSERT_NE(resolvedRoot, nullptr);
    const std::u16string root = win::paths::FromNative(resolvedRoot);
    std::free(resolvedRoot);

    struct Case {
        const char16_t* path;
        std::u16string real;
    } const cases[] = {
        {u"Q:\\a.zqt", root + u"\\a.zqt"},
        {u"q:/dir/../a.zqt", root + u"\\a.zqt"},
        {u"Q:\\dir\\.\\link.zqt", root + u"\\a.zqt"},
        {u"Q:\\dirlink\\", root + u"\\dir"},
        {u"Q:\\", root},
    };
    // The cases show that getRealPath accepts a lower-case drive and forward slashes, removes "."
    // and ".." steps, follows file and folder links, and drops a trailing separator.
    for (const Case& c : cases) EXPECT_EQ(SFileSys::getRealPath(W(c.path)).str(), c.real) << win::ToUtf8(c.path);

    // A missing file, a path through a file, an unmapped drive and an empty path each throw
    // instead of returning a path.
    for (const char16_t* missing : {u"Q:\\b.zqt", u"Q:\\a.zqt\\x", u"P:\\a.zqt", u""})
        EXPECT_THROW(SFileSys::getRealPath(W(missing)), SFileSysException) << win::ToUtf8(missing);
}

TEST_F(FileSysTest, PrivateFoldersAreNewAndOnlyTheOwnersAndRemovedOnlyWhenEmpty)
{
    const SWCharString first = SFileSys::makePrivateDirectory(W(u"Q:\\"), W(u"up-"));
    // A doubled separator after the drive is accepted as the parent. Two calls with the same
    // prefix must give different folders.
    const SWCharString second = SFileSys::makePrivateDirectory(W(u"Q:\\\\"), W(u"up-"));
    EXPECT_NE(first, second);
    for (const SWCharString& folder : {first, second}) {
        ASSERT_EQ(folder.getNChars(), std::u16string(u"Q:\\up-").size() + 6) << win::ToUtf8(folder.view());
        // Even for the doubled-separator parent, the result starts with a single separator.
        EXPECT_EQ(folder.left(6).str(), u"Q:\\up-");
        for (const OLECHAR c : folder.view().substr(6)) EXPECT_TRUE(std::isalnum(static_cast<int>(c))) << char(c);
        const std::string native = *win::paths::ToNative(folder.view());
        struct stat info {};
        ASSERT_EQ(::lstat(native.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        // Only the owner may read, write or enter the folder: the permission bits are exactly
        // 0700.
        EXPECT_EQ(info.st_mode & 07777, 0700u);
    }

    // Names with separators are no prefixes; a missing parent makes no folder.
    for (const char16_t* prefix : {u"a\\b", u"../x", u"a/"})
        EXPECT_THROW(SFileSys::makePrivateDirectory(W(u"Q:\\"), W(prefix)), SFileSysException);
    EXPECT_THROW(SFileSys::makePrivateDirectory(W(u"Q:\\missing"), W(u"up-")), SFileSysException);
    EXPECT_THROW(SFileSys::makePrivateDirectory(W(u"P:\\"), W(u"up-")), SFileSysException);
    // Only the two folders exist: no failed call created anything.
    EXPECT_EQ(Entries(), 2u);

    // Removal: only an empty folder, never a file or a link to a folder.
    const std::string firstNative = *win::paths::ToNative(first.view());
    std::ofstream(firstNative + "/inner") << "x";
    // A folder that holds an entry is not removed, and its content stays.
    EXPECT_THROW(SFileSys::removeEmptyDirectory(first), SFileSysException);
    EXPECT_TRUE(std::filesystem::exists(firstNative + "/inner"));
    Write("file", "x");
    EXPECT_THROW(SFileSys::removeEmptyDirectory(W(u"Q:\\file")), SFileSysException);
    std::filesystem::create_directory_symlink(*win::paths::ToNative(second.view()), m_root + "/link");
    EXPECT_THROW(SFileSys::removeEmptyDirectory(W(u"Q:\\link")), SFileSysException);
    EXPECT_THROW(SFileSys::removeEmptyDirectory(W(u"Q:\\missing")), SFileSysException);
    // first, second, file and link are all still there after the refused removals.
    EXPECT_EQ(Entries(), 4u);

    // second is removed even though link still points to it. The dangling link is still counted,
    // so 3 entries remain.
    SFileSys::removeEmptyDirectory(second);
    EXPECT_FALSE(std::filesystem::exists(*win::paths::ToNative(second.view())));
    EXPECT_EQ(Entries(), 3u);
}
