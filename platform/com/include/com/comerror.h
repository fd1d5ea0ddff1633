// _com_error: the COM support library's exception, an HRESULT with an optional
// error-information object.
#pragma once

#include <string>

#include "com/errorinfo.h"

class _com_error {
public:
    // Takes over one reference of perrinfo, or adds one when fAddRef is true.
    explicit _com_error(HRESULT hr, IErrorInfo* perrinfo = nullptr, bool fAddRef = false) noexcept;
    _com_error(const _com_error& that) noexcept;
    _com_error& operator=(const _com_error& that) noexcept;
    virtual ~_com_error();

    HRESULT Error() const noexcept { return m_hresult; }
    // A new reference to the error object, or null.
    IErrorInfo* ErrorInfo() const noexcept;
    // The system message of the HRESULT where one is known ("Unspecified error" for E_FAIL), otherwise
    // "Unknown error 0x%08X".
    const OLECHAR* ErrorMessage() const noexcept;

private:
    HRESULT m_hresult;
    IErrorInfo* m_perrinfo;
    mutable std::u16string m_message;
};

// Throws _com_error for hr without an error object; the calling thread's error object stays where it is.
[[noreturn]] void _com_issue_error(HRESULT hr);
