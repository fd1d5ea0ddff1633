/*
 * Serves as the report plug-in object that the platform calls for info-object, file and
 * desktop-plugin methods. Most ISInfoObject calls are passed unchanged to the wrapped platform
 * object in m_pInfoObject. Desktop actions, icons, the files wrapper, message text, resource
 * strings, file extensions and the page language are answered here. get_DesktopActions and
 * get_Files build a cached collection under the object lock on the first call, and later calls
 * reuse it. ISFiles calls reach the platform files only after get_Files has cached them. Methods
 * that can throw run their bodies inside GuardEntryPoint, which turns a failure into the returned
 * HRESULT.
 */
#include "server/AnalysisPlugin.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "server/AnalysisFiles.h"
#include "server/ClassRegistration.h"
#include "server/EntryPoint.h"
#include "server/LockGuard.h"
#include "server/PageLanguage.h"
#include "server/PluginResources.h"
#include "server/SdkTrace.h"
#include "server/ThreadCallScope.h"
#include "framework_sdk/com/common/EnumFileExtensionsImpl.h"
#include "qorlib/SResManager.h"
#include "qorlib/SResString.h"
#include "qorlib/SSimpleBuffer.h"
#include "com/activation.h"
#include "reportserver/request.h"
#include "win/resource.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;

namespace {

// This is the interface ID that IconPicture's QueryInterface accepts besides IUnknown and
// IDispatch, so a caller asking for the picture interface gets this object.
inline constexpr IID kIID_IPictureDisp = MakeGuid("7BF80981-BF32-101A-8BBB-00AA00300CAB");

// The picture handed out for icon types 0 and 1: an IPictureDisp over the
// bytes of one 16 by 16 image of the icon group. The picture owns them.
class IconPicture final : public IDispatch {
public:
    // The bytes are moved in, not copied. The reference count starts at zero, so the creator's
    // first AddRef (the CComPtr in LoadIconPicture) makes it one.
    explicit IconPicture(std::vector<BYTE> image) : m_image(std::move(image)) {}

    // Only three IDs are answered, and each hands out the same IDispatch pointer with one added
    // reference. Any other ID leaves *object null and returns E_NOINTERFACE.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != kIID_IPictureDisp) return E_NOINTERFACE;
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_refCount)); }
    // The result comes from the interlocked return value, not the member, because the member is
    // gone once delete has run.
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG count = InterlockedDecrement(&m_refCount);
        if (count == 0) delete this;
        return static_cast<ULONG>(count);
    }
    // No type information is offered: the count is 0, and every late-bound call below returns
    // E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

    // The bytes stay valid only while a reference to the picture is held.
    const std::vector<BYTE>& Image() const noexcept { return m_image; }

private:
    // The destructor is private, so only Release can delete the object and it can't live on the
    // stack.
    ~IconPicture() = default;
    LONG m_refCount = 0;
    std::vector<BYTE> m_image;
};

// Reads a little-endian 16-bit value one byte at a time, which also works on unaligned resource
// data; for example, bytes 0x20 0x01 give 0x0120.
WORD ReadWord(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

// The bytes of the 16 by 16 image of the icon group id with the most colour
// bits; empty when the module has no such group or image.
std::vector<BYTE> LoadSmallIcon(HMODULE module, UINT id)
{
    // An icon group resource is a 6-byte header followed by 14-byte entries. Each entry holds
    // width at 0, height at 1, bit count at 6 and the RT_ICON id at 12.
    HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(id), RT_GROUP_ICON);
    if (!group) return {};
    const BYTE* directory = static_cast<const BYTE*>(LockResource(LoadResource(module, group)));
    const DWORD size = SizeofResource(module, group);
    // The entry count sits at offset 4 of the header, so a resource shorter than the header has no
    // count to read.
    if (!directory || size < 6) return {};
    const WORD count = ReadWord(directory + 4);
    constexpr DWORD kEntrySize = 14;
    WORD best = 0;
    WORD bestBits = 0;
    // Stops at the count or before an entry that would run past the resource. For example, size 34
    // holds two entries (6 + 2 * 14), so with count 3 only two are read.
    for (WORD i = 0; i < count && 6 + (i + 1) * kEntrySize <= size; ++i) {
        const BYTE* entry = directory + 6 + i * kEntrySize;
        const WORD bits = ReadWord(entry + 6);
        // Only 16 by 16 entries count. The first one is taken whatever its depth, and a later one
        // only with strictly more bits, so among entries of equal depth the earliest wins.
        if (entry[0] != 16 || entry[1] != 16 || (best != 0 && bits <= bestBits)) continue;
        best = ReadWord(entry + 12);
        bestBits = bits;
    }
    // An id of 0 is treated as "none found", whether no entry matched or the matching entry's id
    // was 0.
    if (best == 0) return {};
    HRSRC image = FindResourceW(module, MAKEINTRESOURCEW(best), RT_ICON);
    if (!image) return {};
    const BYTE* bytes = static_cast<const BYTE*>(LockResource(LoadResource(module, image)));
    if (!bytes) return {};
    // The bytes are copied because the locked pointer refers to module memory, while the vector
    // goes out with the picture.
    return std::vector<BYTE>(bytes, bytes + SizeofResource(module, image));
}

