// The export settings an experiment keeps: delimiter, format and whether rows
// and columns are swapped.
#pragma once

#include <string>

#include "exportservice/EpoS.h"

class QMVExpSettingsEpo {
public:
    const std::string& GetDelimiter() const { return m_delimiter; }
    // Sets the delimiter text; false (and nothing changed) for an empty text.
    bool SetDelimiter(const std::string& delimiter)
    {
        if (delimiter.empty()) return false;
        m_delimiter = delimiter;
        return true;
    }

    EpoS::EExportFormat exportFormat = EpoS::FormatText;
    bool swapRowsColumns = false;

private:
    std::string m_delimiter = "\t";
};
