// What the analysis document answers the grid and the exporter: the output of
// a cell (through its cache of the current profiles' outputs), the time bins
// of the grid and of each track, the texts of independent variables, the
// experiment's display units in the unit manager, the parameter base information.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "DocumentFixture.h"
#include "QMVAnaGridCell.h"
#include "QMVAnaUnitManager.h"
#include "experiment/QMVInps.h"
#include "experiment/QMVObjects.h"

namespace {

using tracking_test::DocumentTest;

// Two tracks of different durations; the current profiles list their outputs
// shuffled, one track and result twice.
const char* const kDataExperiment = R"(experiment "Data"
units mm min rad
trial 1 "T1" date 2024-03-04
trial 2 "T2"
arena 1 "A1"
subject 1 "S1"
subject 2 "S2"
variable 7001 "Treatment" user
variable 7002 "Weight" user unit "g"
variable 7003 "Dose" user
variable 7004 "Duration" system 5012 unit "s"
variable 7005 "Date" system 5003
track 1 1 1 duration 10
value 7001 "Saline \"A\"\\B"
value 7002 315
value 7003 2.5
samples 0 0 0  10 3 4
track 2 1 2 duration 5
samples 0 0 0  5 3 4
input-profile 1 "Raw"
input-profile 2 "Smooth" smoothing 3
data-profile 1 "Bins"
result 1 "Four s" interval 4
result 2 "Trial 2" interval 4 trials 2
data-profile 2 "Whole"
result 1 "All"
data-profile 3 "No results"
data-profile 4 "Nobody"
result 1 "Subject 2 in trial 1" trials 1 subjects 2
output 1 1 1 2 1 2
output 1 1 1 1 1 1
output 1 1 2 2 1 2
output 1 1 1 1 1 1
parameter-profile 1 "P"
parameter 0 distance-moved "Dist" statistics total
current input 1 data 1 parameter 1
)";

const Zor::TrackId kLong(1, 1, 1);   // 10 s: three bins of 4 s
const Zor::TrackId kShort(2, 1, 2);  // 5 s: two bins

QMVAnaGridCell Cell(const Zor::TrackId& track, LONG result)
{
    QMVAnaGridCell cell;
    cell.trial = track.GetTrial();
    cell.arena = track.GetArena();
    cell.subject = track.GetSubject();
    cell.result = result;
    return cell;
}

class DocumentData : public DocumentTest {
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        Open(kDataExperiment);
    }
    std::vector<LONG> Outputs(LONG input, LONG data) const
    {
        return m_experiment->GetDslsServices()->GetOutputHandles(input, data);
    }
};

TEST_F(DocumentData, TheOutputOfACellIsTheFirstListedForItsTrackAndResult)
{
    const std::vector<LONG> outputs = Outputs(1, 1);
    ASSERT_EQ(outputs.size(), 4u);
    EXPECT_EQ(m_document->GetDataOutput(Cell(kLong, 1)), outputs[1]);  // not outputs[3]
    EXPECT_EQ(m_document->GetDataOutput(Cell(kShort, 1)), outputs[0]);
    EXPECT_EQ(m_document->GetDataOutput(Cell(kShort, 2)), outputs[2]);

    // Bin, parameter, pin and statistic play no part.
    QMVAnaGridCell cell = Cell(kShort, 2);
    cell.timeBin = 7;
    cell.parameter = 3;
    cell.pin = 2;
    cell.statistic = Pars::StatMaximum;
    EXPECT_EQ(m_document->GetDataOutput(cell), outputs[2]);

    // No result, a result without an output for the track, an unknown track: none.
    EXPECT_EQ(m_document->GetDataOutput(Cell(kLong, -1)), -1);
    EXPECT_EQ(m_document->GetDataOutput(Cell(kLong, 2)), -1);
    EXPECT_EQ(m_document->GetDataOutput(Cell(Zor::TrackId(2, 1, 1), 1)), -1);
    EXPECT_EQ(m_document->GetDataOutput(QMVAnaGridCell()), -1);
}

TEST_F(DocumentData, WithoutACurrentInputOrDataProfileThereIsNoOutputUntilOneIsBack)
{
    QMVInpsServices& inps = *m_experiment->GetInpsServices();
    QMVDslsServices& dsls = *m_experiment->GetDslsServices();
    inps.SetCurrentInputProfileHandle(-1);
    EXPECT_EQ(m_document->GetDataOutput(Cell(kLong, 1)), -1);
    EXPECT_FALSE(m_document->IsBinValid(kLong, 1, 0));
    inps.SetCurrentInputProfileHandle(1);
    dsls.SetCurrentDataProfileHandle(-1);
    EXPECT_EQ(m_document->GetDataOutput(Cell(kLong, 1)), -1);
    EXPECT_FALSE(m_document->IsBinValid(kLong, 1, 0));
    // The cache stayed empty: the next call finds the profile's outputs.
    dsls.SetCurrentDataProfileHandle(1);
    EXPECT_EQ(m_document->GetDataOutput(Cell(kLong, 1)), Outputs(1, 1)[1]);
    EXPECT_TRUE(m_document->IsBinValid(kLong, 1, 0));
}

