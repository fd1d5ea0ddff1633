/*
 * Offers edit and query operations on the experiment's analysis services and reports each call
 * through the "modifier" hook. Most edits first check that the experiment is not read-only and
 * that the profile or parameter exists, then change the services. Each method returns an Exp::Hint
 * holding the result and a QMVExpbsHint naming the notifications listeners should get, such as a
 * profile added, removed or changed, the current profile or a finished calculation. Refused calls
 * return a hint with no notification in it.
 */
#include "experiment/QMVExpModifierAnas.h"

#include <memory>

#include "experiment/QMVDsls.h"
#include "experiment/QMVExperiment.h"
#include "experiment/QMVInps.h"
#include "framework/QMVZcfCmChangeManagers.h"
#include "trackinghost/Hooks.h"

namespace {

// Records under the "modifier" channel, as for example "modifier DeleteParameter 3 7 -> true".
void RecordCall(const std::string& call, const std::string& result)
{
    trackinghost::hooks::Record("modifier", "modifier " + call + " -> " + result);
}

// Joins the values with single spaces and no leading space, so {4, -1, 9} gives "4 -1 9" and an
// empty list gives "".
std::string Args(std::initializer_list<LONG> values)
{
    std::string text;
    for (LONG v : values) text += (text.empty() ? "" : " ") + std::to_string(v);
    return text;
}

const char* YesNo(bool value) { return value ? "true" : "false"; }

}  // namespace

// Jobs are made only when the input, data and parameter profiles all exist, and each lookup runs
// only if the ones before it succeeded; otherwise a default Jobs is returned. The hint carries no
// notification either way.
Exp::Hint<QMVExpModifierAnas::Jobs> QMVExpModifierAnas::Calculate(LONG input, LONG data, LONG profile)
{
    Jobs jobs;
    QMVAnasServices* anas = m_experiment.GetAnasServices();
    const bool known = m_experiment.GetInpsServices()->HasInputProfile(input) &&
                       m_experiment.GetDslsServices()->HasDataProfile(data) && anas->GetParameterProfile(profile);
    RecordCall("Calculate " + Args({input, data, profile}), known ? "jobs" : "nothing");
    if (known) jobs = anas->MakeCalculationJobs(input, data, profile);
    return Exp::Hint<Jobs>(std::move(jobs));
}

// Clears the statistics whatever the read-only state and always reports true;
// NotifyCalculationComplete lets listeners drop the output they show.
Exp::Hint<bool> QMVExpModifierAnas::DeleteOutput(LONG input, LONG data, LONG profile)
{
    m_experiment.GetAnasServices()->ClearStatistics(input, data, profile);
    QMVExpbsHint hint;
    hint.Add(Expbs::SrvAnas, Expbs::NotifyCalculationComplete);
    RecordCall("DeleteOutput " + Args({input, data, profile}), "true");
    return Exp::Hint<bool>(true, hint);
}

Exp::Hint<LONG> QMVExpModifierAnas::NewParameterProfile(const std::string& name)
{
    // A read-only experiment gets -1 and no profile is created.
    if (m_experiment.IsReadOnly()) {
        RecordCall("NewParameterProfile " + trackinghost::Quoted(name), "-1");
        return Exp::Hint<LONG>(-1);
    }
    const LONG handle = m_experiment.GetAnasServices()->NewParameterProfile(name);
    QMVExpbsHint hint;
    hint.Add(Expbs::SrvAnas, Expbs::NotifyParameterProfileChanged, handle, Expbs::HintAdded);
    RecordCall("NewParameterProfile " + trackinghost::Quoted(name), std::to_string(handle));
    return Exp::Hint<LONG>(handle, hint);
}

// Takes ownership of nothing; removal is tried only on a writable experiment.
Exp::Hint<bool> QMVExpModifierAnas::DeleteParameterProfile(LONG profile)
{
    QMVAnasServices* anas = m_experiment.GetAnasServices();
    // Read before the removal, so it reflects which profile was current when the call came in.
    const bool wasCurrent = anas->GetCurrentParameterProfileHandle() == profile;
    const bool done = !m_experiment.IsReadOnly() && anas->RemoveParameterProfile(profile);
    QMVExpbsHint hint;
    if (done) hint.Add(Expbs::SrvAnas, Expbs::NotifyParameterProfileChanged, profile, Expbs::HintRemoved);
    RecordCall("DeleteParameterProfile " + Args({profile}), YesNo(done));
    // Deleting the current profile leaves the experiment without one: the host tells the
    // components at once, as when it changes its current profile (a direct call fires no hint).
    if (done && wasCurrent)
        QMVZcfCmSrvChangeManager::Instance()->Notify(&m_experiment, Expbs::SrvAnas, Expbs::NotifyParameterProfileCurrent);
    // The returned hint carries only the removal; the current-profile notification has already
    // been sent directly.
    return Exp::Hint<bool>(done, hint);
}

