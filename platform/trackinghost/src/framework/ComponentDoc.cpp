/*
 * Component documents. The base document turns off MFC auto-deletion. The derived document
 * forwards messages, names and ids to an optional framework interface and uses an empty string or
 * 0 when there is none. Actions go through an embedded handler, whose experiment is taken from the
 * document itself on first use.
 */
#include "experiment/QMVExpInterface.h"
#include "framework/QMCfwComponentDoc.h"

IMPLEMENT_DYNAMIC(QMCfwComponentDoc, CDocument)

BEGIN_MESSAGE_MAP(QMCfwComponentDoc, CDocument)
END_MESSAGE_MAP()

QMCfwComponentDoc::QMCfwComponentDoc() { m_bAutoDelete = FALSE; }
QMCfwComponentDoc::~QMCfwComponentDoc() = default;

IMPLEMENT_DYNAMIC(QMVZcfComponentDoc, QMCfwComponentDoc)

QMVZcfComponentDoc::QMVZcfComponentDoc(QMVZcfInterface* framework) : m_framework(framework) {}
QMVZcfComponentDoc::~QMVZcfComponentDoc() = default;

QMVZcfActionHandler* QMVZcfComponentDoc::GetActionHandler()
{
    // The experiment comes with the derived document's experiment interface.
    if (!m_actionHandler.GetExperiment())
        if (const auto* experiment = dynamic_cast<const QMVExpInterface*>(this))
            m_actionHandler.SetExperiment(experiment->GetExperiment());
    return &m_actionHandler;
}

bool QMVZcfComponentDoc::HandleAction(const boost::intrusive_ptr<QMVZcfActionModifier>& action)
{
    return GetActionHandler()->HandleAction(action);
}

bool QMVZcfComponentDoc::HandleAction(const boost::intrusive_ptr<QMVZcfActionAsyncType>& action)
{
    return GetActionHandler()->HandleAction(action);
}

std::string QMVZcfComponentDoc::GetApplicationName() const
{
    return m_framework ? m_framework->GetApplicationName() : std::string();
}

void QMVZcfComponentDoc::Display(ULONG code, const std::vector<std::string>& arguments, const QMGenCodeLocation& location)
{
    if (m_framework) m_framework->Display(code, arguments, location);
}

void QMVZcfComponentDoc::Report(ULONG code, const std::vector<std::string>& arguments, const QMGenCodeLocation& location)
{
    if (m_framework) m_framework->Report(code, arguments, location);
}

void QMVZcfComponentDoc::Log(ULONG code, const std::vector<std::string>& arguments, const QMGenCodeLocation& location)
{
    if (m_framework) m_framework->Log(code, arguments, location);
}

void QMVZcfComponentDoc::ReportAndDisplay(ULONG code, const std::vector<std::string>& arguments,
                                          const QMGenCodeLocation& location)
{
    if (m_framework) m_framework->ReportAndDisplay(code, arguments, location);
}

// 0 is returned when no framework is attached.
LONG QMVZcfComponentDoc::GetComponentId() const { return m_framework ? m_framework->GetComponentId() : 0; }

std::string QMVZcfComponentDoc::GetWorkspaceTitle() const
{
    return m_framework ? m_framework->GetWorkspaceTitle() : std::string();
}
