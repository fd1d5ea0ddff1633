// Shared inside the report-server library: text and file helpers, the
// platform's state and the bases of its COM objects.
#pragma once

#include <atomic>
#include <mutex>
#include <span>

#include "reportserver/platform.h"

namespace reportserver {

// The text of a BSTR (a null BSTR reads as "").
std::u16string FromBstr(BSTR text);
// A new BSTR with the text in *out (E_POINTER for a null out).
HRESULT GiveText(std::u16string_view text, BSTR* out);
// ASCII letters in lower case: the form in which names compare ignoring case.
std::u16string FoldCase(std::u16string_view text);
std::u16string Decimal(long long n);
// The bytes of the file at a Windows path; false when it cannot be read.
bool ReadWindowsFile(std::u16string_view windowsPath, std::vector<BYTE>& bytes);
// The last part of a Windows path (after its last backslash or slash).
std::u16string FileNameOf(std::u16string_view windowsPath);

// A class of the platform in the process class table: CoCreateInstance of its
// id records "<name>::CreateInstance" with the platform's faults (and answers an
// injected failure), refuses an outer object and makes the object by create.
struct PlatformClass {
    const CLSID* clsid;
    const char* name;
    HRESULT (*create)(Platform& platform, REFIID iid, void** out);
};
// Registers a class object for each class, cookies[i] for classes[i]. On a
// failure the ones registered so far are revoked, every cookie is 0 and the
// failure is returned.
HRESULT RegisterPlatformClasses(Platform& platform, std::span<const PlatformClass> classes, std::span<DWORD> cookies);
// Revokes the registrations whose cookie is not 0.
void RevokePlatformClasses(std::span<const DWORD> cookies);

struct ActionEntry {
    LONG id = 0;
    std::u16string name;
    LONG number = 0;
};

// A working copy of an object, shared by the COM objects over it.
struct WorkingObject {
    ObjectData data;
    bool isNew = false;
    bool changed = false;
    std::vector<ActionEntry> actions;
};

struct PlatformState {
    std::recursive_mutex mutex;
    Faults faults;
    std::map<LONG, ObjectData> objects;
    std::map<LONG, UserData> users;
    std::set<std::tuple<LONG, LONG, LONG>> rights;
    std::map<std::u16string, std::u16string> kinds;
    LONG nextId = 1000;
    LONG nextCuid = 1;

    bool Allowed(LONG userId, LONG objectId, LONG right) const;
    // Gives the object an id and a CUID when it lacks them.
    void Identify(ObjectData& object);
};

class ComBase {
public:
    explicit ComBase(std::shared_ptr<PlatformState> state) : state_(std::move(state)) {}
    virtual ~ComBase() = default;
    ComBase(const ComBase&) = delete;
    ComBase& operator=(const ComBase&) = delete;

protected:
    // The interface of this object for iid, or null.
    virtual void* Find(REFIID iid) = 0;

    HRESULT QueryImpl(REFIID iid, void** out)
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (state_->faults.IsDisabled(iid)) return E_NOINTERFACE;
        void* p = Find(iid);
        if (!p) return E_NOINTERFACE;
        ++refs_;
        *out = p;
        return S_OK;
    }
    ULONG AddRefImpl() { return ++refs_; }
    ULONG ReleaseImpl()
    {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }

    std::atomic<ULONG> refs_{0};
    std::shared_ptr<PlatformState> state_;
};

#define RS_UNKNOWN_METHODS                                                                          \
    HRESULT QueryInterface(REFIID iid, void** out) override { return QueryImpl(iid, out); }         \
    ULONG AddRef() override { return AddRefImpl(); }                                                \
    ULONG Release() override { return ReleaseImpl(); }

// Type information is not offered: the objects are used through their tables.
#define RS_TYPEINFO_METHODS                                                                         \
    HRESULT GetTypeInfoCount(UINT* count) override                                                  \
    {                                                                                               \
        if (!count) return E_POINTER;                                                               \
        *count = 0;                                                                                 \
        return S_OK;                                                                                \
    }                                                                                               \
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }                     \
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }    \
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override   \
    {                                                                                               \
        return E_NOTIMPL;                                                                           \
    }

#define RS_DISPATCH_METHODS                                                                         \
    RS_UNKNOWN_METHODS                                                                              \
    RS_TYPEINFO_METHODS

// Records the call and answers an injected result.
#define RS_ENTER(method)                                                                            \
    if (HRESULT injected_ = state_->faults.Enter(kName, method); injected_ != S_OK) return injected_

// A platform object with one IDispatch-based interface I.
template <class I>
class DispatchObject : public ComBase, public I {
public:
    using ComBase::ComBase;
    RS_DISPATCH_METHODS

protected:
    void* Find(REFIID iid) override
    {
        if (iid == IUnknown::kIID || iid == IDispatch::kIID || iid == I::kIID) return static_cast<I*>(this);
        return nullptr;
    }
};

// A page-class object with one IDispatch-based interface I, over a Platform
// that outlives it; a switched-off interface of the platform's faults is refused.
template <class I>
class PageObject : public I {
public:
    explicit PageObject(Platform& platform) : platform_(platform) {}
    virtual ~PageObject() = default;
    PageObject(const PageObject&) = delete;
    PageObject& operator=(const PageObject&) = delete;

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (platform_.faults().IsDisabled(iid)) return E_NOINTERFACE;
        if (iid != IUnknown::kIID && iid != IDispatch::kIID && iid != I::kIID) return E_NOINTERFACE;
        *out = static_cast<I*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    RS_TYPEINFO_METHODS

protected:
    Platform& platform_;

private:
    std::atomic<ULONG> refs_{0};
};

}  // namespace reportserver
