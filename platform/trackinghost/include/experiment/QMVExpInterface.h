// The experiment interface a component document is built over: the experiment
// (the key of all notifications), its services, its current profiles, units,
// names, directories and export settings, and the modifier of its analysis
// data. Each group of calls is an interface of its own (the services' parts);
// QMVExpAnaInterface joins them all over one experiment and is copied freely:
// a copy refers to the same experiment.
#pragma once

#include <string>

#include "experiment/Expbs.h"
#include "experiment/QMVExperiment.h"
#include "win/types.h"

class QMVExpInterfaceSettings {
public:
    virtual ~QMVExpInterfaceSettings() = default;
    virtual QMVExperiment* GetExperiment() const = 0;
    // The export settings kept with the experiment.
    QMVExpSettingsEpo& GetExportSettings() const { return GetExperiment()->GetExportSettings(); }
};

class QMVExpInterfaceExpbsDelegator {
public:
    virtual ~QMVExpInterfaceExpbsDelegator() = default;
    virtual QMVExperiment* GetExperiment() const = 0;
    QMVExpbsDelegator* GetExpbsDelegator() const { return GetExperiment()->GetExpbsDelegator(); }
};

class QMVExpInterfaceExpbs {
public:
    virtual ~QMVExpInterfaceExpbs() = default;
    virtual QMVExperiment* GetExperiment() const = 0;
    // True when the experiment cannot be changed.
    bool IsReadOnlyExperiment() const { return GetExperiment()->IsReadOnly(); }
    // The display units: length, time and rotation.
    QMVExpbsUnits GetUnits() const { return GetExperiment()->GetUnits(); }
    std::string GetDirectory(Expbs::Directory kind) const { return GetExperiment()->GetDirectory(kind); }
    std::string GetExperimentName() const { return GetExperiment()->GetName(); }
};

class QMVExpInterfaceObjs {
public:
    virtual ~QMVExpInterfaceObjs() = default;
    virtual QMVExperiment* GetExperiment() const = 0;
    QMVObjsServices* GetObjsServices() const { return GetExperiment()->GetObjsServices(); }
};

class QMVExpInterfaceAs {
public:
    virtual ~QMVExpInterfaceAs() = default;
    virtual QMVExperiment* GetExperiment() const = 0;
    QMVAsServices* GetAsServices() const { return GetExperiment()->GetAsServices(); }
};

class QMVExpInterfaceTrls {
public:
    virtual ~QMVExpInterfaceTrls() = default;
    virtual QMVExperiment* GetExperiment() const = 0;
    QMVTrlsServices* GetTrlsServices() const { return GetExperiment()->GetTrlsServices(); }
};

class QMVExpInterfaceStv {
public:
    virtual ~QMVExpInterfaceStv() = default;
    virtual QMVExperiment* GetExperiment() const = 0;
    QMVStvServices* GetStvServices() const { return GetExperiment()->GetStvServices(); }
};

class QMVExpInterfaceInps {
public:
    virtual ~QMVExpInterfaceInps() = default;
    virtual QMVExperiment* GetExperiment() const = 0;
    QMVInpsServices* GetInpsServices() const { return GetExperiment()->GetInpsServices(); }
    LONG GetCurrentInputProfileHandle() const;
};

class QMVExpInterfaceDsls {
public:
    virtual ~QMVExpInterfaceDsls() = default;
    virtual QMVExperiment* GetExperiment() const = 0;
    QMVDslsServices* GetDslsServices() const { return GetExperiment()->GetDslsServices(); }
    LONG GetCurrentDataProfileHandle() const;
};

class QMVExpInterfaceAnas {
public:
    virtual ~QMVExpInterfaceAnas() = default;
    virtual QMVExperiment* GetExperiment() const = 0;
    QMVAnasServices* GetAnasServices() const { return GetExperiment()->GetAnasServices(); }
    LONG GetCurrentParameterProfileHandle() const;
};

class QMVExpInterface : public QMVExpInterfaceSettings,
                        public QMVExpInterfaceExpbsDelegator,
                        public QMVExpInterfaceExpbs,
                        public QMVExpInterfaceObjs,
                        public QMVExpInterfaceAs,
                        public QMVExpInterfaceTrls,
                        public QMVExpInterfaceStv,
                        public QMVExpInterfaceInps,
                        public QMVExpInterfaceDsls {
public:
    explicit QMVExpInterface(QMVExperiment* experiment) : m_experiment(experiment) {}
    QMVExpInterface(const QMVExpInterface&) = default;
    QMVExpInterface& operator=(const QMVExpInterface&) = default;
    QMVExperiment* GetExperiment() const override { return m_experiment; }

private:
    QMVExperiment* m_experiment;
};

class QMVExpAnaInterface : public QMVExpInterface, public QMVExpInterfaceAnas {
public:
    // Over an experiment and its analysis modifier (the experiment's own when none is given).
    explicit QMVExpAnaInterface(QMVExperiment* experiment, QMVExpModifierAnas* modifier = nullptr)
        : QMVExpInterface(experiment), m_modifier(modifier ? modifier : experiment->GetModifierAnas())
    {
    }
    QMVExpAnaInterface(const QMVExpAnaInterface&) = default;
    QMVExpAnaInterface& operator=(const QMVExpAnaInterface&) = default;
    ~QMVExpAnaInterface() override = default;

    QMVExperiment* GetExperiment() const override { return QMVExpInterface::GetExperiment(); }
    QMVExpModifierAnas* GetModifier() const { return m_modifier; }

private:
    QMVExpModifierAnas* m_modifier;
};