// The methods below use this throw to leave a GuardEntryPoint body early with a failure code.
[[noreturn]] void ThrowHr(HRESULT hr) { throw static_cast<long>(hr); }

}  // namespace

// The object does not own this helper; the module creates and deletes it. Atomic load and store
// let readers on any thread see a whole pointer.
std::atomic<const SupportedLanguageHelper*> CAnalysisPlugin::s_supportedLanguages{nullptr};

void CAnalysisPlugin::SetSupportedLanguages(const SupportedLanguageHelper* helper) noexcept
{
    // Storing null, as DestroyLanguageHelper does, makes later readers treat every language as
    // unsupported.
    s_supportedLanguages.store(helper);
}

const SupportedLanguageHelper* CAnalysisPlugin::GetSupportedLanguages() noexcept
{
    return s_supportedLanguages.load();
}

// One critical section guards m_lastInterfaceMap; ReportXmlLock is set up here and deleted in the
// destructor.
CAnalysisPlugin::CAnalysisPlugin()
{
    InitializeCriticalSection(&m_lastInterfaceLock);
    InitializeCriticalSection(&ReportXmlLock);
}

// The cached collections and the map go before the wrapped info object, which is released last.
CAnalysisPlugin::~CAnalysisPlugin()
{
    DeleteCriticalSection(&ReportXmlLock);
    m_pPlatformFiles.Release();
    m_pDesktopActions.Release();
    m_pPersonalCategories.Release();
    m_pCorporateCategories.Release();
    m_pDepotix.Release();
    m_lastInterfaceMap.clear();
    DeleteCriticalSection(&m_lastInterfaceLock);
    m_pInfoObject.Release();
}

// Registers or unregisters the class through the shared helper with its resource id, CLSID, help
// string and both ProgIDs; TRUE adds the entries and FALSE removes them.
HRESULT WINAPI CAnalysisPlugin::UpdateRegistry(BOOL registering)
{
    return UpdateClassRegistry(IDR_ANALYSIS_PLUGIN, registering, CLSID_AnalysisPlugin, kAnalysisPluginHelpString,
                               kAnalysisPluginProgId, kAnalysisPluginVersionIndependentProgId);
}

// Any interface query routed here goes to the wrapped info object, so the caller gets the platform
// object's pointer, not this object. With no wrapped object the answer is E_NOINTERFACE.
HRESULT WINAPI CAnalysisPlugin::QueryWrappedObject(void* pThis, REFIID iid, void** ppv, DWORD_PTR)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    CAnalysisPlugin* self = static_cast<CAnalysisPlugin*>(pThis);
    if (!self->m_pInfoObject) return E_NOINTERFACE;
    return self->m_pInfoObject->QueryInterface(iid, ppv);
}

// ---------------------------------------------------------------------------
// ISInfoObject: the forwarded positions.

#define ANALYSIS_FORWARD(method, params, args)                                                            \
    HRESULT CAnalysisPlugin::method params                                                               \
    {                                                                                                    \
        if (!SdkCheck(__FILE__, __LINE__, m_pInfoObject != nullptr, "m_pInfoObject")) return E_FAIL;     \
        return m_pInfoObject->method args;                                                               \
    }
// Like ANALYSIS_FORWARD, but the out pointer is checked first, so a null out gives E_POINTER even
// when no object is wrapped.
#define ANALYSIS_FORWARD_OUT(method, params, args, out)                                                   \
    HRESULT CAnalysisPlugin::method params                                                               \
    {                                                                                                    \
        if (!(out)) return E_POINTER;                                                                    \
        if (!SdkCheck(__FILE__, __LINE__, m_pInfoObject != nullptr, "m_pInfoObject")) return E_FAIL;     \
        return m_pInfoObject->method args;                                                               \
    }
