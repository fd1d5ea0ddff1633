// Component documents of the host's framework. QMCfwComponentDoc is an MFC
// document with the host's reference count and the component operations the
// framework calls; QMVZcfComponentDoc adds the framework interface it was
// built with (its services are the document's own), the action handler and
// the modifier information.
//
// The host owns a component document and deletes it itself: a component
// document is not deleted with its last view (m_bAutoDelete is FALSE).
#pragma once

#include <boost/intrusive_ptr.hpp>

#include "afxwin.h"
#include "framework/QMVZcfActions.h"
#include "framework/QMVZcfInterface.h"
#include "framework/QMVZcfViewControl.h"
#include "general/QMGenRefCount.h"

class QMCfwComponentDoc : public CDocument, public QMGenRefCount {
    DECLARE_DYNAMIC(QMCfwComponentDoc)
public:
    QMCfwComponentDoc();
    ~QMCfwComponentDoc() override;

    // The component operations, in the order the framework declares them. The
    // framework calls start once, then activate and deactivate as the user
    // brings the component up and leaves it.
    virtual void OnStartComponent() {}
    virtual BOOL OnCloseComponent() { return TRUE; }
    virtual void OnActivateComponent() {}
    virtual void OnDeactivateComponent() {}
    virtual BOOL OnSaveComponent() { return TRUE; }
    virtual BOOL OnCanDeactivateComponent() { return TRUE; }
    virtual void OnUpdateComponent() {}

protected:
    DECLARE_MESSAGE_MAP()
};

class QMVZcfComponentDoc : public QMCfwComponentDoc, public QMVZcfInterface {
    DECLARE_DYNAMIC(QMVZcfComponentDoc)
public:
    // Built with the framework interface the host made for the component (not owned).
    explicit QMVZcfComponentDoc(QMVZcfInterface* framework);
    ~QMVZcfComponentDoc() override;

    // Executes an action now (see QMVZcfActionHandler); true when it ran. The
    // experiment whose notifications the action's hint fires is the document's
    // own experiment interface's, when the document has one.
    bool HandleAction(const boost::intrusive_ptr<QMVZcfActionModifier>& action);
    bool HandleAction(const boost::intrusive_ptr<QMVZcfActionAsyncType>& action);
    QMVZcfActionHandler* GetActionHandler();
    const QMVZcfModifierInfs* GetModifierInfs() const { return &m_modifierInfs; }
    QMVZcfInterface* GetFrameworkInterface() const { return m_framework; }

    // The framework interface's services, passed on to the interface the document was built with.
    std::string GetApplicationName() const override;
    void Display(ULONG code, const std::vector<std::string>& arguments, const QMGenCodeLocation& location) override;
    void Report(ULONG code, const std::vector<std::string>& arguments, const QMGenCodeLocation& location) override;
    void Log(ULONG code, const std::vector<std::string>& arguments, const QMGenCodeLocation& location) override;
    void ReportAndDisplay(ULONG code, const std::vector<std::string>& arguments,
                          const QMGenCodeLocation& location) override;
    LONG GetComponentId() const override;
    std::string GetWorkspaceTitle() const override;

private:
    QMVZcfInterface* m_framework;
    QMVZcfActionHandler m_actionHandler;
    QMVZcfModifierInfs m_modifierInfs;
};
