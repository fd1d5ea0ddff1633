// Actions of the host's component framework. A component changes an
// experiment by handing an action to its document's HandleAction: a modifier
// action runs one call of the experiment's modifier at once; an asynchronous
// action starts jobs (a calculation) that run inside HandleAction or in its
// progress dialog. Until then the action waits in the list of pending actions,
// which holds a reference to it: only the progress dialog drains that list, so
// an action that never gets one is held there until the process ends.
//
// Class tree: QMGenRefCount -> QMCfwAction -> QMCfwTypedAction<Zcf::ZorActions>
// -> QMVZcfAction -> QMVZcfActionModifier -> QMCfwSimpleActionBase<...> ->
// QMVZcfActionModifierType<Exp::Hint<T>>; QMVZcfAction -> QMVZcfActionAsyncType.
// Actions live in boost::intrusive_ptr (a new action has no reference).
#pragma once

#include <boost/function.hpp>
#include <boost/intrusive_ptr.hpp>
#include <vector>

#include "experiment/Expbs.h"
#include "experiment/QMVAnas.h"
#include "framework/Zcf.h"
#include "general/QMGenRefCount.h"

class QMCfwAction : public QMGenRefCount {
public:
    ~QMCfwAction() override = default;
    virtual bool IsUndoable() const = 0;
    virtual void Execute() = 0;
    virtual void Unexecute() = 0;
    virtual void Redo() = 0;
};

template <class Type>
class QMCfwTypedAction : public QMCfwAction {
public:
    explicit QMCfwTypedAction(Type type) : m_type(type) {}
    Type GetType() const { return m_type; }

private:
    Type m_type;
};

// What a framework action hands to the host's service change manager: its type and the modifier's hint.
class QMVZcfCmSrvHint {
public:
    QMVZcfCmSrvHint(Zcf::ZorActions type, QMVExpbsHint hint) : m_type(type), m_hint(std::move(hint)) {}
    Zcf::ZorActions GetType() const { return m_type; }
    const QMVExpbsHint& GetExpbsHint() const { return m_hint; }

private:
    Zcf::ZorActions m_type;
    QMVExpbsHint m_hint;
};

class QMVZcfAction : public QMCfwTypedAction<Zcf::ZorActions> {
public:
    using QMCfwTypedAction<Zcf::ZorActions>::QMCfwTypedAction;
    virtual QMVZcfCmSrvHint GetHint() const = 0;
};

class QMVZcfActionModifier : public QMVZcfAction {
public:
    using QMVZcfAction::QMVZcfAction;
    // The call's answer: its bool (false before it ran), or true for a call without one.
    virtual bool GetResult() const = 0;
    bool IsExecuted() const { return m_executed; }

protected:
    bool m_executed = false;
};

// What a simple action's call returns, and how its result reads.
template <class Result>
struct QMCfwSimpleActionBaseFuncTraits {
    using ResultType = Result;
    using Function = boost::function<Result()>;
};

// An action that runs one bound call: the call, its stored result, whether it ran.
template <class Type, class Base, class FuncTraits>
class QMCfwSimpleActionBase : public Base {
public:
    using Function = typename FuncTraits::Function;
    using ResultType = typename FuncTraits::ResultType;

    QMCfwSimpleActionBase(Type type, Function call) : Base(type), m_call(std::move(call)) {}
    bool IsUndoable() const override { return false; }
    // Runs the call (a call without target throws boost::bad_function_call).
    void Execute() override
    {
        m_result = m_call();
        this->m_executed = true;
    }
    void Unexecute() override {}
    void Redo() override {}
    const ResultType& GetStoredResult() const { return m_result; }

protected:
    Function m_call;
    ResultType m_result{};
};

// A modifier action whose call answers an Exp::Hint (Exp::Hint<void> or Exp::Hint<bool>).
template <class HintType>
class QMVZcfActionModifierType
    : public QMCfwSimpleActionBase<Zcf::ZorActions, QMVZcfActionModifier, QMCfwSimpleActionBaseFuncTraits<HintType>> {
public:
    using Base = QMCfwSimpleActionBase<Zcf::ZorActions, QMVZcfActionModifier, QMCfwSimpleActionBaseFuncTraits<HintType>>;
    using Base::Base;
    QMVZcfCmSrvHint GetHint() const override { return QMVZcfCmSrvHint(this->GetType(), this->m_result.GetHint()); }
    bool GetResult() const override { return static_cast<bool>(this->m_result.GetValue()); }
};

// An asynchronous action: its call starts the jobs of a calculation.
class QMVZcfActionAsyncType : public QMVZcfAction {
public:
    using Jobs = std::vector<boost::intrusive_ptr<QMVExpbsAsyncJob>>;
    using Function = boost::function<Exp::Hint<Jobs>()>;

    QMVZcfActionAsyncType(Zcf::ZorActions type, Function call) : QMVZcfAction(type), m_call(std::move(call)) {}

    bool IsUndoable() const override { return false; }
    // Runs the call and keeps its jobs; they run later (RunJobs), unless the
    // hooks ask for them to be done at once.
    void Execute() override;
    void Unexecute() override {}
    void Redo() override {}
    QMVZcfCmSrvHint GetHint() const override { return QMVZcfCmSrvHint(GetType(), m_hint); }

    bool IsExecuted() const { return m_executed; }
    // True once executed and every job has run.
    bool IsCompleted() const;
    const Jobs& GetJobs() const { return m_jobs; }
    // Runs the jobs not yet run, in order.
    void RunJobs();

private:
    Function m_call;
    Jobs m_jobs;
    QMVExpbsHint m_hint;
    bool m_executed = false;
};

// The framework's modal progress dialog of an asynchronous action: it shows
// until the action's jobs have run. Headless it runs them; recorded as
// "progress-dialog".
class CWnd;
class QMVZcfComponentDlgProgress {
public:
    // The dialog has no window of its own here, so the parent is not kept.
    explicit QMVZcfComponentDlgProgress(boost::intrusive_ptr<QMVZcfActionAsyncType> action, CWnd* = nullptr)
        : m_action(std::move(action))
    {
    }
    // Runs the action's jobs to their end; IDOK (1).
    INT_PTR DoModal();

private:
    boost::intrusive_ptr<QMVZcfActionAsyncType> m_action;
};

// Executes actions for a component document. A modifier action runs at once;
// when it ran, the notifications of its hint are fired for the experiment.
// Every action is recorded as "action TYPE".
class QMVExperiment;
class QMVZcfActionHandler {
public:
    explicit QMVZcfActionHandler(const QMVExperiment* experiment = nullptr) : m_experiment(experiment) {}
    void SetExperiment(const QMVExperiment* experiment) { m_experiment = experiment; }
    const QMVExperiment* GetExperiment() const { return m_experiment; }

    // True when the action ran.
    bool HandleAction(const boost::intrusive_ptr<QMVZcfActionModifier>& action);
    bool HandleAction(const boost::intrusive_ptr<QMVZcfActionAsyncType>& action);

private:
    const QMVExperiment* m_experiment;
};