// Covers one-argument getters: the single parameter is both the argument that is passed on and the
// pointer that is checked.
#define ANALYSIS_FORWARD_OUT1(method, Type) ANALYSIS_FORWARD_OUT(method, (Type * out), (out), out)

// Each line defines one method with the same arguments as the wrapped object's method. SdkCheck
// receives the null test with file and line, and a false result makes the method return E_FAIL.
ANALYSIS_FORWARD_OUT1(get_PropertyBag, PropertyBag*)
ANALYSIS_FORWARD_OUT(get_Property, (BSTR name, VARIANT* value), (name, value), value)
ANALYSIS_FORWARD(put_Property, (BSTR name, VARIANT value), (name, value))
ANALYSIS_FORWARD_OUT1(get_ID, LONG)
ANALYSIS_FORWARD_OUT1(get_ParentID, LONG)
ANALYSIS_FORWARD_OUT1(get_Title, BSTR)
ANALYSIS_FORWARD(put_Title, (BSTR title), (title))
ANALYSIS_FORWARD_OUT1(get_Description, BSTR)
ANALYSIS_FORWARD(put_Description, (BSTR description), (description))
ANALYSIS_FORWARD_OUT1(get_Instance, VARIANT_BOOL)
ANALYSIS_FORWARD_OUT1(get_Locale, LCID)
ANALYSIS_FORWARD_OUT1(get_ParentInfoObjects, ISInfoObjects*)
ANALYSIS_FORWARD(RequestProperty, (VARIANT name), (name))
ANALYSIS_FORWARD_OUT1(get_SchedulingInfo, IUnknown*)
ANALYSIS_FORWARD_OUT1(get_ProcessingInfo, IUnknown*)
ANALYSIS_FORWARD_OUT1(Reserved26, IUnknown*)
ANALYSIS_FORWARD_OUT(GetPluginInterface, (BSTR name, IUnknown** out), (name, out), out)
ANALYSIS_FORWARD(Reserved29, (LONG a, LONG b), (a, b))
ANALYSIS_FORWARD_OUT1(get_CUID, BSTR)
ANALYSIS_FORWARD_OUT1(get_SecurityInfo, ISSecurityInfo*)
ANALYSIS_FORWARD_OUT1(Reserved32, IUnknown*)
ANALYSIS_FORWARD(put_ParentID, (LONG id), (id))
ANALYSIS_FORWARD_OUT1(Reserved34, IUnknown*)
ANALYSIS_FORWARD_OUT1(get_ProgID, BSTR)
ANALYSIS_FORWARD_OUT1(Reserved36, IUnknown*)
ANALYSIS_FORWARD_OUT1(Reserved37, IUnknown*)
ANALYSIS_FORWARD(Reserved38, (LONG value), (value))
ANALYSIS_FORWARD_OUT1(Reserved39, IUnknown*)
ANALYSIS_FORWARD(Reserved40, (), ())
ANALYSIS_FORWARD(Reserved41, (), ())
ANALYSIS_FORWARD_OUT1(Reserved42, IUnknown*)
ANALYSIS_FORWARD_OUT1(get_Kind, BSTR)
ANALYSIS_FORWARD_OUT1(Reserved44, IUnknown*)
ANALYSIS_FORWARD_OUT1(Reserved45, IUnknown*)
ANALYSIS_FORWARD(Reserved46, (LONG value), (value))

#undef ANALYSIS_FORWARD_OUT1
#undef ANALYSIS_FORWARD_OUT
#undef ANALYSIS_FORWARD

// ---------------------------------------------------------------------------
// ISFiles: forwarded to the platform object's files once get_Files has them.

#define ANALYSIS_FORWARD_FILES(method, params, args)          \
    HRESULT CAnalysisPlugin::method params                   \
    {                                                        \
        CComPtr<ISFiles> files;                              \
        {                                                    \
            ObjectLock lock(this);                           \
            files = m_pPlatformFiles;                        \
        }                                                    \
        if (!files) return E_FAIL;                           \
        return files->method args;                           \
    }

ANALYSIS_FORWARD_FILES(GetFileInfo, (LONG position, BSTR* name, LONG* size), (position, name, size))
ANALYSIS_FORWARD_FILES(Reset, (), ())
ANALYSIS_FORWARD_FILES(get_Count, (LONG * count), (count))
ANALYSIS_FORWARD_FILES(get_TotalSize, (LONG * size), (size))
ANALYSIS_FORWARD_FILES(get_Path, (BSTR * path), (path))
ANALYSIS_FORWARD_FILES(GetContents, (VARIANT file, VARIANT* contents), (file, contents))
ANALYSIS_FORWARD_FILES(Reserved13, (LONG value), (value))
ANALYSIS_FORWARD_FILES(Add, (VARIANT name, LONG flags, VARIANT contents, LONG reserved),
                       (name, flags, contents, reserved))
