// The tracking component opened over an experiment as the tracking host opens
// it, in this process: the document started over the experiment, the
// template, frame and grid made, action 100 sent and the document activated
// (the headers built, the grid laid out and given its first full refresh);
// closed as the host closes it. An action the component hands over is done
// at once, as the host's progress dialog does it.
//
// For the programs that drive the component without the host: the
// benchmarks and the experiment fuzzer. Header-only.
#pragma once

#include <memory>
#include <utility>

#include "QMVAnaDoc.h"
#include "QMVAnaGrid.h"
#include "experiment/QMVExpInterface.h"
#include "experiment/QMVExperiment.h"
#include "framework/QMCfwDocViewManager.h"
#include "framework/QMVZcfComponentFrameWnd.h"
#include "framework/QMVZcfInterface.h"
#include "framework/QMVZcfZorActions.h"
#include "framework/Zcf.h"
#include "gui/QMGuiSharedSECMultiDocTemplate.h"
#include "mfc/ui.h"
#include "trackinghost/Hooks.h"

namespace tracking_component {

class OpenedComponent {
public:
    explicit OpenedComponent(std::unique_ptr<QMVExperiment> experiment) : m_experiment(std::move(experiment))
    {
        trackinghost::hooks::Reset();
        trackinghost::hooks::SetJobsDoneInHandleAction(true);
        m_document = std::make_unique<QMVAnaDoc>(&m_framework, new QMVExpAnaInterface(m_experiment.get()));
        m_document->OnStartComponent();
        QMCfwDocViewManager& views = *QMCfwDocViewManager::Instance();
        views.RemoveDocTemplates();
        views.RegisterDocTemplate(Zcf::ComponentAnalysis,
                                  new QMGuiSharedSECMultiDocTemplate(nullptr, 14001, RUNTIME_CLASS(CDocument),
                                                                     RUNTIME_CLASS(QMVZcfComponentFrameWnd),
                                                                     RUNTIME_CLASS(QMVAnaGrid), 0, nullptr));
        m_frame = views.CreateFrame(Zcf::ComponentAnalysis, m_document.get());
        if (!m_frame) return;
        QMVZcfZorActions::UpdateViews(m_document.get(), Zcf::ActionViewSubscribe);
        m_document->OnActivateComponent();
        m_grid = dynamic_cast<QMVAnaGrid*>(m_frame->GetActiveView());
    }
    ~OpenedComponent()
    {
        if (m_frame) {
            m_document->OnDeactivateComponent();
            QMVZcfZorActions::UpdateViews(m_document.get(), Zcf::ActionViewUnsubscribe);
            m_frame->DestroyWindow();  // the frame and its view delete themselves
        }
        m_document.reset();
        QMCfwDocViewManager::Instance()->RemoveDocTemplates();
        mfc::PumpMessages();
        trackinghost::hooks::Reset();
    }
    OpenedComponent(const OpenedComponent&) = delete;
    OpenedComponent& operator=(const OpenedComponent&) = delete;

    QMVAnaDoc& Document() const { return *m_document; }
    const QMVExperiment& Experiment() const { return *m_experiment; }
    // The results grid; null when the frame could not be made.
    QMVAnaGrid* Grid() const { return m_grid; }

    // The calculation in the current profiles, as the document's command 33044 starts it, and the grid's refill.
    void Calculate() const
    {
        m_document->OnCalculateRequest();
        mfc::PumpMessages();
    }

private:
    QMVZcfHostInterface m_framework;
    std::unique_ptr<QMVExperiment> m_experiment;
    std::unique_ptr<QMVAnaDoc> m_document;
    CFrameWnd* m_frame = nullptr;
    QMVAnaGrid* m_grid = nullptr;
};

}  // namespace tracking_component
