// Shared inside the report-server library: the platform's state and the base
// of its COM objects.
#pragma once

#include <atomic>
#include <mutex>

#include "reportserver/platform.h"

namespace reportserver {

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
#define RS_DISPATCH_METHODS                                                                         \
    RS_UNKNOWN_METHODS                                                                              \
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

// Records the call and answers an injected result.
#define RS_ENTER(method)                                                                            \
    if (HRESULT injected_ = state_->faults.Enter(kName, method); injected_ != S_OK) return injected_

}  // namespace reportserver
