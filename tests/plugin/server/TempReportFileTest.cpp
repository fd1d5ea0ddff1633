/*
 * Checks TempReportFile. Its constructor creates an empty file named from a Windows-path base plus
 * .zqt, or from a random name in the temp folder when no base is given, and its destructor deletes
 * that file. Candidates are tried in the order base.zqt, base0.zqt, base1.zqt and so on, up to
 * kMaxCandidates names. Existing names and symbolic links are skipped without being touched, and a
 * constructor that can place no file throws _com_error. The fixture gives each test its own folder
 * under /tmp, known both as a native path and as the Windows path the class takes.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "server/TempReportFile.h"
#include "com/comerror.h"
#include "win/codepage.h"
#include "win/kernel.h"
#include "win/paths.h"

namespace temp_report_file_test {

// A private folder for each test, as a native and a Windows path.
class TempReportFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zqttest.XXXXXX";
        // mkdtemp replaces the X's in place, so pattern then holds the created folder's name.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_native = pattern;
        m_windows = win::paths::FromNative(m_native);
        // A trailing backslash lets tests append a bare file name to m_windows.
        if (m_windows.back() != u'\\') m_windows += u'\\';
    }
    void TearDown() override
    {
        std::error_code ignored;
        // The error_code overload of remove_all reports errors instead of throwing, so teardown
        // always completes.
        std::filesystem::remove_all(m_native, ignored);
    }

    std::string Native(const std::u16string& windowsPath) const { return win::paths::ToNative(std::u16string_view(windowsPath)).value(); }
    static bool Exists(const std::string& path)
    {
        struct stat st{};
        // lstat does not follow links, so a dangling symbolic link still counts as existing.
        return ::lstat(path.c_str(), &st) == 0;
    }
    void Touch(const std::string& name, const std::string& content = "other") const
    {
        std::ofstream(m_native + "/" + name) << content;
    }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(m_native + "/" + name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string m_native;
    std::u16string m_windows;
};

TEST_F(TempReportFileTest, FirstCandidateIsBaseDotZqtCreatedWithMode0600)
{
    const std::u16string base = m_windows + u"base";
    std::string native;
    {
        TempReportFile file(base.c_str());
        EXPECT_EQ(std::u16string(file.GetPath()), base + u".zqt");
        // Comparing the pointer to itself shows GetPath returns the stored BSTR, not a new copy on
        // each call.
        EXPECT_EQ(file.GetPath(), file.GetPath());  // the object's own BSTR
        native = Native(file.GetPath());
        struct stat st{};
        ASSERT_EQ(::lstat(native.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // Mode 0600 leaves the file readable and writable by its owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_size, 0);
        // Writing content before destruction shows the file is removed whatever it holds.
        std::ofstream(native) << "<OLAPApplication/>";  // the owner writes through the path
    }
    EXPECT_FALSE(Exists(native));  // deleted with the object
}

TEST_F(TempReportFileTest, SkipsExistingNamesAndLeavesThemAlone)
{
    Touch("base.zqt", "first");
    Touch("base0.zqt", "second");
    {
        TempReportFile file((m_windows + u"base").c_str());
        // base.zqt and base0.zqt exist, so the first free candidate is base1.zqt.
        EXPECT_EQ(std::u16string(file.GetPath()), m_windows + u"base1.zqt");
    }
    EXPECT_FALSE(Exists(m_native + "/base1.zqt"));
    EXPECT_EQ(Read("base.zqt"), "first");
    EXPECT_EQ(Read("base0.zqt"), "second");
}

TEST_F(TempReportFileTest, ASymbolicLinkAtTheNameIsNeverFollowed)
{
    Touch("target", "precious");
    // Both links sit on candidate names, so a file opened through them would change target or
    // create missing. The checks below show neither happened.
    ASSERT_EQ(::symlink((m_native + "/target").c_str(), (m_native + "/base.zqt").c_str()), 0);
    ASSERT_EQ(::symlink((m_native + "/missing").c_str(), (m_native + "/base0.zqt").c_str()), 0);  // dangling
    {
        TempReportFile file((m_windows + u"base").c_str());
        EXPECT_EQ(std::u16string(file.GetPath()), m_windows + u"base1.zqt");
    }
    EXPECT_EQ(Read("target"), "precious");
    EXPECT_FALSE(Exists(m_native + "/missing"));
    // The link at base.zqt is left in place rather than removed.
    EXPECT_TRUE(Exists(m_native + "/base.zqt"));
}

TEST_F(TempReportFileTest, NeverWrittenFileIsDeletedWithoutError)
{
    std::string native;
    {
        TempReportFile file((m_windows + u"quiet").c_str());
        native = Native(file.GetPath());
        EXPECT_TRUE(Exists(native));
    }
    EXPECT_FALSE(Exists(native));
}

TEST_F(TempReportFileTest, OwnerRemovedTheFileFirst)
{
    TempReportFile* file = new TempReportFile((m_windows + u"gone").c_str());
    ::unlink(Native(file->GetPath()).c_str());
    // Destruction after the file is already gone must not throw; SUCCEED only marks that the test
    // got this far.
    delete file;  // a missing file is ignored
    SUCCEED();
}

TEST_F(TempReportFileTest, TheLastCandidateIsTriedAndWhenAllExistNothingIsWrittenOrDeleted)
{
    // Every candidate but the last: base.zqt, base0.zqt ... base9997.zqt.
    Touch("base.zqt", "taken");
    // base.zqt is one candidate and the numbered names start at 0, so the last numbered candidate
    // is kMaxCandidates - 2, which this loop leaves free.
    for (int i = 0; i + 2 < TempReportFile::kMaxCandidates; ++i) Touch("base" + std::to_string(i) + ".zqt", "taken");
    const std::string last = "base" + std::to_string(TempReportFile::kMaxCandidates - 2) + ".zqt";
    {
        TempReportFile file((m_windows + u"base").c_str());
        EXPECT_EQ(Native(file.GetPath()), m_native + "/" + last);
    }
    EXPECT_FALSE(Exists(m_native + "/" + last));

    Touch(last, "taken");
    const auto entries = [this] {
        return std::distance(std::filesystem::directory_iterator(m_native), std::filesystem::directory_iterator());
    };
    // Counting the folder's entries before and after shows that a failed constructor leaves no
    // file behind.
    const auto before = entries();
    try {
        TempReportFile file((m_windows + u"base").c_str());
        ADD_FAILURE() << "a file was made: " << Native(file.GetPath());
    } catch (const _com_error& error) {
        // When every candidate exists, the failure is ERROR_ALREADY_EXISTS wrapped as an HRESULT.
        EXPECT_EQ(error.Error(), HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
    }
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(Read("base.zqt"), "taken");
    EXPECT_EQ(Read(last), "taken");
}

TEST_F(TempReportFileTest, WithoutAPlaceForTheFileTheConstructorFails)
{
    struct Case {
        const char* name;
        std::u16string base;
        HRESULT expected;
    };
    ASSERT_EQ(::chmod(m_native.c_str(), 0500), 0);
    // Root can write even to a 0500 folder, which would let the read-only case succeed, so that
    // case is skipped when writing is still allowed.
    const bool rootIgnoresModes = ::access(m_native.c_str(), W_OK) == 0;
    const std::vector<Case> cases = {
        {"missing folder", m_windows + u"no-such-folder\\base", HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
        {"no base", u"", HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
        {"read-only folder", m_windows + u"base", E_ACCESSDENIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expected == E_ACCESSDENIED && rootIgnoresModes) continue;
        try {
            TempReportFile file(c.base.c_str());
            ADD_FAILURE() << "a file was made: " << Native(file.GetPath());
        } catch (const _com_error& error) {
            EXPECT_EQ(error.Error(), c.expected);
        }
    }
    ::chmod(m_native.c_str(), 0700);
    // No case created anything in the folder: neither the missing folder nor base.zqt.
    EXPECT_FALSE(Exists(m_native + "/no-such-folder"));
    EXPECT_FALSE(Exists(m_native + "/base.zqt"));

    // A temp folder that does not exist: no file lands anywhere else.
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    const std::string missing = m_native + "/missing-temp";
    ::setenv("TMPDIR", missing.c_str(), 1);
    const std::filesystem::path cwd = std::filesystem::current_path();
    // The working directory's entries are counted, so a fallback that wrote a file there would
    // show.
    const auto inCwd = std::distance(std::filesystem::directory_iterator(cwd), std::filesystem::directory_iterator());
    // With TMPDIR pointing at a missing folder, the default constructor throws rather than
    // creating that folder.
    EXPECT_THROW(TempReportFile(), _com_error);
    EXPECT_FALSE(Exists(missing));
    // One longer than the temp path's buffer is no temp folder either.
    const std::string tooLong = m_native + "/" + std::string(300, 'a');
    ::setenv("TMPDIR", tooLong.c_str(), 1);
    // This failure is reported like the missing folder, as ERROR_PATH_NOT_FOUND, and nothing lands
    // in the working directory.
    try {
        TempReportFile file;
        ADD_FAILURE() << "a file was made: " << Native(file.GetPath());
    } catch (const _com_error& error) {
        EXPECT_EQ(error.Error(), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cwd), std::filesystem::directory_iterator()), inCwd);
    // TMPDIR is restored, or removed if it was unset, so later tests see the original temp folder.
    if (old)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

TEST_F(TempReportFileTest, DefaultNamesLieInTheTempFolderAndDiffer)
{
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", m_native.c_str(), 1);
    {
        TempReportFile a;
        TempReportFile b;
        const std::u16string pa(a.GetPath());
        const std::u16string pb(b.GetPath());
        EXPECT_NE(pa, pb);
        EXPECT_EQ(pa.rfind(m_windows, 0), 0u);
        EXPECT_EQ(pa.substr(pa.size() - 4), u".zqt");
        // The name is the folder, then 16 characters, then .zqt, and two files made back to back
        // must still differ.
        EXPECT_EQ(pa.size(), m_windows.size() + 16 + 4);  // 16 random hex digits
        EXPECT_TRUE(Exists(Native(pa)));
    }
    if (old)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

}  // namespace temp_report_file_test
