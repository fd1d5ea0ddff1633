// The registrar: runs a registration script in the ATL registrar's text format.
//
//     HKCR
//     {
//         Thing.Object.1 = s 'Thing Class'
//         {
//             CLSID = s '%CLSID%'
//         }
//         NoRemove CLSID
//         {
//             ForceRemove %CLSID% = s 'Thing Class'
//             {
//                 InprocServer32 = s '%MODULE%'
//                 {
//                     val ThreadingModel = s 'Both'
//                 }
//                 val Flags = d '4'
//             }
//         }
//     }
//
// Roots: HKCR, HKCU, HKLM (or HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE), each with a block in
// braces. Tokens are separated by white space; a text in single quotes is one token ('' inside it stands for one
// quote) and is never a keyword, so a key named like a keyword is written in quotes. A key is
//     [ForceRemove | NoRemove | Delete] name [= type 'value'] [{ keys and named values }]
// and a named value inside a key's block is `val name = type 'value'`. Types: s (text, REG_SZ), d (number,
// decimal or 0x hexadecimal, REG_DWORD), b (hexadecimal bytes, REG_BINARY). Keywords ignore case.
//
// Register mode writes every key and value; a ForceRemove key is first deleted with everything below it; a
// Delete key is deleted (and its block, if any, ignored). Unregister mode removes every key of the script with
// its contents, except NoRemove keys, which stay while their blocks are processed (their named values are
// removed); Delete keys are left alone. A key that is not there is no failure.
//
// %NAME% in a key name or value is replaced by the value given for NAME (names ignore case), %% is one %.
// An unknown name, a lone %, or any other fault of the script's form fails with DISP_E_EXCEPTION before the
// registry is touched: the whole script is read before the first key is written. A registry failure while
// writing ends the run with its HRESULT; what was written before it stays.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "atl/atlmodule.h"

namespace ATL {

class CRegObject {
public:
    // Adds (or replaces) the replacement %key%.
    HRESULT AddReplacement(LPCOLESTR key, LPCOLESTR item);

    HRESULT StringRegister(LPCOLESTR script) { return RunScript(script, true); }
    HRESULT StringUnregister(LPCOLESTR script) { return RunScript(script, false); }
    HRESULT RunScript(LPCOLESTR script, bool bRegister);
    // The script of the module's resource nID of type szType (UTF-8 text).
    HRESULT RunResource(HINSTANCE hInst, UINT nID, LPCOLESTR szType, bool bRegister);

private:
    std::vector<std::pair<std::u16string, std::u16string>> m_replacements;
};

// The full path of a module as GetModuleFileNameW gives it; empty when it has none.
std::u16string AtlGetModulePath(HINSTANCE hInst);

// Deletes a key with every key and value below it; ERROR_SUCCESS also when it was not there.
LONG AtlRecurseDeleteKey(HKEY hParent, LPCOLESTR lpszKey);

}  // namespace ATL
