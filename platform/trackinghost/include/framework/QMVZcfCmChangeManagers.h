// The host's change managers: the service change manager, through which the
// host tells components about changes of an experiment's services (keyed by
// experiment and service number), the component change manager, through which
// components tell the host and each other about their own events (keyed by
// experiment and component id), and the template of a component's own change
// manager. All are instances of the general library's change manager.
#pragma once

#include <boost/function.hpp>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "experiment/Expbs.h"
#include "experiment/QMVAnas.h"
#include "framework/Zcf.h"
#include "general/QMGenChangeManager.h"

class QMVExperiment;

class QMVZcfCmSrvChangeManager : public QMGenCmChangeManager<LONG> {
public:
    using Key = std::pair<const QMVExperiment*, Expbs::Srv>;
    // The callback signatures of the host's notifications (see Expbs.h for which code uses which).
    using HandleHintSignature = void(LONG, Expbs::Hint);
    using NoArgumentSignature = void();
    using HandleHintListSignature = void(const std::vector<std::pair<LONG, Expbs::Hint>>&);
    using SettingsSignature = void(Expbs::Cm);

    static QMVZcfCmSrvChangeManager* Instance();

    using QMGenCmChangeManager<LONG>::Unregister;
    // Removes every registration of the owner from the one instance.
    static bool Unregister(const void* owner) { return Instance()->QMGenCmChangeManager<LONG>::Unregister(owner); }

    // The host's notifications; each is recorded as "host-notify SERVICE CODE" and fired.
    void Notify(const QMVExperiment* experiment, Expbs::Srv service, LONG code);
    void Notify(const QMVExperiment* experiment, Expbs::Srv service, LONG code, LONG handle, Expbs::Hint hint);
    void Notify(const QMVExperiment* experiment, Expbs::Srv service, LONG code,
                const std::vector<std::pair<LONG, Expbs::Hint>>& changes);
    // Settings change of a kind: code NotifySettingsChanged under service 0.
    void NotifySettings(const QMVExperiment* experiment, Expbs::Cm kind);

private:
    QMVZcfCmSrvChangeManager() = default;
};

class QMVZcfCmCmpChangeManager : public QMGenCmChangeManager<LONG> {
public:
    using Key = std::pair<const QMVExperiment*, Zcf::EComponent>;
    // Code 4, a component notification: input, data and parameter profile, export settings.
    static constexpr LONG CodeComponentNotification = 4;
    using ComponentSignature = void(LONG, LONG, LONG, const QMVAnasExportSettingsStatistics&);

    static QMVZcfCmCmpChangeManager* Instance();

    using QMGenCmChangeManager<LONG>::Unregister;
    static bool Unregister(const void* owner) { return Instance()->QMGenCmChangeManager<LONG>::Unregister(owner); }

    // Notifications in progress for an experiment.
    void IncrementNotify(const QMVExperiment* experiment) { ++m_notifying[experiment]; }
    void DecrementNotify(const QMVExperiment* experiment)
    {
        if (--m_notifying[experiment] <= 0) m_notifying.erase(experiment);
    }
    bool IsNotifying(const QMVExperiment* experiment) const { return m_notifying.count(experiment) != 0; }

    // The component notification of a component's export: code 4 for
    // (experiment, 14) with the three profile handles and a copy of the export
    // settings, inside an increment and decrement of the experiment's
    // notifications. Recorded as
    //   component-notify 14 4 INPUT DATA PARAMETER "PATH"
    static void NotifyComponent(QMVZcfCmCmpChangeManager* manager, const QMVExperiment* experiment, LONG input,
                                LONG data, LONG parameter, const QMVAnasExportSettingsStatistics& settings);

private:
    QMVZcfCmCmpChangeManager() = default;
    std::map<const QMVExperiment*, int> m_notifying;
};

// A component's own change manager: the general manager for the component's
// codes, with the experiment it serves and the host's two managers.
template <class Code>
class QMVZcfCmComponentChangeManager : public QMGenCmChangeManager<Code> {
public:
    explicit QMVZcfCmComponentChangeManager(const QMVExperiment* experiment)
        : m_experiment(experiment),
          m_srvManager(QMVZcfCmSrvChangeManager::Instance()),
          m_cmpManager(QMVZcfCmCmpChangeManager::Instance())
    {
    }

    const QMVExperiment* GetExperiment() const { return m_experiment; }
    QMVZcfCmSrvChangeManager* GetSrvChangeManager() const { return m_srvManager; }
    QMVZcfCmCmpChangeManager* GetCmpChangeManager() const { return m_cmpManager; }

private:
    const QMVExperiment* m_experiment;
    QMVZcfCmSrvChangeManager* m_srvManager;
    QMVZcfCmCmpChangeManager* m_cmpManager;
};
