// Resource collections of the in-house resource manager: one per name, each
// over the embedded resources of one module, with the in-house library's own
// resources behind every collection for ids of the in-house range.
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "SResCollectionTable.h"
#include "qorlib/SResManager.h"
#include "win/loader.h"
#include "win/resource.h"

// The in-house library's own resource table, generated from
// platform/inhouse/resources/listing.txt. The loader cannot find this library
// by module handle, so it is called directly. Protected visibility: the
// library still exports it, but this call binds to the library's own
// definition even when the program or another library exports a
// ResourceTable of its own.
extern "C" __attribute__((visibility("protected"))) const ResourceEntry* ResourceTable(DWORD* count);

namespace QorLib301 {
namespace {

// A found resource: its bytes (not owned) and their number.
struct Found {
    const BYTE* data = nullptr;
    DWORD size = 0;
    bool found = false;
};

char16_t LowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// A name or type given as a number matches a numbered entry, one given as text
// a named entry without regard to ASCII case, as the loader matches them.
bool Matches(const char16_t* text, WORD id, LPCWSTR wanted)
{
    if (IS_INTRESOURCE(wanted)) return !text && id == static_cast<WORD>(reinterpret_cast<ULONG_PTR>(wanted));
    if (!text) return false;
    std::u16string_view a(text), b(wanted);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// Resource names here are numbers; the resource format holds them in 16 bits.
bool IsResourceId(UINT id) { return id != 0 && id <= 0xFFFF; }

Found FindInHouse(UINT id, LPCWSTR type)
{
    Found result;
    if (!IsResourceId(id) || !type) return result;
    DWORD count = 0;
    const ResourceEntry* entries = ResourceTable(&count);
    for (DWORD i = 0; entries && i < count; ++i) {
        const ResourceEntry& e = entries[i];
        if (Matches(e.typeName, e.typeId, type) && Matches(e.name, e.nameId, MAKEINTRESOURCEW(id))) {
            result.data = e.data;
            result.size = e.size;
            result.found = true;
            return result;
        }
    }
    return result;
}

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

// UTF-8 to UTF-16. A malformed or truncated sequence, an overlong form, a
// surrogate or a value beyond U+10FFFF gives one U+FFFD for its first byte.
std::u16string Utf8ToUtf16(const BYTE* data, std::size_t size)
{
    std::u16string out;
    out.reserve(size);
    std::size_t i = 0;
    while (i < size) {
        const BYTE c = data[i];
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        int extra = 0;
        char32_t cp = 0;
        char32_t minimum = 0;
        if ((c & 0xE0) == 0xC0) extra = 1, cp = c & 0x1F, minimum = 0x80;
        else if ((c & 0xF0) == 0xE0) extra = 2, cp = c & 0x0F, minimum = 0x800;
        else if ((c & 0xF8) == 0xF0) extra = 3, cp = c & 0x07, minimum = 0x10000;
        bool ok = extra > 0 && size - i > static_cast<std::size_t>(extra);
        for (int k = 1; ok && k <= extra; ++k) {
            const BYTE d = data[i + static_cast<std::size_t>(k)];
            if ((d & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (d & 0x3F);
        }
        if (ok && (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

SWCharString HtmlOf(const Found& found)
{
    if (!found.found) return SWCharString();
    return SWCharString(Utf8ToUtf16(found.data, found.size));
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

bool SResManager::LoadResource(UINT id, const OLECHAR* typeName, SSimpleBuffer& buffer, HINSTANCE module)
{
    return CopyTo(module ? FindWithFallback(module, id, typeName) : FindInHouse(id, typeName), buffer);
}

}  // namespace QorLib301
