// What the parameter profile and the units say of the parameter and statistic
// of each data column: asked again only when a cell of the column has another
// parameter or statistic than the one asked for last, as a column's cells
// mostly share them. The grid's refresh and the export read the values of
// their data cells through it.
#pragma once

#include <cstdint>
#include <vector>

#include "QMVAnaGridCell.h"
#include "QMVAnaGridUnits.h"
#include "experiment/QMVAnas.h"
#include "experiment/QMVPars.h"
#include "win/types.h"

class QMVAnaColumnFacts {
public:
    struct Facts {
        // The profile's parameter of the cell; null when the profile does not have it (any longer).
        const QMVParsParameter* parameter = nullptr;
        // Whether that parameter has the cell's statistic selected.
        bool selected = false;
    };

    // Columns 0 .. columns - 1 of the profile (none: no parameter) and the units (none: factor 1).
    QMVAnaColumnFacts(const QMVAnasParameterProfile* profile, const QMVAnaGridUnits* units, uint32_t columns)
        : m_profile(profile), m_units(units), m_columns(columns)
    {
    }

    // The facts of the cell of column c.
    const Facts& Of(uint32_t c, const QMVAnaGridCell& cell) { return Refreshed(c, cell); }

    // The display value of one unit of the calculated values of the cell of column c.
    double Factor(uint32_t c, const QMVAnaGridCell& cell)
    {
        Column& column = Refreshed(c, cell);
        if (!column.factorKnown) {
            column.factor = m_units ? m_units->GetConversionFactor(cell) : 1.0;
            column.factorKnown = true;
        }
        return column.factor;
    }

private:
    struct Column : Facts {
        bool known = false;
        LONG parameterId = -1;
        Pars::StatisticsType statistic = static_cast<Pars::StatisticsType>(0);
        bool factorKnown = false;
        double factor = 1.0;
    };

    Column& Refreshed(uint32_t c, const QMVAnaGridCell& cell)
    {
        Column& column = m_columns[c];
        if (!column.known || column.parameterId != cell.parameter || column.statistic != cell.statistic) {
            column = Column();
            column.known = true;
            column.parameterId = cell.parameter;
            column.statistic = cell.statistic;
            column.parameter = m_profile ? m_profile->GetParameter(cell.parameter) : nullptr;
            column.selected = column.parameter && column.parameter->IsStatisticsSelected(cell.statistic);
        }
        return column;
    }

    const QMVAnasParameterProfile* m_profile;
    const QMVAnaGridUnits* m_units;
    std::vector<Column> m_columns;
};
