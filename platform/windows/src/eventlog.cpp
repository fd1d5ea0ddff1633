// The event log: sources are handles of our own, events are kept in the process.
#include "win/eventlog.h"

#include <map>
#include <mutex>
#include <new>

#include "win/kernel.h"
#include "win/winerror.h"

namespace {

// Each registered source keeps the server and source names it was registered with, and these are
// copied into every event reported through its handle.
struct Source {
    std::u16string server;
    std::u16string source;
};

// One mutex guards the handle counter, the source map and the event list, and every function below
// takes it before touching any of them.
struct EventLog {
    std::mutex lock;
    // Handle values are never reused, so a deregistered handle stays invalid.
    ULONG_PTR nextHandle = 0x1000;
    std::map<ULONG_PTR, Source> sources;
    std::vector<win::eventlog::Event> events;
};

EventLog& Log()
{
    // The object is allocated once and never deleted, so its destructor never runs.
    static EventLog& log = *new EventLog;  // usable from static destructors and DllMain at exit
    return log;
}

ULONG_PTR SourceKey(HANDLE handle) { return reinterpret_cast<ULONG_PTR>(handle); }

}  // namespace

extern "C" HANDLE RegisterEventSourceW(LPCWSTR lpUNCServerName, LPCWSTR lpSourceName)
{
    // A null source name is rejected before any state is touched, while a null server name is
    // stored as an empty string.
    if (!lpSourceName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        EventLog& log = Log();
        std::lock_guard<std::mutex> guard(log.lock);
        // Handles start at 0x1000 and step by 4 (0x1000, 0x1004, 0x1008, ...); the counter
        // advances only after emplace succeeds, so an allocation failure leaves the next value
        // unused.
        const ULONG_PTR handle = log.nextHandle;
        log.sources.emplace(handle, Source{lpUNCServerName ? lpUNCServerName : u"", lpSourceName});
        log.nextHandle += 4;
        return reinterpret_cast<HANDLE>(handle);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

extern "C" BOOL ReportEventW(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID, PVOID lpUserSid,
                             WORD wNumStrings, DWORD dwDataSize, LPCWSTR* lpStrings, LPVOID lpRawData)
{
    try {
        EventLog& log = Log();
        std::lock_guard<std::mutex> guard(log.lock);
        const auto source = log.sources.find(SourceKey(hEventLog));
        if (source == log.sources.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // These checks come after the handle lookup, so an unknown handle reports
        // ERROR_INVALID_HANDLE even when the other arguments are bad too.
        if ((wNumStrings > 0 && !lpStrings) || (dwDataSize > 0 && !lpRawData)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        win::eventlog::Event event;
        event.server = source->second.server;
        event.source = source->second.source;
        event.type = wType;
        event.category = wCategory;
        event.eventId = dwEventID;
        event.hasUserSid = lpUserSid != nullptr;
        // A null entry among the counted strings fails the whole call, and nothing is recorded
        // because the event is only appended at the end.
        for (WORD i = 0; i < wNumStrings; ++i) {
            if (!lpStrings[i]) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            event.strings.emplace_back(lpStrings[i]);
        }
        const auto* data = static_cast<const BYTE*>(lpRawData);
        // With dwDataSize zero the range is empty and the event's data stays empty.
        event.data.assign(data, data + dwDataSize);
        log.events.push_back(std::move(event));
        return TRUE;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

extern "C" BOOL DeregisterEventSource(HANDLE hEventLog)
{
    EventLog& log = Log();
    std::lock_guard<std::mutex> guard(log.lock);
    // Erasing a handle twice fails the second time, and events already reported through it stay in
    // the list.
    if (log.sources.erase(SourceKey(hEventLog)) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

namespace win::eventlog {

std::vector<Event> Events()
{
    EventLog& log = Log();
    std::lock_guard<std::mutex> guard(log.lock);
    // The events are returned as a copy taken under the lock.
    return log.events;
}

void Clear()
{
    EventLog& log = Log();
    std::lock_guard<std::mutex> guard(log.lock);
    // Only events are removed; registered sources and the handle counter are untouched.
    log.events.clear();
}

std::size_t OpenSources()
{
    EventLog& log = Log();
    std::lock_guard<std::mutex> guard(log.lock);
    return log.sources.size();
}

}  // namespace win::eventlog
