// An analysis document over an experiment read from text, as the host builds
// it, with a listener on the document's own notifications (1001 and 1002) and
// helpers to fire the host's nine service notifications.
#pragma once

#include <boost/function.hpp>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QMVAnaCmChangeManager.h"
#include "QMVAnaDoc.h"
#include "TrackingFixture.h"
#include "experiment/QMVDsls.h"
#include "experiment/QMVExpInterface.h"
#include "experiment/QMVInps.h"
#include "experiment/QMVExperiment.h"
#include "framework/QMVZcfCmChangeManagers.h"
#include "framework/QMVZcfInterface.h"

// What the tests reach of the document's private members.
class QMVAnaDocTestAccess {
public:
    static int64_t GetBinCount(const QMVAnaDoc& document) { return document.GetBinCount(); }
    static QMGenTimeDiff GetTrackDuration(const QMVAnaDoc& document, const Zor::TrackId& track)
    {
        return document.GetTrackDuration(track);
    }
};

namespace tracking_test {

class DocumentTest : public TrackingTest {
protected:
    // The document over the experiment, with the listener on its notifications.
    void Open(const std::string& experimentText)
    {
        m_document.reset();
        m_experiment = Read(experimentText);
        m_document = std::make_unique<QMVAnaDoc>(&m_framework, new QMVExpAnaInterface(m_experiment.get()));
        for (Ana::Cm code : {Ana::CmHeadersChanged, Ana::CmCalculationComplete})
            m_document->GetChangeManager()->Register(code, m_document.get(),
                                                     [this, code] { m_notified.push_back(code); }, this);
    }
    // Started and activated, as the host opens the component; what that notified is forgotten.
    void OpenActive(const std::string& experimentText)
    {
        Open(experimentText);
        m_document->OnStartComponent();
        m_document->OnActivateComponent();
        m_notified.clear();
        Lines();
    }
    void TearDown() override
    {
        m_document.reset();
        TrackingTest::TearDown();
    }

    // The document's notifications since the last call.
    std::vector<Ana::Cm> Notified() { return std::exchange(m_notified, {}); }

    // The host's notifications, as the services fire them.
    void Notify(Expbs::Srv service, LONG code)
    {
        QMVZcfCmSrvChangeManager::Instance()->Notify(m_experiment.get(), service, code);
    }
    void Notify(Expbs::Srv service, LONG code, LONG handle, Expbs::Hint hint)
    {
        QMVZcfCmSrvChangeManager::Instance()->Notify(m_experiment.get(), service, code, handle, hint);
    }
    void NotifyOutputs(const std::vector<std::pair<LONG, Expbs::Hint>>& changes)
    {
        QMVZcfCmSrvChangeManager::Instance()->Notify(m_experiment.get(), Expbs::SrvDsls,
                                                     Expbs::NotifyDataProfileOutputs, changes);
    }
    void NotifySettings(Expbs::Cm kind) { QMVZcfCmSrvChangeManager::Instance()->NotifySettings(m_experiment.get(), kind); }

    // The output of a track under a result in the current input and data profile, asked of the host.
    LONG HostOutput(const Zor::TrackId& track, LONG result) const
    {
        const QMVDslsServices& dsls = *m_experiment->GetDslsServices();
        for (LONG output : dsls.GetOutputHandles(m_experiment->GetInpsServices()->GetCurrentInputProfileHandle(),
                                                 dsls.GetCurrentDataProfileHandle())) {
            const QMVDslsOutputInfo info = dsls.GetOutputInfo(output);
            if (info.GetTrackId() == track && info.GetResultHandle() == result) return output;
        }
        return -1;
    }

    QMVZcfHostInterface m_framework;
    std::unique_ptr<QMVExperiment> m_experiment;
    std::unique_ptr<QMVAnaDoc> m_document;
    std::vector<Ana::Cm> m_notified;
};

}  // namespace tracking_test
