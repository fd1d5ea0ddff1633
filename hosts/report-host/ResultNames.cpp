#include "ResultNames.h"

#include <cstdio>

#include "reportserver/objectmodel.h"
#include "reportserver/pageclasses.h"
#include "win/windows.h"

namespace reporthost {

namespace {

struct Named {
    HRESULT code;
    const char* name;
};

// The codes that the plug-in returns, those of the platform it passes on and those of creating
// its objects.
constexpr Named kNames[] = {
    {S_FALSE, "S_FALSE"},
    {E_NOTIMPL, "E_NOTIMPL"},
    {E_NOINTERFACE, "E_NOINTERFACE"},
    {E_POINTER, "E_POINTER"},
    {E_FAIL, "E_FAIL"},
    {E_UNEXPECTED, "E_UNEXPECTED"},
    {E_ACCESSDENIED, "E_ACCESSDENIED"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    {E_INVALIDARG, "E_INVALIDARG"},
    {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH"},
    {DISP_E_OVERFLOW, "DISP_E_OVERFLOW"},
    {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
    {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
    {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
    {SAVEDVIEW_E_NAMETAKEN, "SAVEDVIEW_E_NAMETAKEN"},
    // The plug-in's collections report their own codes, two of them the repository's too.
    {static_cast<HRESULT>(0x80042A2Fu), "E_SDK_CLONE_FAILED"},
    {SI_E_PROPERTY_NOT_FOUND, "E_SDK_ITEM_NOT_FOUND or SI_E_PROPERTY_NOT_FOUND"},
    {SI_E_NOT_FOUND, "E_SDK_DELETE_ID_NOT_FOUND or SI_E_NOT_FOUND"},
    {SI_E_DUPLICATE_VALUE, "SI_E_DUPLICATE_VALUE"},
};

// The system errors that the plug-in gives as HRESULT_FROM_WIN32.
struct NamedError {
    LONG error;
    const char* name;
};
constexpr NamedError kErrors[] = {
    {ERROR_FILE_NOT_FOUND, "ERROR_FILE_NOT_FOUND"}, {ERROR_PATH_NOT_FOUND, "ERROR_PATH_NOT_FOUND"},
    {ERROR_INVALID_DATA, "ERROR_INVALID_DATA"},     {ERROR_FILE_EXISTS, "ERROR_FILE_EXISTS"},
    {ERROR_ALREADY_EXISTS, "ERROR_ALREADY_EXISTS"},
};

}  // namespace

std::string ResultName(int32_t hr)
{
    for (const Named& named : kNames)
        if (named.code == hr) return named.name;
    const uint32_t code = static_cast<uint32_t>(hr);
    // A system error: facility 7 with the failure bit.
    if ((code & 0xFFFF0000u) == 0x80070000u) {
        const LONG error = static_cast<LONG>(code & 0xFFFFu);
        for (const NamedError& named : kErrors)
            if (named.error == error) return std::string("HRESULT_FROM_WIN32(") + named.name + ")";
        return "HRESULT_FROM_WIN32(" + std::to_string(error) + ")";
    }
    return {};
}

std::string ResultText(int32_t hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    const std::string name = ResultName(hr);
    return name.empty() ? std::string(text) : std::string(text) + " (" + name + ")";
}

}  // namespace reporthost
