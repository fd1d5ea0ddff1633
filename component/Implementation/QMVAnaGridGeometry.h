// The layout of the results grid as the header manager gives it: header
// levels on each axis, data rows and columns, and where the data start.
#pragma once

#include <cstdint>

class QMVAnaGridHeaderManager;

struct QMVAnaGridGeometry {
    // Every field 0.
    QMVAnaGridGeometry() = default;
    // The manager's layout as it stands (every field 0 without a manager).
    explicit QMVAnaGridGeometry(const QMVAnaGridHeaderManager* manager);

    uint32_t rowHeaderLevels = 0;
    uint32_t columnHeaderLevels = 0;
    uint32_t dataColumns = 0;
    uint32_t dataRows = 0;
    uint32_t firstDataColumn = 0;
    uint32_t firstDataRow = 0;
    uint32_t independentVariableColumns = 0;
};
