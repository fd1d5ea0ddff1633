// The experiment modifier of the analysis data: every change of parameter
// profiles, parameters and calculated statistics goes through it. Each call
// answers a value and the hint of what changed; the framework fires the hint's
// notifications after it has executed the action that made the call (a direct
// call fires nothing). Parameters handed over belong to the modifier only when
// the call answers true; otherwise the caller keeps (and frees) them.
//
// While the experiment is read-only, creating or deleting profiles and adding,
// changing or deleting parameters is refused. Every call is recorded:
//   modifier NAME ARGUMENTS -> RESULT
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <string>
#include <vector>

#include "experiment/Expbs.h"
#include "experiment/QMVAnas.h"
#include "win/types.h"

class QMVExperiment;

class QMVExpModifierAnas {
public:
    using Jobs = std::vector<boost::intrusive_ptr<QMVExpbsAsyncJob>>;

    explicit QMVExpModifierAnas(QMVExperiment& experiment) : m_experiment(experiment) {}

    // The jobs of a calculation, one per output of the input and data profiles
    // (none when a profile is missing). When the last job has run, the analysis
    // service notifies NotifyCalculationComplete (at once when there is no output).
    Exp::Hint<Jobs> Calculate(LONG input, LONG data, LONG profile);
    // Drops the calculated statistics of the profiles; hint: calculation complete.
    Exp::Hint<bool> DeleteOutput(LONG input, LONG data, LONG profile);
    // The new profile's handle, -1 when refused.
    Exp::Hint<LONG> NewParameterProfile(const std::string& name);
    // Hint: the profile removed. Deleting the current profile leaves none current and
    // notifies NotifyParameterProfileCurrent at once, as ChangeCurrentParameterProfile does.
    Exp::Hint<bool> DeleteParameterProfile(LONG profile);
    // A known profile or -1; anything else changes nothing.
    Exp::Hint<void> SetCurrentParameterProfile(LONG profile);
    Exp::Hint<bool> AddParameter(LONG profile, QMVParsParameter* parameter);
    Exp::Hint<bool> DeleteParameter(LONG profile, LONG handle);
    Exp::Hint<bool> SetParameter(LONG profile, LONG handle, QMVParsParameter* parameter);

private:
    QMVExperiment& m_experiment;
};