ANALYSIS_FORWARD_FILES(Delete, (VARIANT file), (file))

#undef ANALYSIS_FORWARD_FILES

// ---------------------------------------------------------------------------
// ISInfoObject: the positions answered here.

bool CAnalysisPlugin::IsInstance()
{
    // Returns false with no wrapped object or when get_Instance fails. Only exactly VARIANT_TRUE
    // counts as an instance.
    if (!m_pInfoObject) return false;
    VARIANT_BOOL instance = VARIANT_FALSE;
    return SUCCEEDED(m_pInfoObject->get_Instance(&instance)) && instance == VARIANT_TRUE;
}

// On the first call the platform's actions collection is fetched, cached and emptied. For a
// non-instance object three resource-named actions are then added. Later calls skip the build and
// only hand out the cached collection.
HRESULT CAnalysisPlugin::get_DesktopActions(ISDesktopActions** actions)
{
    return GuardEntryPoint(kPluginErrorPrefix, kGetDesktopActionsLine, [&]() -> HRESULT {
        // IsInstance is read before the lock is taken, so its call into the wrapped object runs
        // outside the lock.
        const bool instance = IsInstance();
        HRESULT hr = S_OK;
        {
            // Concurrent first calls: one builds, the others then find it built.
            ObjectLock lock(this);
            if (!m_pDesktopActions) {
                if (!m_pInfoObject) ThrowHr(E_FAIL);
                CComPtr<ISDesktopActions> collection;
                hr = m_pInfoObject->get_DesktopActions(&collection);
                if (FAILED(hr)) return hr;
                if (!collection) ThrowHr(E_POINTER);
                // The collection is cached before RemoveAll and the adds, so if filling fails,
                // later calls get it as it stands and do not rebuild it.
                m_pDesktopActions = collection;
                // For an instance object the RemoveAll result is what this first call returns.
                // Otherwise each Add overwrites hr.
                hr = collection->RemoveAll();
                if (!instance) {
                    struct Action {
                        LONG id;
                        UINT nameId;
                        LONG number;
                    };
                    // Each entry gives the action id, its name resource and the number passed as
                    // Add's third argument.
                    static constexpr Action kActions[] = {
                        {kActionView, kStringView, 13},
                        {kActionSavedViews, kStringSavedViews, 4},
                        {kActionProperties, kStringProperties, 12},
                    };
                    for (const Action& action : kActions) {
                        CComBSTR name;
                        ThrowIfFailed(LoadResourceStringAsBstr(action.nameId, &name));
                        hr = collection->Add(action.id, name, action.number, 0);
                        if (FAILED(hr)) return hr;
                    }
                }
            }
        }
        // The out pointer is checked only after the build, so a call with null still fills the
        // cache and then gets E_POINTER.
        if (!actions) return E_POINTER;
        *actions = nullptr;
        ObjectLock lock(this);
        // The copy is taken under the lock again, and CopyTo adds the caller's reference.
        m_pDesktopActions.CopyTo(actions);
        return hr;
    });
}

// Replaces the variant's contents with a VT_DISPATCH IconPicture over the icon's 16 by 16 image.
// An empty image is passed to SdkCheck and is still wrapped.
HRESULT CAnalysisPlugin::LoadIconPicture(UINT id, VARIANT* out)
{
    if (!out) return E_POINTER;
    std::vector<BYTE> image = LoadSmallIcon(GetPluginModule(), id);
    SdkCheck(__FILE__, __LINE__, !image.empty(), "pict.icon.hicon != NULL");
    CComPtr<IDispatch> picture(new IconPicture(std::move(image)));
    VariantClear(out);
    out->vt = VT_DISPATCH;
    // Detach hands the only reference to the variant, so clearing the variant frees the picture.
    out->pdispVal = picture.Detach();
    return S_OK;
}

