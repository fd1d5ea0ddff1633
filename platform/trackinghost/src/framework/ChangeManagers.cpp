#include "framework/QMVZcfCmChangeManagers.h"

namespace {

void RecordNotify(Expbs::Srv service, LONG code)
{
    trackinghost::hooks::Record("host-notify", "host-notify " + std::to_string(service) + " " + std::to_string(code));
}

}  // namespace

QMVZcfCmSrvChangeManager* QMVZcfCmSrvChangeManager::Instance()
{
    static QMVZcfCmSrvChangeManager manager;
    return &manager;
}

void QMVZcfCmSrvChangeManager::Notify(const QMVExperiment* experiment, Expbs::Srv service, LONG code)
{
    RecordNotify(service, code);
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
    RecordNotify(Expbs::SrvSettings, Expbs::NotifySettingsChanged);
    FireWith<SettingsSignature>(Expbs::NotifySettingsChanged, Key(experiment, Expbs::SrvSettings), kind);
}

QMVZcfCmCmpChangeManager* QMVZcfCmCmpChangeManager::Instance()
{
    static QMVZcfCmCmpChangeManager manager;
    return &manager;
}
