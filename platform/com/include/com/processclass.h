// A class that a library offers through CoCreateInstance from inside the
// process: a class object over a creation function, registered in the process
// class table. A library keeps one for each class it offers, registers it when
// it loads and revokes it when it unloads.
#pragma once

#include <mutex>

#include "com/activation.h"

namespace com {

class ProcessClass {
public:
    // Creates a new object and asks it for riid; the class refuses aggregation.
    using CreateFunction = HRESULT (*)(REFIID riid, void** ppv);

    ProcessClass(const CLSID& clsid, CreateFunction create, DWORD context = CLSCTX_INPROC_SERVER);
    ~ProcessClass();  // revokes the registration
    ProcessClass(const ProcessClass&) = delete;
    ProcessClass& operator=(const ProcessClass&) = delete;

    // Registers the class in the process class table; calls after the first answer S_OK.
    HRESULT Register();

private:
    class Factory;

    const CLSID m_clsid;
    const DWORD m_context;
    Factory* m_factory;
    std::mutex m_lock;
    DWORD m_cookie = 0;
    bool m_registered = false;
};

}  // namespace com
