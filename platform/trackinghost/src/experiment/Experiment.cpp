/*
 * Owns the experiment's service objects and builds them all in its constructor, handing several of
 * them a reference to the experiment itself. The Change methods update a setting or the current
 * profile, then notify the change manager singleton, but only when the value really changes or the
 * service accepts the handle. FireHint forwards each notification in a hint to that manager,
 * choosing the call by the notification code.
 */
#include "experiment/QMVExperiment.h"

#include "experiment/QMStv.h"
#include "experiment/QMVAnas.h"
#include "experiment/QMVDsls.h"
#include "experiment/QMVExpInterface.h"
#include "experiment/QMVExpModifierAnas.h"
#include "experiment/QMVInps.h"
#include "experiment/QMVObjects.h"
#include "experiment/QMVPars.h"
#include "framework/QMVZcfCmChangeManagers.h"

// Members are initialised in their declaration order in the header, not the order written here;
// services given *this receive an experiment whose constructor has not finished.
QMVExperiment::QMVExperiment()
    : m_trls(std::make_unique<QMVTrlsServices>()),
      m_as(std::make_unique<QMVAsServices>()),
      m_objs(std::make_unique<QMVObjsServices>()),
      m_inps(std::make_unique<QMVInpsServices>()),
      m_dsls(std::make_unique<QMVDslsServices>(*this)),
      m_stv(std::make_unique<QMVStvServices>(*this)),
      m_factory(std::make_unique<QMVExpbsParameterFactory>()),
      m_anas(std::make_unique<QMVAnasServices>(*this)),
      m_delegator(std::make_unique<QMVExpbsDelegator>(*this)),
      m_modifier(std::make_unique<QMVExpModifierAnas>(*this))
{
}

// Defined here, where the service types are complete, because destroying a unique_ptr needs the
// complete type.
QMVExperiment::~QMVExperiment() = default;

std::string QMVExperiment::GetDirectory(Expbs::Directory kind) const
{
    auto it = m_directories.find(kind);
    // An unknown directory kind gives an empty string.
    return it == m_directories.end() ? std::string() : it->second;
}

void QMVExperiment::SetDirectory(Expbs::Directory kind, std::string path) { m_directories[kind] = std::move(path); }

void QMVExperiment::ChangeReadOnly(bool readOnly)
{
    // Setting an unchanged value sends no notification.
    if (m_readOnly == readOnly) return;
    m_readOnly = readOnly;
    QMVZcfCmSrvChangeManager::Instance()->NotifySettings(this, Expbs::CmReadOnly);
}

void QMVExperiment::ChangeUnits(const QMVExpbsUnits& units)
{
    // Relies on the units' equality operator to suppress notifications when nothing changed.
    if (m_units == units) return;
    m_units = units;
    QMVZcfCmSrvChangeManager::Instance()->NotifySettings(this, Expbs::CmUnits);
}

bool QMVExperiment::ChangeCurrentInputProfile(LONG handle)
{
    // A rejected handle leaves the current profile unchanged and sends nothing.
    if (!m_inps->SetCurrentInputProfileHandle(handle)) return false;
    QMVZcfCmSrvChangeManager::Instance()->Notify(this, Expbs::SrvInps, Expbs::NotifyInputProfileCurrent);
    return true;
}

bool QMVExperiment::ChangeCurrentDataProfile(LONG handle)
{
    if (!m_dsls->SetCurrentDataProfileHandle(handle)) return false;
    QMVZcfCmSrvChangeManager::Instance()->Notify(this, Expbs::SrvDsls, Expbs::NotifyDataProfileCurrent);
    return true;
}

bool QMVExperiment::ChangeCurrentParameterProfile(LONG handle)
{
    if (!m_anas->SetCurrentParameterProfileHandle(handle)) return false;
    QMVZcfCmSrvChangeManager::Instance()->Notify(this, Expbs::SrvAnas, Expbs::NotifyParameterProfileCurrent);
    return true;
}

void QMVExperiment::FireHint(const QMVExpbsHint& hint) const
{
    QMVZcfCmSrvChangeManager* manager = QMVZcfCmSrvChangeManager::Instance();
    for (const QMVExpbsHint::Notification& n : hint.GetNotifications()) {
        // Settings codes carry the changed setting in the handle field; profile and Stv changes
        // pass a handle and hint; output notifications pass a one-element list of handle and hint;
        // every other code passes only service and code.
        switch (n.code) {
        case Expbs::NotifySettingsChanged:
            manager->NotifySettings(this, static_cast<Expbs::Cm>(n.handle));
            break;
        case Expbs::NotifyInputProfileChanged:
        case Expbs::NotifyParameterProfileChanged:
        case Expbs::NotifyStvChanged:
            manager->Notify(this, n.service, n.code, n.handle, n.hint);
            break;
        case Expbs::NotifyDataProfileOutputs:
            manager->Notify(this, n.service, n.code, {{n.handle, n.hint}});
            break;
        default:
            manager->Notify(this, n.service, n.code);
            break;
        }
    }
}

// These interface methods only forward to the matching service's current handle.
LONG QMVExpInterfaceInps::GetCurrentInputProfileHandle() const
{
    return GetInpsServices()->GetCurrentInputProfileHandle();
}

LONG QMVExpInterfaceDsls::GetCurrentDataProfileHandle() const
{
    return GetDslsServices()->GetCurrentDataProfileHandle();
}

LONG QMVExpInterfaceAnas::GetCurrentParameterProfileHandle() const
{
    return GetAnasServices()->GetCurrentParameterProfileHandle();
}
