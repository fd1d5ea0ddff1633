// The ATL foundation: critical-section wrappers and the thread models that
// decide how an object counts its references and what lock it owns.
#pragma once

#include <climits>

#include "com/unknown.h"
#include "win/kernel.h"

#ifndef WINAPI
#define WINAPI
#endif
#ifndef STDMETHODCALLTYPE
#define STDMETHODCALLTYPE
#endif
#ifndef OLESTR
#define OLESTR(s) u##s
#endif

namespace ATL {

// A Win32 critical section (recursive) that is initialised by Init and deleted by Term.
class CComCriticalSection {
public:
    CComCriticalSection() = default;
    CComCriticalSection(const CComCriticalSection&) = delete;
    CComCriticalSection& operator=(const CComCriticalSection&) = delete;

    HRESULT Lock() { EnterCriticalSection(&m_sec); return S_OK; }
    HRESULT Unlock() { LeaveCriticalSection(&m_sec); return S_OK; }
    HRESULT Init() { InitializeCriticalSection(&m_sec); return S_OK; }
    HRESULT Term() { DeleteCriticalSection(&m_sec); return S_OK; }

    CRITICAL_SECTION m_sec{};
};

// A critical section that lives exactly as long as its owner.
class CComAutoCriticalSection {
public:
    CComAutoCriticalSection() { InitializeCriticalSection(&m_sec); }
    ~CComAutoCriticalSection() { DeleteCriticalSection(&m_sec); }
    CComAutoCriticalSection(const CComAutoCriticalSection&) = delete;
    CComAutoCriticalSection& operator=(const CComAutoCriticalSection&) = delete;

    HRESULT Lock() { EnterCriticalSection(&m_sec); return S_OK; }
    HRESULT Unlock() { LeaveCriticalSection(&m_sec); return S_OK; }

    CRITICAL_SECTION m_sec{};
};

// The lock of a single-threaded object: does nothing.
class CComFakeCriticalSection {
public:
    HRESULT Lock() { return S_OK; }
    HRESULT Unlock() { return S_OK; }
    HRESULT Init() { return S_OK; }
    HRESULT Term() { return S_OK; }
};

// Holds a critical section (or an object's Lock/Unlock) for one scope.
template <class Lockable>
class CComCritSecLock {
public:
    explicit CComCritSecLock(Lockable& cs) : m_cs(cs) { m_cs.Lock(); }
    ~CComCritSecLock() { m_cs.Unlock(); }
    CComCritSecLock(const CComCritSecLock&) = delete;
    CComCritSecLock& operator=(const CComCritSecLock&) = delete;

private:
    Lockable& m_cs;
};

class CComMultiThreadModelNoCS {
public:
    static ULONG WINAPI Increment(LONG* p) { return static_cast<ULONG>(InterlockedIncrement(p)); }
    static ULONG WINAPI Decrement(LONG* p) { return static_cast<ULONG>(InterlockedDecrement(p)); }
    using AutoCriticalSection = CComFakeCriticalSection;
    using CriticalSection = CComFakeCriticalSection;
    using ThreadModelNoCS = CComMultiThreadModelNoCS;
};

// Interlocked reference counts and a real (recursive) object lock.
class CComMultiThreadModel {
public:
    static ULONG WINAPI Increment(LONG* p) { return static_cast<ULONG>(InterlockedIncrement(p)); }
    static ULONG WINAPI Decrement(LONG* p) { return static_cast<ULONG>(InterlockedDecrement(p)); }
    using AutoCriticalSection = CComAutoCriticalSection;
    using CriticalSection = CComCriticalSection;
    using ThreadModelNoCS = CComMultiThreadModelNoCS;
};

// Plain reference counts and no lock.
class CComSingleThreadModel {
public:
    static ULONG WINAPI Increment(LONG* p) { return static_cast<ULONG>(++(*p)); }
    static ULONG WINAPI Decrement(LONG* p) { return static_cast<ULONG>(--(*p)); }
    using AutoCriticalSection = CComFakeCriticalSection;
    using CriticalSection = CComFakeCriticalSection;
    using ThreadModelNoCS = CComSingleThreadModel;
};

using CComObjectThreadModel = CComMultiThreadModel;
using CComGlobalsThreadModel = CComMultiThreadModel;

class CComModule;

// The module object of the library being built. Every shared library that
// contains ATL objects has its own (hidden, as a DLL's data is its own on
// Windows); the module's constructor sets it and its destructor clears it.
[[gnu::visibility("hidden")]] inline CComModule* _pAtlModule = nullptr;

}  // namespace ATL
