// Type libraries read from a module's "TYPELIB" description, their ITypeLib and ITypeInfo, and dispatch through
// them: names to dispatch ids, and Invoke, which converts the VARIANT arguments to the declared types and calls
// the method at its place in the object's method table (DispCallFunc).
#include "com/typeinfo.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "com/activation.h"
#include "com/errorinfo.h"
#include "com/typelibdesc.h"
#include "internal.h"
#include "win/codepage.h"
#include "win/loader.h"
#include "win/registry.h"
#include "win/resource.h"

namespace {

using com::InterfaceDescription;
using com::MethodDescription;
using com::ParamDescription;
using com::TypeDescription;
using com::TypeLibDescription;

// Imports with this library id are passed over by LookUp instead of being loaded.
constexpr GUID kStdOle = MakeGuid("00020430-0000-0000-C000-000000000046");

// Only ASCII a–z are folded, so SameName ignores case only for ASCII letters and compares other
// characters exactly.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// Names are found without regard to case, as automation does.
bool SameName(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

// Returns null when SysAllocStringLen cannot allocate; callers check for that.
BSTR NewText(std::u16string_view text) { return SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); }

// Sets an optional out text; false when it cannot be allocated.
bool PutText(BSTR* out, std::u16string_view text)
{
    // A null out pointer means the caller did not ask for this text, which counts as success.
    if (!out) return true;
    *out = NewText(text);
    return *out != nullptr;
}

// An owned reference.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref()
    {
        if (p) p->Release();
    }
    // Hands out the raw slot, so a COM out parameter writes straight into the held pointer; the
    // destructor later releases it.
    T** operator&() { return &p; }
    T* operator->() const { return p; }
    T* get() const { return p; }
    T* p = nullptr;
};

class TypeLib;

// What a caller of Invoke must know of an interface named as a type: its IID, and whether a pointer to it is
// an IDispatch (it derives from IDispatch).
struct InterfaceRef {
    IID iid{};
    bool dispatch = false;
};

// The type information of one interface or coclass. It counts its references on its library, which owns it.
class TypeInfo final : public ITypeInfo {
public:
    TypeInfo(TypeLib& lib, UINT index, const InterfaceDescription* itf, const com::CoClassDescription* coclass);
    TypeInfo(const TypeInfo&) = delete;
    TypeInfo& operator=(const TypeInfo&) = delete;
    ~TypeInfo() = default;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetTypeAttr(TYPEATTR** ppTypeAttr) override;
    HRESULT GetTypeComp(ITypeComp** ppTComp) override
    {
        if (ppTComp) *ppTComp = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) override;
    HRESULT GetVarDesc(UINT, VARDESC** ppVarDesc) override
    {
        if (!ppVarDesc) return E_INVALIDARG;
        *ppVarDesc = nullptr;
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) override;
    HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) override;
    HRESULT GetImplTypeFlags(UINT index, INT* pImplTypeFlags) override;
    HRESULT GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) override;
    HRESULT Invoke(PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                   EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
    HRESULT GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                             BSTR* pBstrHelpFile) override;
    HRESULT GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override { return E_NOTIMPL; }
    HRESULT GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) override;
    HRESULT AddressOfMember(MEMBERID, INVOKEKIND, PVOID* ppv) override
    {
        if (ppv) *ppv = nullptr;
        return E_NOTIMPL;
    }
    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, PVOID* ppvObj) override;
    HRESULT GetMops(MEMBERID, BSTR* pBstrMops) override
    {
        if (pBstrMops) *pBstrMops = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) override;
    // These are no-ops because GetTypeAttr and GetFuncDesc return pointers into this object's own
    // members, which live as long as the library.
    void ReleaseTypeAttr(TYPEATTR*) override {}
    void ReleaseFuncDesc(FUNCDESC*) override {}
    void ReleaseVarDesc(VARDESC*) override {}

    const InterfaceDescription* Interface() const { return itf_; }
    // The library constructs each TypeInfo with exactly one of itf_ and coclass_ non-null.
    const std::u16string& Name() const { return itf_ ? itf_->name : coclass_->name; }
    const GUID& Guid() const { return attr_.guid; }
    TYPEKIND Kind() const { return attr_.typekind; }

private:
    // desc.lprgelemdescParam points into params, which is sized once in the constructor and not
    // resized afterwards.
    struct Function {
        const MethodDescription* method = nullptr;
        FUNCDESC desc{};
        std::vector<ELEMDESC> params;
    };

    void AddTypeDesc(const TypeDescription& type, TYPEDESC& out);
    // The methods of this interface and of its described bases, own first; null when there is none.
    const Function* Find(MEMBERID memid, WORD kinds) const;
    const Function* FindByName(std::u16string_view name) const;
    const TypeInfo* Base() const;
    HRESULT InvokeFunction(const Function& f, PVOID instance, DISPPARAMS& params, VARIANT* result,
                           EXCEPINFO* excep, UINT* argErr);

    // The library owns this object through its infos_.
    TypeLib& lib_;
    UINT index_;
    const InterfaceDescription* itf_;
    const com::CoClassDescription* coclass_;
    TYPEATTR attr_{};
    std::vector<Function> functions_;
    // A deque is used because emplace_back never moves earlier elements, so the lptdesc pointers
    // into it stay valid.
    std::deque<TYPEDESC> pointees_;  // the types that VT_PTR descriptions point at
};

