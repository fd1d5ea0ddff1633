/*
 * Delivers change notifications to subscribers through two singleton managers. Every notification
 * is first recorded through the tracking hook. It is then fired to the handlers registered for the
 * signature that matches the overload's arguments. Handlers are selected by the notification code
 * and a key made of the experiment and the service or component. Component notifications are
 * bracketed by per-experiment increment and decrement calls on the given manager.
 */
#include "framework/QMVZcfCmChangeManagers.h"

#include "trackinghost/Hooks.h"

namespace {

void RecordNotify(Expbs::Srv service, LONG code)
{
    trackinghost::hooks::Record("host-notify", "host-notify " + std::to_string(service) + " " + std::to_string(code));
}

}  // namespace

QMVZcfCmSrvChangeManager* QMVZcfCmSrvChangeManager::Instance()
{
    // A function-local static, so every caller shares one manager, created on first use.
    static QMVZcfCmSrvChangeManager manager;
    return &manager;
}

void QMVZcfCmSrvChangeManager::Notify(const QMVExperiment* experiment, Expbs::Srv service, LONG code)
{
    RecordNotify(service, code);
    // Only handlers registered under this code and this experiment and service pair are called.
    FireWith<NoArgumentSignature>(code, Key(experiment, service));
}

void QMVZcfCmSrvChangeManager::Notify(const QMVExperiment* experiment, Expbs::Srv service, LONG code, LONG handle,
                                      Expbs::Hint hint)
{
    RecordNotify(service, code);
    FireWith<HandleHintSignature>(code, Key(experiment, service), handle, hint);
}

void QMVZcfCmSrvChangeManager::Notify(const QMVExperiment* experiment, Expbs::Srv service, LONG code,
                                      const std::vector<std::pair<LONG, Expbs::Hint>>& changes)
{
    RecordNotify(service, code);
    FireWith<HandleHintListSignature>(code, Key(experiment, service), changes);
}

void QMVZcfCmSrvChangeManager::NotifySettings(const QMVExperiment* experiment, Expbs::Cm kind)
{
    // Settings changes always travel as the settings service with the settings-changed code; only
    // the Cm kind varies.
    RecordNotify(Expbs::SrvSettings, Expbs::NotifySettingsChanged);
    FireWith<SettingsSignature>(Expbs::NotifySettingsChanged, Key(experiment, Expbs::SrvSettings), kind);
}

QMVZcfCmCmpChangeManager* QMVZcfCmCmpChangeManager::Instance()
{
    static QMVZcfCmCmpChangeManager manager;
    return &manager;
}

void QMVZcfCmCmpChangeManager::NotifyComponent(QMVZcfCmCmpChangeManager* manager, const QMVExperiment* experiment,
                                               LONG input, LONG data, LONG parameter,
                                               const QMVAnasExportSettingsStatistics& settings)
{
    // A null manager makes the call a no-op: nothing is recorded or counted.
    if (!manager) return;
    manager->IncrementNotify(experiment);
    // The recorded path and the handlers use this local copy, so they all see the settings as they
    // were at entry.
    const QMVAnasExportSettingsStatistics copy = settings;
    trackinghost::hooks::Record("component-notify", "component-notify " + std::to_string(Zcf::ComponentAnalysis) +
                                                        " " + std::to_string(CodeComponentNotification) + " " +
                                                        std::to_string(input) + " " + std::to_string(data) + " " +
                                                        std::to_string(parameter) + " " + trackinghost::Quoted(copy.path));
    manager->FireWith<ComponentSignature>(CodeComponentNotification, Key(experiment, Zcf::ComponentAnalysis), input,
                                          data, parameter, copy);
    // Paired with the increment above, so the per-experiment count goes back to where it started
    // after the handlers return.
    manager->DecrementNotify(experiment);
}
