#include "QMVAnaGridUnits.h"

#include "QMVAnaCmChangeManager.h"
#include "QMVAnaDoc.h"

QMVAnaGridUnits::QMVAnaGridUnits(QMVAnaDoc* document, std::string title)
    : m_document(document), m_title(std::move(title)), m_shown(true)
{
}

QMVAnaGridUnits::~QMVAnaGridUnits() = default;

QMVInfsViewControlItemData QMVAnaGridUnits::GetItemData() const
{
    return QMVInfsViewControlItemData(m_title, m_shown, false);
}

bool QMVAnaGridUnits::OnChecked()
{
    m_shown = true;
    m_document->GetChangeManager()->NotifyHeadersChanged(m_document);
    return true;
}

bool QMVAnaGridUnits::OnUnchecked()
{
    m_shown = false;
    m_document->GetChangeManager()->NotifyHeadersChanged(m_document);
    return true;
}
