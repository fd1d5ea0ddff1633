// One-dimensional SAFEARRAY. The element type is kept in front of the descriptor, where
// SafeArrayGetVartype finds it (FADF_HAVEVARTYPE).
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "com/dispatch.h"
#include "internal.h"

namespace {

// The element type sits just before the SAFEARRAY in one allocation; callers see only &array, and
// BlockOf steps back by offsetof to reach vt, which holds only for arrays made by SafeArrayCreate.
struct ArrayBlock {
    VARTYPE vt;
    SAFEARRAY array;
};

ArrayBlock* BlockOf(SAFEARRAY* psa)
{
    return reinterpret_cast<ArrayBlock*>(reinterpret_cast<char*>(psa) - offsetof(ArrayBlock, array));
}

// Every array gets FADF_HAVEVARTYPE; the four types whose elements own something also get their
// own flag.
USHORT FeaturesOf(VARTYPE vt)
{
    switch (vt) {
    case VT_BSTR: return FADF_HAVEVARTYPE | FADF_BSTR;
    case VT_UNKNOWN: return FADF_HAVEVARTYPE | FADF_UNKNOWN;
    case VT_DISPATCH: return FADF_HAVEVARTYPE | FADF_DISPATCH;
    case VT_VARIANT: return FADF_HAVEVARTYPE | FADF_VARIANT;
    default: return FADF_HAVEVARTYPE;
    }
}

bool IsOneDimensional(SAFEARRAY* psa) { return psa && psa->cDims == 1; }

// The pointer is read and written with memcpy because the element storage is raw bytes.
IUnknown* LoadInterface(const void* element)
{
    IUnknown* p = nullptr;
    std::memcpy(&p, element, sizeof p);
    return p;
}

void StoreInterface(void* element, IUnknown* p) { std::memcpy(element, &p, sizeof p); }

// Whether elements of the type own something (a string, a reference, a VARIANT's value) that copying and
// freeing must look after; the others are plain bytes.
bool OwnsResources(VARTYPE vt) { return vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_DISPATCH || vt == VT_VARIANT; }

// Frees what one element owns.
void ClearElement(VARTYPE vt, void* element)
{
    switch (vt) {
    case VT_BSTR: SysFreeString(*static_cast<BSTR*>(element)); break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
        if (IUnknown* p = LoadInterface(element)) p->Release();
        break;
    case VT_VARIANT: VariantClear(static_cast<VARIANT*>(element)); break;
    default: break;
    }
}

// Copies one element into uninitialised storage of the element's type.
HRESULT CopyElement(VARTYPE vt, ULONG size, const void* from, void* to)
{
    switch (vt) {
    case VT_BSTR: {
        bool ok = true;
        *static_cast<BSTR*>(to) = com::detail::CopyBstr(*static_cast<const BSTR*>(from), ok);
        // On failure CopyBstr returned null, so the target holds a null BSTR that SafeArrayDestroy
        // can still free.
        return ok ? S_OK : E_OUTOFMEMORY;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
        IUnknown* p = LoadInterface(from);
        if (p) p->AddRef();
        StoreInterface(to, p);
        return S_OK;
    }
    case VT_VARIANT:
        // VariantInit first turns the uninitialised target into VT_EMPTY before VariantCopy writes
        // to it.
        VariantInit(static_cast<VARIANT*>(to));
        return VariantCopy(static_cast<VARIANT*>(to), static_cast<const VARIANT*>(from));
    default: std::memcpy(to, from, size); return S_OK;
    }
}

VARTYPE VartypeOf(SAFEARRAY* psa) { return BlockOf(psa)->vt; }

}  // namespace

ULONG com::detail::ElementSize(VARTYPE vt)
{
    // Every type not listed gets 0, which SafeArrayCreate then refuses; VT_BSTR, VT_UNKNOWN and
    // VT_DISPATCH elements are single pointers.
    switch (vt) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR: return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE: return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH: return sizeof(void*);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
    }
}

