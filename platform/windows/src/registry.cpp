// The registry: one process-wide tree under three roots, behind one reader/writer
// lock (reads of keys and values share it; a change holds it alone, and a read
// that comes while a change waits for it waits behind the change, so that the
// reads of many threads never hold a change off; no call takes it twice). The open
// handles are kept in a few tables by handle value, each with a mutex of its own
// that is taken inside the tree's lock and only briefly.
//
// Every tree the registry starts from (the first one, one that Clear makes and one
// that Load reads) gets the installed system classes and type libraries of
// win/registry.h written into it before it is put in place.
//
// Key and value names compare case-insensitively; sub-keys are listed in the
// order of their upper-cased names, as Windows enumerates them. An open handle
// keeps its key alive: when the key is deleted (or the whole tree is replaced by
// Load or Clear) the key is marked deleted and the handle answers
// ERROR_KEY_DELETED until it is closed.
//
// A REG_SZ or REG_EXPAND_SZ value is kept as UTF-16 up to the first NUL, followed
// by one NUL; every other type keeps the bytes it was given.
//
// The registry file (Load and Save) is UTF-8 text, one statement per line:
//
//   analysis-registry 1                       the first line, always
//   key HKEY_LOCAL_MACHINE "SOFTWARE" "Maker"  a key: its root, then the names down to it
//   value "Path" sz "C:\\Program Files"        a value of the key named last: its name
//   value "" dword 0000002a                      ("" is the default value), its type
//   value "Blob" binary 00ff7f                   and its data
//   value "List" type(7) 610000000000          any other type: its number and its bytes
//
// Types: sz and expand_sz carry a quoted string (without the final NUL); dword
// carries eight hex digits of the number, for a value of exactly four bytes (any
// other REG_DWORD is written as type(4)); binary and type(<decimal>) carry the
// bytes as pairs of hex digits, nothing for no bytes. In a quoted string \\, \",
// \n, \r and \t stand for themselves and \uXXXX for one UTF-16 unit; Save uses
// \uXXXX for the other control characters, U+007F..U+009F and unpaired
// surrogates, so every name and value survives the round trip. Blank lines and
// lines starting with '#' are skipped. Save writes every key, parents first.
#include "win/registry.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "win/codepage.h"
#include "writerfirstlock.h"

namespace {

// Upper case of a UTF-16 unit for name comparison: ASCII, Latin-1, Greek and Cyrillic.
char16_t Fold(char16_t c)
{
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
    if (c < 0x80) return c;
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) || (c >= 0x430 && c <= 0x44F))
        return static_cast<char16_t>(c - 0x20);
    if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
    if (c == 0xFF) return 0x178;
    return c;
}

std::u16string Folded(std::u16string_view name)
{
    std::u16string folded(name);
    std::transform(folded.begin(), folded.end(), folded.begin(), Fold);
    return folded;
}

struct Value {
    std::u16string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct Key {
    std::u16string name;
    Key* parent = nullptr;  // null for a root and for a deleted key
    bool deleted = false;
    std::map<std::u16string, std::shared_ptr<Key>> children;  // by folded name
    std::map<std::u16string, Value> values;                   // by folded name
};

using Roots = std::array<std::shared_ptr<Key>, 3>;

constexpr std::array<std::string_view, 3> kRootNames = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};

Roots NewRoots()
{
    Roots roots;
    for (auto& root : roots) root = std::make_shared<Key>();
    return roots;
}

void MarkDeleted(Key& key)
{
    key.deleted = true;
    key.parent = nullptr;
    for (auto& [name, child] : key.children) MarkDeleted(*child);
}

struct Handle {
    std::shared_ptr<Key> key;
    REGSAM access = 0;
};

Roots InstalledRoots();

struct Registry {
    win::detail::WriterFirstLock lock;  // the tree: roots, keys, values and their deleted marks
    Roots roots = InstalledRoots();
    struct HandleTable {
        std::mutex lock;
        std::map<ULONG_PTR, Handle> handles;
    };
    std::array<HandleTable, 16> handleTables;
    std::atomic<ULONG_PTR> nextHandle{0x1000};  // handle values are never reused

    HandleTable& TableOf(ULONG_PTR value) { return handleTables[(value >> 2) % handleTables.size()]; }

