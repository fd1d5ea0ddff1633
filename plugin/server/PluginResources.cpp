#include "server/PluginResources.h"

#include <algorithm>
#include <string>

#include "qorlib/SResManager.h"
#include "win/loader.h"

namespace {

using QorLib301::SResCollection;
using QorLib301::SResManager;
using QorLib301::SWCharString;

// The plug-in's module and the directory of its file.
struct PluginPlace {
    HINSTANCE module = nullptr;
    WCHAR directory[MAX_PATH] = {};
};

PluginPlace FindPluginPlace()
{
    PluginPlace place;
    place.module = GetPluginModule();
    GetModuleDirectory(place.module, place.directory);
    return place;
}

// Neither changes while the plug-in's code runs: found once (each look-up takes the loader's lock, and every
// resource string of every request would), and again only while the module is not found.
const PluginPlace& ThePluginPlace(PluginPlace& unkept)
{
    static const PluginPlace kept = FindPluginPlace();
    if (kept.module) return kept;
    unkept = FindPluginPlace();
    return unkept;
}

// The collection of the lower-cased name over the plug-in's module, held for
// one call.
class CollectionHold {
public:
    explicit CollectionHold(SWCharString name)
    {
        name.toLower();
        PluginPlace unkept;
        const PluginPlace& place = ThePluginPlace(unkept);
        m_collection = SResManager::GetCollection(name, SWCharString(place.directory), place.module);
    }
    ~CollectionHold()
    {
        if (m_collection) m_collection->release();
    }
    CollectionHold(const CollectionHold&) = delete;
    CollectionHold& operator=(const CollectionHold&) = delete;

    SResCollection* get() const noexcept { return m_collection; }

private:
    SResCollection* m_collection = nullptr;
};

}  // namespace

HINSTANCE GetPluginModule()
{
    HMODULE module = nullptr;
    // Any address inside this library names it; the count of the module is left alone.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&GetPluginModule), &module))
        return nullptr;
    return module;
}

void GetModuleDirectory(HINSTANCE module, WCHAR* directory)
{
    if (!directory) return;
    directory[0] = 0;
    WCHAR path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0) return;
    // Drive and folder: everything up to the last separator; a path without a
    // separator has only its drive ("C:"), if any.
    const std::u16string_view full(path, std::min<DWORD>(length, MAX_PATH - 1));
    std::size_t end = full.find_last_of(u"\\/");
    if (end == std::u16string_view::npos) {
        end = (full.size() >= 2 && full[1] == u':') ? 1 : std::u16string_view::npos;
    }
    const std::size_t count = end == std::u16string_view::npos ? 0 : end + 1;
    std::copy_n(full.data(), count, directory);
    directory[count] = 0;
}

SWCharString LoadResourceString(SWCharString name, UINT id, DWORD language)
{
    CollectionHold collection(std::move(name));
    return collection.get() ? collection.get()->LoadStringW(id, language) : SWCharString();
}

SWCharString LoadResourceTemplate(SWCharString name, UINT id, DWORD language)
{
    CollectionHold collection(std::move(name));
    return collection.get() ? collection.get()->LoadHTML(id, language) : SWCharString();
}

bool LoadResourceData(SWCharString name, UINT id, const OLECHAR* typeName, QorLib301::SSimpleBuffer& buffer,
                      HINSTANCE module)
{
    CollectionHold collection(std::move(name));
    return collection.get() && collection.get()->LoadResource(id, typeName, buffer, module);
}

HRESULT LoadResourceStringAsBstr(UINT id, BSTR* text)
{
    if (!text) return E_POINTER;
    const SWCharString value = LoadResourceString(SWCharString(kPluginCollectionName), id, 0);
    *text = SysAllocStringLen(value.c_str(), static_cast<UINT>(value.length()));
    return *text ? S_OK : E_OUTOFMEMORY;
}

void LoadResourceString(SWCharString& text, SWCharString name, UINT id, DWORD language)
{
    text = LoadResourceString(std::move(name), id, language);
}

void LoadResourceTemplate(SWCharString& text, SWCharString name, UINT id, DWORD language)
{
    text = LoadResourceTemplate(std::move(name), id, language);
}

void FormatResourceText(SWCharString name, UINT id, const OLECHAR* typeName, QorLib301::SSimpleBuffer& buffer,
                        DWORD /*flags*/)
{
    LoadResourceData(std::move(name), id, typeName, buffer, nullptr);
}
