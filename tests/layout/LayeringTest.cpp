/*
 * Checks the include checker against the real source tree and against a small temporary tree. The
 * real-tree test turns each violation into its own failure and insists that enough files and
 * includes were seen. The PlantedInclude fixture builds a tree that must scan clean by itself;
 * each case adds one file, scans, deletes the file and then compares the result, so cases never
 * see each other's files. A last test pins the exact text Describe produces for a report.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "IncludeLayers.h"

namespace fs = std::filesystem;

namespace {

TEST(Layering, TheSourceTreeIncludesOnlyDownwards)
{
    // ANALYSIS_SOURCE_DIR names the tree to scan and must be defined when this file is compiled.
    const layout::Scan scan = layout::CheckIncludes(ANALYSIS_SOURCE_DIR);
    // A scan that read nothing would pass whatever the tree holds.
    EXPECT_GT(scan.files, 100);
    // Only includes reaching plug-in files are counted, so this also fails when plugin/ is absent
    // or its includes stop resolving.
    EXPECT_GT(scan.includes, 100);
    for (const layout::Violation& violation : scan.violations) ADD_FAILURE() << layout::Describe(violation);
}

// A small tree with a header in each folder of the plug-in, a platform library
// and a component; a case adds one file whose third line is the include.
class PlantedInclude : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id in the folder name keeps test processes running at the same time apart;
        // the removal clears anything a crashed run with the same id left behind.
        m_root = fs::temp_directory_path() / ("layering-" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        // resources lies outside the layer table so the "no layer" report can be tested; the
        // framework_sdk header sits deep so both "F.h" beside it and a name spelled from plugin/
        // resolve.
        for (const char* header :
             {"plugin/server/S.h", "plugin/framework_sdk/com/common/F.h", "plugin/olapdoc/O.h", "plugin/pages/P.h",
              "plugin/admin/A.h", "plugin/desktop/D.h", "plugin/resources/R.h",
              "platform/windows/include/win/types.h", "component/Implementation/C.h"}) {
            Write(header, "#pragma once\n");
        }
    }
    void TearDown() override { fs::remove_all(m_root); }

    void Write(const std::string& file, const std::string& text)
    {
        fs::create_directories((m_root / file).parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // any scan reads it.
        std::ofstream(m_root / file) << text;
    }

    fs::path m_root;
};

struct Planted {
    const char* file;
    const char* include;  // as written after #include
    const char* reason;   // "" when the include is allowed
};

TEST_F(PlantedInclude, EachArrowIsAllowedOrReportedAtItsLine)
{
    const Planted cases[] = {
        // Downwards along the chain, beside the file, and outside the plug-in.
        {"plugin/desktop/x.cpp", "\"admin/A.h\"", ""},
        {"plugin/desktop/x.cpp", "\"olapdoc/O.h\"", ""},
        {"plugin/desktop/x.cpp", "\"server/S.h\"", ""},
        {"plugin/admin/x.cpp", "\"pages/P.h\"", ""},
        {"plugin/admin/x.cpp", "\"olapdoc/O.h\"", ""},
        {"plugin/admin/x.cpp", "\"A.h\"", ""},
        {"plugin/pages/x.h", "\"server/S.h\"", ""},
        {"plugin/pages/x.h", "\"framework_sdk/com/common/F.h\"", ""},
        {"plugin/olapdoc/x.cpp", "\"server/S.h\"", ""},
        {"plugin/server/x.cpp", "\"framework_sdk/com/common/F.h\"", ""},
        {"plugin/framework_sdk/com/common/x.h", "\"server/S.h\"", ""},
        {"plugin/framework_sdk/com/common/x.h", "\"F.h\"", ""},
        {"plugin/server/x.cpp", "\"win/types.h\"", ""},
        {"plugin/server/x.cpp", "<vector>", ""},
        {"platform/windows/src/x.cpp", "\"win/types.h\"", ""},
        // Upwards or sideways in the plug-in.
        {"plugin/server/x.cpp", "\"desktop/D.h\"", "server must not include desktop"},
        {"plugin/server/x.cpp", "\"pages/P.h\"", "server must not include pages"},
        {"plugin/pages/x.h", "\"admin/A.h\"", "pages must not include admin"},
        {"plugin/pages/x.h", "\"olapdoc/O.h\"", "pages must not include olapdoc"},
        {"plugin/olapdoc/x.cpp", "\"pages/P.h\"", "olapdoc must not include pages"},
        {"plugin/olapdoc/x.cpp", "<admin/A.h>", "olapdoc must not include admin"},
        {"plugin/admin/x.cpp", "\"desktop/D.h\"", "admin must not include desktop"},
        {"plugin/admin/x.cpp", "\"../desktop/D.h\"", "admin must not include desktop"},
        {"plugin/framework_sdk/com/common/x.h", "\"pages/P.h\"", "framework_sdk must not include pages"},
        // Folders outside the chain.
        {"plugin/extra/x.cpp", "\"server/S.h\"", "plugin/extra is in no layer of the plug-in"},
        {"plugin/server/x.cpp", "\"resources/R.h\"", "plugin/resources is in no layer of the plug-in"},
        // Between the platform and the deliverables.
        {"platform/windows/src/x.cpp", "\"server/S.h\"", "the platform must not include the plug-in"},
        {"platform/windows/src/x.cpp", "\"plugin/server/S.h\"", "the platform must not include the plug-in"},
        {"platform/windows/src/x.cpp", "\"../../../plugin/pages/P.h\"", "the platform must not include the plug-in"},
        {"platform/windows/include/win/x.h", "\"Implementation/C.h\"",
         "the platform must not include the tracking component"},
        {"plugin/server/x.cpp", "\"Implementation/C.h\"", "the plug-in must not include the tracking component"},
        {"component/Implementation/x.cpp", "\"server/S.h\"", "the tracking component must not include the plug-in"},
    };
    for (const Planted& planted : cases) {
        SCOPED_TRACE(std::string(planted.file) + " includes " + planted.include);
        Write(planted.file, "// planted\n\n#include " + std::string(planted.include) + "\n");
        const layout::Scan scan = layout::CheckIncludes(m_root);
        // Removed right after the scan and before any assertion, so the next case sees the base
        // tree only, even if this one fails.
        fs::remove(m_root / planted.file);

        // An empty reason marks an allowed include: any violation at all is a failure.
        if (*planted.reason == '\0') {
            for (const layout::Violation& violation : scan.violations) ADD_FAILURE() << layout::Describe(violation);
            continue;
        }
        // ASSERT stops here when the count differs, so front() is never read from an empty list.
        ASSERT_EQ(scan.violations.size(), 1u);
        const layout::Violation& violation = scan.violations.front();
        EXPECT_EQ(violation.file, fs::path(planted.file));
        EXPECT_EQ(violation.line, 3);
        EXPECT_EQ(violation.reason, planted.reason);
    }
}

TEST_F(PlantedInclude, AReportNamesFileLineAndInclude)
{
    Write("plugin/pages/x.h", "#pragma once\n#include \"server/S.h\"\n  #  include \"admin/A.h\"\n");
    const layout::Scan scan = layout::CheckIncludes(m_root);
    ASSERT_EQ(scan.violations.size(), 1u);
    EXPECT_EQ(layout::Describe(scan.violations.front()),
              "plugin/pages/x.h:3: includes \"admin/A.h\": pages must not include admin");
}

}  // namespace
