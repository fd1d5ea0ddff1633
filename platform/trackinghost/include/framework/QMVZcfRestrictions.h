// Restrictions decorators of the host's framework: through them the framework
// asks whether a component's data may be changed, and applies the answer.
// The document-side decorator of a component is the component's own
// instance of the framework's document template; the window side is
// QMVZcfComponentRestrictionsDecoratorWnd, which a component view gets with
// QMVZcfComponentView.
#pragma once

#include "afxwin.h"
#include "experiment/QMVExpInterface.h"

class QMVZcfComponentRestrictionsDecoratorBase {
public:
    QMVZcfComponentRestrictionsDecoratorBase() = default;
    QMVZcfComponentRestrictionsDecoratorBase(const QMVZcfComponentRestrictionsDecoratorBase&) = default;
    QMVZcfComponentRestrictionsDecoratorBase& operator=(const QMVZcfComponentRestrictionsDecoratorBase&) = default;
    virtual ~QMVZcfComponentRestrictionsDecoratorBase() = default;

    // True when the experiment cannot be changed.
    virtual bool IsReadOnlyExperimentEx() const = 0;
    // True when the component's own logic forbids changes.
    virtual bool IsReadOnlyLogical() const = 0;
    // Applies the answer (a window disables itself); nothing by default.
    virtual void ApplyRestrictions() {}
    // True when the host (SetHostReadOnly), the experiment or the component forbids changes.
    bool IsReadOnlyAll() const { return m_hostReadOnly || IsReadOnlyExperimentEx() || IsReadOnlyLogical(); }

    // The host's own restriction (a licence, another user); off by default.
    void SetHostReadOnly(bool readOnly) { m_hostReadOnly = readOnly; }
    bool IsHostReadOnly() const { return m_hostReadOnly; }

private:
    bool m_hostReadOnly = false;
};

// The window side: the read-only test of the experiment asks the bound
// document's experiment interface; the logical test answers false; applying
// enables the window exactly when nothing forbids changes.
template <class Doc>
class QMVZcfComponentRestrictionsDecoratorWnd : public QMVZcfComponentRestrictionsDecoratorBase {
public:
    // Binds the decorator to its window and the window's document.
    void BindDecorator(CWnd* window, CDocument* document)
    {
        m_window = window;
        m_document = document;
    }
    // True without a bound document, or when its experiment is read-only.
    bool IsReadOnlyExperimentEx() const override
    {
        const auto* experiment = dynamic_cast<const QMVExpInterfaceExpbs*>(m_document);
        return !experiment || experiment->IsReadOnlyExperiment();
    }
    bool IsReadOnlyLogical() const override { return false; }
    void ApplyRestrictions() override
    {
        if (m_window && m_window->GetSafeHwnd()) m_window->EnableWindow(!IsReadOnlyAll());
    }

private:
    CWnd* m_window = nullptr;
    CDocument* m_document = nullptr;
};