HRESULT CAnalysisPlugin::LoadGifBytes(UINT id, VARIANT* out)
{
    if (!out) return E_POINTER;
    QorLib301::SSimpleBuffer buffer;
    // Looks up a resource of type GIF in the plug-in's collection; if it is missing, the method
    // returns E_FAIL and out is left untouched.
    if (!LoadResourceData(kPluginCollectionName, id, u"GIF", buffer, nullptr)) return E_FAIL;
    const ULONG size = static_cast<ULONG>(buffer.getSize());
    // Builds a one-dimensional byte array with lower bound 0. A zero-length resource gives an
    // empty array and its data is never accessed.
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, size);
    if (!array) return E_OUTOFMEMORY;
    if (size > 0) {
        void* data = nullptr;
        HRESULT hr = SafeArrayAccessData(array, &data);
        // If access fails, the array is destroyed and out stays untouched.
        if (FAILED(hr)) {
            SafeArrayDestroy(array);
            return hr;
        }
        std::memcpy(data, buffer.data(), size);
        SafeArrayUnaccessData(array);
    }
    // out is cleared and set only after every step has succeeded.
    VariantClear(out);
    out->vt = VT_ARRAY | VT_UI1;
    out->parray = array;
    return S_OK;
}

HRESULT CAnalysisPlugin::get_Icon(LONG pictureType, VARIANT* picture)
{
    return GuardEntryPoint(kPluginErrorPrefix, kGetIconLine, [&]() -> HRESULT {
        if (!picture) return E_INVALIDARG;
        // Types 0 and 1 give the picture object, and any other value, for example 2, gives the GIF
        // byte array. The loaders' results are not passed on, so the method returns S_OK past the
        // null check.
        if (pictureType == 0 || pictureType == 1)
            LoadIconPicture(kIconReport, picture);
        else
            LoadGifBytes(kGifReport, picture);
        return S_OK;
    });
}

HRESULT CAnalysisPlugin::ResolveAction(LONG value, LONG action, VARIANT argument)
{
    return GuardEntryPoint(kPluginErrorPrefix, kResolveActionLine, [&]() -> HRESULT {
        // Action 0 means the default. On an instance it is passed to SdkCheck and returns S_OK.
        // Otherwise it becomes kActionView, which then returns E_UNEXPECTED.
        if (action == 0) {
            if (IsInstance()) {
                SdkCheck(__FILE__, __LINE__, false, "FALSE");
                return S_OK;
            }
            action = kActionView;
        }
        switch (action) {
            // Actions -1 to -5 and Properties go to the wrapped object. -6 succeeds without doing
            // anything, and unknown values are passed to SdkCheck and return S_OK.
            case -1:
            case -2:
            case -3:
            case -4:
            case -5:
            case kActionProperties:
                if (!m_pInfoObject) ThrowHr(E_FAIL);
                return m_pInfoObject->ResolveAction(value, action, argument);
            case -6: return S_OK;
            case kActionView:
            case kActionViewOther: return E_UNEXPECTED;
            default: SdkCheck(__FILE__, __LINE__, false, "FALSE"); return S_OK;
        }
    });
}

// The platform files are cached once under the lock. Each call then makes a new wrapper around
// this object, not around the platform files, so the caller's ISFiles calls come back through the
// forwarding methods above.
HRESULT CAnalysisPlugin::get_Files(ISFiles** files)
{
    return GuardEntryPoint(kPluginErrorPrefix, kGetFilesLine, [&]() -> HRESULT {
        if (!files) ThrowHr(E_POINTER);
        *files = nullptr;
        {
            ObjectLock lock(this);
            if (!m_pPlatformFiles) {
                if (!m_pInfoObject) ThrowHr(E_FAIL);
                CComPtr<ISFiles> platformFiles;
                const HRESULT hr = m_pInfoObject->get_Files(&platformFiles);
                if (FAILED(hr)) return hr;
                if (!platformFiles) ThrowHr(E_POINTER);
                m_pPlatformFiles = platformFiles;
            }
        }
        ATL::CComObject<CCOMAnalFiles>* wrapper = nullptr;
        ThrowIfFailed(ATL::CComObject<CCOMAnalFiles>::CreateInstance(&wrapper));
        // CreateInstance leaves the count at zero. hold takes the first reference, so the wrapper
        // is freed if SetFiles or the query fails.
        CComPtr<IUnknown> hold(wrapper->GetUnknown());
        // This object is handed over as ISFiles; SetFiles keeps its own reference, so the plug-in
        // lives as long as the wrapper.
        CComPtr<ISFiles> own(static_cast<ISFiles*>(this));
        if (!wrapper->SetFiles(own)) ThrowHr(E_FAIL);
        // QueryInterface adds the caller's reference. Once hold goes out of scope, that reference
        // is the only one left.
        return hold->QueryInterface(IID_ISFiles, reinterpret_cast<void**>(files));
    });
}

// The version is ignored.
HRESULT CAnalysisPlugin::UpdateVersion(LONG /*version*/) { return S_OK; }

