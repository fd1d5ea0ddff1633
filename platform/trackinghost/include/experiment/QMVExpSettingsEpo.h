// The export settings an experiment keeps: delimiter, format and whether rows
// and columns are swapped.
#pragma once

#include <string>
#include <string_view>

#include "exportservice/EpoS.h"

class QMVExpSettingsEpo {
public:
    const std::string& GetDelimiter() const { return m_delimiter; }
    // Sets the delimiter text; false (and nothing changed) for an empty text, and for one that
    // holds a double quote, a carriage return or a line feed: the delimited text quotes a value
    // with double quotes and ends its lines with CR LF, so with such a delimiter its file would
    // no longer read back as the table. A NUL is refused too: the export takes it for no
    // delimiter at all (and writes a tab).
    bool SetDelimiter(const std::string& delimiter)
    {
        if (delimiter.empty() || delimiter.find_first_of(std::string_view("\0\"\r\n", 4)) != std::string::npos)
            return false;
        m_delimiter = delimiter;
        return true;
    }

    EpoS::EExportFormat exportFormat = EpoS::FormatText;
    bool swapRowsColumns = false;

private:
    std::string m_delimiter = "\t";
};
