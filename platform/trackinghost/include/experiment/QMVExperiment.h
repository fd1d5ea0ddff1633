// One experiment of the tracking application: its services, its modifier, its
// settings, and the host-side changes that the application makes and notifies
// (the current profiles, the units, the read-only state). The experiment's
// address is the key of all its notifications.
//
// An experiment is built empty and filled by the experiment file reader
// (trackinghost/ExperimentFile.h) or by a test through the services' building
// calls, which notify nothing.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "experiment/Expbs.h"
#include "experiment/QMMathUnits.h"
#include "experiment/QMVExpSettingsEpo.h"
#include "win/types.h"

class QMVInpsServices;
class QMVDslsServices;
class QMVAnasServices;
class QMVTrlsServices;
class QMVAsServices;
class QMVObjsServices;
class QMVExpbsDelegator;
class QMVExpbsParameterFactory;
class QMVExpModifierAnas;
template <class Id>
class QMStvServices;
namespace Zor {
class TrackId;
}
using QMVStvServices = QMStvServices<Zor::TrackId>;

struct QMVExpbsUnits {
    QMMathUnits::LengthUnit length = QMMathUnits::LuCentimeter;
    QMMathUnits::TimeUnit time = QMMathUnits::TuSecond;
    QMMathUnits::RotationUnit rotation = QMMathUnits::RuDegree;
    bool operator==(const QMVExpbsUnits&) const = default;
};

class QMVExperiment {
public:
    QMVExperiment();
    ~QMVExperiment();
    QMVExperiment(const QMVExperiment&) = delete;
    QMVExperiment& operator=(const QMVExperiment&) = delete;

    QMVInpsServices* GetInpsServices() const { return m_inps.get(); }
    QMVDslsServices* GetDslsServices() const { return m_dsls.get(); }
    QMVAnasServices* GetAnasServices() const { return m_anas.get(); }
    QMVStvServices* GetStvServices() const { return m_stv.get(); }
    QMVTrlsServices* GetTrlsServices() const { return m_trls.get(); }
    QMVAsServices* GetAsServices() const { return m_as.get(); }
    QMVObjsServices* GetObjsServices() const { return m_objs.get(); }
    QMVExpbsDelegator* GetExpbsDelegator() const { return m_delegator.get(); }
    QMVExpbsParameterFactory* GetExpbsParameterFactory() const { return m_factory.get(); }
    QMVExpModifierAnas* GetModifierAnas() const { return m_modifier.get(); }

    const std::string& GetName() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }
    bool IsReadOnly() const { return m_readOnly; }
    const QMVExpbsUnits& GetUnits() const { return m_units; }
    // A directory of the experiment (Windows path); "" when not set.
    std::string GetDirectory(Expbs::Directory kind) const;
    void SetDirectory(Expbs::Directory kind, std::string path);
    QMVExpSettingsEpo& GetExportSettings() { return m_exportSettings; }
    const QMVExpSettingsEpo& GetExportSettings() const { return m_exportSettings; }

    // Host-side changes, each followed by the host's notification (none when nothing changed):
    // read-only state: settings change kind 3; units: kind 11.
    void ChangeReadOnly(bool readOnly);
    void ChangeUnits(const QMVExpbsUnits& units);
    // -1 or a known profile (false otherwise, nothing notified): NotifyInputProfileCurrent,
    // NotifyDataProfileCurrent, NotifyParameterProfileCurrent.
    bool ChangeCurrentInputProfile(LONG handle);
    bool ChangeCurrentDataProfile(LONG handle);
    bool ChangeCurrentParameterProfile(LONG handle);

    // Building (no notification).
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    void SetUnits(const QMVExpbsUnits& units) { m_units = units; }

    // Fires the notifications of a hint on the host's service change manager.
    void FireHint(const QMVExpbsHint& hint) const;

private:
    std::string m_name;
    bool m_readOnly = false;
    QMVExpbsUnits m_units;
    std::map<Expbs::Directory, std::string> m_directories;
    QMVExpSettingsEpo m_exportSettings;

    std::unique_ptr<QMVTrlsServices> m_trls;
    std::unique_ptr<QMVAsServices> m_as;
    std::unique_ptr<QMVObjsServices> m_objs;
    std::unique_ptr<QMVInpsServices> m_inps;
    std::unique_ptr<QMVDslsServices> m_dsls;
    std::unique_ptr<QMVStvServices> m_stv;
    std::unique_ptr<QMVExpbsParameterFactory> m_factory;
    std::unique_ptr<QMVAnasServices> m_anas;
    std::unique_ptr<QMVExpbsDelegator> m_delegator;
    std::unique_ptr<QMVExpModifierAnas> m_modifier;
};
