// Shared inside the report-server library: text and file helpers, the
// platform's state and the bases of its COM objects.
#pragma once

#include <atomic>
#include <mutex>
#include <span>
#include <unordered_map>
#include <utility>

#include "com/unknown.h"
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

// A class of the platform served by this library's DllGetClassObject: CoCreateInstance of its
// id records "<name>::CreateInstance" with the platform's faults (and answers an
// injected failure), refuses an outer object and makes the object by create.
struct PlatformClass {
    const CLSID* clsid;
    const char* name;
    HRESULT (*create)(Platform& platform, REFIID iid, void** out);
};
// Serves each class for the platform, cookies[i] for classes[i]. On a failure
// nothing is served, every cookie is 0 and the failure is returned.
HRESULT RegisterPlatformClasses(Platform& platform, std::span<const PlatformClass> classes, std::span<DWORD> cookies);
// Revokes the registrations whose cookie is not 0.
void RevokePlatformClasses(std::span<const DWORD> cookies);

struct ActionEntry {
    LONG id = 0;
    std::u16string name;
    LONG number = 0;
};

// A working copy of an object, shared by the COM objects over it.
//
// A copy made from a stored object shares the stored property bag until its
// data is first asked for (Data()): then it copies the bag, nested bags and
// all, and adds the SI_PATH bag that its parents give it (when it has none of
// its own). Reads through View() see the shared bag and never the derived
// SI_PATH. The stored side never writes into a bag that a copy may share
// (PlatformState::OwnProperties): a commit or a later write replaces it.
struct WorkingObject {
    WorkingObject() = default;
    WorkingObject(const ObjectData& stored, std::shared_ptr<const BagData> derivedPath);

    // The copy's own data, for reading and writing.
    ObjectData& Data()
    {
        if (shared_) Own();
        return data_;
    }
    // For reading the stored properties and the object's other fields without
    // copying them; the derived SI_PATH is not there until Data() is asked for.
    const ObjectData& View() const { return data_; }
    // Whether Data() has a property of that name (ASCII case ignored) that
    // View() lacks: the derived SI_PATH of a copy that still shares.
    bool AddsProperty(std::u16string_view name) const;

    bool isNew = false;
    bool changed = false;
    std::vector<ActionEntry> actions;
    // A category's documents added through get_Documents, written by its commit.
    std::vector<LONG> addedDocuments;

private:
    void Own();

    ObjectData data_;
    bool shared_ = false;
    // The SI_PATH bag to add on the first Data() (none: the object has its own).
    std::shared_ptr<const BagData> derivedPath_;
};

class DerivedPaths;

struct PlatformState {
    std::recursive_mutex mutex;
    Faults faults;
    std::map<LONG, ObjectData> objects;
    std::map<LONG, UserData> users;
    // The text of a user's logon token (SetLogonToken); "LT-" and the id when none.
    std::map<LONG, std::u16string> logonTokens;
    // A user's own entry on an object: (user, object) -> the rights it grants.
    // An object without the user's entry takes its parent's (SI_PARENTID), and so on up.
    std::map<std::pair<LONG, LONG>, std::set<LONG>> rights;
    // ProgID -> the kind and its GIF (empty: none).
    struct KindData {
        std::u16string kind;
        std::vector<BYTE> gif;
    };
    std::map<std::u16string, KindData> kinds;
    LONG nextId = 1000;
    LONG nextCuid = 1;
    // The most objects one query result holds (categories.cpp); none: no limit.
    std::optional<std::size_t> batchSize;
    // Memberships whose object is not stored yet: object id -> category id.
    std::multimap<LONG, LONG> pendingMemberships;

