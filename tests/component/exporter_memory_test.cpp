// The table exporter and the grid with memory that runs out: in a program of
// its own, whose operator new refuses, once told to, the allocation it is told
// and every one after it, the export is run with memory running out at each of
// its allocations in turn, in each form. Whichever it is, the failure reaches
// the caller, never an end of the program; the success box is shown only for a
// file that was written whole; the file of an earlier export is otherwise left
// as it was, and nothing else is left beside it. The grid is laid out again
// with memory running out at each of its allocations in turn: the failure
// reaches the caller there too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "DocumentFixture.h"
#include "GridFixture.h"
#include "QMVAnaExporter.h"
#include "experiment/QMVAnas.h"

namespace {

// The allocations still given before memory runs out; -1: it does not.
std::atomic<long> g_given{-1};

void* Allocate(std::size_t size, std::size_t alignment)
{
    long left = g_given.load(std::memory_order_relaxed);
    while (left > 0 && !g_given.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
    }
    if (left == 0) throw std::bad_alloc();
    if (size == 0) size = 1;
    void* memory = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        memory = std::malloc(size);
    } else if (::posix_memalign(&memory, alignment, size) != 0) {
        memory = nullptr;
    }
    if (!memory) throw std::bad_alloc();
    return memory;
}

void* AllocateOrNull(std::size_t size, std::size_t alignment) noexcept
{
    try {
        return Allocate(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size, 0); }
void* operator new[](std::size_t size) { return Allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return Allocate(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return Allocate(size, static_cast<std::size_t>(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size, 0); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(size, static_cast<std::size_t>(a));
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }

namespace {

using testsupport::ReadFile;

class ExporterMemoryTest : public tracking_test::DocumentTest {
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        trackinghost::hooks::SetJobsDoneInHandleAction(true);
        trackinghost::hooks::SetMessageBoxAnswer(9004, IDYES);
        OpenActive(grid_test::kGridExperiment);
        m_document->OnCalculateRequest();
        Lines();
    }
    void TearDown() override
    {
        g_given = -1;
        DocumentTest::TearDown();
    }
    std::vector<std::string> Files() const { return testsupport::EntryNames(m_directory.Native()); }

    tracking_test::ScratchDirectory m_directory;
};

TEST_F(ExporterMemoryTest, MemoryThatRunsOutAnywhereInTheExportLeavesTheEarlierFileAndShowsNoSuccess)
{
    for (const bool text : {true, false}) {
        for (const bool swap : {false, true}) {
            SCOPED_TRACE(std::string(text ? "text" : "spreadsheet") + (swap ? " swapped" : ""));
            QMVAnasExportSettingsStatistics settings;
            settings.path = m_directory.Windows() + "\\Grid";
            settings.textFormat = text;
            settings.delimiter = '\t';
            settings.swapRowsColumns = swap;
            const std::string file = m_directory.File(text ? "Grid.txt" : "Grid (Statistics).xls");
            for (const std::string& name : Files()) std::filesystem::remove(m_directory.File(name));
            {
                QMVAnaExporter exporter(m_document.get(), settings);
                ASSERT_TRUE(exporter.Export());
            }
            const std::string written = ReadFile(file);
            Lines();

            long given = 0;
            for (;; ++given) {
                std::ofstream(file, std::ios::binary | std::ios::trunc) << "earlier";
                bool failed = false;
                g_given = given;
                try {
                    QMVAnaExporter exporter(m_document.get(), settings);
                    exporter.Export();
                } catch (const std::bad_alloc&) {
                    failed = true;
                }
                g_given = -1;
                bool shown = false;
                for (const std::string& line : Lines()) shown = shown || line.rfind("message-box 9003 ", 0) == 0;
                const std::string content = ReadFile(file);
                // The earlier file, or the new one whole (in place before memory ran out); the success box
                // for the new one alone.
                EXPECT_TRUE(content == "earlier" || content == written) << "memory ran out after " << given;
                if (shown) {
                    EXPECT_EQ(content, written) << "memory ran out after " << given;
                }
                EXPECT_EQ(Files(), std::vector<std::string>{std::filesystem::path(file).filename().string()})
                    << "memory ran out after " << given;
                if (!failed) {
                    EXPECT_TRUE(shown);
                    break;
                }
                if (HasFailure()) break;
            }
            // The export asks for memory at many places; each of them ran out once.
            EXPECT_GT(given, 20);
        }
    }
}

// The grid opened in its frame over the document, as the host opens the component.
class GridMemoryTest : public ExporterMemoryTest {
protected:
    void SetUp() override
    {
        ExporterMemoryTest::SetUp();
        m_frame = grid_test::OpenGridFrame(m_document.get());
        ASSERT_NE(m_frame, nullptr);
        m_grid = dynamic_cast<QMVAnaGrid*>(m_frame->GetActiveView());
        ASSERT_NE(m_grid, nullptr);
    }
    void TearDown() override
    {
        g_given = -1;
        if (m_frame) {
            QMVZcfZorActions::UpdateViews(m_document.get(), Zcf::ActionViewUnsubscribe);
            m_frame->DestroyWindow();
        }
        ExporterMemoryTest::TearDown();
        QMCfwDocViewManager::Instance()->RemoveDocTemplates();
    }
    // The cells' values and the blocks that cover them, a line a row.
    std::vector<std::string> Cells() const
    {
        std::vector<std::string> lines;
        for (ROWCOL row = 0; row <= m_grid->GetRowCount(); ++row) {
            std::string line;
            for (ROWCOL column = 0; column <= m_grid->GetColCount(); ++column) {
                CGXRange block;
                const bool covered = m_grid->GetCoveredCellsRowCol(row, column, block);
                line += "|" + m_grid->GetValueRowCol(row, column) +
                        (covered ? "@" + std::to_string(block.top) + "," + std::to_string(block.left) : "");
            }
            lines.push_back(line);
        }
        return lines;
    }

    CFrameWnd* m_frame = nullptr;
    QMVAnaGrid* m_grid = nullptr;
};

// Laying the grid out again (as the headers change) with memory running out at each of its allocations: the
// failure reaches the caller, even where a group of merged cells is still to be covered as it unwinds; with
// memory enough, the same grid as before.
TEST_F(GridMemoryTest, MemoryThatRunsOutAnywhereInLayingOutTheGridReachesTheCaller)
{
    m_document->UpdateHeaders();
    const std::vector<std::string> before = Cells();
    ASSERT_GT(before.size(), 5u);
    long given = 0;
    for (;; ++given) {
        bool failed = false;
        g_given = given;
        try {
            m_document->UpdateHeaders();
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        g_given = -1;
        if (!failed) break;
    }
    EXPECT_EQ(Cells(), before);
    EXPECT_GT(given, 20);
}

}  // namespace