// A loaded type library: its description and the type information of each of its types.
class TypeLib final : public ITypeLib {
public:
    explicit TypeLib(TypeLibDescription desc);
    TypeLib(const TypeLib&) = delete;
    TypeLib& operator=(const TypeLib&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_ITypeLib) return E_NOINTERFACE;
        *ppv = static_cast<ITypeLib*>(this);
        AddRef();
        return S_OK;
    }
    // The library and all of its type infos share this one count.
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        // Reaching zero deletes the library and, with it, every TypeInfo in infos_.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    UINT GetTypeInfoCount() override { return static_cast<UINT>(infos_.size()); }
    HRESULT GetTypeInfo(UINT index, ITypeInfo** ppTInfo) override
    {
        if (!ppTInfo) return E_INVALIDARG;
        *ppTInfo = nullptr;
        if (index >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
        *ppTInfo = infos_[index].get();
        // The library is AddRef'd because TypeInfo::AddRef forwards to the library, so the
        // returned info keeps the whole library alive.
        AddRef();
        return S_OK;
    }
    HRESULT GetTypeInfoType(UINT index, TYPEKIND* pTKind) override
    {
        if (!pTKind) return E_INVALIDARG;
        if (index >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
        *pTKind = infos_[index]->Kind();
        return S_OK;
    }
    HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) override
    {
        if (!ppTinfo) return E_INVALIDARG;
        *ppTinfo = nullptr;
        // Interfaces are searched before coclasses, in the order of infos_; the first matching
        // GUID is returned.
        for (const auto& info : infos_) {
            if (info->Guid() != guid) continue;
            *ppTinfo = info.get();
            AddRef();
            return S_OK;
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetLibAttr(TLIBATTR** ppTLibAttr) override
    {
        if (!ppTLibAttr) return E_INVALIDARG;
        *ppTLibAttr = &attr_;
        return S_OK;
    }
    HRESULT GetTypeComp(ITypeComp** ppTComp) override
    {
        if (ppTComp) *ppTComp = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                             BSTR* pBstrHelpFile) override
    {
        // A non-negative index describes that type. Any negative index describes the library
        // itself.
        if (index >= 0) {
            if (static_cast<std::size_t>(index) >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
            return infos_[static_cast<std::size_t>(index)]->GetDocumentation(MEMBERID_NIL, pBstrName, pBstrDocString,
                                                                             pdwHelpContext, pBstrHelpFile);
        }
        if (pdwHelpContext) *pdwHelpContext = 0;
        if (pBstrHelpFile) *pBstrHelpFile = nullptr;
        if (!PutText(pBstrName, desc_.name) || !PutText(pBstrDocString, desc_.helpString)) return E_OUTOFMEMORY;
        return S_OK;
    }
    // True when a type, or a method or parameter of one, has that name (any case).
    HRESULT IsName(LPOLESTR szNameBuf, ULONG, BOOL* pfName) override
    {
        if (!szNameBuf || !pfName) return E_INVALIDARG;
        // The name is read up to its terminating null; the length argument is not used, and the
        // buffer is not rewritten with the stored spelling.
        const std::u16string_view name(szNameBuf);
        *pfName = FALSE;
        // Every name is checked; the loop does not stop at the first match.
        for (const InterfaceDescription& itf : desc_.interfaces) {
            if (SameName(itf.name, name)) *pfName = TRUE;
            for (const MethodDescription& m : itf.methods) {
                if (SameName(m.name, name)) *pfName = TRUE;
                for (const ParamDescription& p : m.params)
                    if (SameName(p.name, name)) *pfName = TRUE;
            }
        }
        for (const com::CoClassDescription& c : desc_.coclasses)
            if (SameName(c.name, name)) *pfName = TRUE;
        return S_OK;
    }
    HRESULT FindName(LPOLESTR, ULONG, ITypeInfo**, MEMBERID*, USHORT* pcFound) override
    {
        if (pcFound) *pcFound = 0;
        return E_NOTIMPL;
    }
    void ReleaseTLibAttr(TLIBATTR*) override {}

    const TypeLibDescription& Description() const { return desc_; }
    // Unlike SameName, this comparison is exact and case-sensitive.
    const InterfaceDescription* FindInterface(std::u16string_view name) const
    {
        for (const InterfaceDescription& itf : desc_.interfaces)
            if (itf.name == name) return &itf;
        return nullptr;
    }
    // Searches linearly; returns null for a description that does not belong to this library.
    TypeInfo* InfoOf(const InterfaceDescription* itf) const
    {
        for (const auto& info : infos_)
            if (info->Interface() == itf) return info.get();
        return nullptr;
    }
    // Follows the base chain through described interfaces until one names IDispatch. A base that
    // is neither IDispatch nor described here, such as IUnknown, ends the chain with false.
    bool Dispatchable(const InterfaceDescription& itf) const
    {
        if (itf.base == u"IDispatch") return true;
        const InterfaceDescription* base = FindInterface(itf.base);
        return base && Dispatchable(*base);
    }

    // The reference number of an interface named as a type, a base or a coclass's interface.
    HREFTYPE RefOf(const std::u16string& name);
    // The type information of a referenced interface: described here, or in an imported library.
    HRESULT RefInfo(HREFTYPE ref, ITypeInfo** out);
    HRESULT LookUp(const std::u16string& name, ITypeInfo** out);
    // An interface named as a type (IUnknown and IDispatch included).
    HRESULT Resolve(const TypeDescription& type, InterfaceRef& out);

private:
    // The destructor is private, so only Release deletes the library. It also gives back the
    // references taken on imported libraries.
    ~TypeLib()
    {
        for (ITypeLib* lib : imported_)
            if (lib) lib->Release();
    }

    // Starts at 1 for the reference that LoadTypeLib hands to its caller.
    std::atomic<ULONG> refs_{1};
    TypeLibDescription desc_;
    TLIBATTR attr_{};
    std::vector<std::unique_ptr<TypeInfo>> infos_;
    // An HREFTYPE is an index into this list. Names are only appended, so a name keeps its number
    // for the library's lifetime.
    std::vector<std::u16string> refs_names_;
    // Guards imported_ and importTried_.
    std::mutex importLock_;
    std::vector<ITypeLib*> imported_;  // by the description's imports; null until loaded
    // Records that a load was attempted, so an import that failed to load is not tried again.
    std::vector<bool> importTried_;
};

// ---------------------------------------------------------------------------------------------------------------
// The library

TypeLib::TypeLib(TypeLibDescription desc) : desc_(std::move(desc))
{
    attr_.guid = desc_.libid;
    attr_.lcid = desc_.lcid;
    attr_.syskind = SYS_WIN32;
    attr_.wMajorVerNum = desc_.major;
    attr_.wMinorVerNum = desc_.minor;
    // Both lists get one slot per import, indexed as desc_.imports.
    imported_.assign(desc_.imports.size(), nullptr);
    importTried_.assign(desc_.imports.size(), false);
    // Interfaces take the first indices and coclasses follow, matching the order of infos_ that
    // GetTypeInfo indexes.
    UINT index = 0;
    // Each TypeInfo keeps a pointer into desc_, so desc_ must not change after this point.
    for (const InterfaceDescription& itf : desc_.interfaces)
        infos_.push_back(std::make_unique<TypeInfo>(*this, index++, &itf, nullptr));
    for (const com::CoClassDescription& coclass : desc_.coclasses)
        infos_.push_back(std::make_unique<TypeInfo>(*this, index++, nullptr, &coclass));
}

// For example, "IFoo" first gets 0, "IBar" then gets 1, and "IFoo" asked again gets 0 back.
HREFTYPE TypeLib::RefOf(const std::u16string& name)
{
    for (std::size_t i = 0; i < refs_names_.size(); ++i)
        if (refs_names_[i] == name) return static_cast<HREFTYPE>(i);
    refs_names_.push_back(name);
    return static_cast<HREFTYPE>(refs_names_.size() - 1);
}

HRESULT TypeLib::RefInfo(HREFTYPE ref, ITypeInfo** out)
{
    // Only numbers that RefOf has handed out resolve.
    if (ref >= refs_names_.size()) return TYPE_E_ELEMENTNOTFOUND;
    return LookUp(refs_names_[ref], out);
}

HRESULT TypeLib::LookUp(const std::u16string& name, ITypeInfo** out)
{
    *out = nullptr;
    // Only interfaces described here are found; coclasses are not. InfoOf cannot be null for a
    // described interface, since the constructor made one TypeInfo for each. The AddRef is the
    // reference that *out carries, counted on the library.
    if (const InterfaceDescription* itf = FindInterface(name)) {
        *out = InfoOf(itf);
        AddRef();
        return S_OK;
    }
    // Imports are searched in their listed order. Each is loaded at most once, by LoadRegTypeLib
    // with locale 0.
    for (std::size_t i = 0; i < desc_.imports.size(); ++i) {
        const com::ImportDescription& import = desc_.imports[i];
        if (import.libid == kStdOle) continue;
        ITypeLib* lib = nullptr;
        {
            std::lock_guard<std::mutex> guard(importLock_);
            // The load runs under the lock, so concurrent lookups do not load the same import
            // twice.
            if (!importTried_[i]) {
                importTried_[i] = true;
                if (FAILED(LoadRegTypeLib(import.libid, import.major, import.minor, 0, &imported_[i])))
                    imported_[i] = nullptr;
            }
            lib = imported_[i];
        }
        if (!lib) continue;
        for (UINT t = 0; t < lib->GetTypeInfoCount(); ++t) {
            BSTR typeName = nullptr;
            if (FAILED(lib->GetDocumentation(static_cast<INT>(t), &typeName, nullptr, nullptr, nullptr))) continue;
            // A null BSTR counts as an empty name. Names in an import are compared exactly.
            const bool same = std::u16string_view(typeName ? typeName : u"", SysStringLen(typeName)) == name;
            SysFreeString(typeName);
            // GetTypeInfo adds the reference that out carries.
            if (same) return lib->GetTypeInfo(t, out);
        }
    }
    return TYPE_E_ELEMENTNOTFOUND;
}

// For example, a VT_USERDEFINED type named "IFoo" that is described here yields IFoo's IID, and
// dispatch is true when IFoo derives from IDispatch.
HRESULT TypeLib::Resolve(const TypeDescription& type, InterfaceRef& out)
{
    if (type.vt == VT_UNKNOWN) {
        out = {IID_IUnknown, false};
        return S_OK;
    }
    if (type.vt == VT_DISPATCH) {
        out = {IID_IDispatch, true};
        return S_OK;
    }
    if (const InterfaceDescription* itf = FindInterface(type.name)) {
        out = {itf->iid, Dispatchable(*itf)};
        return S_OK;
    }
    Ref<ITypeInfo> info;
    HRESULT hr = LookUp(type.name, &info);
    // Any lookup failure is reported as the library not being loadable.
    if (FAILED(hr)) return TYPE_E_CANTLOADLIBRARY;
    TYPEATTR* attr = nullptr;
    hr = info->GetTypeAttr(&attr);
    if (FAILED(hr)) return hr;
    // The dispatchability of an imported type comes from its TYPEFLAG_FDISPATCHABLE flag.
    out = {attr->guid, (attr->wTypeFlags & TYPEFLAG_FDISPATCHABLE) != 0};
    info->ReleaseTypeAttr(attr);
    return S_OK;
}

// ---------------------------------------------------------------------------------------------------------------
// Type information

TypeInfo::TypeInfo(TypeLib& lib, UINT index, const InterfaceDescription* itf, const com::CoClassDescription* coclass)
    : lib_(lib), index_(index), itf_(itf), coclass_(coclass)
{
    const TypeLibDescription& desc = lib.Description();
    attr_.lcid = desc.lcid;
    attr_.memidConstructor = MEMBERID_NIL;
    attr_.memidDestructor = MEMBERID_NIL;
    attr_.cbAlignment = sizeof(void*);
    attr_.wMajorVerNum = desc.major;
    attr_.wMinorVerNum = desc.minor;
    if (coclass) {
        attr_.guid = coclass->clsid;
        attr_.typekind = TKIND_COCLASS;
        // A coclass has one implemented type for each listed interface.
        attr_.cImplTypes = static_cast<WORD>(coclass->interfaces.size());
        attr_.wTypeFlags = TYPEFLAG_FCANCREATE;
        // Registers the names so their HREFTYPEs exist before GetRefTypeOfImplType or
        // GetRefTypeInfo asks for them.
        for (const com::CoClassInterface& i : coclass->interfaces) lib.RefOf(i.name);
        return;
    }
    attr_.guid = itf->iid;
    attr_.typekind = TKIND_INTERFACE;
    // Dual also implies oleautomation.
    if (itf->dual) attr_.wTypeFlags |= TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION;
    if (itf->oleautomation) attr_.wTypeFlags |= TYPEFLAG_FOLEAUTOMATION;
    if (lib.Dispatchable(*itf)) attr_.wTypeFlags |= TYPEFLAG_FDISPATCHABLE;
    // IUnknown and IDispatch are not described here: only a described base counts as an implemented type.
    if (lib.FindInterface(itf->base)) {
        // This is set only when the base is described in this library; an undescribed base leaves
        // cImplTypes at zero.
        attr_.cImplTypes = 1;
        lib.RefOf(itf->base);
    }
    const UINT first = com::FirstMethodSlot(desc, *itf);
    attr_.cFuncs = static_cast<WORD>(itf->methods.size());
    // The table size in bytes. For example, with a first slot of 7 and 3 methods on 64-bit, (7 +
    // 3) * 8 = 80.
    attr_.cbSizeVft = static_cast<WORD>((first + itf->methods.size()) * sizeof(void*));
    functions_.resize(itf->methods.size());
    for (std::size_t i = 0; i < itf->methods.size(); ++i) {
        const MethodDescription& m = itf->methods[i];
        Function& f = functions_[i];
        f.method = &m;
        f.params.resize(m.params.size());
        for (std::size_t p = 0; p < m.params.size(); ++p) {
            AddTypeDesc(m.params[p].type, f.params[p].tdesc);
            f.params[p].paramdesc.wParamFlags = m.params[p].flags;
            // cParamsOpt counts the parameters flagged [optional].
            if (m.params[p].flags & PARAMFLAG_FOPT) ++f.desc.cParamsOpt;
        }
        f.desc.memid = m.id;
        f.desc.lprgelemdescParam = f.params.empty() ? nullptr : f.params.data();
        f.desc.funckind = FUNC_PUREVIRTUAL;
        f.desc.invkind = static_cast<INVOKEKIND>(m.invokeKind);
        f.desc.callconv = CC_STDCALL;
        f.desc.cParams = static_cast<SHORT>(m.params.size());
        // The byte offset of method i's slot. With a first slot of 7, method 1 on 64-bit sits at
        // (7 + 1) * 8 = 64; Invoke passes this offset to DispCallFunc.
        f.desc.oVft = static_cast<SHORT>((first + i) * sizeof(void*));
        // Every method is described as returning HRESULT.
        f.desc.elemdescFunc.tdesc.vt = VT_HRESULT;
        f.desc.wFuncFlags = m.flags;
    }
}

void TypeInfo::AddTypeDesc(const TypeDescription& type, TYPEDESC& out)
{
    TYPEDESC* at = &out;
    // For example, two pointers over VT_I4 build VT_PTR → VT_PTR → VT_I4 and add two pointee
    // entries.
    for (int i = 0; i < type.pointers; ++i) {
        at->vt = VT_PTR;
        at->lptdesc = &pointees_.emplace_back();
        at = at->lptdesc;
    }
    at->vt = type.vt;
    // A user-defined type refers to its named interface through that name's HREFTYPE.
    if (type.vt == VT_USERDEFINED) at->hreftype = lib_.RefOf(type.name);
}

HRESULT TypeInfo::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_ITypeInfo) return E_NOINTERFACE;
    *ppv = static_cast<ITypeInfo*>(this);
    AddRef();
    return S_OK;
}

// Counting forwards to the library, so holding any TypeInfo keeps the whole library alive, and no
// TypeInfo is deleted on its own.
ULONG TypeInfo::AddRef() { return lib_.AddRef(); }
ULONG TypeInfo::Release() { return lib_.Release(); }

HRESULT TypeInfo::GetTypeAttr(TYPEATTR** ppTypeAttr)
{
    if (!ppTypeAttr) return E_INVALIDARG;
    *ppTypeAttr = &attr_;
    return S_OK;
}

HRESULT TypeInfo::GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc)
{
    if (!ppFuncDesc) return E_INVALIDARG;
    *ppFuncDesc = nullptr;
    if (index >= functions_.size()) return TYPE_E_ELEMENTNOTFOUND;
    *ppFuncDesc = &functions_[index].desc;
    return S_OK;
}

