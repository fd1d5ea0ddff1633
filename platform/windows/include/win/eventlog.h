// The event log (advapi32): every reported event is recorded in the process.
#pragma once

#include <string>
#include <vector>

#include "win/types.h"

inline constexpr WORD EVENTLOG_SUCCESS = 0x0000;
inline constexpr WORD EVENTLOG_ERROR_TYPE = 0x0001;
inline constexpr WORD EVENTLOG_WARNING_TYPE = 0x0002;
inline constexpr WORD EVENTLOG_INFORMATION_TYPE = 0x0004;

extern "C" {
HANDLE RegisterEventSourceW(LPCWSTR lpUNCServerName, LPCWSTR lpSourceName);
BOOL ReportEventW(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID, PVOID lpUserSid, WORD wNumStrings,
                  DWORD dwDataSize, LPCWSTR* lpStrings, LPVOID lpRawData);
BOOL DeregisterEventSource(HANDLE hEventLog);
}

// Not part of Windows: what was reported, for tests and hosts.
namespace win::eventlog {
struct Event {
    std::u16string server;  // the server name given to RegisterEventSourceW ("" for the local computer)
    std::u16string source;
    WORD type = 0;
    WORD category = 0;
    DWORD eventId = 0;
    bool hasUserSid = false;
    std::vector<std::u16string> strings;
    std::vector<BYTE> data;
};
std::vector<Event> Events();
void Clear();
// Number of event sources registered and not yet deregistered.
std::size_t OpenSources();
}  // namespace win::eventlog