// Goes through the forwarded put_Property, so it shares that method's null check and E_FAIL.
HRESULT CAnalysisPlugin::SetPropertyValue(BSTR name, VARIANT value) { return put_Property(name, value); }

// ---------------------------------------------------------------------------
// ISDesktopPlugin / ISDesktopPluginEx

HRESULT CAnalysisPlugin::get_InfoObject(ISInfoObject** object)
{
    // A null out pointer gives E_POINTER. With no wrapped object the method returns S_OK and
    // *object stays null.
    if (!SdkCheck(__FILE__, __LINE__, object != nullptr, "ppIIOb != NULL")) return E_POINTER;
    *object = nullptr;
    if (m_pInfoObject) m_pInfoObject.CopyTo(object);
    return S_OK;
}

HRESULT CAnalysisPlugin::OnNewObject(VARIANT_BOOL isNew)
{
    return GuardEntryPoint(kPluginErrorPrefix, kOnNewObjectLine, [&]() -> HRESULT {
        // Only new objects are handled. The container property is set to true unless reading it
        // succeeds with a non-empty value, so an existing value, even false, is kept.
        if (isNew != VARIANT_TRUE) return S_OK;
        if (!m_pInfoObject) ThrowHr(E_FAIL);
        CComBSTR name(u"SI_OBJECT_IS_CONTAINER");
        CComVariant current;
        if (SUCCEEDED(m_pInfoObject->get_Property(name, &current)) && current.vt != VT_EMPTY) return S_OK;
        ThrowIfFailed(m_pInfoObject->put_Property(name, CComVariant(true)));
        return S_OK;
    });
}

HRESULT CAnalysisPlugin::Reserved6(LONG) { return S_OK; }

HRESULT CAnalysisPlugin::FormatObjectMessage(PropertyBag* bag, BSTR* message)
{
    // Runs the scope object before the argument checks, for the whole call.
    ThreadCallScope scope(*this);
    if (!bag || !message) return E_FAIL;

    CComPtr<Property> resourceId;
    HRESULT hr = bag->get_Item(CComVariant(u"SI_RESOURCEID"), &resourceId);
    if (FAILED(hr)) return hr;
    if (!resourceId) return E_FAIL;
    CComVariant idValue;
    hr = resourceId->get_Value(&idValue);
    if (FAILED(hr)) return hr;
    // The ChangeType result is not checked; a value that cannot be converted keeps its type, and
    // id falls back to 0.
    idValue.ChangeType(VT_I4);
    const LONG id = idValue.vt == VT_I4 ? idValue.lVal : 0;

    // The text is loaded in locale 0, not the object's locale.
    QorLib301::SResString text(QorLib301::SResManager::LoadStringW(static_cast<UINT>(id), 0));

    CComPtr<Property> substitutions;
    // If the substitution item is missing or get_Item fails, the bare string is returned. Once the
    // item exists, each failure below returns its HRESULT.
    if (SUCCEEDED(bag->get_Item(CComVariant(u"SI_SUBST_STRINGS"), &substitutions)) && substitutions) {
        CComPtr<IUnknown> nested;
        hr = substitutions->GetNestedBag(&nested);
        if (FAILED(hr)) return hr;
        if (!nested) return E_NOINTERFACE;
        CComPtr<BagCollection> list;
        hr = nested->QueryInterface(IID_BagCollection, reinterpret_cast<void**>(&list));
        if (FAILED(hr)) return hr;
        if (!list) return E_NOINTERFACE;
        // Called before get_Count, in this order.
        hr = list->BindTotal(CComBSTR(u"SI_TOTAL"), CComBSTR(u""));
        if (FAILED(hr)) return hr;
        LONG count = 0;
        hr = list->get_Count(&count);
        if (FAILED(hr)) return hr;
        // Items are 1-based: with count 2, items 1 and 2 are read and streamed into the text in
        // that order.
        for (LONG i = 1; i <= count; ++i) {
            CComVariant item;
            hr = list->get_Item(CComVariant(i), &item);
            if (FAILED(hr)) return hr;
            hr = item.ChangeType(VT_BSTR);
            if (FAILED(hr)) return hr;
            // A null BSTR after conversion is streamed as an empty string.
            text << (item.bstrVal ? static_cast<const OLECHAR*>(item.bstrVal) : u"");
        }
    }
    // The text is copied into a new BSTR of exactly its length; if allocation fails, the method
    // returns E_OUTOFMEMORY.
    const QorLib301::SWCharString filled = text.getString();
    *message = SysAllocStringLen(filled.c_str(), static_cast<UINT>(filled.length()));
    return *message ? S_OK : E_OUTOFMEMORY;
}

