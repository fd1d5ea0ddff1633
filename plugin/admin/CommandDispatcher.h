// The command words of the report's admin page and the page each one runs,
// in the order in which HandleRequest compares them. Exposed so that tests
// and tools can see which handler a word reaches.
#pragma once

#include <span>

#include "admin/AnalysisAdminPage.h"

namespace admin {

struct AdminCommand {
    const OLECHAR* word;
    // The handler that runs, as its member name (with the kind argument for the category tabs).
    const char* handler;
    // Runs it for the request and gives the dispatcher's result.
    int (*run)(CAnalysisAdminPage& page, IUnknown* request, ErrorLog* errorLog);
};

// The 27 command words in the order of comparison.
std::span<const AdminCommand> AdminCommands();

// The first command whose word equals the text exactly (case and blanks
// counting); null for no match and for a null or empty text.
const AdminCommand* FindAdminCommand(BSTR word);

}  // namespace admin
