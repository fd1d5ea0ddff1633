// The framework's template of a component view: a view class (Base, a CView)
// for a component document (Doc), with the window-side restrictions
// decorator. The framework's update actions reach it through OnUpdate:
//   100  Subscribe, then the settings callback is registered on the host's
//        service change manager (key: the document's experiment, service 0;
//        owner: the view) and the restrictions are applied;
//   101  Unsubscribe, then every registration of the view on the host's
//        service change manager is removed;
//   102, 103, 104  the three hooks;
// and in every case Base::OnUpdate follows. OnInitialUpdate runs Base's and
// binds the decorator to the view and its document. A settings change of kind
// 3 (read-only) applies the restrictions again. A view destroyed while still
// subscribed leaves the host's service change manager.
#pragma once

#include <boost/function.hpp>

#include "afxwin.h"
#include "experiment/Expbs.h"
#include "experiment/QMVExpInterface.h"
#include "framework/QMVZcfCmChangeManagers.h"
#include "framework/QMVZcfRestrictions.h"
#include "framework/QMVZcfZorActions.h"

template <class Base, class Doc>
class QMVZcfComponentView : public Base, public QMVZcfComponentRestrictionsDecoratorWnd<Doc> {
public:
    // A view that goes without action 101 leaves the host's service change manager all the same.
    ~QMVZcfComponentView() override { QMVZcfCmSrvChangeManager::Unregister(static_cast<const void*>(this)); }

    // The view's component document.
    Doc* GetDocument() const { return static_cast<Doc*>(this->m_pDocument); }

    // The component's subscriptions (action 100) and their removal (action 101); nothing by default.
    virtual void Subscribe() {}
    virtual void Unsubscribe() {}
    // Actions 102, 103 and 104; nothing by default.
    virtual void OnUpdateHook102() {}
    virtual void OnUpdateHook103() {}
    virtual void OnUpdateHook104() {}

    void OnInitialUpdate() override
    {
        Base::OnInitialUpdate();
        this->BindDecorator(this, this->m_pDocument);
    }

    void OnUpdate(CView* pSender, LPARAM lHint, CObject* pHint) override
    {
        switch (QMVZcfZorActions::GetZorAction(lHint, pHint)) {
        case Zcf::ActionViewSubscribe:
            Subscribe();
            RegisterSettingsCallback();
            this->ApplyRestrictions();
            break;
        case Zcf::ActionViewUnsubscribe:
            Unsubscribe();
            QMVZcfCmSrvChangeManager::Unregister(static_cast<const void*>(this));
            break;
        case Zcf::ActionViewHook1: OnUpdateHook102(); break;
        case Zcf::ActionViewHook2: OnUpdateHook103(); break;
        case Zcf::ActionViewHook3: OnUpdateHook104(); break;
        default: break;
        }
        Base::OnUpdate(pSender, lHint, pHint);
    }

    // The experiment's settings changed: kind 3 applies the restrictions again.
    virtual void OnSettingsChanged(Expbs::Cm kind)
    {
        if (kind == Expbs::CmReadOnly) this->ApplyRestrictions();
    }

private:
    void RegisterSettingsCallback()
    {
        const auto* experiment = dynamic_cast<const QMVExpInterface*>(this->m_pDocument);
        if (!experiment) return;
        QMVZcfCmSrvChangeManager::Instance()->template Register<QMVZcfCmSrvChangeManager::SettingsSignature>(
            Expbs::NotifySettingsChanged, QMVZcfCmSrvChangeManager::Key(experiment->GetExperiment(), Expbs::SrvSettings),
            boost::function<QMVZcfCmSrvChangeManager::SettingsSignature>(
                [this](Expbs::Cm kind) { OnSettingsChanged(kind); }),
            static_cast<const void*>(this));
    }
};