extern "C" {

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound)
{
    const ULONG size = com::detail::ElementSize(vt);
    // Only one-dimensional arrays of a type with a known size are made; a zero-element array keeps
    // pvData null.
    if (size == 0 || cDims != 1 || !rgsabound) return nullptr;
    auto* block = new (std::nothrow) ArrayBlock{};
    if (!block) return nullptr;
    SAFEARRAY& array = block->array;
    block->vt = vt;
    array.cDims = 1;
    array.fFeatures = FeaturesOf(vt);
    array.cbElements = size;
    array.rgsabound[0] = rgsabound[0];
    if (rgsabound[0].cElements != 0) {
        // Zeroed storage is a valid empty element of every type (null BSTR, null pointer, VT_EMPTY).
        array.pvData = std::calloc(rgsabound[0].cElements, size);
        if (!array.pvData) {
            // The block is freed if the element storage cannot be allocated, so a null result
            // leaves nothing allocated.
            delete block;
            return nullptr;
        }
    }
    // The caller gets the SAFEARRAY inside the block, never the block itself.
    return &array;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements)
{
    SAFEARRAYBOUND bound{cElements, lLbound};
    return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa)
{
    if (!psa) return S_OK;
    // A locked array is refused and left intact; otherwise each element of an owning type is
    // cleared before the storage and the block are freed.
    if (psa->cLocks != 0) return DISP_E_ARRAYISLOCKED;
    const VARTYPE vt = VartypeOf(psa);
    if (OwnsResources(vt))
        for (ULONG i = 0; i < psa->rgsabound[0].cElements; ++i)
            ClearElement(vt, static_cast<char*>(psa->pvData) + std::size_t{i} * psa->cbElements);
    std::free(psa->pvData);
    delete BlockOf(psa);
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData)
{
    if (!psa || !ppvData) return E_INVALIDARG;
    // Each SafeArrayAccessData call adds one lock that SafeArrayUnaccessData removes; at 0xFFFF
    // locks, further access fails with E_UNEXPECTED.
    if (psa->cLocks == 0xFFFF) return E_UNEXPECTED;
    ++psa->cLocks;
    *ppvData = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa)
{
    if (!psa) return E_INVALIDARG;
    // Unlocking an unlocked array fails rather than wrapping the count.
    if (psa->cLocks == 0) return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound)
{
    if (!psa || !plLbound) return E_INVALIDARG;
    if (nDim != 1 || !IsOneDimensional(psa)) return DISP_E_BADINDEX;
    *plLbound = psa->rgsabound[0].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound)
{
    if (!psa || !plUbound) return E_INVALIDARG;
    if (nDim != 1 || !IsOneDimensional(psa)) return DISP_E_BADINDEX;
    const SAFEARRAYBOUND& bound = psa->rgsabound[0];
    // The bound arithmetic of Windows: 32-bit, wrapping.
    *plUbound = static_cast<LONG>(static_cast<ULONG>(bound.lLbound) + bound.cElements - 1u);
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt)
{
    if (!psa || !pvt) return E_INVALIDARG;
    if (!(psa->fFeatures & FADF_HAVEVARTYPE)) return E_INVALIDARG;
    *pvt = VartypeOf(psa);
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut)
{
    if (!ppsaOut) return E_INVALIDARG;
    *ppsaOut = nullptr;
    // A null source copies to a null array with S_OK; only one-dimensional arrays are copied.
    if (!psa) return S_OK;
    if (!IsOneDimensional(psa)) return E_INVALIDARG;
    const VARTYPE vt = VartypeOf(psa);
    // Passing the source's bound gives the copy the same lower bound and count, with no locks.
    SAFEARRAY* copy = SafeArrayCreate(vt, 1, psa->rgsabound);
    if (!copy) return E_OUTOFMEMORY;
    if (!OwnsResources(vt)) {
        // Plain elements are copied in one block; copy->pvData is null only when there are no
        // elements.
        if (copy->pvData) std::memcpy(copy->pvData, psa->pvData, std::size_t{psa->rgsabound[0].cElements} * psa->cbElements);
        *ppsaOut = copy;
        return S_OK;
    }
    for (ULONG i = 0; i < psa->rgsabound[0].cElements; ++i) {
        const std::size_t offset = std::size_t{i} * psa->cbElements;
        const HRESULT hr = CopyElement(vt, psa->cbElements, static_cast<char*>(psa->pvData) + offset,
                                       static_cast<char*>(copy->pvData) + offset);
        if (FAILED(hr)) {
            // The copy's storage came zeroed, so the elements not yet reached are empty, and
            // SafeArrayDestroy can clear the whole copy.
            SafeArrayDestroy(copy);
            return hr;
        }
    }
    *ppsaOut = copy;
    return S_OK;
}

}  // extern "C"