HRESULT CAnalysisPlugin::GetResourceString(LONG id, BSTR* text)
{
    if (!text) return E_POINTER;
    LCID locale = 0;
    // Reads the locale through the forwarded get_Locale. If that fails, including when no object
    // is wrapped, locale 0 is used.
    if (FAILED(get_Locale(&locale))) locale = 0;
    const QorLib301::SWCharString loaded = QorLib301::SResManager::LoadStringW(static_cast<UINT>(id), locale);
    *text = SysAllocStringLen(loaded.c_str(), static_cast<UINT>(loaded.length()));
    return *text ? S_OK : E_OUTOFMEMORY;
}

// These reserved positions ignore their arguments and return S_OK.
HRESULT CAnalysisPlugin::Reserved9(LONG, LONG) { return S_OK; }
HRESULT CAnalysisPlugin::Reserved10() { return S_OK; }
HRESULT CAnalysisPlugin::Reserved12() { return S_OK; }
HRESULT CAnalysisPlugin::Reserved13() { return S_OK; }

HRESULT CAnalysisPlugin::Reserved14(VARIANT_BOOL* value)
{
    // A null pointer is accepted here and gives S_OK, whereas Reserved8 returns E_POINTER.
    if (value) *value = VARIANT_FALSE;
    return S_OK;
}

