// The tracking component's export in each form, rows and columns swapped and
// not, as the tests of the tracking host script its export dialog (14020):
// the file's name typed into the path box, the form chosen, the swap ticked or
// not, OK.
//
// Header-only.
#pragma once

#include <string>

namespace export_forms {

struct Form {
    const char* name;
    const char* typed;   // the file's name as typed in the dialog
    const char* format;  // the dialog's entry: 0 delimited text, 1 spreadsheet
    bool swap;
    const char* file;    // the file written
};

inline constexpr Form kForms[] = {
    {"text", "text", "0", false, "text.txt"},
    {"text swapped", "swapped", "0", true, "swapped.txt"},
    {"spreadsheet", "sheet", "1", false, "sheet (Statistics).xls"},
    {"spreadsheet swapped", "swapped sheet", "1", true, "swapped sheet (Statistics).xls"},
};

inline bool IsText(const Form& form) { return std::string(form.format) == "0"; }

// The script (--script) of the export dialog that writes the form into the directory, as the host names it
// ("Z:\tmp\...").
inline std::string Script(const Form& form, const std::string& directory)
{
    std::string path;  // typed in a dialog's script, where a backslash is written twice
    for (const char c : directory) path += c == '\\' ? std::string("\\\\") : std::string(1, c);
    path += std::string("\\\\") + form.typed;
    return "14020=text 14021 " + path + ";select 14028 " + form.format + (form.swap ? ";tick 14023" : ";untick 14023") +
           ";ok";
}

}  // namespace export_forms
