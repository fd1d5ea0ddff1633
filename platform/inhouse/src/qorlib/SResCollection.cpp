// Resource collections of the in-house resource manager: one per name, each
// over the embedded resources of one module, with the in-house library's own
// resources behind every collection for ids of the in-house range.
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "SResCollectionTable.h"
#include "qorlib/SResManager.h"
#include "win/codepage.h"
#include "win/loader.h"
#include "win/resource.h"

namespace QorLib301 {
namespace {

// A found resource: its bytes (not owned) and their number.
struct Found {
    const BYTE* data = nullptr;
    DWORD size = 0;
    bool found = false;
};

char16_t LowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Resource names here are numbers; the resource format holds them in 16 bits.
bool IsResourceId(UINT id) { return id != 0 && id <= 0xFFFF; }

Found FindInModule(HINSTANCE module, UINT id, LPCWSTR type)
{
    Found result;
    if (!module || !IsResourceId(id) || !type) return result;
    HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (!res) return result;
    result.data = static_cast<const BYTE*>(LockResource(::LoadResource(module, res)));
    result.size = SizeofResource(module, res);
    result.found = true;
    return result;
}

// The in-house library's own module, named by an address inside it. A library
// found so stays loaded, so the handle is kept once found (without a lock: the
// loader's lock may be held by a DllMain that loads resources).
HINSTANCE InHouseModule()
{
    static std::atomic<HMODULE> kept{nullptr};
    HMODULE module = kept.load(std::memory_order_acquire);
    if (!module && GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                          GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                      reinterpret_cast<LPCWSTR>(&InHouseModule), &module))
        kept.store(module, std::memory_order_release);
    return module;
}

Found FindInHouse(UINT id, LPCWSTR type) { return FindInModule(InHouseModule(), id, type); }

// The module's resource, or for an id of the in-house range that the module
// lacks, the in-house library's.
Found FindWithFallback(HINSTANCE module, UINT id, LPCWSTR type)
{
    Found result = FindInModule(module, id, type);
    if (!result.found && id >= kInHouseResourceIdFirst) result = FindInHouse(id, type);
    return result;
}

SWCharString StringOf(const Found& found)
{
    if (!found.found || found.size < sizeof(char16_t)) return SWCharString();
    std::u16string text(found.size / sizeof(char16_t), u'\0');
    std::memcpy(text.data(), found.data, text.size() * sizeof(char16_t));
    return SWCharString(std::move(text));
}

SWCharString HtmlOf(const Found& found)
{
    if (!found.found) return SWCharString();
    return SWCharString(win::FromUtf8(std::string_view(reinterpret_cast<const char*>(found.data), found.size)));
}

bool CopyTo(const Found& found, SSimpleBuffer& buffer)
{
    if (!found.found) return false;
    BYTE* room = buffer.getBuffer(found.size);
    if (found.size) std::memcpy(room, found.data, found.size);
    buffer.releaseBuffer(found.size);
    return true;
}

std::u16string LowerName(const SWCharString& name)
{
    std::u16string lower = name.str();
    for (char16_t& c : lower) c = LowerAscii(c);
    return lower;
}

bool HasResources(HINSTANCE module) { return GetProcAddress(module, "ResourceTable") != nullptr; }

// The collections the manager opened, by lower-cased name; each entry holds
// one reference. At process exit the references still held are let go.
class CollectionTable {
public:
    ~CollectionTable() { Drop(); }

    SResCollection* Get(const SWCharString& name, const SWCharString& moduleDirectory, HINSTANCE module)
    {
        const std::u16string key = LowerName(name);
        if (SResCollection* found = Find(key, module)) return found;
        // Asked outside the table's lock: the loader holds its own lock while a
        // library's DllMain runs, and DllMain may end the resource manager.
        if (!module || !HasResources(module)) return nullptr;
        SResCollection* opened = detail::NewCollection(SWCharString(key), moduleDirectory, module);
        SResCollection* replaced = nullptr;
        SResCollection* result = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            auto it = m_collections.find(key);
            if (it != m_collections.end() && it->second->GetModule() == module) {
                result = it->second;  // another thread opened it meanwhile
            } else if (it != m_collections.end()) {
                replaced = it->second;
                it->second = result = opened;
                opened = nullptr;
            } else {
                m_collections.emplace(key, opened);
                result = opened;
                opened = nullptr;
            }
            result->addRef();  // the caller's; the table keeps the creator's
        }
        if (opened) opened->release();
        if (replaced) replaced->release();
        return result;
    }

    void Drop()
    {
        std::map<std::u16string, SResCollection*> dropped;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            dropped.swap(m_collections);
        }
        for (auto& entry : dropped) entry.second->release();
    }

private:
    // The collection of that name with a new reference, when it is open and
    // either no module is asked for or it serves that module.
    SResCollection* Find(const std::u16string& key, HINSTANCE module)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_collections.find(key);
        if (it == m_collections.end() || (module && it->second->GetModule() != module)) return nullptr;
        it->second->addRef();
        return it->second;
    }

    std::mutex m_lock;
    std::map<std::u16string, SResCollection*> m_collections;
};

CollectionTable& Table()
{
    static CollectionTable table;
    return table;
}

}  // namespace

namespace detail {
void DropCollections() { Table().Drop(); }

SResCollection* NewCollection(const SWCharString& name, const SWCharString& moduleDirectory, HINSTANCE module)
{
    return new SResCollection(name, moduleDirectory, module);
}
}  // namespace detail

SResCollection::SResCollection(SWCharString name, SWCharString moduleDirectory, HINSTANCE module)
    : m_name(std::move(name)), m_moduleDirectory(std::move(moduleDirectory)), m_module(module)
{
}

SWCharString SResCollection::LoadStringW(UINT id, DWORD) const
{
    return StringOf(FindWithFallback(m_module, id, RT_STRING));
}

SWCharString SResCollection::LoadHTML(UINT id, DWORD) const
{
    return HtmlOf(FindWithFallback(m_module, id, RT_HTML));
}

bool SResCollection::LoadResource(UINT id, const OLECHAR* typeName, SSimpleBuffer& buffer, HINSTANCE module) const
{
    return CopyTo(FindWithFallback(module ? module : m_module, id, typeName), buffer);
}

SResCollection* SResManager::GetCollection(const SWCharString& name, const SWCharString& moduleDirectory,
                                           HINSTANCE module)
{
    return Table().Get(name, moduleDirectory, module);
}

SWCharString SResManager::LoadStringW(UINT id, DWORD) { return StringOf(FindInHouse(id, RT_STRING)); }

SWCharString SResManager::LoadHTML(UINT id, DWORD) { return HtmlOf(FindInHouse(id, RT_HTML)); }

}  // namespace QorLib301