// No read-only check is made here; the hint is filled only when the services report success, which
// the log shows as "done" rather than "unchanged".
Exp::Hint<void> QMVExpModifierAnas::SetCurrentParameterProfile(LONG profile)
{
    QMVExpbsHint hint;
    if (m_experiment.GetAnasServices()->SetCurrentParameterProfileHandle(profile))
        hint.Add(Expbs::SrvAnas, Expbs::NotifyParameterProfileCurrent);
    RecordCall("SetCurrentParameterProfile " + Args({profile}), hint.IsEmpty() ? "unchanged" : "done");
    return Exp::Hint<void>(hint);
}

Exp::Hint<bool> QMVExpModifierAnas::AddParameter(LONG profile, QMVParsParameter* parameter)
{
    QMVAnasParameterProfile* p = m_experiment.GetAnasServices()->FindParameterProfile(profile);
    // On any refusal the parameter is not wrapped, so the caller still owns it; on success the
    // profile owns it.
    if (m_experiment.IsReadOnly() || !p || !parameter) {
        RecordCall("AddParameter " + Args({profile}), "false");
        return Exp::Hint<bool>(false);
    }
    const LONG handle = p->Add(std::unique_ptr<QMVParsParameter>(parameter));
    QMVExpbsHint hint;
    hint.Add(Expbs::SrvAnas, Expbs::NotifyParameterProfileChanged, profile, Expbs::HintChanged);
    // The log shows the new parameter's handle, e.g. "true 5", but only the bool is returned.
    RecordCall("AddParameter " + Args({profile}), "true " + std::to_string(handle));
    return Exp::Hint<bool>(true, hint);
}

Exp::Hint<bool> QMVExpModifierAnas::DeleteParameter(LONG profile, LONG handle)
{
    QMVAnasServices* anas = m_experiment.GetAnasServices();
    QMVAnasParameterProfile* p = anas->FindParameterProfile(profile);
    // Short-circuits: Remove is called only on a writable experiment with a known profile.
    const bool done = !m_experiment.IsReadOnly() && p && p->Remove(handle);
    QMVExpbsHint hint;
    if (done) {
        // The statistics of the removed parameter are cleared only after the removal succeeds.
        anas->ClearParameterStatistics(profile, handle);
        hint.Add(Expbs::SrvAnas, Expbs::NotifyParameterProfileChanged, profile, Expbs::HintChanged);
    }
    RecordCall("DeleteParameter " + Args({profile, handle}), YesNo(done));
    return Exp::Hint<bool>(done, hint);
}

Exp::Hint<bool> QMVExpModifierAnas::SetParameter(LONG profile, LONG handle, QMVParsParameter* parameter)
{
    QMVAnasServices* anas = m_experiment.GetAnasServices();
    QMVAnasParameterProfile* p = anas->FindParameterProfile(profile);
    // Rejected when the handle has no parameter, or when the given pointer is the one already
    // stored: wrapping it in a second unique_ptr would give the object two owners. On rejection
    // the caller keeps ownership.
    if (m_experiment.IsReadOnly() || !p || !parameter || !p->GetParameter(handle) ||
        p->GetParameter(handle) == parameter) {
        RecordCall("SetParameter " + Args({profile, handle}), "false");
        return Exp::Hint<bool>(false);
    }
    p->Replace(handle, std::unique_ptr<QMVParsParameter>(parameter));
    // The old parameter's statistics no longer match the new one, so they are cleared.
    anas->ClearParameterStatistics(profile, handle);
    QMVExpbsHint hint;
    hint.Add(Expbs::SrvAnas, Expbs::NotifyParameterProfileChanged, profile, Expbs::HintChanged);
    RecordCall("SetParameter " + Args({profile, handle}), "true");
    return Exp::Hint<bool>(true, hint);
}
