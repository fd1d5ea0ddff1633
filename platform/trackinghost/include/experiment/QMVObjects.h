// The experiment's trials, arenas and subjects, and the experiment base
// services' delegator and parameter base information.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "general/QMGenRefCount.h"
#include "win/types.h"

class QMVExperiment;

class QMVTrlsServices {
public:
    bool AddTrial(LONG id, std::string name, std::string date = std::string());
    std::vector<LONG> GetTrialIds() const;
    bool HasTrial(LONG id) const { return m_trials.count(id) != 0; }
    // "" for an unknown trial.
    std::string GetTrialName(LONG id) const;
    std::string GetTrialDate(LONG id) const;

private:
    struct Trial {
        std::string name;
        std::string date;
    };
    std::map<LONG, Trial> m_trials;
};

// What the parameter base information reads of the arenas.
class QMVIExpbsAsPosition {
public:
    virtual ~QMVIExpbsAsPosition() = default;
    virtual std::vector<LONG> GetArenaIds() const = 0;
};

class QMVAsServices : public QMVIExpbsAsPosition {
public:
    bool AddArena(LONG id, std::string name);
    std::vector<LONG> GetArenaIds() const override;
    bool HasArena(LONG id) const { return m_arenas.count(id) != 0; }
    std::string GetArenaName(LONG id) const;

private:
    std::map<LONG, std::string> m_arenas;
};

class QMVObjsServices {
public:
    bool AddSubject(LONG id, std::string name);
    std::vector<LONG> GetSubjectIds() const;
    bool HasSubject(LONG id) const { return m_subjects.count(id) != 0; }
    std::string GetSubjectName(LONG id) const;

private:
    std::map<LONG, std::string> m_subjects;
};

// The experiment base services as the parameter libraries see them.
class QMVExpbsDelegator {
public:
    explicit QMVExpbsDelegator(QMVExperiment& experiment) : m_experiment(experiment) {}
    QMVExperiment* GetExperiment() const { return &m_experiment; }

private:
    QMVExperiment& m_experiment;
};

class QMVIBaseParameterBaseInfo : public QMIGenRefCount {
public:
    virtual const QMVExpbsDelegator* GetDelegator() const = 0;
    virtual const QMVIExpbsAsPosition* GetPosition() const = 0;
};

// Parameter base information over a delegator and an arena position interface
// (null when the experiment has none). It starts with one reference, which the
// receiver adopts (boost::intrusive_ptr(info, false)).
class QMVExpbsParameterBaseInfo : public QMGenRefCountImpl<QMVIBaseParameterBaseInfo> {
public:
    QMVExpbsParameterBaseInfo(const QMVExpbsDelegator* delegator, const QMVIExpbsAsPosition* position)
        : QMGenRefCountImpl<QMVIBaseParameterBaseInfo>(1), m_delegator(delegator), m_position(position)
    {
    }
    const QMVExpbsDelegator* GetDelegator() const override { return m_delegator; }
    const QMVIExpbsAsPosition* GetPosition() const override { return m_position; }

private:
    const QMVExpbsDelegator* m_delegator;
    const QMVIExpbsAsPosition* m_position;
};
