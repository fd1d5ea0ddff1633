// The reader counts the grid an experiment will lay out before the component
// lays it out, on its own (the reader bounds what it accepts by that count):
// for a table of shapes, the reader's data rows, data columns and variables
// against those of the component's header manager once the document is open.
// The reader's count is the component's where the profiles counted are the
// current ones and every selected track has an output; given outputs narrow
// the component's rows below it, and variables the grid does not offer its
// columns, so there the count is a bound.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "DocumentFixture.h"
#include "QMVAnaGridHeaderManager.h"
#include "trackinghost/ExperimentFile.h"

namespace {

class GridLayoutCountTest : public tracking_test::DocumentTest {
protected:
    // The document over the text, opened as the host opens it; the reader's count of its grid.
    trackinghost::ExperimentGridCount OpenCounted(const std::string& text)
    {
        trackinghost::ExperimentGridCount count;
        m_document.reset();
        m_experiment = trackinghost::ReadExperimentText(text, "<text>", std::string(), &count);
        m_document = std::make_unique<QMVAnaDoc>(&m_framework, new QMVExpAnaInterface(m_experiment.get()));
        m_document->OnStartComponent();
        m_document->OnActivateComponent();
        return count;
    }
};

const char* const kPeople = "trial 1 \"T1\"\ntrial 2 \"T2\"\narena 1 \"A1\"\narena 2 \"A2\"\n"
                            "subject 1 \"S1\"\nsubject 2 \"S2\"\nsubject 3 \"S3\"\ninput-profile 1 \"I\"\n";
const char* const kDistance = "parameter-profile 1 \"P\"\nparameter 0 distance-moved \"D\"\n";
const char* const kCurrent = "current input 1 data 1 parameter 1\n";

std::string SampleText()
{
    std::ifstream in(ANALYSIS_SOURCE_DIR "/samples/experiments/open-field.exp", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(GridLayoutCountTest, TheReadersCountOfTheGridIsTheLayoutOfTheComponentOrBoundsIt)
{
    struct Case {
        const char* name;
        std::string text;
        bool exact;  // the count is the layout; else it bounds it
    };
    const std::string people = kPeople;
    const Case cases[] = {
        {"the sample", SampleText(), false},
        {"one result, one track", people + "data-profile 1 \"D\"\nresult 1 \"R\" interval 0.5\n" + kDistance +
                                      "track 1 1 1 duration 10\n" + kCurrent,
         true},
        {"tracks of unequal lengths: the bins of the longest",
         people + "data-profile 1 \"D\"\nresult 1 \"R\" interval 1\n" + kDistance +
             "track 1 1 1 duration 30\ntrack 1 1 2 duration 4\ntrack 1 1 3 duration 12.5\n" + kCurrent,
         true},
        {"results of other intervals and windows",
         people + "data-profile 1 \"D\"\nresult 1 \"R\" interval 2\nresult 2 \"W\" interval 3 start 4 stop 20\n"
                  "result 3 \"X\" start 5\nresult 4 \"Late\" start 100 interval 1\n" +
             kDistance + "track 1 1 1 duration 30\ntrack 2 2 2 duration 9\n" + kCurrent,
         true},
        {"results that select some tracks or none",
         people + "data-profile 1 \"D\"\nresult 1 \"R\" interval 1 trials 1\nresult 2 \"S\" subjects 2,3 arenas 2\n"
                  "result 3 \"N\" trials 9\n" +
             kDistance + "track 1 1 1 duration 5\ntrack 2 2 2 duration 8\ntrack 2 2 3 duration 3\ntrack 2 1 3 duration 2\n" +
             kCurrent,
         true},
        {"tracks crossed: every trial, arena and subject of the tracks",
         people + "data-profile 1 \"D\"\nresult 1 \"R\" interval 1\n" + kDistance +
             "track 1 1 1 duration 3\ntrack 2 2 2 duration 3\ntrack 1 2 3 duration 1\n" + kCurrent,
         true},
        {"windows that hold no bin", people + "data-profile 1 \"D\"\nresult 1 \"R\" start 50 interval 1\n" + kDistance +
                                          "track 1 1 1 duration 10\n" + kCurrent,
         true},
        {"given outputs of some tracks",
         people + "data-profile 1 \"D\"\nresult 1 \"R\" interval 1\n" + kDistance +
             "track 1 1 1 duration 5\ntrack 2 2 2 duration 8\noutput 1 1 1 1 1 1\n" + kCurrent,
         false},
        {"pins: the widest parameter's, for every parameter",
         people + "data-profile 1 \"D\"\nresult 1 \"R\"\nparameter-profile 1 \"P\"\n"
                  "parameter 0 distance-to-point \"P\" point \"a\" 0 0 point \"b\" 1 1 point \"c\" 2 2\n"
                  "parameter 1 velocity \"V\"\nparameter 2 distance-to-point \"None\"\ntrack 1 1 1 duration 5\n" +
             kCurrent,
         true},
        {"no parameter", people + "data-profile 1 \"D\"\nresult 1 \"R\" interval 1\nparameter-profile 1 \"P\"\n"
                                  "track 1 1 1 duration 5\n" + kCurrent,
         true},
        {"variables of every kind",
         people + "variable 1 \"U\" user\nvariable 2 \"Name\" system 5000\nvariable 3 \"Date\" system 5003\n"
                  "variable 4 \"Duration\" system 5012\nvariable 5 \"Dep\" dependent\nvariable 6 \"Hid\" hidden\n"
                  "variable 7 \"Off\" user off\ndata-profile 1 \"D\"\nresult 1 \"R\" interval 1\n" +
             kDistance + "track 1 1 1 duration 5\nvalue 1 \"x\"\n" + kCurrent,
         false},
        {"the larger of two data and two parameter profiles current",
         people + "data-profile 1 \"Big\"\nresult 1 \"R\" interval 1\nresult 2 \"R2\" interval 0.5\n"
                  "data-profile 2 \"Small\"\nresult 1 \"R\"\n" + kDistance +
             "parameter-profile 2 \"Small\"\nparameter 0 velocity \"V\"\n"
             "parameter 1 distance-to-point \"P\" point \"a\" 0 0 point \"b\" 1 1\n"
             "track 1 1 1 duration 6\ntrack 1 2 1 duration 2\n"
             "current input 1 data 1 parameter 2\n",
         true},
    };
    for (const Case& c : cases) {
        const trackinghost::ExperimentGridCount count = OpenCounted(c.text);
        const QMVAnaGridHeaderManager& manager = *m_document->GetHeaderManager();
        const int64_t rows = manager.GetRowCount();
        const int64_t columns = manager.GetColumnCount();
        const int64_t variables = manager.GetIndependentVariableCount();
        if (c.exact) {
            EXPECT_EQ(count.rows, rows) << c.name;
            EXPECT_EQ(count.columns, columns) << c.name;
            EXPECT_EQ(count.variables, variables) << c.name;
        } else {
            EXPECT_GE(count.rows, rows) << c.name;
            EXPECT_GE(count.columns, columns) << c.name;
            EXPECT_GE(count.variables, variables) << c.name;
        }
    }
}

}  // namespace
