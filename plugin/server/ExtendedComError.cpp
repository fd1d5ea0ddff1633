/*
 * Builds a COM error that carries its own description text, copies it without losing that text,
 * and writes it to the event log when the registry's logging bit is set. ThrowIfFailed raises the
 * plain _com_error that entry points catch separately from this one.
 */
#include "server/ExtendedComError.h"

#include <new>
#include <string>
#include <utility>

#include "qorlib/SWCharString.h"
#include "win/eventlog.h"
#include "win/registry.h"

namespace {

ATL::CComBSTR CopyDescription(const ATL::CComBSTR& description)
{
    ATL::CComBSTR copy(description);
    // A null copy means the allocation failed, so it is raised as bad_alloc instead of being kept.
    if (!copy) throw std::bad_alloc();
    return copy;
}

}  // namespace

ExtendedComError::ExtendedComError(HRESULT hr, const OLECHAR* message, LONG line) : _com_error(hr, nullptr)
{
    std::u16string text = message ? message : u"";
    text += QorLib301::SWCharStringConv::ToString(line).str();
    m_description = ATL::CComBSTR(std::u16string_view(text));
    if (!m_description) throw std::bad_alloc();
}

ExtendedComError::ExtendedComError(const ExtendedComError& that)
    : _com_error(that), m_description(CopyDescription(that.m_description))
{
}

ExtendedComError& ExtendedComError::operator=(const ExtendedComError& that)
{
    if (this != &that) {
        // The copy is made before anything is assigned, so a failed allocation leaves this error
        // as it was.
        ATL::CComBSTR copy = CopyDescription(that.m_description);
        _com_error::operator=(that);
        m_description = std::move(copy);
    }
    return *this;
}

LONG ExtendedComError::ReportToEventLog() const noexcept
{
    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLoggingKeyPath, 0, kLoggingKeyAccess, &key);
    if (opened != ERROR_SUCCESS) return opened;

    DWORD type = REG_NONE;
    DWORD logging = 0;
    DWORD size = sizeof(logging);
    const LONG read =
        RegQueryValueExW(key, kLoggingValueName, nullptr, &type, reinterpret_cast<LPBYTE>(&logging), &size);
    // Only a REG_DWORD with bit 0 set turns reporting on; a value of another type, or one longer
    // than four bytes (the read then fails), writes nothing.
    if (read == ERROR_SUCCESS && type == REG_DWORD && (logging & 1) != 0) {
        HANDLE source = RegisterEventSourceW(nullptr, kEventSourceName);
        if (source) {
            LPCWSTR strings[1] = {m_description};
            ReportEventW(source, EVENTLOG_ERROR_TYPE, kEventCategory, kEventId, nullptr, 1, 0, strings, nullptr);
            DeregisterEventSource(source);
        }
    }
    return RegCloseKey(key);
}

void ThrowIfFailed(HRESULT hr)
{
    // S_FALSE and other success codes return without throwing.
    if (FAILED(hr)) throw _com_error(hr, nullptr);
}