    // Puts a new tree in place; handles to the old one answer ERROR_KEY_DELETED.
    void Replace(Roots replacement)
    {
        for (auto& root : roots) MarkDeleted(*root);
        roots = std::move(replacement);
    }
};

Registry& TheRegistry()
{
    static Registry& registry = *new Registry;  // usable from static destructors and DllMain at exit
    return registry;
}

std::optional<std::size_t> RootIndex(HKEY key)
{
    const auto value = reinterpret_cast<ULONG_PTR>(key);
    if (value >= 0x80000000u && value <= 0x80000002u) return value - 0x80000000u;
    return std::nullopt;
}

constexpr REGSAM kRootAccess = ~REGSAM{0};

// The key behind a handle (the caller holds the tree's lock, shared or alone).
LONG Resolve(Registry& registry, HKEY hKey, std::shared_ptr<Key>& key, REGSAM& access)
{
    if (const auto root = RootIndex(hKey)) {
        key = registry.roots[*root];
        access = kRootAccess;
        return ERROR_SUCCESS;
    }
    {
        Registry::HandleTable& table = registry.TableOf(reinterpret_cast<ULONG_PTR>(hKey));
        std::lock_guard<std::mutex> guard(table.lock);
        const auto it = table.handles.find(reinterpret_cast<ULONG_PTR>(hKey));
        if (it == table.handles.end()) return ERROR_INVALID_HANDLE;
        key = it->second.key;
        access = it->second.access;
    }
    if (key->deleted) {
        key.reset();
        return ERROR_KEY_DELETED;
    }
    return ERROR_SUCCESS;
}

HKEY NewHandle(Registry& registry, std::shared_ptr<Key> key, REGSAM access)
{
    // The values of the predefined keys are skipped.
    ULONG_PTR value = registry.nextHandle.load();
    ULONG_PTR next = 0;
    do {
        next = value + 4;
        if (next >= 0x80000000u && next <= 0x80000100u) next = 0x80001000u;
    } while (!registry.nextHandle.compare_exchange_weak(value, next));
    Registry::HandleTable& table = registry.TableOf(value);
    std::lock_guard<std::mutex> guard(table.lock);
    table.handles.emplace(value, Handle{std::move(key), access});
    return reinterpret_cast<HKEY>(value);
}

// The non-empty names of a backslash-separated path.
std::vector<std::u16string_view> Split(std::u16string_view path)
{
    std::vector<std::u16string_view> names;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(u'\\', start), path.size());
        if (end > start) names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// The folded names of a path, made before the lock is taken.
std::vector<std::u16string> FoldedPath(std::u16string_view path)
{
    std::vector<std::u16string> names;
    for (std::u16string_view name : Split(path)) names.push_back(Folded(name));
    return names;
}

std::shared_ptr<Key> Find(std::shared_ptr<Key> key, const std::vector<std::u16string>& foldedNames)
{
    for (const std::u16string& name : foldedNames) {
        const auto it = key->children.find(name);
        if (it == key->children.end()) return nullptr;
        key = it->second;
    }
    return key;
}

std::shared_ptr<Key> FindOrCreate(std::shared_ptr<Key> key, std::u16string_view path, bool& created)
{
    created = false;
    for (std::u16string_view name : Split(path)) {
        auto& child = key->children[Folded(name)];
        created = !child;
        if (created) {
            child = std::make_shared<Key>();
            child->name = name;
            child->parent = key.get();
        }
        key = child;
    }
    return key;
}

