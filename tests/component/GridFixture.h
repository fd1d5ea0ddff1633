// Set-up shared by the tests of the grid's headers, header manager, units and
// view: an experiment whose headers exercise every builder, and an analysis
// document over it.
#pragma once

#include <memory>
#include <string>

#include "QMVAnaDoc.h"
#include "QMVAnaGrid.h"
#include "QMVAnaGridHeaderManager.h"
#include "TrackingFixture.h"
#include "experiment/QMVExpInterface.h"
#include "framework/QMCfwDocViewManager.h"
#include "framework/QMVZcfComponentFrameWnd.h"
#include "framework/QMVZcfInterface.h"
#include "framework/QMVZcfZorActions.h"
#include "framework/Zcf.h"
#include "gui/QMGuiSharedSECMultiDocTemplate.h"

namespace grid_test {

// Two trials of one subject each in one arena, cut into bins of 2 s: track
// (1, 1, 1) lasts 4 s (two bins), track (2, 1, 2) 2 s (one bin). Of the
// storage variables the grid offers the user's two (checked) and the trial
// date (unchecked); a trial name, a dependent, a hidden and a switched-off
// variable it does not.
//   track 1: distances moved 5, 0, 5, 8 at t = 1..4; to O (0, 0): 0, 5, 5, 10, 6
//   track 2: distances moved 5, 5 at t = 1, 2;      to O: 0, 5, 10
inline const char* const kGridExperiment = R"(experiment "Grid"
units mm s deg
trial 1 "T1" date 2024-01-01
trial 2 "T2" date 2024-01-01
arena 1 "A1"
subject 1 "S1"
subject 2 "S2"
variable 7001 "Treatment" user
variable 7002 "Weight" user unit "g"
variable 7003 "Trial name" system 5000
variable 7004 "Trial date" system 5003
variable 7005 "Total" dependent unit "cm"
variable 7006 "Secret" hidden
variable 7007 "Off" user off
track 1 1 1
value 7001 "Saline"
value 7002 300
samples 0 0 0  1 3 4  2 3 4  3 6 8  4 6 0
track 2 1 2
value 7001 "Saline"
value 7002 310
samples 0 0 0  1 0 5  2 0 10
input-profile 1 "Raw"
data-profile 1 "Bins"
result 1 "All" interval 2
parameter-profile 1 "P"
parameter 0 distance-moved "Dist" statistics total,mean
parameter 1 distance-to-point "To" statistics mean point "O" 0 0 point "X" 6 0
parameter-profile 2 "Q"
parameter 0 velocity "Vel" statistics max
current input 1 data 1 parameter 1
)";

// The document's frame with the grid as its view, made by the component's document template and subscribed,
// as the host opens the component (null when it cannot be made). The test removes the templates.
inline CFrameWnd* OpenGridFrame(QMVAnaDoc* document)
{
    auto* docTemplate = new QMGuiSharedSECMultiDocTemplate(nullptr, 14001, RUNTIME_CLASS(CDocument),
                                                           RUNTIME_CLASS(QMVZcfComponentFrameWnd),
                                                           RUNTIME_CLASS(QMVAnaGrid), 0, nullptr);
    QMCfwDocViewManager::Instance()->RegisterDocTemplate(Zcf::ComponentAnalysis, docTemplate);
    CFrameWnd* frame = QMCfwDocViewManager::Instance()->CreateFrame(Zcf::ComponentAnalysis, document);
    if (frame) QMVZcfZorActions::UpdateViews(document, Zcf::ActionViewSubscribe);
    return frame;
}

// A document over an experiment, started (subscribed, units registered) but not activated.
class GridDocumentTest : public tracking_test::TrackingTest {
protected:
    void Open(const std::string& text = kGridExperiment)
    {
        m_experiment = Read(text);
        m_document = std::make_unique<QMVAnaDoc>(&m_framework, new QMVExpAnaInterface(m_experiment.get()));
        m_document->OnStartComponent();
    }
    void TearDown() override
    {
        m_document.reset();
        m_experiment.reset();
        tracking_test::TrackingTest::TearDown();
    }
    QMVAnaGridHeaderManager& Manager() const { return *m_document->GetHeaderManager(); }

    QMVZcfHostInterface m_framework;
    std::unique_ptr<QMVExperiment> m_experiment;
    std::unique_ptr<QMVAnaDoc> m_document;
};

// An iterator of the header's kind moved to a position.
inline QMVAnaGridHeaderIterator At(const QMVAnaGridHeaderBase& header, bool nested, bool allItems, int32_t position)
{
    QMVAnaGridHeaderIterator it = header.GetIterator(nested, allItems);
    it.Advance(position + 1);
    return it;
}

}  // namespace grid_test
