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
    std::string GetUnitText(const QMVAnaGridCell& cell) const;
    double GetConversionFactor(const QMVAnaGridCell& cell) const;
    QMVBaseUnit::Unit GetParameterUnit(LONG parameter) const;
    std::string GetIndependentVariableUnitText(LONG variable) const;

protected:
    ~QMVAnaGridUnits() override;

private:
    QMVAnaDoc* m_document;
    std::string m_title;
    bool m_shown;
};
