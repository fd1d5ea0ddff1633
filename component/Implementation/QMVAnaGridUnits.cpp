/*
 * Backs the results grid's units row with a checkable panel item and gives each column its unit
 * text and conversion factor. Checking or unchecking flips the shown flag and then tells the
 * document's change manager that headers changed. A column's unit comes from its independent
 * variable when one is set; otherwise it comes from its parameter in the current profile, adjusted
 * by its statistic. The value -1 marks any of these fields as unset.
 */
#include "QMVAnaGridUnits.h"

#include "QMVAnaCmChangeManager.h"
#include "QMVAnaDoc.h"
#include "QMVAnaUnitManager.h"
#include "experiment/QMStv.h"
#include "experiment/QMVAnas.h"
#include "experiment/QMVPars.h"

// The item starts shown, so the units row is visible until the item is unchecked.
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
    // The flag is set before this notification, so anything that rebuilds headers in response
    // reads the new IsShown value.
    m_document->GetChangeManager()->NotifyHeadersChanged(m_document);
    return true;
}

bool QMVAnaGridUnits::OnUnchecked()
{
    m_shown = false;
    m_document->GetChangeManager()->NotifyHeadersChanged(m_document);
    return true;
}

QMVBaseUnit::Unit QMVAnaGridUnits::GetCellUnit(const QMVAnaGridCell& cell) const
{
    // A cell with neither a parameter nor a statistic keeps the zero unit.
    QMVBaseUnit::Unit unit = QMVBaseUnit::Zero();
    if (cell.parameter != -1) unit = GetParameterUnit(cell.parameter);
    // The statistic's unit is derived from the parameter's unit, or from the zero unit when there
    // is no parameter.
    if (cell.statistic != -1) unit = QMVParsStatisticsInfo::GetUnit(unit, cell.statistic);
    return unit;
}

std::string QMVAnaGridUnits::GetUnitText(const QMVAnaGridCell& cell) const
{
    if (cell.independentVariable != -1) return GetIndependentVariableUnitText(cell.independentVariable);
    return m_document->GetUnitManager()->ToString(GetCellUnit(cell));
}

double QMVAnaGridUnits::GetConversionFactor(const QMVAnaGridCell& cell) const
{
    // Independent-variable values are shown as stored, so they need no scaling.
    if (cell.independentVariable != -1) return 1.0;
    // Converting 1.0 gives the multiplier to apply to any value in this unit.
    return m_document->GetUnitManager()->Convert(GetCellUnit(cell), 1.0);
}

QMVBaseUnit::Unit QMVAnaGridUnits::GetParameterUnit(LONG parameter) const
{
    const QMVParsParameter* found =
        m_document->GetAnasServices()->GetParameter(m_document->GetCurrentParameterProfileHandle(), parameter);
    return found ? found->GetUnit() : QMVBaseUnit::Zero();
}

std::string QMVAnaGridUnits::GetIndependentVariableUnitText(LONG variable) const
{
    const QMStvStorageVariable* found = m_document->GetStvServices()->GetStv(variable);
    return found ? found->GetUnitText() : std::string();
}