    // Whether the user holds the right on the object (rights.cpp).
    bool Allowed(LONG userId, LONG objectId, LONG right) const;
    // The stored objects on which the user holds the view right, as Allowed
    // tells, in the order of their ids; each chain of parents is walked once
    // for all of them (rights.cpp).
    std::vector<const ObjectData*> Viewable(LONG userId) const;
    // Gives the object an id and a CUID when it lacks them.
    void Identify(ObjectData& object);
    // The SI_PATH bag that the object's parents give it (paths.cpp).
    std::shared_ptr<BagData> DerivedPath(const ObjectData& object) const;
    // A working copy of a stored object, with the derived SI_PATH bag when it
    // has none of its own; paths (may be null) gives the derived bag.
    std::shared_ptr<WorkingObject> WorkingCopy(const ObjectData& object, DerivedPaths* paths = nullptr) const;
    // The stored object's properties for a write in place: copied first when a
    // working copy still shares them.
    BagData& OwnProperties(ObjectData& stored) const;
};

// The derived SI_PATH bags of one pass over stored objects, made once per
// parent and shared read-only (paths.cpp).
class DerivedPaths {
public:
    explicit DerivedPaths(const PlatformState& state) : state_(state) {}
    std::shared_ptr<const BagData> Of(const ObjectData& object);

private:
    struct Walk {
        std::shared_ptr<const BagData> bag;
        std::vector<LONG> visited;  // every id the walk up from the parent met
    };
    const PlatformState& state_;
    std::unordered_map<LONG, Walk> byParent_;
};

// QueryInterface of an object on com::RefCounted: the interface that Find gives
// for the id, unless the test hooks have switched that id off.
template <class... Interfaces>
class HookedObject : public com::RefCounted<Interfaces...> {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (Hooks().IsDisabled(iid)) return E_NOINTERFACE;
        void* found = Find(iid);
        if (!found) return E_NOINTERFACE;
        this->AddRef();
        *out = found;
        return S_OK;
    }

protected:
    virtual Faults& Hooks() = 0;
    // The interface of this object for iid, or null.
    virtual void* Find(REFIID iid) = 0;
};

// IDispatch without type information: the objects are used through their tables.
template <class Base>
class WithoutTypeInfo : public Base {
public:
    using Base::Base;

    HRESULT GetTypeInfoCount(UINT* count) override
    {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
};

// An object of the repository, over the platform's state.
template <class... Interfaces>
class RepositoryObject : public HookedObject<Interfaces...> {
public:
    explicit RepositoryObject(std::shared_ptr<PlatformState> state) : state_(std::move(state)) {}

protected:
    Faults& Hooks() override { return state_->faults; }

    std::shared_ptr<PlatformState> state_;
};

// A repository object with one IDispatch-based interface I.
template <class I>
class DispatchObject : public WithoutTypeInfo<RepositoryObject<I>> {
    using Base = WithoutTypeInfo<RepositoryObject<I>>;

public:
    using Base::Base;

protected:
    void* Find(REFIID iid) override
    {
        if (iid == IUnknown::kIID || iid == IDispatch::kIID || iid == I::kIID) return static_cast<I*>(this);
        return nullptr;
    }
};

// A page-class object with one IDispatch-based interface I, over a Platform
// that outlives it.
template <class I>
class PageObject : public WithoutTypeInfo<HookedObject<I>> {
public:
    explicit PageObject(Platform& platform) : platform_(platform) {}

protected:
    Faults& Hooks() override { return platform_.faults(); }
    void* Find(REFIID iid) override
    {
        if (iid == IUnknown::kIID || iid == IDispatch::kIID || iid == I::kIID) return static_cast<I*>(this);
        return nullptr;
    }

    Platform& platform_;
};

// A new object T, its creator's reference held through its interface I.
template <class I, class T, class... Args>
CComPtr<I> Make(Args&&... args)
{
    CComPtr<I> made;
    made.Attach(static_cast<I*>(new T(std::forward<Args>(args)...)));
    return made;
}

// Records the call and answers an injected result (kName is the interface's name).
#define RS_ENTER(method)                                                                            \
    if (HRESULT injected_ = state_->faults.Enter(kName, method); injected_ != S_OK) return injected_
// The same for a method whose text (a query) the hooks record with the call.
#define RS_ENTER_TEXT(method, text)                                                                 \
    if (HRESULT injected_ = state_->faults.Enter(kName, method, text); injected_ != S_OK) return injected_

}  // namespace reportserver