TEST_F(DocumentData, TheOutputsAreCachedUntilTheCurrentDataProfileChanges)
{
    m_document->OnStartComponent();
    const LONG first = m_document->GetDataOutput(Cell(kLong, 1));
    ASSERT_EQ(first, Outputs(1, 1)[1]);

    // Changed without a notification, the cache still answers the old profile's output.
    m_experiment->GetDslsServices()->SetCurrentDataProfileHandle(2);
    const LONG whole = HostOutput(kLong, 1);
    ASSERT_NE(whole, -1);
    ASSERT_NE(whole, first);
    EXPECT_EQ(m_document->GetDataOutput(Cell(kLong, 1)), first);

    // The host's notification empties it, inactive as the document is: the new profile's output.
    m_experiment->GetDslsServices()->SetCurrentDataProfileHandle(1);
    ASSERT_TRUE(m_experiment->ChangeCurrentDataProfile(2));
    EXPECT_EQ(m_document->GetDataOutput(Cell(kLong, 1)), whole);
    EXPECT_EQ(m_document->GetDataOutput(Cell(kShort, 2)), -1);  // "Whole" has no second result
}

TEST_F(DocumentData, EachTrackHasTheBinsOfItsOwnDurationAndTheGridThoseOfTheLongest)
{
    struct Case {
        Zor::TrackId track;
        LONG result;
        int64_t bin;
        bool valid;
    };
    const Case cases[] = {
        {kLong, 1, 0, true},   {kLong, 1, 2, true},   {kLong, 1, 3, false},  // three bins
        {kShort, 1, 1, true},  {kShort, 1, 2, false},                        // two bins
        {kShort, 2, 1, true},  {kShort, 2, 2, false},                        // two bins under the other result
        {kLong, 2, 0, false},                                                // no output of that result
        {Zor::TrackId(9, 9, 9), 1, 0, false},                                // no such track
        {kLong, 7, 0, false},                                                // no such result
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_document->IsBinValid(c.track, c.result, c.bin), c.valid)
            << c.track.GetTrial() << " " << c.result << " " << c.bin;

    QMVDslsServices& dsls = *m_experiment->GetDslsServices();
    EXPECT_EQ(QMVAnaDocTestAccess::GetBinCount(*m_document), 3);
    dsls.SetCurrentDataProfileHandle(2);  // no interval: one bin a track
    EXPECT_EQ(QMVAnaDocTestAccess::GetBinCount(*m_document), 1);
    dsls.SetCurrentDataProfileHandle(3);  // no result
    EXPECT_EQ(QMVAnaDocTestAccess::GetBinCount(*m_document), 0);
    dsls.SetCurrentDataProfileHandle(4);  // a result that selects no track
    EXPECT_EQ(QMVAnaDocTestAccess::GetBinCount(*m_document), 0);
    dsls.SetCurrentDataProfileHandle(-1);
    EXPECT_EQ(QMVAnaDocTestAccess::GetBinCount(*m_document), 0);
}

TEST_F(DocumentData, ATrackDurationIsTheHostsDurationVariableOrTheDefaultWhenItHasNone)
{
    EXPECT_EQ(QMVAnaDocTestAccess::GetTrackDuration(*m_document, kLong), QMGenTimeDiff::FromSeconds(10));
    EXPECT_EQ(QMVAnaDocTestAccess::GetTrackDuration(*m_document, kShort), QMGenTimeDiff::FromSeconds(5));
    // The host has no value for a track it does not know, and an empty value is no time difference.
    EXPECT_EQ(QMVAnaDocTestAccess::GetTrackDuration(*m_document, Zor::TrackId(2, 1, 1)), QMGenTimeDiff());
}

TEST_F(DocumentData, AnIndependentVariableReadsAsTheHostsExactText)
{
    struct Case {
        LONG variable;
        Zor::TrackId track;
        const char* text;
    };
    const Case cases[] = {
        {7001, kLong, "Saline \"A\"\\B"}, {7002, kLong, "315"},       {7003, kLong, "2.5"},
        {7004, kLong, "0:00:10"},         {7005, kLong, "2024-03-04"}, {7001, kShort, ""},
        {7005, kShort, ""},               {9999, kLong, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(m_document->GetStvValue(c.variable, c.track), c.text) << c.variable;
}

TEST_F(DocumentData, StartingRegistersTheExperimentsDisplayUnits)
{
    QMVAnaUnitManager& units = *m_document->GetUnitManager();
    EXPECT_FALSE(units.IsRegistered(QMVBaseUnit::Base(QMVBaseUnit::DimLength)));
    m_document->OnStartComponent();
    struct Case {
        QMVBaseUnit::Unit unit;
        const char* text;
        double factor;  // of one internal unit (cm, s, deg)
    };
    const Case cases[] = {
        {{1, 0, 0, 0, 0, 0, 0, 0}, "mm", 10.0},
        {{0, 0, 1, 0, 0, 0, 0, 0}, "min", 1.0 / 60.0},
        {{0, 0, 0, 0, 0, 0, 0, 1}, "rad", std::numbers::pi / 180.0},
        {{1, 0, -1, 0, 0, 0, 0, 0}, "mm/min", 600.0},  // made of the registered ones
    };
    for (const Case& c : cases) {
        EXPECT_EQ(units.ToString(c.unit), c.text);
        EXPECT_NEAR(units.Convert(c.unit, 1.0), c.factor, 1e-12) << c.text;
    }
}

TEST_F(DocumentData, TheParameterBaseInformationIsTheCallersAndOverTheExperiment)
{
    boost::intrusive_ptr<QMVIBaseParameterBaseInfo> info = m_document->GetParameterInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetDelegator(), m_experiment->GetExpbsDelegator());
    EXPECT_EQ(info->GetPosition(), m_experiment->GetAsServices());
    // The pointer holds the one reference: dropping it frees the object (the sanitizers see a leak otherwise).
    EXPECT_EQ(static_cast<QMVExpbsParameterBaseInfo*>(info.get())->GetRefCount(), 1);
}

}  // namespace