bool IsString(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

std::vector<BYTE> StringBytes(std::u16string_view text)
{
    std::vector<BYTE> bytes((text.size() + 1) * sizeof(char16_t), 0);
    std::memcpy(bytes.data(), text.data(), text.size() * sizeof(char16_t));
    return bytes;
}

// The text of a string value, without its NUL.
std::u16string StringOf(const std::vector<BYTE>& bytes)
{
    std::u16string text(bytes.size() / sizeof(char16_t), u'\0');
    if (!text.empty()) std::memcpy(text.data(), bytes.data(), text.size() * sizeof(char16_t));
    if (const auto nul = text.find(u'\0'); nul != std::u16string::npos) text.resize(nul);
    return text;
}

// A value as it is stored: a string up to its first NUL, with one NUL after it.
Value MakeValue(std::u16string_view name, DWORD type, const BYTE* data, DWORD size)
{
    Value value{std::u16string(name), type, std::vector<BYTE>(data, data + size)};
    if (IsString(type)) value.data = StringBytes(StringOf(value.data));
    return value;
}

void Store(Key& key, Value value)
{
    auto [it, inserted] = key.values.try_emplace(Folded(value.name));
    if (!inserted) value.name = it->second.name;  // the name keeps the case it was created with
    it->second = std::move(value);
}

std::u16string_view Name(LPCWSTR name) { return name ? std::u16string_view(name) : std::u16string_view(); }

// Writes the keys of the installed system classes and type libraries (win/registry.h)
// into a tree, over whatever values of the same names it holds.
void Install(Roots& roots)
{
    const std::shared_ptr<Key>& classesRoot = roots[0];
    auto set = [&](const std::u16string& path, std::u16string_view name, std::u16string_view text) {
        bool created = false;
        Store(*FindOrCreate(classesRoot, path, created), Value{std::u16string(name), REG_SZ, StringBytes(text)});
    };
    for (const win::registry::InstalledClass& installed : win::registry::InstalledClasses()) {
        const std::u16string classKey = u"CLSID\\" + std::u16string(installed.clsid);
        const std::u16string progId(installed.progId);
        set(classKey, u"", installed.description);
        set(classKey + u"\\InprocServer32", u"", win::registry::PlatformLibraryPath(installed.library));
        set(classKey + u"\\InprocServer32", u"ThreadingModel", u"Both");
        set(classKey + u"\\ProgID", u"", progId);
        set(progId, u"", installed.description);
        set(progId + u"\\CLSID", u"", installed.clsid);
    }
    const std::u16string folder = win::registry::PlatformLibraryFolder();
    for (const win::registry::InstalledTypeLibrary& installed : win::registry::InstalledTypeLibraries()) {
        const std::u16string versionKey =
            u"TypeLib\\" + std::u16string(installed.libid) + u"\\" + std::u16string(installed.version);
        // A library other than a module's first is named by its resource number after the path.
        std::u16string file = win::registry::PlatformLibraryPath(installed.library);
        if (installed.resource != 1) file += u"\\" + win::FromUtf8(std::to_string(installed.resource));
        set(versionKey, u"", installed.description);
        set(versionKey + u"\\" + std::u16string(installed.lcid) + u"\\win32", u"", file);
        set(versionKey + u"\\FLAGS", u"", u"0");
        set(versionKey + u"\\HELPDIR", u"", folder);
    }
}

// A fresh registry: the three roots and the installed system classes and type libraries.
Roots InstalledRoots()
{
    Roots roots = NewRoots();
    Install(roots);
    return roots;
}

// ---- the operations behind the entry points ----

LONG OpenKey(HKEY hKey, LPCWSTR subKey, REGSAM samDesired, PHKEY result)
{
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    const std::vector<std::u16string> names = FoldedPath(Name(subKey));
    Registry& registry = TheRegistry();
    std::shared_lock guard(registry.lock);
    std::shared_ptr<Key> base;
    REGSAM access = 0;
    if (const LONG status = Resolve(registry, hKey, base, access); status != ERROR_SUCCESS) return status;
    if (RootIndex(hKey) && names.empty()) {
        *result = hKey;  // a predefined key opens as itself
        return ERROR_SUCCESS;
    }
    std::shared_ptr<Key> key = Find(base, names);
    if (!key) return ERROR_FILE_NOT_FOUND;
    *result = NewHandle(registry, std::move(key), samDesired);
    return ERROR_SUCCESS;
}

LONG CreateKey(HKEY hKey, LPCWSTR subKey, REGSAM samDesired, PHKEY result, LPDWORD disposition)
{
    if (!subKey || !result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Registry& registry = TheRegistry();
    std::unique_lock guard(registry.lock);
    std::shared_ptr<Key> base;
    REGSAM access = 0;
    if (const LONG status = Resolve(registry, hKey, base, access); status != ERROR_SUCCESS) return status;
    bool created = false;
    std::shared_ptr<Key> key = FindOrCreate(base, subKey, created);
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = (key == base && RootIndex(hKey)) ? hKey : NewHandle(registry, std::move(key), samDesired);
    return ERROR_SUCCESS;
}

LONG QueryValue(HKEY hKey, std::u16string_view name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size)
{
    if (reserved || (data && !size)) return ERROR_INVALID_PARAMETER;
    const std::u16string folded = Folded(name);
    Registry& registry = TheRegistry();
    std::shared_lock guard(registry.lock);
    std::shared_ptr<Key> key;
    REGSAM access = 0;
    if (const LONG status = Resolve(registry, hKey, key, access); status != ERROR_SUCCESS) return status;
    if (!(access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    const auto it = key->values.find(folded);
    if (it == key->values.end()) return ERROR_FILE_NOT_FOUND;
    const Value& value = it->second;

    const BYTE* bytes = value.data.data();
    const std::size_t count = value.data.size();
    if (type) *type = value.type;
    if (!size) return ERROR_SUCCESS;
    const DWORD capacity = *size;
    *size = static_cast<DWORD>(count);
    if (!data) return ERROR_SUCCESS;
    if (capacity < count) return ERROR_MORE_DATA;
    std::copy(bytes, bytes + count, data);
    return ERROR_SUCCESS;
}

LONG SetValue(HKEY hKey, std::u16string_view name, DWORD type, const BYTE* data, DWORD size)
{
    if (!data && size > 0) return ERROR_INVALID_PARAMETER;
    Value value = MakeValue(name, type, data, size);
    Registry& registry = TheRegistry();
    std::unique_lock guard(registry.lock);
    std::shared_ptr<Key> key;
    REGSAM access = 0;
    if (const LONG status = Resolve(registry, hKey, key, access); status != ERROR_SUCCESS) return status;
    if (!(access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    Store(*key, std::move(value));
    return ERROR_SUCCESS;
}

LONG DeleteKey(HKEY hKey, LPCWSTR subKey)
{
    if (!subKey) return ERROR_INVALID_PARAMETER;
    const std::vector<std::u16string> names = FoldedPath(subKey);
    Registry& registry = TheRegistry();
    std::unique_lock guard(registry.lock);
    std::shared_ptr<Key> base;
    REGSAM access = 0;
    if (const LONG status = Resolve(registry, hKey, base, access); status != ERROR_SUCCESS) return status;
    const std::shared_ptr<Key> key = Find(base, names);
    if (!key) return ERROR_FILE_NOT_FOUND;
    // A root cannot go, nor can a key that still has sub-keys.
    if (!key->parent || !key->children.empty()) return ERROR_ACCESS_DENIED;
    Key* parent = key->parent;
    MarkDeleted(*key);
    parent->children.erase(Folded(key->name));
    return ERROR_SUCCESS;
}

LONG DeleteValue(HKEY hKey, std::u16string_view name)
{
    Registry& registry = TheRegistry();
    std::unique_lock guard(registry.lock);
    std::shared_ptr<Key> key;
    REGSAM access = 0;
    if (const LONG status = Resolve(registry, hKey, key, access); status != ERROR_SUCCESS) return status;
    if (!(access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    return key->values.erase(Folded(name)) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

template <typename Operation>
LONG Guarded(Operation operation) noexcept
{
    try {
        return operation();
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

}  // namespace

extern "C" {

LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult)
{
    return Guarded([&] { return OpenKey(hKey, lpSubKey, samDesired, phkResult); });
}

LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions, REGSAM samDesired,
                     LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult, LPDWORD lpdwDisposition)
{
    return Guarded([&] { return CreateKey(hKey, lpSubKey, samDesired, phkResult, lpdwDisposition); });
}

LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData)
{
    return Guarded([&] { return QueryValue(hKey, Name(lpValueName), lpReserved, lpType, lpData, lpcbData); });
}

LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData, DWORD cbData)
{
    return Guarded([&] { return SetValue(hKey, Name(lpValueName), dwType, lpData, cbData); });
}

LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey)
{
    return Guarded([&] { return DeleteKey(hKey, lpSubKey); });
}

LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName)
{
    return Guarded([&] { return DeleteValue(hKey, Name(lpValueName)); });
}

LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved, LPWSTR lpClass,
                   LPDWORD lpcchClass, PFILETIME lpftLastWriteTime)
{
    if (!lpName || !lpcchName || lpReserved) return ERROR_INVALID_PARAMETER;
    return Guarded([&]() -> LONG {
        Registry& registry = TheRegistry();
        std::shared_lock guard(registry.lock);
        std::shared_ptr<Key> key;
        REGSAM access = 0;
        if (const LONG status = Resolve(registry, hKey, key, access); status != ERROR_SUCCESS) return status;
        if (!(access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
        if (dwIndex >= key->children.size()) return ERROR_NO_MORE_ITEMS;
        const std::u16string& name = std::next(key->children.begin(), dwIndex)->second->name;
        if (name.size() >= *lpcchName) return ERROR_MORE_DATA;
        name.copy(lpName, name.size());
        lpName[name.size()] = 0;
        *lpcchName = static_cast<DWORD>(name.size());
        if (lpClass && lpcchClass && *lpcchClass > 0) {
            lpClass[0] = 0;
            *lpcchClass = 0;
        }
        if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
        return ERROR_SUCCESS;
    });
}

LONG RegCloseKey(HKEY hKey)
{
    if (RootIndex(hKey)) return ERROR_SUCCESS;
    Registry& registry = TheRegistry();
    Handle closed;  // released after the handle table's lock
    Registry::HandleTable& table = registry.TableOf(reinterpret_cast<ULONG_PTR>(hKey));
    std::lock_guard<std::mutex> guard(table.lock);
    const auto it = table.handles.find(reinterpret_cast<ULONG_PTR>(hKey));
    if (it == table.handles.end()) return ERROR_INVALID_HANDLE;
    closed = std::move(it->second);
    table.handles.erase(it);
    return ERROR_SUCCESS;
}

}  // extern "C"

// ---- the registry file ----

namespace {

constexpr std::string_view kHeader = "analysis-registry 1";

void Hex(std::string& out, const std::vector<BYTE>& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    for (BYTE b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
}

void Quoted(std::string& out, std::u16string_view text)
{
    out += '"';
    std::u16string plain;  // written as UTF-8 in one go
    auto flush = [&] {
        out += win::ToUtf8(plain);
        plain.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        const bool low = c >= 0xDC00 && c <= 0xDFFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            plain += c;
            plain += text[++i];
            continue;
        }
        const char* escape = c == u'\\' ? "\\\\" : c == u'"' ? "\\\"" : c == u'\n' ? "\\n" : c == u'\r' ? "\\r" : c == u'\t' ? "\\t" : nullptr;
        if (!escape && !(c < 0x20 || (c >= 0x7F && c <= 0x9F) || high || low)) {
            plain += c;
            continue;
        }
        flush();
        if (escape) {
            out += escape;
        } else {
            char unit[8];
            std::snprintf(unit, sizeof unit, "\\u%04x", static_cast<unsigned>(c));
            out += unit;
        }
    }
    flush();
    out += '"';
}

void WriteKey(std::string& out, const Key& key, std::vector<const Key*>& path, std::string_view root)
{
    out += "key ";
    out += root;
    for (const Key* k : path) {
        out += ' ';
        Quoted(out, k->name);
    }
    out += '\n';
    for (const auto& [folded, value] : key.values) {
        out += "value ";
        Quoted(out, value.name);
        switch (value.type) {
        case REG_SZ:
            out += " sz ";
            Quoted(out, StringOf(value.data));
            break;
        case REG_EXPAND_SZ:
            out += " expand_sz ";
            Quoted(out, StringOf(value.data));
            break;
        case REG_BINARY:
            out += " binary ";
            Hex(out, value.data);
            break;
        default:
            if (value.type == REG_DWORD && value.data.size() == 4) {
                DWORD number = 0;
                std::memcpy(&number, value.data.data(), 4);
                char text[16];
                std::snprintf(text, sizeof text, " dword %08x", static_cast<unsigned>(number));
                out += text;
            } else {
                out += " type(" + std::to_string(value.type) + ") ";
                Hex(out, value.data);
            }
            break;
        }
        while (out.back() == ' ') out.pop_back();
        out += '\n';
    }
    for (const auto& [folded, child] : key.children) {
        path.push_back(child.get());
        WriteKey(out, *child, path, root);
        path.pop_back();
    }
}

// Reads a line of tokens: bare words and quoted strings (decoded).
class LineReader {
public:
    explicit LineReader(std::string_view line) : m_line(line) {}

    bool AtEnd()
    {
        SkipSpace();
        return m_pos == m_line.size();
    }

    std::optional<std::string_view> Word()
    {
        SkipSpace();
        const std::size_t start = m_pos;
        while (m_pos < m_line.size() && m_line[m_pos] != ' ' && m_line[m_pos] != '\t' && m_line[m_pos] != '"') ++m_pos;
        if (m_pos == start) return std::nullopt;
        return m_line.substr(start, m_pos - start);
    }

    std::optional<std::u16string> String()
    {
        SkipSpace();
        if (m_pos >= m_line.size() || m_line[m_pos] != '"') return std::nullopt;
        ++m_pos;
        std::u16string text;
        std::size_t run = m_pos;  // start of plain UTF-8 not yet decoded
        auto flush = [&](std::size_t end) {
            std::u16string part;
            if (!win::FromCodeSet(m_line.substr(run, end - run), "UTF-8", part)) return false;
            text += part;
            return true;
        };
        while (m_pos < m_line.size()) {
            const char c = m_line[m_pos];
            if (c == '"') {
                if (!flush(m_pos)) return std::nullopt;
                ++m_pos;
                return text;
            }
            if (c != '\\') {
                ++m_pos;
                continue;
            }
            if (!flush(m_pos) || m_pos + 1 >= m_line.size()) return std::nullopt;
            const char e = m_line[m_pos + 1];
            m_pos += 2;
            switch (e) {
            case '\\': text += u'\\'; break;
            case '"': text += u'"'; break;
            case 'n': text += u'\n'; break;
            case 'r': text += u'\r'; break;
            case 't': text += u'\t'; break;
            case 'u': {
                const auto unit = HexNumber(m_line.substr(m_pos, 4));
                if (!unit || m_pos + 4 > m_line.size()) return std::nullopt;
                text += static_cast<char16_t>(*unit);
                m_pos += 4;
                break;
            }
            default:
                return std::nullopt;
            }
            run = m_pos;
        }
        return std::nullopt;  // no closing quote
    }

    // A number written as exactly `digits.size()` hex digits (1 to 8).
    static std::optional<DWORD> HexNumber(std::string_view digits)
    {
        if (digits.empty() || digits.size() > 8) return std::nullopt;
        DWORD number = 0;
        for (char c : digits) {
            const int d = HexDigit(c);
            if (d < 0) return std::nullopt;
            number = (number << 4) | static_cast<DWORD>(d);
        }
        return number;
    }

    static int HexDigit(char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    static std::optional<std::vector<BYTE>> HexBytes(std::string_view digits)
    {
        if (digits.size() % 2 != 0) return std::nullopt;
        std::vector<BYTE> bytes;
        for (std::size_t i = 0; i < digits.size(); i += 2) {
            const int hi = HexDigit(digits[i]);
            const int lo = HexDigit(digits[i + 1]);
            if (hi < 0 || lo < 0) return std::nullopt;
            bytes.push_back(static_cast<BYTE>(hi << 4 | lo));
        }
        return bytes;
    }

private:
    void SkipSpace()
    {
        while (m_pos < m_line.size() && (m_line[m_pos] == ' ' || m_line[m_pos] == '\t')) ++m_pos;
    }

    std::string_view m_line;
    std::size_t m_pos = 0;
};

// The key named by a "key" line, created in `roots`; null when the line is malformed.
std::shared_ptr<Key> ParseKey(LineReader& reader, Roots& roots)
{
    const auto root = reader.Word();
    if (!root) return nullptr;
    const auto index = std::find(kRootNames.begin(), kRootNames.end(), *root);
    if (index == kRootNames.end()) return nullptr;
    std::shared_ptr<Key> key = roots[static_cast<std::size_t>(index - kRootNames.begin())];
    while (!reader.AtEnd()) {
        const auto name = reader.String();
        if (!name || name->empty() || name->find(u'\\') != std::u16string::npos) return nullptr;
        bool created = false;
        key = FindOrCreate(key, *name, created);
    }
    return key;
}

// The value of a "value" line; nothing when the line is malformed.
std::optional<Value> ParseValue(LineReader& reader)
{
    const auto name = reader.String();
    const auto type = reader.Word();
    if (!name || !type) return std::nullopt;
    if (*type == "sz" || *type == "expand_sz") {
        const auto text = reader.String();
        if (!text || !reader.AtEnd()) return std::nullopt;
        return Value{*name, *type == "sz" ? REG_SZ : REG_EXPAND_SZ, StringBytes(*text)};
    }
    if (*type == "dword") {
        const auto digits = reader.Word();
        const auto number = digits && digits->size() == 8 ? LineReader::HexNumber(*digits) : std::nullopt;
        if (!number || !reader.AtEnd()) return std::nullopt;
        std::vector<BYTE> bytes(4);
        std::memcpy(bytes.data(), &*number, 4);
        return Value{*name, REG_DWORD, std::move(bytes)};
    }
    DWORD number = REG_BINARY;
    if (*type != "binary") {
        constexpr std::string_view open = "type(";
        if (!type->starts_with(open) || !type->ends_with(")")) return std::nullopt;
        const std::string_view digits = type->substr(open.size(), type->size() - open.size() - 1);
        if (digits.empty() || digits.size() > 10 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        const unsigned long long parsed = std::stoull(std::string(digits));
        if (parsed > 0xFFFFFFFFull) return std::nullopt;
        number = static_cast<DWORD>(parsed);
    }
    std::vector<BYTE> bytes;
    if (const auto digits = reader.Word()) {
        const auto parsed = LineReader::HexBytes(*digits);
        if (!parsed) return std::nullopt;
        bytes = *parsed;
    }
    if (!reader.AtEnd()) return std::nullopt;
    return MakeValue(*name, number, bytes.data(), static_cast<DWORD>(bytes.size()));
}

std::optional<Roots> Parse(std::istream& in)
{
    Roots roots = NewRoots();
    std::shared_ptr<Key> current;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (first) {
            if (line != kHeader) return std::nullopt;
            first = false;
            continue;
        }
        LineReader reader(line);
        if (reader.AtEnd() || line.front() == '#') continue;
        const auto statement = reader.Word();
        if (statement == "key") {
            current = ParseKey(reader, roots);
            if (!current) return std::nullopt;
        } else if (statement == "value" && current) {
            auto value = ParseValue(reader);
            if (!value) return std::nullopt;
            Store(*current, std::move(*value));
        } else {
            return std::nullopt;
        }
    }
    if (first || in.bad()) return std::nullopt;
    return roots;
}

}  // namespace

namespace win::registry {

bool Load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::error_code error;
        if (std::filesystem::exists(path, error) || error) return false;
        Clear();
        return true;
    }
    std::optional<Roots> roots = Parse(in);
    if (!roots) return false;
    Install(*roots);
    Registry& registry = TheRegistry();
    std::unique_lock guard(registry.lock);
    registry.Replace(std::move(*roots));
    return true;
}

bool Save(const std::string& path)
{
    std::string text(kHeader);
    text += '\n';
    {
        Registry& registry = TheRegistry();
        std::shared_lock guard(registry.lock);
        for (std::size_t i = 0; i < registry.roots.size(); ++i) {
            std::vector<const Key*> keys;
            WriteKey(text, *registry.roots[i], keys, kRootNames[i]);
        }
    }
    // Written beside the file and renamed over it, so that a failed write keeps the old file.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

namespace {

void SnapshotKey(const Key& key, const std::u16string& path, bool isRoot, std::vector<KeyEntry>& out)
{
    if (!isRoot || !key.values.empty()) {
        KeyEntry entry{path, {}};
        for (const auto& [folded, value] : key.values) entry.values.push_back({value.name, value.type, value.data});
        out.push_back(std::move(entry));
    }
    for (const auto& [folded, child] : key.children) SnapshotKey(*child, path + u"\\" + child->name, false, out);
}

}  // namespace

std::vector<KeyEntry> Snapshot()
{
    std::vector<KeyEntry> out;
    Registry& registry = TheRegistry();
    std::shared_lock guard(registry.lock);
    for (std::size_t i = 0; i < registry.roots.size(); ++i)
        SnapshotKey(*registry.roots[i], FromUtf8(kRootNames[i]), true, out);
    return out;
}

void Clear()
{
    Roots roots = InstalledRoots();
    Registry& registry = TheRegistry();
    std::unique_lock guard(registry.lock);
    registry.Replace(std::move(roots));
}

}  // namespace win::registry
