/*
 * Host-side error sink: each of the four entry points records a single line, built by ErrorText,
 * under its own hook category.
 */
#include <cstdio>

#include "framework/QMVZcfInterface.h"
#include "trackinghost/Hooks.h"

std::string QMVZcfHostInterface::ErrorText(ULONG code, const std::vector<std::string>& arguments,
                                           const QMGenCodeLocation& location)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    std::string text = std::string(hex) + " " + location.GetSourcePath() + " " + std::to_string(location.GetLine()) +
                       " " + location.GetFunction();
    for (const std::string& argument : arguments) text += " " + trackinghost::Quoted(argument);
    return text;
}

void QMVZcfHostInterface::Display(ULONG code, const std::vector<std::string>& arguments,
                                  const QMGenCodeLocation& location)
{
    trackinghost::hooks::Record("error-display", "error-display " + ErrorText(code, arguments, location));
}

void QMVZcfHostInterface::Report(ULONG code, const std::vector<std::string>& arguments,
                                 const QMGenCodeLocation& location)
{
    trackinghost::hooks::Record("error-report", "error-report " + ErrorText(code, arguments, location));
}

void QMVZcfHostInterface::Log(ULONG code, const std::vector<std::string>& arguments, const QMGenCodeLocation& location)
{
    trackinghost::hooks::Record("error-log", "error-log " + ErrorText(code, arguments, location));
}

void QMVZcfHostInterface::ReportAndDisplay(ULONG code, const std::vector<std::string>& arguments,
                                           const QMGenCodeLocation& location)
{
    // ReportAndDisplay is recorded once under its own category rather than as a report plus a
    // display.
    trackinghost::hooks::Record("error", "error " + ErrorText(code, arguments, location));
}
