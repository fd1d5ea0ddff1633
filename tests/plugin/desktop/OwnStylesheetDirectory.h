// A stylesheet directory of a test's own: a copy of the sample stylesheet
// directory in a folder of its own, whose files of the "Application" folder the
// test writes, replaces and removes. While it is used (Use), the plug-in's
// stylesheet setting names it; the source tree's is set again, and the folder
// removed, when it goes. Each one has a folder of its own, so that a test can
// render the same files in a directory of which the process keeps nothing yet.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "DesktopFixture.h"
#include "win/paths.h"

namespace desktop_fixture {

class OwnStylesheetDirectory {
public:
    OwnStylesheetDirectory()
        : m_path(std::filesystem::temp_directory_path() /
                 ("own-stylesheets-" + std::to_string(::getpid()) + "-" + std::to_string(++Count())))
    {
        std::filesystem::remove_all(m_path);
        std::filesystem::copy(std::filesystem::path(ANALYSIS_SOURCE_DIR) / "platform/reportserver/stylesheets",
                              m_path, std::filesystem::copy_options::recursive);
    }
    OwnStylesheetDirectory(const OwnStylesheetDirectory&) = delete;
    OwnStylesheetDirectory& operator=(const OwnStylesheetDirectory&) = delete;
    ~OwnStylesheetDirectory()
    {
        SetStylesheetDirectory(SourceStylesheetDirectory());
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    // Points the plug-in's stylesheet setting here.
    void Use() const { SetStylesheetDirectory(win::paths::FromNative(m_path.string())); }

    // The file of the "Application" folder at the relative path (its folders made), written anew with the text.
    void Write(const std::string& relative, const std::string& text) const
    {
        const std::filesystem::path file = Application() / relative;
        std::filesystem::create_directories(file.parent_path());
        std::filesystem::remove_all(file);
        std::ofstream out(file, std::ios::binary);
        out << text;
        out.close();
        ASSERT_TRUE(out) << file;
    }
    // Removes the file (or folder) of the "Application" folder at the relative path.
    void Remove(const std::string& relative) const { std::filesystem::remove_all(Application() / relative); }
    // Puts a folder where the file was: it can be opened no more.
    void MakeUnreadable(const std::string& relative) const
    {
        Remove(relative);
        std::filesystem::create_directories(Application() / relative);
    }

    std::filesystem::path Application() const { return m_path / "Application"; }

private:
    static std::atomic<int>& Count()
    {
        static std::atomic<int> count{0};
        return count;
    }

    std::filesystem::path m_path;
};

}  // namespace desktop_fixture