HRESULT CAnalysisPlugin::get_PluginFlag(VARIANT_BOOL* flag)
{
    if (!flag) return E_POINTER;
    *flag = PluginFlag ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CAnalysisPlugin::put_PluginFlag(VARIANT_BOOL flag)
{
    // Only exactly VARIANT_TRUE sets the flag; any other value, including other nonzero values,
    // clears it.
    PluginFlag = flag == VARIANT_TRUE;
    return S_OK;
}

// ---------------------------------------------------------------------------
// ISDesktopPluginInfo

HRESULT CAnalysisPlugin::Reserved7(LONG) { return E_NOTIMPL; }

HRESULT CAnalysisPlugin::Reserved8(VARIANT_BOOL* value)
{
    if (!value) return E_POINTER;
    *value = VARIANT_FALSE;
    return S_OK;
}

HRESULT CAnalysisPlugin::get_FileExtensions(ISEnumFileExtensions** extensions)
{
    return GuardEntryPoint(kPluginErrorPrefix, kGetFileExtensionsLine, [&]() -> HRESULT {
        if (!extensions) ThrowHr(E_POINTER);
        CEnumFileExtensionsImpl* enumerator = CEnumFileExtensionsImpl::Create();
        if (!enumerator) return E_OUTOFMEMORY;
        // The first reference: the enumerator goes when the last one does.
        enumerator->AddRef();
        // The enumerator offers one pattern, *.zqt.
        HRESULT hr = enumerator->AddExtension(CComBSTR(u"*.zqt"));
        if (SUCCEEDED(hr))
            hr = enumerator->QueryInterface(IID_ISEnumFileExtensions, reinterpret_cast<void**>(extensions));
        // This drops the creation reference. After a successful QueryInterface, the caller's
        // reference keeps the enumerator alive.
        enumerator->Release();
        // On failure *extensions is set to null before the throw.
        if (FAILED(hr)) {
            *extensions = nullptr;
            ThrowHr(hr);
        }
        return S_OK;
    });
}

HRESULT CAnalysisPlugin::get_DisplayName(BSTR* name)
{
    if (!name) return E_POINTER;
    // Returns the product name from the string resources.
    return LoadResourceStringAsBstr(kStringProductName, name);
}

// ---------------------------------------------------------------------------
// The others

HRESULT CAnalysisPlugin::PublishToYQP(IUnknown*, BSTR, BSTR) { return E_NOTIMPL; }

HRESULT CAnalysisPlugin::InterfaceSupportsErrorInfo(REFIID iid)
{
    // These four IDs are answered here. Any other ID goes to the wrapped object's
    // ISupportErrorInfo, and the answer is S_FALSE when there is none.
    if (iid == IID_ISInfoObject || iid == IID_ISDesktopPlugin || iid == IID_ISDesktopPluginEx ||
        iid == kIID_PlatformErrorInfoInterface)
        return S_OK;
    if (!m_pInfoObject) return S_FALSE;
    CComPtr<ISupportErrorInfo> support;
    if (FAILED(m_pInfoObject->QueryInterface(ISupportErrorInfo::kIID, reinterpret_cast<void**>(&support))) ||
        !support)
        return S_FALSE;
    return support->InterfaceSupportsErrorInfo(iid);
}

HRESULT CAnalysisPlugin::get_Version(LONG* version)
{
    // Even with a valid pointer the method returns E_NOTIMPL and leaves *version untouched.
    if (!version) return E_POINTER;
    return E_NOTIMPL;
}

HRESULT CAnalysisPlugin::SetLastInterface(const QorLib301::SWCharString& name)
{
    LockGuard guard(&m_lastInterfaceLock);
    // Keyed by thread id, each thread's latest name replaces its previous one; entries are never
    // removed here.
    m_lastInterfaceMap.insert_or_assign(static_cast<unsigned long>(GetCurrentThreadId()), name);
    return S_OK;
}

HRESULT CAnalysisPlugin::GetLastInterface(QorLib301::SWCharString& name)
{
    {
        // Only the lookup runs under the lock, which is released before the SdkCheck report. A
        // thread with no entry gets E_NOINTERFACE.
        LockGuard guard(&m_lastInterfaceLock);
        const auto found = m_lastInterfaceMap.find(static_cast<unsigned long>(GetCurrentThreadId()));
        if (found != m_lastInterfaceMap.end()) {
            name = found->second;
            return S_OK;
        }
    }
    SdkCheck(__FILE__, __LINE__, false, "false", u"::GetLastInterface: Should always find the interface name");
    return E_NOINTERFACE;
}

// ---------------------------------------------------------------------------
// The page language of a desktop request.

void CAnalysisPlugin::SetupRequestLanguage(IUnknown* request)
{
    // A language that is already decided and non-empty ends the call. Otherwise the order is: the
    // session's stored value, then the platform user's language if the helper supports it, then
    // the request's Accept-Language, then the default.
    if (PageLanguage && SysStringLen(PageLanguage) > 0) return;
    if (!request) return;

    CComPtr<SessionData> session;
    // A failed query leaves session null, and the search goes on with the platform session.
    if (FAILED(request->QueryInterface(IID_SessionData, reinterpret_cast<void**>(&session)))) session = nullptr;
    if (session) {
        CComVariant stored;
        // Only a stored BSTR counts; it is copied at its exact length.
        if (SUCCEEDED(session->GetValue(CComBSTR(kBrowserLanguageValueName), &stored)) && stored.vt == VT_BSTR) {
            CComBSTR copy(std::u16string_view(stored.bstrVal, SysStringLen(stored.bstrVal)));
            if (!copy) ThrowIfFailed(E_OUTOFMEMORY);
            PageLanguage = std::move(copy);
            return;
        }
    }

    // The platform session behind the wrapped object.
    if (!m_pInfoObject) return;
    // A failing or null link anywhere in this chain ends the call with PageLanguage still unset.
    CComPtr<ISInfoObjects> parent;
    if (FAILED(m_pInfoObject->get_ParentInfoObjects(&parent)) || !parent) return;
    CComPtr<IDepotix> depotix;
    if (FAILED(parent->get_Depotix(&depotix)) || !depotix) return;
    CComPtr<ISZelmontSession> platformSession;
    if (FAILED(depotix->get_Session(&platformSession)) || !platformSession) return;

    CComBSTR candidate;
    if (FAILED(GetUserLanguage(platformSession, &candidate))) candidate.Empty();
    bool accepted = false;
    if (candidate.Length() > 0) {
        const SupportedLanguageHelper* supported = GetSupportedLanguages();
        // A null helper, before the library has loaded it or after its creation failed, means the
        // language is not accepted.
        accepted = supported && supported->IsSupportedLanguage(SysAllocString(candidate));
    }
    // Attach takes over the returned BSTR and frees the earlier candidate.
    if (!accepted) candidate.Attach(LanguageFromAcceptLanguage(request));
    // An empty result from every source falls back to kDefaultPageLanguage.
    if (candidate.Length() == 0) candidate = kDefaultPageLanguage;

    CComBSTR decided(std::u16string_view(candidate, candidate.Length()));
    if (!decided) ThrowIfFailed(E_OUTOFMEMORY);
    // PageLanguage is set before the session is checked, so it stays decided even when a session
    // step below throws.
    PageLanguage = std::move(decided);
    if (!session) ThrowIfFailed(E_NOINTERFACE);
    // The decision is written back to the session, so the first step finds it on later requests.
    ThrowIfFailed(session->SetValue(CComBSTR(kBrowserLanguageValueName), CComVariant(candidate)));
}
