// The layout of the results grid as the header manager gives it: header
// levels on each axis, data rows and columns, and where the data start.
#pragma once

#include <cstdint>

struct QMVAnaGridGeometry {
    uint32_t rowHeaderLevels = 0;
    uint32_t columnHeaderLevels = 0;
    uint32_t dataColumns = 0;
    uint32_t dataRows = 0;
    uint32_t firstDataColumn = 0;
    uint32_t firstDataRow = 0;
    uint32_t independentVariableColumns = 0;
};
