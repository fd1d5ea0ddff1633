/*
 * Records and runs actions on their way to an experiment. An asynchronous action's Execute stores
 * the jobs and hint its call returns. It then either runs the jobs at once, when the hook asks for
 * that, or parks the action in a process-wide pending list until RunJobs is called, for example by
 * the progress dialog's DoModal. The handlers record each action type, execute it and pass its
 * hint to the experiment.
 */
#include <algorithm>

#include "experiment/QMVExperiment.h"
#include "afxwin.h"
#include "framework/QMVZcfActions.h"
#include "trackinghost/Hooks.h"

namespace {

// Executed asynchronous actions whose jobs have not all run.
std::vector<boost::intrusive_ptr<QMVZcfActionAsyncType>>& Pending()
{
    // The intrusive_ptr elements hold a reference, so a parked action stays alive after its caller
    // drops its own pointers.
    static std::vector<boost::intrusive_ptr<QMVZcfActionAsyncType>> pending;
    return pending;
}

void Forget(const QMVZcfActionAsyncType* action)
{
    auto& pending = Pending();
    pending.erase(std::remove_if(pending.begin(), pending.end(), [action](const auto& p) { return p.get() == action; }),
                  pending.end());
}

void RecordAction(Zcf::ZorActions type) { trackinghost::hooks::Record("action", "action " + std::to_string(type)); }

}  // namespace

void QMVZcfActionAsyncType::Execute()
{
    Exp::Hint<Jobs> result = m_call();
    m_jobs = std::move(result.value);
    m_hint = result.hint;
    m_executed = true;
    if (trackinghost::hooks::JobsDoneInHandleAction())
        RunJobs();
    else if (!IsCompleted())
        Pending().emplace_back(this);
}

bool QMVZcfActionAsyncType::IsCompleted() const
{
    // True with zero jobs once executed, so an action whose call returned no jobs is never parked.
    return m_executed && std::all_of(m_jobs.begin(), m_jobs.end(), [](const auto& job) { return job->IsDone(); });
}

void QMVZcfActionAsyncType::RunJobs()
{
    // Keep the action alive while its jobs run: the pending list may drop it.
    boost::intrusive_ptr<QMVZcfActionAsyncType> self(this);
    for (std::size_t i = 0; i < m_jobs.size(); ++i) m_jobs[i]->Run();
    // Removing the entry releases the list's reference; the local self keeps the object alive
    // until the method returns.
    Forget(this);
}

INT_PTR QMVZcfComponentDlgProgress::DoModal()
{
    trackinghost::hooks::Record("progress-dialog", "progress-dialog");
    // A dialog without an action does nothing and still reports IDOK.
    if (m_action) m_action->RunJobs();
    return IDOK;
}

bool QMVZcfActionHandler::HandleAction(const boost::intrusive_ptr<QMVZcfActionModifier>& action)
{
    if (!action) return false;
    RecordAction(action->GetType());
    action->Execute();
    // A modifier's hint is fired only after a successful execute.
    if (!action->IsExecuted()) return false;
    if (m_experiment) m_experiment->FireHint(action->GetHint().GetExpbsHint());
    return true;
}

bool QMVZcfActionHandler::HandleAction(const boost::intrusive_ptr<QMVZcfActionAsyncType>& action)
{
    if (!action) return false;
    RecordAction(action->GetType());
    action->Execute();
    // Unlike the modifier overload, the hint is fired even when the action did not execute.
    if (m_experiment) m_experiment->FireHint(action->GetHint().GetExpbsHint());
    return action->IsExecuted();
}
