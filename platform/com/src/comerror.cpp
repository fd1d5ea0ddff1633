// _com_error and the functions that throw it.
#include <cstdio>
#include <iterator>

#include "com/comerror.h"

namespace {

// One entry of the message table: an HRESULT and the text that MessageOf returns for it.
struct Message {
    HRESULT hr;
    const char16_t* text;
};

// The system messages of the HRESULTs that this system meets.
constexpr Message kMessages[] = {
    {S_OK, u"The operation completed successfully."},
    {S_FALSE, u"Incorrect function."},
    {E_NOTIMPL, u"Not implemented"},
    {E_NOINTERFACE, u"No such interface supported"},
    {E_POINTER, u"Invalid pointer"},
    {E_ABORT, u"Operation aborted"},
    {E_FAIL, u"Unspecified error"},
    {E_UNEXPECTED, u"Catastrophic failure"},
    {E_BOUNDS, u"The operation attempted to access data outside the valid range"},
    {E_ACCESSDENIED, u"Access is denied."},
    {E_HANDLE, u"The handle is invalid."},
    {E_OUTOFMEMORY, u"Not enough memory resources are available to complete this operation."},
    {E_INVALIDARG, u"The parameter is incorrect."},
    {CLASS_E_NOAGGREGATION, u"Class does not support aggregation (or class object is remote)"},
    {CLASS_E_CLASSNOTAVAILABLE, u"ClassFactory cannot supply requested class"},
    {REGDB_E_CLASSNOTREG, u"Class not registered"},
    {REGDB_E_READREGDB, u"Could not read key from registry"},
    {REGDB_E_WRITEREGDB, u"Could not write key to registry"},
    {CO_E_CLASSSTRING, u"Invalid class string"},
    {CO_E_DLLNOTFOUND, u"DLL for class not found"},
    {CO_E_ERRORINDLL, u"Error in the DLL"},
    {DISP_E_UNKNOWNINTERFACE, u"Unknown interface."},
    {DISP_E_MEMBERNOTFOUND, u"Member not found."},
    {DISP_E_PARAMNOTFOUND, u"Parameter not found."},
    {DISP_E_TYPEMISMATCH, u"Type mismatch."},
    {DISP_E_UNKNOWNNAME, u"Unknown name."},
    {DISP_E_BADVARTYPE, u"Bad variable type."},
    {DISP_E_EXCEPTION, u"Exception occurred."},
    {DISP_E_OVERFLOW, u"Out of present range."},
    {DISP_E_BADINDEX, u"Invalid index."},
    {DISP_E_ARRAYISLOCKED, u"Memory is locked."},
    {DISP_E_BADPARAMCOUNT, u"Invalid number of parameters."},
    {TYPE_E_LIBNOTREGISTERED, u"Library not registered."},
    {TYPE_E_ELEMENTNOTFOUND, u"Element not found."},
    {TYPE_E_CANTLOADLIBRARY, u"Error loading type library/DLL."},
};

// Scans kMessages in order and returns the first text whose HRESULT matches exactly; a code not in
// the table gets a generic text built from its hexadecimal value.
std::u16string MessageOf(HRESULT hr)
{
    for (const Message& m : kMessages)
        if (m.hr == hr) return m.text;
    // "Unknown error 0x", eight digits and the NUL take 25 chars, so 32 holds the text; for
    // example 0x1234 prints as "Unknown error 0x00001234".
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "Unknown error 0x%08X", static_cast<unsigned>(hr));
    // The text is plain ASCII, so widening each char to char16_t one by one keeps every character.
    return std::u16string(buffer, buffer + std::char_traits<char>::length(buffer));
}

}  // namespace

// With fAddRef false, the new object takes over the caller's reference instead of adding one;
// either way, the destructor releases one reference.
_com_error::_com_error(HRESULT hr, IErrorInfo* perrinfo, bool fAddRef) noexcept
    : m_hresult(hr), m_perrinfo(perrinfo)
{
    if (m_perrinfo && fAddRef) m_perrinfo->AddRef();
}

_com_error::_com_error(const _com_error& that) noexcept : m_hresult(that.m_hresult), m_perrinfo(that.m_perrinfo)
{
    if (m_perrinfo) m_perrinfo->AddRef();
}

// The incoming object gets its AddRef before the old one gets its Release, so when both errors
// hold the same IErrorInfo it is never freed in between; the cached message is dropped because it
// belongs to the old HRESULT.
_com_error& _com_error::operator=(const _com_error& that) noexcept
{
    if (this != &that) {
        if (that.m_perrinfo) that.m_perrinfo->AddRef();
        if (m_perrinfo) m_perrinfo->Release();
        m_hresult = that.m_hresult;
        m_perrinfo = that.m_perrinfo;
        m_message.clear();
    }
    return *this;
}

_com_error::~_com_error()
{
    if (m_perrinfo) m_perrinfo->Release();
}

// Hands out an extra reference that the caller must release; returns null when no error info is
// held.
IErrorInfo* _com_error::ErrorInfo() const noexcept
{
    if (m_perrinfo) m_perrinfo->AddRef();
    return m_perrinfo;
}

// Builds the text on first use and caches it in m_message, so the returned pointer stays valid
// until this error is assigned to or destroyed; if building the text throws, an empty string is
// returned and nothing is cached, so a later call tries again.
const OLECHAR* _com_error::ErrorMessage() const noexcept
{
    try {
        if (m_message.empty()) m_message = MessageOf(m_hresult);
        return m_message.c_str();
    } catch (...) {
        return u"";
    }
}

void _com_issue_error(HRESULT hr) { throw _com_error(hr); }
