// ExtendedComError: a COM error with a description of its own (a message and a
// source line), the error that the plug-in's entry points write to the event log.
#pragma once

#include "atl/atlcomcli.h"
#include "com/comerror.h"
#include "com/oleauto.h"
#include "win/types.h"

// The registry key and value that switch event-log reports on (bit 0 of a REG_DWORD).
inline constexpr const OLECHAR* kLoggingKeyPath = u"SOFTWARE\\Tarrowin\\Suite 11.5\\Quenvari\\Marrowgate";
inline constexpr const OLECHAR* kLoggingValueName = u"Logging";
inline constexpr REGSAM kLoggingKeyAccess = 0x2001F;

// The event that a report writes.
inline constexpr const OLECHAR* kEventSourceName = u"Vantor OLAP Client";
inline constexpr WORD kEventCategory = 513;
inline constexpr DWORD kEventId = 0xC2011000;

class ExtendedComError : public _com_error {
public:
    // The description is the message followed by the line in decimal (a minus
    // sign for a negative line). The error carries no error-information object.
    ExtendedComError(HRESULT hr, const OLECHAR* message, LONG line);
    ExtendedComError(const ExtendedComError& that);
    ExtendedComError& operator=(const ExtendedComError& that);

    // The description; owned by the error (never null).
    BSTR GetDescription() const noexcept { return m_description; }

    // Writes the description to the event log when "Logging" is on. Gives the
    // result of closing the registry key (or of opening it, when that failed).
    LONG ReportToEventLog() const noexcept;

private:
    ATL::CComBSTR m_description;
};

// Returns for a success code; throws a plain _com_error with the HRESULT (and no
// error information) for a failure.
void ThrowIfFailed(HRESULT hr);