const TypeInfo* TypeInfo::Base() const
{
    if (!itf_) return nullptr;
    const InterfaceDescription* base = lib_.FindInterface(itf_->base);
    return base ? lib_.InfoOf(base) : nullptr;
}

const TypeInfo::Function* TypeInfo::Find(MEMBERID memid, WORD kinds) const
{
    // The first match wins, so a method of this interface shadows a base method with the same id
    // and kind. Because kinds is a bit mask, a property's get and put with one id are told apart.
    for (const TypeInfo* info = this; info; info = info->Base())
        for (const Function& f : info->functions_)
            if (f.desc.memid == memid && (f.desc.invkind & kinds)) return &f;
    return nullptr;
}

const TypeInfo::Function* TypeInfo::FindByName(std::u16string_view name) const
{
    // The invoke kind is ignored here; for a property with both get and put, whichever is listed
    // first is returned.
    for (const TypeInfo* info = this; info; info = info->Base())
        for (const Function& f : info->functions_)
            if (SameName(f.method->name, name)) return &f;
    return nullptr;
}

HRESULT TypeInfo::GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames)
{
    if (!rgBstrNames || !pcNames) return E_INVALIDARG;
    *pcNames = 0;
    const Function* f = Find(memid, INVOKE_FUNC | INVOKE_PROPERTYGET | INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF);
    if (!f) return TYPE_E_ELEMENTNOTFOUND;
    std::vector<std::u16string_view> names{f->method->name};
    for (const ParamDescription& p : f->method->params) names.push_back(p.name);
    // For example, a method Add(a, b) asked with cMaxNames 2 yields "Add" and "a", with *pcNames
    // 2.
    for (UINT i = 0; i < cMaxNames && i < names.size(); ++i) {
        rgBstrNames[i] = NewText(names[i]);
        if (!rgBstrNames[i]) {
            for (UINT j = 0; j < i; ++j) SysFreeString(rgBstrNames[j]);
            return E_OUTOFMEMORY;
        }
        *pcNames = i + 1;
    }
    return S_OK;
}

