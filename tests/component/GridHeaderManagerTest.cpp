// The header manager: its builders over the host's data, the layout of the
// headers on the rows and columns, the counts, the cell of a data position
// and the row order; and the labels of pins and time bins, which the headers
// compute from the experiment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GridFixture.h"
#include "QMVAnaGridCell.h"
#include "QMVAnaGridHeader.h"
#include "experiment/QMStv.h"
#include "experiment/QMVAnas.h"

namespace {

using grid_test::GridDocumentTest;
using Iterator = QMVAnaGridHeaderIterator;

using grid_test::At;

template <class T>
std::vector<T> Values(const QMVAnaGridHeader<T>& header)
{
    std::vector<T> values;
    for (const auto& item : header.GetItems()) values.push_back(item->GetValue());
    return values;
}

template <class T>
std::vector<std::string> Labels(const QMVAnaGridHeader<T>& header)
{
    std::vector<std::string> labels;
    for (const auto& item : header.GetItems()) labels.push_back(item->GetLabel());
    return labels;
}

std::vector<std::string> Titles(const QMVAnaGridHeaderManager& manager, int axis)
{
    std::vector<std::string> titles;
    for (int level = 0; QMVAnaGridHeaderBase* header = manager.GetHeader(level, axis); ++level)
        titles.push_back(header->GetTitle());
    return titles;
}

class HeaderManagerTest : public GridDocumentTest {
protected:
    void SetUp() override
    {
        GridDocumentTest::SetUp();
        Open();
    }
    // The slot's header, found by its title among the row and column headers.
    QMVAnaGridHeaderBase* Find(const std::string& title) const
    {
        for (QMVAnaGridHeaderBase* header : Manager().GetHeaders())
            if (header->GetTitle() == title) return header;
        return nullptr;
    }
    template <class Header>
    Header* FindAs(const std::string& title) const
    {
        return dynamic_cast<Header*>(Find(title));
    }
};

TEST_F(HeaderManagerTest, EachBuilderSetsItsHeadersShownFlagByItsOwnRule)
{
    QMVAnaGridHeaderManager& manager = Manager();
    manager.BuildSubjects({1});
    manager.BuildArenas({1});
    manager.BuildTrials({1});
    manager.BuildResults({{1, "All"}});
    manager.BuildParameters({0, 1}, 1);
    auto* subjects = FindAs<QMVAnaGridHeader<LONG>>("Subjects");
    auto* arenas = FindAs<QMVAnaGridHeader<LONG>>("Arenas");
    auto* trials = FindAs<QMVAnaGridHeader<LONG>>("Trials");
    auto* results = FindAs<QMVAnaGridHeader<LONG>>("Results");
    auto* parameters = FindAs<QMVAnaGridHeader<LONG>>("Parameters");
    ASSERT_TRUE(subjects && arenas && trials && results && parameters);
    // One item: subjects, arenas and results hide their labels; trials and parameters are shown.
    EXPECT_FALSE(subjects->IsShown());
    EXPECT_FALSE(arenas->IsShown());
    EXPECT_FALSE(results->IsShown());
    EXPECT_TRUE(trials->IsShown());
    EXPECT_TRUE(parameters->IsShown());
    EXPECT_EQ(Labels(*subjects), std::vector<std::string>{"S1"});
    EXPECT_EQ(Labels(*arenas), std::vector<std::string>{"A1"});
    EXPECT_EQ(Labels(*trials), std::vector<std::string>{"T1"});
    EXPECT_EQ(Labels(*results), std::vector<std::string>{"All"});
    EXPECT_EQ(Labels(*parameters), (std::vector<std::string>{"Dist", "To"}));

    // The user's choice: rebuilding resets subjects, arenas and results from their counts only.
    for (QMVAnaGridHeaderBase* header : manager.GetHeaders()) header->SetShown(!header->IsShown());
    manager.BuildSubjects({1, 2});
    manager.BuildArenas({1});
    manager.BuildTrials({1, 2});
    manager.BuildResults({{1, "All"}, {4, "Four"}});
    manager.BuildParameters({0}, 1);
    EXPECT_EQ(FindAs<QMVAnaGridHeader<LONG>>("Subjects"), subjects);  // kept, not rebuilt
    EXPECT_TRUE(subjects->IsShown());
    EXPECT_FALSE(arenas->IsShown());
    EXPECT_TRUE(results->IsShown());
    EXPECT_FALSE(trials->IsShown());
    EXPECT_FALSE(parameters->IsShown());
    EXPECT_EQ(Values(*results), (std::vector<LONG>{1, 4}));
    EXPECT_EQ(Labels(*results), (std::vector<std::string>{"All", "Four"}));
    EXPECT_EQ(Values(*parameters), std::vector<LONG>{0});

    // Placement and sort mode: rows by value, except the results (by label); parameters on the columns.
    for (QMVAnaGridHeader<LONG>* header : {subjects, arenas, trials})
        EXPECT_FALSE(header->IsSortByLabel()) << header->GetTitle();
    EXPECT_TRUE(results->IsSortByLabel());
    EXPECT_EQ(results->GetPlacement(), QMVAnaGridHeaderBase::PlacementRows);
    EXPECT_EQ(parameters->GetPlacement(), QMVAnaGridHeaderBase::PlacementColumns);
    EXPECT_EQ(results->GetNoneValue(), -1);
}

TEST_F(HeaderManagerTest, TimeBinsAreRebuiltFromTheirCountAndHiddenBelowTwo)
{
    QMVAnaGridHeaderManager& manager = Manager();
    manager.BuildResults({{1, "All"}});
    manager.BuildTimeBins(2);
    auto* bins = FindAs<QMVAnaGridHeaderTimeBin>("Time bins");
    ASSERT_NE(bins, nullptr);
    EXPECT_EQ(Values(*bins), (std::vector<int64_t>{0, 1}));
    EXPECT_EQ(Labels(*bins), (std::vector<std::string>{"Bin 0", "Bin 1"}));
    EXPECT_TRUE(bins->IsShown());
    EXPECT_FALSE(bins->HasSettings());
    EXPECT_FALSE(bins->IsSortByLabel());
    EXPECT_EQ(bins->GetResults(), Find("Results"));
    EXPECT_EQ(bins->GetNoneValue(), 0);

    manager.BuildTimeBins(1);
    EXPECT_EQ(FindAs<QMVAnaGridHeaderTimeBin>("Time bins"), bins);
    EXPECT_EQ(Values(*bins), std::vector<int64_t>{0});
    EXPECT_FALSE(bins->IsShown());

    manager.BuildTimeBins(0);
    EXPECT_TRUE(bins->GetItems().empty());
    manager.Layout();
    EXPECT_EQ(manager.GetRowCount(), 0u);  // no bins, no rows
    EXPECT_EQ(manager.GetColumnCount(), 1u);  // an empty axis counts one
}

TEST_F(HeaderManagerTest, StatisticsAndPinsAreBuiltOnceAndEveryTimeRespectively)
{
    QMVAnaGridHeaderManager& manager = Manager();
    manager.BuildStatistics();
    auto* statistics = FindAs<QMVAnaGridHeaderStatistics>("Statistic");
    ASSERT_NE(statistics, nullptr);
    EXPECT_EQ(Values(*statistics),
              (std::vector<Pars::StatisticsType>{Pars::StatTotal, Pars::StatMean, Pars::StatStandardDeviation,
                                                 Pars::StatMinimum, Pars::StatMaximum, Pars::StatCount}));
    EXPECT_EQ(Labels(*statistics)[2], "Standard deviation");
    statistics->GetItems()[0]->SetChecked(false);
    manager.BuildStatistics();
    EXPECT_EQ(FindAs<QMVAnaGridHeaderStatistics>("Statistic"), statistics);
    EXPECT_FALSE(statistics->GetItems()[0]->IsChecked());

    manager.BuildParameters({0, 1}, 1);
    manager.BuildPins(2, 1);
    boost::intrusive_ptr<QMVAnaGridHeaderPin> first(FindAs<QMVAnaGridHeaderPin>("Pins"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Values(*first), (std::vector<LONG>{0, 1}));
    EXPECT_EQ(Labels(*first), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(first->GetParameters(), Find("Parameters"));
    EXPECT_EQ(first->GetProfile(), 1);
    manager.BuildPins(0, 1);
    auto* second = FindAs<QMVAnaGridHeaderPin>("Pins");
    EXPECT_NE(second, first.get());
    EXPECT_TRUE(second->GetItems().empty());
    EXPECT_FALSE(second->HasSettings());
}

TEST_F(HeaderManagerTest, IndependentVariablesAreOfferedBySystemTypeAndView)
{
    QMVStvServices& variables = *m_experiment->GetStvServices();
    for (LONG type : {5000, 5001, 5002, 5003, 5004, 5005, 5006, 5012})
        variables.AddVariable(std::make_unique<QMStvSystemVariable>(8000 + type % 100, "System " + std::to_string(type),
                                                                    "", true, static_cast<Stv::ETypeSysv>(type)));
    QMVAnaGridHeaderManager& manager = Manager();
    manager.BuildIndependentVariables();
    QMVAnaGridHeader<LONG>* header = manager.GetIndependentVariableHeader();
    ASSERT_NE(header, nullptr);
    // The user's two and the trial date; the system types 5003 and 5012 are offered unchecked.
    EXPECT_EQ(Values(*header), (std::vector<LONG>{7001, 7002, 7004, 8003, 8012}));
    std::vector<bool> checked;
    for (const auto& item : header->GetItems()) checked.push_back(item->IsChecked());
    EXPECT_EQ(checked, (std::vector<bool>{true, true, false, false, false}));
    EXPECT_EQ(header->GetPlacement(), QMVAnaGridHeaderBase::PlacementNone);
    EXPECT_FALSE(header->IsNeedOneChecked());
    EXPECT_EQ(manager.GetIndependentVariableCount(), 5u);  // checked or not

    // A rebuild keeps the user's choices; a removed variable is gone.
    header->GetItems()[0]->SetChecked(false);
    variables.RemoveVariable(7002);
    variables.RemoveVariable(8003);
    manager.BuildIndependentVariables();
    EXPECT_EQ(manager.GetIndependentVariableHeader(), header);
    EXPECT_EQ(Values(*header), (std::vector<LONG>{7001, 7004, 8012}));
    EXPECT_FALSE(header->GetItems()[0]->IsChecked());
    EXPECT_EQ(Labels(*header), (std::vector<std::string>{"Treatment", "Trial date", "System 5012"}));
}

TEST_F(HeaderManagerTest, TheLayoutNestsTheHeadersAndKeepsTheirLevelsOverRebuilds)
{
    QMVAnaGridHeaderManager& manager = Manager();
    m_document->UpdateHeaders();
    const std::vector<std::string> rows{"Results", "Trials", "Arenas", "Subjects", "Time bins"};
    const std::vector<std::string> columns{"Parameters", "Pins", "Statistic"};
    EXPECT_EQ(Titles(manager, QMVAnaGridHeaderManager::AxisRows), rows);
    EXPECT_EQ(Titles(manager, QMVAnaGridHeaderManager::AxisColumns), columns);
    EXPECT_EQ(manager.GetRowHeaderCount(), 5u);
    EXPECT_EQ(manager.GetColumnHeaderCount(), 3u);
    EXPECT_EQ(manager.GetRowCount(), 8u);      // 1 result x 2 trials x 1 arena x 2 subjects x 2 bins
    EXPECT_EQ(manager.GetColumnCount(), 24u);  // 2 parameters x 2 pins x 6 statistics
    QMVAnaGridHeaderBase* trials = Find("Trials");
    EXPECT_EQ(trials->GetLevel(), 1);
    EXPECT_EQ(trials->GetOuter(), Find("Results"));
    EXPECT_EQ(trials->GetInner(), Find("Arenas"));
    EXPECT_EQ(Find("Results")->GetOuter(), nullptr);
    EXPECT_EQ(Find("Time bins")->GetInner(), nullptr);
    // Sorted at the layout: the statistics by label.
    EXPECT_EQ(Labels(*FindAs<QMVAnaGridHeaderStatistics>("Statistic")),
              (std::vector<std::string>{"Count", "Maximum", "Mean", "Minimum", "Standard deviation", "Total"}));

    // A header moved out keeps its place through rebuilds; a new parameters header starts at level 0.
    trials->SetLevel(9);
    manager.Layout();
    EXPECT_EQ(Titles(manager, QMVAnaGridHeaderManager::AxisRows),
              (std::vector<std::string>{"Results", "Arenas", "Subjects", "Time bins", "Trials"}));
    EXPECT_EQ(trials->GetLevel(), 4);
    manager.DropParametersHeader();
    m_document->UpdateHeaders();
    EXPECT_EQ(Titles(manager, QMVAnaGridHeaderManager::AxisRows),
              (std::vector<std::string>{"Results", "Arenas", "Subjects", "Time bins", "Trials"}));
    EXPECT_EQ(Titles(manager, QMVAnaGridHeaderManager::AxisColumns), columns);

    EXPECT_EQ(manager.GetHeader(5, QMVAnaGridHeaderManager::AxisRows), nullptr);
    EXPECT_EQ(manager.GetHeader(-1, QMVAnaGridHeaderManager::AxisRows), nullptr);
    EXPECT_EQ(manager.GetHeader(0, 3), nullptr);
    EXPECT_TRUE(manager.IsTimeBinHeader(Find("Time bins")));
    EXPECT_TRUE(manager.IsPinHeader(Find("Pins")));
    EXPECT_TRUE(manager.IsParameterHeader(Find("Parameters")));
    EXPECT_TRUE(manager.IsStatisticsHeader(Find("Statistic")));
    EXPECT_FALSE(manager.IsStatisticsHeader(Find("Pins")));
    EXPECT_FALSE(manager.IsParameterHeader(nullptr));
}

TEST_F(HeaderManagerTest, ADataPositionTurnsIntoItsCell)
{
    m_document->UpdateHeaders();
    const QMVAnaGridHeaderManager& manager = Manager();
    const LONG none = -1;
    const auto noStatistic = static_cast<Pars::StatisticsType>(-1);
    // Columns: 3 independent variables, then parameter x pin x statistic (Count, Maximum, Mean, ...).
    // Rows: trial x subject x bin (one result, one arena).
    const struct {
        uint32_t column;
        uint32_t row;
        QMVAnaGridCell cell;
    } cases[] = {
        {0, 0, {1, 0, 1, 1, 1, none, none, noStatistic, 7001}},
        {2, 7, {1, 1, 2, 1, 2, none, none, noStatistic, 7004}},
        {3, 0, {1, 0, 1, 1, 1, 0, 0, Pars::StatCount, none}},
        {5, 1, {1, 1, 1, 1, 1, 0, 0, Pars::StatMean, none}},
        {3 + 6, 2, {1, 0, 2, 1, 1, 0, 1, Pars::StatCount, none}},
        {3 + 12 + 5, 5, {1, 1, 1, 1, 2, 1, 0, Pars::StatTotal, none}},
        {3 + 23, 7, {1, 1, 2, 1, 2, 1, 1, Pars::StatTotal, none}},
        // Past the counts the positions wrap, as the headers count.
        {3 + 24, 8, {1, 0, 1, 1, 1, 0, 0, Pars::StatCount, none}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + ", " + std::to_string(c.row));
        const QMVAnaGridCell cell = manager.GetCell(c.column, c.row);
        EXPECT_EQ(cell.result, c.cell.result);
        EXPECT_EQ(cell.timeBin, c.cell.timeBin);
        EXPECT_EQ(cell.subject, c.cell.subject);
        EXPECT_EQ(cell.arena, c.cell.arena);
        EXPECT_EQ(cell.trial, c.cell.trial);
        EXPECT_EQ(cell.parameter, c.cell.parameter);
        EXPECT_EQ(cell.pin, c.cell.pin);
        EXPECT_EQ(cell.statistic, c.cell.statistic);
        EXPECT_EQ(cell.independentVariable, c.cell.independentVariable);
    }
}

TEST_F(HeaderManagerTest, AMissingHeaderGivesItsFieldsNoneValue)
{
    QMVAnaGridHeaderManager& manager = Manager();
    manager.BuildSubjects({2, 1});
    manager.Layout();
    EXPECT_EQ(manager.GetRowCount(), 2u);
    EXPECT_EQ(manager.GetColumnCount(), 1u);
    EXPECT_EQ(manager.GetIndependentVariableCount(), 0u);
    const QMVAnaGridCell cell = manager.GetCell(0, 1);
    EXPECT_EQ(cell.subject, 2);  // sorted by value at the layout
    EXPECT_EQ(cell.result, -1);
    EXPECT_EQ(cell.timeBin, 0);
    EXPECT_EQ(cell.trial, -1);
    EXPECT_EQ(cell.arena, -1);
    EXPECT_EQ(cell.parameter, -1);
    EXPECT_EQ(cell.pin, -1);
    EXPECT_EQ(cell.statistic, static_cast<Pars::StatisticsType>(-1));
    EXPECT_EQ(cell.independentVariable, -1);
}

TEST_F(HeaderManagerTest, ARowOrderSortsTheRowsUntilItIsCleared)
{
    m_document->UpdateHeaders();
    QMVAnaGridHeaderManager& manager = Manager();
    const std::vector<QMVAnaGridCell> rows{manager.GetCell(3, 6), manager.GetCell(3, 0), manager.GetCell(3, 3)};
    manager.SetRowOrder(rows);
    EXPECT_EQ(manager.GetRowCount(), 3u);
    for (uint32_t r = 0; r < rows.size(); ++r) {
        const QMVAnaGridCell cell = manager.GetCell(4, r);
        EXPECT_EQ(cell.GetTrack(), rows[r].GetTrack());
        EXPECT_EQ(cell.timeBin, rows[r].timeBin);
        EXPECT_EQ(cell.result, rows[r].result);
        EXPECT_EQ(cell.statistic, Pars::StatMaximum);  // the columns are not sorted
    }
    EXPECT_EQ(manager.GetCell(3, 3).subject, -1);  // past the sorted rows
    manager.SetRowOrder({});
    EXPECT_EQ(manager.GetRowCount(), 8u);
    EXPECT_EQ(manager.GetCell(3, 3).subject, 2);

    // A new layout unsorts the rows too.
    manager.SetRowOrder(rows);
    manager.Layout();
    EXPECT_EQ(manager.GetRowCount(), 8u);
}

TEST_F(HeaderManagerTest, ADroppedParametersHeaderIsStillReadUntilTheNextBuild)
{
    m_document->UpdateHeaders();
    QMVAnaGridHeaderManager& manager = Manager();
    const QMVAnaGridHeaderBase* pins = manager.GetHeader(1, QMVAnaGridHeaderManager::AxisColumns);
    manager.DropParametersHeader();
    // The layout and the pins still refer to it (clean under the address sanitizer).
    EXPECT_EQ(manager.GetColumnCount(), 24u);
    // The cell has no parameter until the next build; the pins header still reads it.
    EXPECT_EQ(manager.GetCell(3 + 12 + 6, 0).parameter, -1);
    EXPECT_EQ(manager.GetCell(3 + 12 + 6, 0).pin, 1);
    EXPECT_EQ(pins->GetLabel(At(*pins, true, false, 12 + 6)), "X");
    EXPECT_EQ(manager.GetHeader(0, QMVAnaGridHeaderManager::AxisColumns)->GetTitle(), "Parameters");
    EXPECT_FALSE(manager.IsParameterHeader(manager.GetHeader(0, QMVAnaGridHeaderManager::AxisColumns)));

    // A new current profile: the next build makes a fresh header, every parameter checked.
    m_experiment->GetAnasServices()->SetCurrentParameterProfileHandle(2);
    m_document->UpdateHeaders();
    auto* parameters = dynamic_cast<QMVAnaGridHeader<LONG>*>(manager.GetHeader(0, QMVAnaGridHeaderManager::AxisColumns));
    ASSERT_NE(parameters, nullptr);
    EXPECT_TRUE(manager.IsParameterHeader(parameters));
    EXPECT_EQ(Labels(*parameters), std::vector<std::string>{"Vel"});
    EXPECT_EQ(manager.GetColumnCount(), 6u);
}

TEST_F(HeaderManagerTest, PinsAreLabelledByTheirParameter)
{
    m_document->UpdateHeaders();
    QMVAnaGridHeaderManager& manager = Manager();
    QMVAnaGridHeaderBase* parameters = manager.GetHeader(0, QMVAnaGridHeaderManager::AxisColumns);
    const QMVAnaGridHeaderBase* pins = manager.GetHeader(1, QMVAnaGridHeaderManager::AxisColumns);
    ASSERT_TRUE(parameters && pins);
    // Column positions: parameter (Dist, To) x pin (0, 1) x 6 statistics.
    EXPECT_EQ(pins->GetLabel(At(*pins, true, false, 0)), "");     // Dist has an unnamed pin
    EXPECT_EQ(pins->GetLabel(At(*pins, true, false, 6)), "");     // Dist has no second pin
    EXPECT_EQ(pins->GetLabel(At(*pins, true, false, 12)), "O");
    EXPECT_EQ(pins->GetLabel(At(*pins, true, false, 23)), "X");
    parameters->SetShown(false);
    EXPECT_EQ(pins->GetLabel(At(*pins, true, false, 0)), "Dist");  // the parameters are not labelled
    EXPECT_EQ(pins->GetLabel(At(*pins, true, false, 6)), "");
    EXPECT_EQ(pins->GetLabel(At(*pins, true, false, 12)), "O");
    EXPECT_EQ(pins->GetLabel(At(*pins, true, false, -1)), "");
}

// 2,048 trials, arenas and subjects make 2,048 cubed rows, more than a grid's 32-bit positions: the
// layout shows none and tells the user so (the count wrapped to 0 rows, an empty grid, unsaid).
TEST_F(HeaderManagerTest, ALayoutOfMoreRowsThanAGridCanCountIsAnErrorTheUserSees)
{
    std::vector<LONG> ids(2048);
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<LONG>(i + 1);
    QMVAnaGridHeaderManager& manager = Manager();
    manager.BuildSubjects(ids);
    manager.BuildArenas(ids);
    manager.BuildTrials(ids);
    manager.BuildResults({{1, "All"}});
    manager.BuildTimeBins(1);
    manager.BuildStatistics();
    manager.BuildParameters({0}, 1);
    manager.BuildPins(1, 1);
    Lines();
    manager.Layout();
    EXPECT_EQ(manager.GetRowPositionCount(), 2048ull * 2048ull * 2048ull);
    EXPECT_EQ(manager.GetRowCount(), 0u);
    EXPECT_EQ(manager.GetColumnPositionCount(), 6u);
    EXPECT_EQ(manager.GetColumnCount(), 6u);
    const std::vector<std::string> errors = Lines("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("error 0xA02A36B2 .\\Implementation\\QMVAnaGridHeaderManager ", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find(" \"8589934592\" \"6\""), std::string::npos) << errors[0];

    // Within the grid's positions the layout says nothing.
    manager.BuildTrials({1});
    manager.Layout();
    EXPECT_EQ(manager.GetRowCount(), 2048u * 2048u);
    EXPECT_TRUE(Lines("error").empty());
}

// A bin's span is its result's start and the interval times the bin: a span beyond the times that 64 bits of
// microseconds hold ends at the last of them (a result that selects no track is read whatever its times).
TEST_F(GridDocumentTest, TimeBinsAreLabelledByTheirSpanInTheirResult)
{
    Open(R"(experiment "Bins"
trial 1 "T1"
arena 1 "A1"
subject 1 "S1"
track 1 1 1
samples 0 0 0  12 1 1
input-profile 1 "Raw"
data-profile 1 "Results"
result 1 "A two" interval 2
result 2 "B whole"
result 3 "C window" start 5 stop 3725
result 4 "D late" interval 3 start 1
result 5 "E to" stop 0
result 6 "F far" interval 9000000000000 start 1 trials 2
current input 1 data 1
)");
    QMVAnaGridHeaderManager& manager = Manager();
    manager.BuildResults(
        {{1, "A two"}, {2, "B whole"}, {3, "C window"}, {4, "D late"}, {5, "E to"}, {6, "F far"}, {9, "Z gone"}});
    manager.BuildTimeBins(3);
    manager.Layout();
    const QMVAnaGridHeaderBase* bins = manager.GetHeader(1, QMVAnaGridHeaderManager::AxisRows);
    ASSERT_NE(bins, nullptr);
    std::vector<std::string> labels;
    for (int32_t p = 0; p < 21; ++p) labels.push_back(bins->GetLabel(At(*bins, true, false, p)));
    EXPECT_EQ(labels, (std::vector<std::string>{
                          "Start-0:00:02", "0:00:02-0:00:04", "0:00:04-0:00:06",  // an interval from a zero start
                          "Start-End", "Start-End", "Start-End",                  // neither interval nor window
                          "0:00:05-1:02:05", "0:00:05-1:02:05", "0:00:05-1:02:05",
                          "0:00:01-0:00:04", "0:00:04-0:00:07", "0:00:07-0:00:10",
                          "Start-End", "Start-End", "Start-End",  // a zero stop
                          // 2,562,047,788 hours and 54 seconds: the last time of 64 bits of microseconds
                          "0:00:01-2500000000:00:01", "2500000000:00:01-2562047788:00:54",
                          "2562047788:00:54-2562047788:00:54",
                          "Start-End", "Start-End", "Start-End",  // a result the data profile does not have
                      }));
}

}  // namespace
