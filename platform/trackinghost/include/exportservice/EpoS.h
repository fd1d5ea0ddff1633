// Export formats of the host's export service.
#pragma once

#include "win/types.h"

namespace EpoS {

enum EExportFormat : LONG {
    FormatNone = 0,
    FormatText = 1,         // delimited text
    FormatSpreadsheet = 3,  // spreadsheet (SpreadsheetML 2003 XML)
};

}  // namespace EpoS