HRESULT TypeInfo::GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType)
{
    if (!pRefType) return E_INVALIDARG;
    if (index >= attr_.cImplTypes) return TYPE_E_ELEMENTNOTFOUND;
    *pRefType = lib_.RefOf(coclass_ ? coclass_->interfaces[index].name : itf_->base);
    return S_OK;
}

HRESULT TypeInfo::GetImplTypeFlags(UINT index, INT* pImplTypeFlags)
{
    if (!pImplTypeFlags) return E_INVALIDARG;
    if (index >= attr_.cImplTypes) return TYPE_E_ELEMENTNOTFOUND;
    *pImplTypeFlags = coclass_ && coclass_->interfaces[index].isDefault ? IMPLTYPEFLAG_FDEFAULT : 0;
    return S_OK;
}

HRESULT TypeInfo::GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo)
{
    if (!ppTInfo) return E_INVALIDARG;
    *ppTInfo = nullptr;
    return lib_.RefInfo(hRefType, ppTInfo);
}

HRESULT TypeInfo::GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex)
{
    if (pIndex) *pIndex = index_;
    if (ppTLib) {
        *ppTLib = &lib_;
        // Adds the reference that *ppTLib carries.
        lib_.AddRef();
    }
    return S_OK;
}

HRESULT TypeInfo::GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                   BSTR* pBstrHelpFile)
{
    std::u16string_view name, help;
    // MEMBERID_NIL describes the type itself. An interface has no help string here; a coclass
    // gives its own.
    if (memid == MEMBERID_NIL) {
        name = Name();
        if (coclass_) help = coclass_->helpString;
    } else {
        const Function* f = Find(memid, INVOKE_FUNC | INVOKE_PROPERTYGET | INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF);
        if (!f) return TYPE_E_ELEMENTNOTFOUND;
        name = f->method->name;
        help = f->method->helpString;
    }
    if (pdwHelpContext) *pdwHelpContext = 0;
    if (pBstrHelpFile) *pBstrHelpFile = nullptr;
    if (pBstrDocString) *pBstrDocString = nullptr;
    if (!PutText(pBstrName, name)) return E_OUTOFMEMORY;
    // When the doc string cannot be allocated, the name already made is freed, so no text leaks.
    if (!PutText(pBstrDocString, help)) {
        if (pBstrName) SysFreeString(*pBstrName);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT TypeInfo::CreateInstance(IUnknown* pUnkOuter, REFIID riid, PVOID* ppvObj)
{
    if (!ppvObj) return E_INVALIDARG;
    *ppvObj = nullptr;
    if (!coclass_) return TYPE_E_ELEMENTNOTFOUND;
    // Only a coclass can be created; it is created through CoCreateInstance with CLSCTX_ALL.
    return CoCreateInstance(coclass_->clsid, pUnkOuter, CLSCTX_ALL, riid, ppvObj);
}

HRESULT TypeInfo::GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId)
{
    if (!rgszNames || !pMemId) return E_INVALIDARG;
    if (cNames == 0) return S_OK;
    // Every id is preset, so any name that is not matched stays DISPID_UNKNOWN.
    for (UINT i = 0; i < cNames; ++i) pMemId[i] = DISPID_UNKNOWN;
    const Function* f = rgszNames[0] ? FindByName(rgszNames[0]) : nullptr;
    if (!f) return DISP_E_UNKNOWNNAME;
    pMemId[0] = f->desc.memid;
    // The further names are the member's parameters: their positions.
    HRESULT hr = S_OK;
    for (UINT i = 1; i < cNames; ++i) {
        const std::vector<ParamDescription>& params = f->method->params;
        for (std::size_t p = 0; p < params.size(); ++p)
            if (rgszNames[i] && SameName(params[p].name, rgszNames[i])) pMemId[i] = static_cast<MEMBERID>(p);
        if (pMemId[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT TypeInfo::Invoke(PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams,
                         VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr)
{
    if (!pvInstance || !pDispParams) return E_INVALIDARG;
    if (pDispParams->cArgs && !pDispParams->rgvarg) return E_INVALIDARG;
    if (pDispParams->cNamedArgs > pDispParams->cArgs ||
        (pDispParams->cNamedArgs && !pDispParams->rgdispidNamedArgs))
        return E_INVALIDARG;
    // wFlags is used directly as the invoke-kind mask, since the DISPATCH_ and INVOKE_ bits agree.
    // For example, DISPATCH_METHOD | DISPATCH_PROPERTYGET matches either a method or a getter. A
    // coclass has no functions and gets DISP_E_MEMBERNOTFOUND.
    const Function* f = itf_ ? Find(memid, wFlags) : nullptr;
    if (!f) return DISP_E_MEMBERNOTFOUND;
    try {
        // Allocation failures in InvokeFunction's vectors become E_OUTOFMEMORY instead of escaping
        // through the COM boundary.
        return InvokeFunction(*f, pvInstance, *pDispParams, pVarResult, pExcepInfo, puArgErr);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Invoke

// The VARTYPE that a VARIANT holding a pointer to `type` (one level removed) has: VT_BYREF and the pointee's
// type; an interface pointer's pointee is VT_UNKNOWN or VT_DISPATCH. VT_EMPTY for what a VARIANT cannot refer to.
VARTYPE PointeeVartype(const TypeDescription& type, const InterfaceRef* itf)
{
    // The result is the bare pointee type; callers combine it with VT_BYREF themselves. For
    // example, long* (one pointer, VT_I4) gives VT_I4, VARIANT* gives VT_VARIANT, and IFoo** (two
    // pointers) gives VT_UNKNOWN or VT_DISPATCH.
    const int level = type.pointers - 1;
    const bool object = type.vt == VT_UNKNOWN || type.vt == VT_DISPATCH || type.vt == VT_USERDEFINED;
    if (object) {
        if (level != 1) return VT_EMPTY;
        return itf && itf->dispatch ? VT_DISPATCH : VT_UNKNOWN;
    }
    if (level != 0 || type.vt == VT_VOID || type.vt == VT_HRESULT) return VT_EMPTY;
    return type.vt;
}

// What one call holds until it is over: converted values and the references taken for them.
struct CallFrame {
    std::vector<VARIANT> values;  // the argument values as passed
    // These are the VARTYPEs given to DispCallFunc, one for each parameter.
    std::vector<VARTYPE> types;
    std::vector<IUnknown*> held;  // interfaces queried for in-parameters
    // These are values that VariantChangeType filled; the destructor clears them, freeing for
    // example converted BSTRs.
    std::vector<VARIANT*> converted;
    CallFrame() = default;
    CallFrame(const CallFrame&) = delete;
    CallFrame& operator=(const CallFrame&) = delete;
    // The destructor runs on every return path of InvokeFunction, so an early failure still
    // releases what earlier parameters took.
    ~CallFrame()
    {
        for (IUnknown* p : held) p->Release();
        for (VARIANT* v : converted) VariantClear(v);
    }
};

HRESULT MismatchOf(HRESULT conversion)
{
    // Overflow and out-of-memory pass through; any other conversion failure is reported as a type
    // mismatch.
    return conversion == DISP_E_OVERFLOW || conversion == E_OUTOFMEMORY ? conversion : DISP_E_TYPEMISMATCH;
}

void FillException(EXCEPINFO* excep, HRESULT hr)
{
    if (!excep) return;
    // Zeroes the structure first, so every field not filled below is null or zero.
    std::memset(excep, 0, sizeof *excep);
    excep->scode = hr;
    IErrorInfo* info = nullptr;
    // GetErrorInfo returns S_FALSE when the thread has no error object, hence the check for S_OK.
    if (GetErrorInfo(0, &info) == S_OK && info) {
        info->GetSource(&excep->bstrSource);
        info->GetDescription(&excep->bstrDescription);
        info->GetHelpFile(&excep->bstrHelpFile);
        info->GetHelpContext(&excep->dwHelpContext);
        info->Release();
    }
}

HRESULT TypeInfo::InvokeFunction(const Function& f, PVOID instance, DISPPARAMS& dp, VARIANT* result,
                                 EXCEPINFO* excep, UINT* argErr)
{
    const std::vector<ParamDescription>& params = f.method->params;
    // The parameters a caller passes: all but [retval] and [lcid].
    std::vector<std::size_t> visible;
    for (std::size_t i = 0; i < params.size(); ++i)
        if (!(params[i].flags & (PARAMFLAG_FRETVAL | PARAMFLAG_FLCID))) visible.push_back(i);

    // Which argument stands for which parameter, and its index in rgvarg (for puArgErr).
    std::vector<VARIANTARG*> given(params.size(), nullptr);
    std::vector<UINT> argIndex(params.size(), 0);
    // Named arguments fill rgvarg[0 .. cNamedArgs-1], and positional ones follow in reverse order.
    // For example, with cArgs 3 and cNamedArgs 1, the first positional argument is rgvarg[2] and
    // the second is rgvarg[1].
    const UINT positional = dp.cArgs - dp.cNamedArgs;
    if (positional > visible.size()) return DISP_E_BADPARAMCOUNT;
    for (UINT k = 0; k < positional; ++k) {
        const UINT at = dp.cArgs - 1 - k;
        given[visible[k]] = &dp.rgvarg[at];
        argIndex[visible[k]] = at;
    }
    for (UINT j = 0; j < dp.cNamedArgs; ++j) {
        const DISPID id = dp.rgdispidNamedArgs[j];
        std::optional<std::size_t> target;
        // DISPID_PROPERTYPUT names the value of a put, which is the last visible parameter.
        if (id == DISPID_PROPERTYPUT && (f.desc.invkind & (INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF)) &&
            !visible.empty())
            target = visible.back();
        else if (id >= 0 && static_cast<std::size_t>(id) < params.size() &&
                 !(params[static_cast<std::size_t>(id)].flags & (PARAMFLAG_FRETVAL | PARAMFLAG_FLCID)))
            target = static_cast<std::size_t>(id);
        // An unknown id, or a parameter already given positionally or by an earlier name, is
        // rejected, and argErr reports the named argument's index.
        if (!target || given[*target]) {
            if (argErr) *argErr = j;
            return DISP_E_PARAMNOTFOUND;
        }
        given[*target] = &dp.rgvarg[j];
        argIndex[*target] = j;
    }

    CallFrame frame;
    frame.values.resize(params.size());
    frame.types.resize(params.size());
    // Every value starts as VT_EMPTY, so clearing or copying it is defined even when it is not
    // filled.
    for (VARIANT& v : frame.values) VariantInit(&v);
    // A [retval] VARIANT* makes the callee write a whole VARIANT here. Any other [retval] writes
    // into the llVal storage, and retval.vt is set after the call.
    VARIANT retval;  // what a [retval] parameter points at
    VariantInit(&retval);
    std::optional<std::size_t> retvalParam;
    InterfaceRef retvalItf;

    for (std::size_t i = 0; i < params.size(); ++i) {
        const ParamDescription& p = params[i];
        const TypeDescription& type = p.type;
        VARIANT& value = frame.values[i];
        VARTYPE& vt = frame.types[i];
        const bool object = type.vt == VT_UNKNOWN || type.vt == VT_DISPATCH || type.vt == VT_USERDEFINED;
        InterfaceRef itf;
        // Every interface-typed parameter is resolved, [retval] included, so a type that cannot be
        // found fails the call before anything is converted.
        if (object) {
            const HRESULT hr = lib_.Resolve(type, itf);
            if (FAILED(hr)) return hr;
        }
        auto mismatch = [&](HRESULT hr) {
            if (argErr) *argErr = argIndex[i];
            return hr;
        };

        if (p.flags & PARAMFLAG_FLCID) {
            vt = VT_UI4;
            // The [lcid] parameter always receives locale 0.
            value.ulVal = 0;
            continue;
        }
        if (p.flags & PARAMFLAG_FRETVAL) {
            retvalParam = i;
            retvalItf = itf;
            vt = VT_PTR;
            value.byref = type.vt == VT_VARIANT && type.pointers == 1 ? static_cast<void*>(&retval)
                                                                       : static_cast<void*>(&retval.llVal);
            continue;
        }
        VARIANTARG* arg = given[i];
        if (!arg) {
            // A missing required parameter gives DISP_E_PARAMNOTOPTIONAL when names were used and
            // DISP_E_BADPARAMCOUNT otherwise. A missing optional one is passed as VT_ERROR holding
            // DISP_E_PARAMNOTFOUND.
            if (!(p.flags & PARAMFLAG_FOPT)) return dp.cNamedArgs ? DISP_E_PARAMNOTOPTIONAL : DISP_E_BADPARAMCOUNT;
            vt = VT_VARIANT;
            value.vt = VT_ERROR;
            value.scode = DISP_E_PARAMNOTFOUND;
            continue;
        }

        if (type.pointers == 0) {
            if (type.vt == VT_VARIANT) {
                // A VARIANT goes by value, as given (a reference to one is followed).
                vt = VT_VARIANT;
                const VARIANTARG* source = arg->vt == (VT_BYREF | VT_VARIANT) ? arg->pvarVal : arg;
                if (!source) return mismatch(DISP_E_TYPEMISMATCH);
                // The copy is bitwise and is not registered in converted, so the callee sees the
                // caller's contents and nothing here frees them.
                std::memcpy(&value, source, sizeof value);
                continue;
            }
            // HRESULT parameters travel as VT_ERROR. The converted value is registered so the
            // frame clears it after the call.
            vt = type.vt == VT_HRESULT ? static_cast<VARTYPE>(VT_ERROR) : type.vt;
            const HRESULT hr = VariantChangeType(&value, arg, 0, vt);
            if (FAILED(hr)) return mismatch(MismatchOf(hr));
            frame.converted.push_back(&value);
            continue;
        }
        if (object && type.pointers == 1) {
            // An interface pointer in: the object the argument holds, asked for the declared interface.
            IUnknown* object_ = nullptr;
            if (arg->vt == (VT_BYREF | VT_UNKNOWN) || arg->vt == (VT_BYREF | VT_DISPATCH)) {
                if (!arg->ppunkVal) return mismatch(DISP_E_TYPEMISMATCH);
                object_ = *arg->ppunkVal;
            } else if (arg->vt == VT_UNKNOWN || arg->vt == VT_DISPATCH) {
                object_ = arg->punkVal;
            } else {
                return mismatch(DISP_E_TYPEMISMATCH);
            }
            vt = VT_UNKNOWN;
            value.punkVal = object_;
            // An IUnknown parameter gets the pointer as given. Other declared interfaces are
            // queried for their IID, and the reference is held until the frame ends. A null object
            // is passed as null.
            if (object_ && type.vt != VT_UNKNOWN) {
                void* asked = nullptr;
                if (FAILED(object_->QueryInterface(itf.iid, &asked)) || !asked) return mismatch(DISP_E_TYPEMISMATCH);
                frame.held.push_back(static_cast<IUnknown*>(asked));
                value.byref = asked;
            }
            continue;
        }
        // A pointer: the argument must refer to a value of the pointee's type.
        const VARTYPE pointee = PointeeVartype(type, object ? &itf : nullptr);
        if (pointee == VT_EMPTY) return mismatch(DISP_E_TYPEMISMATCH);
        const bool matches = arg->vt == (VT_BYREF | pointee) ||
                             (object && pointee == VT_DISPATCH && arg->vt == (VT_BYREF | VT_UNKNOWN));
        if (!matches || !arg->byref) return mismatch(DISP_E_TYPEMISMATCH);
        vt = VT_PTR;
        value.byref = arg->byref;
    }

    std::vector<VARIANTARG*> pointers(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) pointers[i] = &frame.values[i];
    VARIANT called;
    VariantInit(&called);
    // Calls the slot at oVft on the instance. Declaring the return as VT_ERROR puts the method's
    // HRESULT into called.scode. A failure of DispCallFunc itself is returned unchanged.
    HRESULT hr = DispCallFunc(instance, static_cast<ULONG_PTR>(f.desc.oVft), CC_STDCALL, VT_ERROR,
                              static_cast<UINT>(params.size()), frame.types.data(), pointers.data(), &called);
    if (FAILED(hr)) return hr;
    hr = called.scode;
    if (FAILED(hr)) {
        // The method's own failure becomes DISP_E_EXCEPTION, with the details in excep.
        FillException(excep, hr);
        return DISP_E_EXCEPTION;
    }
    if (retvalParam) {
        const TypeDescription& type = params[*retvalParam].type;
        if (!(type.vt == VT_VARIANT && type.pointers == 1)) {
            const bool object = type.vt == VT_UNKNOWN || type.vt == VT_DISPATCH || type.vt == VT_USERDEFINED;
            // Labels the union member the callee filled with its declared type; for example, [out,
            // retval] BSTR* gives VT_BSTR.
            retval.vt = PointeeVartype(type, object ? &retvalItf : nullptr);
        }
        if (result) {
            // Ownership moves to result without a copy. Whatever result held before is overwritten
            // without being cleared.
            VariantInit(result);
            std::memcpy(result, &retval, sizeof retval);
        } else {
            // With no result wanted, the returned value is cleared so BSTRs or interfaces in it
            // are freed.
            VariantClear(&retval);
        }
    } else if (result) {
        // A method without [retval] gives an empty result.
        VariantInit(result);
    }
    return S_OK;
}

// ---------------------------------------------------------------------------------------------------------------
// Loading

// "path\N": the path and the resource number N; a path without one is resource 1.
void SplitIndex(std::u16string_view file, std::u16string& path, UINT& index)
{
    path = file;
    index = 1;
    const std::size_t slash = file.find_last_of(u"\\/");
    // For example, "C:\lib\foo.dll\2" becomes path "C:\lib\foo.dll" and index 2. The whole text
    // stays the path when it has no separator, ends with one, or has more than five characters
    // after the last one.
    if (slash == std::u16string_view::npos || slash + 1 == file.size() || file.size() - slash > 6) return;
    unsigned long n = 0;
    for (char16_t c : file.substr(slash + 1)) {
        if (c < u'0' || c > u'9') return;
        n = n * 10 + static_cast<unsigned long>(c - u'0');
    }
    // Zero and numbers above 16 bits are not taken as resource numbers.
    if (n == 0 || n > 0xFFFF) return;
    // "…\2" names a resource only when the whole text is no module of its own.
    if (GetModuleHandleW(std::u16string(file).c_str())) return;
    path = file.substr(0, slash);
    index = static_cast<UINT>(n);
}

HRESULT ReadDescription(HMODULE module, UINT index, TypeLibDescription& desc)
{
    // Looks for a resource of type "TYPELIB" whose integer id is index. Its bytes are UTF-8 text
    // that is converted and then parsed.
    HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(index), u"TYPELIB");
    if (!res) return TYPE_E_CANTLOADLIBRARY;
    HGLOBAL data = LoadResource(module, res);
    const void* bytes = data ? LockResource(data) : nullptr;
    if (!bytes) return TYPE_E_CANTLOADLIBRARY;
    const std::u16string text =
        win::FromUtf8(std::string_view(static_cast<const char*>(bytes), SizeofResource(module, res)));
    return com::ParseTypeLibDescription(text, desc);
}

std::optional<std::u16string> ReadKeyDefault(HKEY root, const std::u16string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    std::optional<std::u16string> out;
    DWORD type = 0, cb = 0;
    // Reads in two steps, first the size and then the data. Only REG_SZ is accepted, so any other
    // type yields nullopt.
    if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &cb) == ERROR_SUCCESS && type == REG_SZ) {
        // One extra character leaves room when the stored string lacks its terminator. Trailing
        // nulls are trimmed after the read.
        std::u16string text(cb / sizeof(char16_t) + 1, u'\0');
        cb = static_cast<DWORD>(text.size() * sizeof(char16_t));
        if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &cb) ==
            ERROR_SUCCESS) {
            text.resize(cb / sizeof(char16_t));
            while (!text.empty() && text.back() == u'\0') text.pop_back();
            out = std::move(text);
        }
    }
    RegCloseKey(key);
    return out;
}

bool KeyExists(const std::u16string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// The first sub-key of a locale's number (hexadecimal digits only) under a version key.
std::optional<std::u16string> FirstSubKey(const std::u16string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    std::optional<std::u16string> found;
    // Stops at the first name made only of hexadecimal digits. Any enumeration failure ends the
    // search, including a name too long for 64 characters.
    for (DWORD i = 0; !found; ++i) {
        char16_t name[64];
        DWORD cch = 64;
        if (RegEnumKeyExW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        const std::u16string_view text(name, cch);
        if (!text.empty() && text.find_first_not_of(u"0123456789abcdefABCDEF") == std::u16string_view::npos)
            found = std::u16string(text);
    }
    RegCloseKey(key);
    return found;
}

// Lowercase with no leading zeros; for example, 0x409 gives "409" and 0 gives "0".
std::u16string Hex(unsigned v)
{
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    std::u16string out;
    do {
        out.insert(out.begin(), kDigits[v & 0xF]);
        v >>= 4;
    } while (v);
    return out;
}

// The minor versions registered under TypeLib\{libid} for a major version ("major.minor", hexadecimal).
std::optional<WORD> BestMinor(const std::u16string& libKey, WORD major, WORD minimum)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, libKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    std::optional<WORD> best;
    const std::u16string prefix = Hex(major) + u".";
    for (DWORD i = 0;; ++i) {
        char16_t name[64];
        DWORD cch = 64;
        if (RegEnumKeyExW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        const std::u16string_view version(name, cch);
        // Keeps only keys that start with this major version and have a minor after the dot. For
        // example, with major 1 and minimum 5, the keys "1.0", "1.a" and "2.0" give the minors 0
        // and 10, and 10 is chosen.
        if (version.substr(0, prefix.size()) != prefix || version.size() == prefix.size()) continue;
        unsigned long minor = 0;
        bool ok = true;
        for (char16_t c : version.substr(prefix.size())) {
            unsigned d = 0;
            if (c >= u'0' && c <= u'9')
                d = c - u'0';
            else if (c >= u'a' && c <= u'f')
                d = c - u'a' + 10;
            else if (c >= u'A' && c <= u'F')
                d = c - u'A' + 10;
            else
                ok = false;
            minor = minor * 16 + d;
            if (minor > 0xFFFF) ok = false;
        }
        // A key with a non-hex digit or a minor above 16 bits is skipped.
        if (ok && minor >= minimum && (!best || minor > *best)) best = static_cast<WORD>(minor);
    }
    RegCloseKey(key);
    return best;
}

}  // namespace

extern "C" {

HRESULT LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib)
{
    if (!pptlib) return E_INVALIDARG;
    *pptlib = nullptr;
    // A null or empty file name is rejected.
    if (!szFile || !*szFile) return E_INVALIDARG;
    try {
        std::u16string path;
        UINT index = 1;
        SplitIndex(szFile, path, index);
        // The module is read where it is loaded; one that is not is loaded for the time of the reading.
        HMODULE module = GetModuleHandleW(path.c_str());
        HMODULE loaded = nullptr;
        // A module that is not already loaded is loaded only for the reading and freed afterwards.
        // The description holds converted text, so nothing refers to the module after FreeLibrary.
        if (!module) module = loaded = LoadLibraryW(path.c_str());
        if (!module) return TYPE_E_CANTLOADLIBRARY;
        TypeLibDescription desc;
        const HRESULT hr = ReadDescription(module, index, desc);
        if (loaded) FreeLibrary(loaded);
        if (FAILED(hr)) return hr;
        *pptlib = new TypeLib(std::move(desc));
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT QueryPathOfRegTypeLib(REFGUID guid, USHORT wMaj, USHORT wMin, LCID lcid, BSTR* lpbstrPathName)
{
    if (!lpbstrPathName) return E_INVALIDARG;
    *lpbstrPathName = nullptr;
    try {
        const std::u16string libKey = u"TypeLib\\" + com::detail::GuidText(guid);
        // Picks the highest registered minor version that is at least wMin under the same major
        // version.
        const std::optional<WORD> minor = BestMinor(libKey, wMaj, wMin);
        if (!minor) return TYPE_E_LIBNOTREGISTERED;
        const std::u16string versionKey = libKey + u"\\" + Hex(wMaj) + u"." + Hex(*minor);
        // The locale asked for, its primary language, the neutral one, or else the one registered.
        std::vector<std::u16string> locales{Hex(lcid), Hex(lcid & 0x3FF), Hex(0)};
        if (auto registered = FirstSubKey(versionKey)) locales.push_back(*registered);
        for (const std::u16string& locale : locales) {
            const std::u16string localeKey = versionKey + u"\\" + locale;
            if (!KeyExists(localeKey)) continue;
            auto path = ReadKeyDefault(HKEY_CLASSES_ROOT, localeKey + u"\\win32");
            // The first locale key that exists decides the result; if it has no win32 value, later
            // locales are not tried.
            if (!path) return TYPE_E_LIBNOTREGISTERED;
            *lpbstrPathName = NewText(*path);
            return *lpbstrPathName ? S_OK : E_OUTOFMEMORY;
        }
        return TYPE_E_LIBNOTREGISTERED;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib** pptlib)
{
    if (!pptlib) return E_INVALIDARG;
    *pptlib = nullptr;
    BSTR path = nullptr;
    HRESULT hr = QueryPathOfRegTypeLib(rguid, wVerMajor, wVerMinor, lcid, &path);
    if (FAILED(hr)) return hr;
    ITypeLib* lib = nullptr;
    hr = LoadTypeLib(path, &lib);
    SysFreeString(path);
    if (FAILED(hr)) return hr;
    TLIBATTR* attr = nullptr;
    // The loaded library must carry the requested libid, or it is reported as not registered.
    if (FAILED(lib->GetLibAttr(&attr)) || attr->guid != rguid) {
        if (attr) lib->ReleaseTLibAttr(attr);
        lib->Release();
        return TYPE_E_LIBNOTREGISTERED;
    }
    lib->ReleaseTLibAttr(attr);
    *pptlib = lib;
    return S_OK;
}

HRESULT DispGetIDsOfNames(ITypeInfo* ptinfo, LPOLESTR* rgszNames, UINT cNames, DISPID* rgdispid)
{
    if (!ptinfo) return E_INVALIDARG;
    // Forwards to the type info's own GetIDsOfNames.
    return ptinfo->GetIDsOfNames(rgszNames, cNames, rgdispid);
}

HRESULT DispInvoke(void* _this, ITypeInfo* ptinfo, DISPID dispidMember, WORD wFlags, DISPPARAMS* pparams,
                   VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr)
{
    if (!ptinfo) return E_INVALIDARG;
    // Forwards to the type info's own Invoke, with _this as the instance whose method table is
    // called.
    return ptinfo->Invoke(_this, dispidMember, wFlags, pparams, pvarResult, pexcepinfo, puArgErr);
}

}  // extern "C"
