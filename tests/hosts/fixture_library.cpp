/*
 * Both loader entry points: loading succeeds, but every class-object request fails with E_FAIL.
 */
#include "win/loader.h"
#include "win/winerror.h"

extern "C" BOOL DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
extern "C" HRESULT DllGetClassObject(const void*, const void*, void** ppv)
{
    if (ppv) *ppv = nullptr;
    return E_FAIL;
}
