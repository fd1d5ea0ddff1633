// The units item of the results grid: an entry of the view-control panel that
// shows or hides the grid's units row, and the unit text and conversion factor
// of each column.
#pragma once

#include <string>

#include "QMVAnaGridCell.h"
#include "experiment/QMVBaseUnit.h"
#include "framework/QMVZcfViewControl.h"
#include "win/types.h"

class QMVAnaDoc;

class QMVAnaGridUnits : public QMVZcfViewControlItem {
public:
    QMVAnaGridUnits(QMVAnaDoc* document, std::string title);

    QMVInfsViewControlItemData GetItemData() const override;
    // Shows (hides) the units row: the document's change manager fires 1001.
    bool OnChecked() override;
    bool OnUnchecked() override;

    bool IsShown() const { return m_shown; }
    const std::string& GetTitle() const { return m_title; }
    // The unit text of a column: an independent variable's own, else the text
    // the document's unit manager gives the unit of the cell's parameter and statistic.
    std::string GetUnitText(const QMVAnaGridCell& cell) const;
    // The display value of one unit of the cell's calculated value; 1 for an independent variable.
    double GetConversionFactor(const QMVAnaGridCell& cell) const;
    // The unit of a parameter of the current profile; the zero unit for one it does not have.
    QMVBaseUnit::Unit GetParameterUnit(LONG parameter) const;
    // The unit text of a storage variable; "" for an unknown one.
    std::string GetIndependentVariableUnitText(LONG variable) const;

protected:
    ~QMVAnaGridUnits() override;

private:
    // The unit of a data cell's value: the parameter's unit as the statistic has it.
    QMVBaseUnit::Unit GetCellUnit(const QMVAnaGridCell& cell) const;

    QMVAnaDoc* m_document;
    std::string m_title;
    bool m_shown;
};
