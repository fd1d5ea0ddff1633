// The classes that an in-process server library offers through its
// DllGetClassObject: a class object over a creation function for each.
//
//   constexpr com::ServerClass kClasses[] = {{&CLSID_Thing, &CreateThing}};
//   extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv)
//   {
//       return com::GetServerClassObject(kClasses, clsid, riid, ppv);
//   }
//
// CoCreateInstance reaches it through the registry (the class's InprocServer32),
// loading the library when the process has not loaded it yet.
#pragma once

#include <span>

#include "com/activation.h"

namespace com {

struct ServerClass {
    const CLSID* clsid;
    // Creates a new object and asks it for riid.
    HRESULT (*create)(REFIID riid, void** ppv);
};

// A new class object (IClassFactory, which refuses aggregation) for the class
// clsid among classes, asked for riid. E_POINTER for a null ppv;
// CLASS_E_CLASSNOTAVAILABLE for a class that is not among them.
HRESULT GetServerClassObject(std::span<const ServerClass> classes, REFCLSID clsid, REFIID riid, void** ppv) noexcept;

}  // namespace com
