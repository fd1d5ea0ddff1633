// A COM object for tests that counts its references and never deletes itself,
// so that a test can read its count at any time.
#pragma once

#include "com/unknown.h"

namespace atltest {

struct ITestFoo : IUnknown {
    static constexpr IID kIID = MakeGuid("A1B2C3D4-0000-4000-8000-000000000001");
    virtual int Foo() = 0;
};

struct ITestBar : IUnknown {
    static constexpr IID kIID = MakeGuid("A1B2C3D4-0000-4000-8000-000000000002");
    virtual int Bar() = 0;
};

// Release never frees the object, so a test may keep it on the stack and read refs after every
// call.
class CountingFake final : public ITestFoo {
public:
    explicit CountingFake(bool answersBar = false) : m_answersBar(answersBar) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // ITestBar is answered only when built with answersBar and after SetBar has supplied a
        // bar; the bar is then handed out and the reference counted on the bar, not on this
        // object.
        if (riid == IID_IUnknown || riid == ITestFoo::kIID || (m_answersBar && riid == ITestBar::kIID && m_bar)) {
            if (riid == ITestBar::kIID) {
                *ppv = m_bar;
                m_bar->AddRef();
            } else {
                *ppv = static_cast<ITestFoo*>(this);
                AddRef();
            }
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    int Foo() override { return 1; }

    // Stored without AddRef, so the bar's count changes only through QueryInterface.
    void SetBar(ITestBar* bar) { m_bar = bar; }

    // Public so tests can compare it directly with the expected count.
    LONG refs = 0;

private:
    bool m_answersBar;
    ITestBar* m_bar = nullptr;
};

class CountingBar final : public ITestBar {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // Answers only IUnknown and ITestBar, both with this object.
        if (riid == IID_IUnknown || riid == ITestBar::kIID) {
            *ppv = static_cast<ITestBar*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    int Bar() override { return 2; }

    LONG refs = 0;
};

}  // namespace atltest
