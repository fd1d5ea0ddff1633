// A delimited text file read back as a spreadsheet program reads it: lines end
// with CR LF; values are split at the delimiter; a value that starts with a
// double quote runs to the next lone quote and may hold the delimiter, CR, LF
// and doubled quotes (each one quote).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

inline std::vector<std::vector<std::string>> ReadDelimitedText(std::string_view text, char delimiter)
{
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string value;
    bool quoted = false;
    bool valueStarted = false;  // something of the current value was read (a quote counts)
    auto endValue = [&] {
        row.push_back(std::move(value));
        value.clear();
        valueStarted = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c != '"') {
                value += c;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                value += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == '"' && !valueStarted) {
            quoted = true;
            valueStarted = true;
        } else if (c == delimiter) {
            endValue();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            endValue();
            rows.push_back(std::move(row));
            row.clear();
            ++i;
        } else {
            value += c;
            valueStarted = true;
        }
    }
    if (valueStarted || !row.empty()) {
        endValue();
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace testsupport
