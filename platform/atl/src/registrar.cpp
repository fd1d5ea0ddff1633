// The registrar: reads a whole registration script into a tree, then writes or
// removes its keys.
#include "atl/atlregistrar.h"

#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "win/codepage.h"
#include "win/loader.h"
#include "win/registry.h"
#include "win/resource.h"

#include "keyholder.h"

namespace ATL {
namespace {

// This code is used both for a missing resource and for one that cannot be loaded.
constexpr DWORD kErrorResourceNotFound = 1814;  // ERROR_RESOURCE_NAME_NOT_FOUND

// Only ASCII letters fold, so keywords and replacement names ignore case only for A to Z.
char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool EqualNoCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

using detail::KeyHolder;

// A quoted token keeps its text, with '' already turned into one quote. It never matches a
// keyword, so a quoted 'val' is a key name.
struct Token {
    std::u16string text;
    bool quoted = false;

    bool Is(std::u16string_view word) const { return !quoted && EqualNoCase(text, word); }
};

// data holds the bytes exactly as RegSetValueExW receives them.
struct Value {
    std::u16string name;  // empty for a key's default value
    DWORD type = REG_SZ;
    std::vector<BYTE> data;
};

enum class Mode { Plain, ForceRemove, NoRemove, Delete };

// One key of the script. defaultValue comes from "= type 'value'"; values and children come from
// its block.
struct Node {
    std::u16string name;
    Mode mode = Mode::Plain;
    std::optional<Value> defaultValue;
    std::vector<Value> values;
    std::vector<Node> children;
};

// A root key is never created or deleted itself; only its children are.
struct Root {
    HKEY key;
    std::vector<Node> children;
};

// Thrown for every fault of the script's form. RunScript turns it into DISP_E_EXCEPTION.
class ScriptError {};

class Parser {
public:
    Parser(std::u16string_view text, const std::vector<std::pair<std::u16string, std::u16string>>& replacements)
        : m_text(text), m_replacements(replacements)
    {
    }

    // Reads any number of root blocks up to the end of the text; empty text gives no roots.
    std::vector<Root> Parse()
    {
        std::vector<Root> roots;
        while (auto tok = Next()) {
            Root root{RootKey(*tok), {}};
            Expect(u"{");
            std::vector<Value> none;
            // allowValues is false here, so a val directly inside a root block throws. none only
            // exists to satisfy the signature.
            ParseBlock(root.children, none, false);
            roots.push_back(std::move(root));
        }
        return roots;
    }

private:
    static HKEY RootKey(const Token& t)
    {
        if (t.Is(u"HKCR") || t.Is(u"HKEY_CLASSES_ROOT")) return HKEY_CLASSES_ROOT;
        if (t.Is(u"HKCU") || t.Is(u"HKEY_CURRENT_USER")) return HKEY_CURRENT_USER;
        if (t.Is(u"HKLM") || t.Is(u"HKEY_LOCAL_MACHINE")) return HKEY_LOCAL_MACHINE;
        throw ScriptError{};
    }

    // Reads entries until the matching "}". If the text ends first, Required throws. Nested blocks
    // recurse.
    void ParseBlock(std::vector<Node>& keys, std::vector<Value>& values, bool allowValues)
    {
        for (;;) {
            Token tok = Required();
            if (tok.Is(u"}")) return;
            // An unquoted brace or '=' cannot start an entry.
            if (tok.Is(u"{") || tok.Is(u"=")) throw ScriptError{};
            if (tok.Is(u"val")) {
                if (!allowValues) throw ScriptError{};
                Value v;
                v.name = Name(Required());
                Expect(u"=");
                ParseValue(v);
                values.push_back(std::move(v));
                continue;
            }
            Node node;
            bool modified = false;
            // Only one modifier is allowed: in "NoRemove Delete X" the second modifier throws.
            while (tok.Is(u"ForceRemove") || tok.Is(u"NoRemove") || tok.Is(u"Delete")) {
                if (modified) throw ScriptError{};
                modified = true;
                node.mode = tok.Is(u"ForceRemove") ? Mode::ForceRemove
                            : tok.Is(u"NoRemove")  ? Mode::NoRemove
                                                   : Mode::Delete;
                tok = Required();
            }
            node.name = Name(tok);
            // Rejects '' and any name whose replacements expand to nothing.
            if (node.name.empty()) throw ScriptError{};
            // At the end of the text Peek returns an empty token, which matches no word.
            if (Peek().Is(u"=")) {
                Next();
                Value v;
                ParseValue(v);
                node.defaultValue = std::move(v);
            }
            // The block must follow the default value. In "X { } = s 'v'" the '=' starts the next
            // entry and throws.
            if (Peek().Is(u"{")) {
                Next();
                ParseBlock(node.children, node.values, true);
            }
            keys.push_back(std::move(node));
        }
    }

    void ParseValue(Value& v)
    {
        // Replacements are expanded in the value text for every type, including d and b.
        Token type = Required();
        std::u16string text = Name(Required());
        if (type.Is(u"s")) {
            v.type = REG_SZ;
            // REG_SZ data includes the terminating null: 'ab' gives 6 bytes.
            v.data.resize((text.size() + 1) * sizeof(char16_t));
            std::memcpy(v.data.data(), text.c_str(), v.data.size());
        } else if (type.Is(u"d")) {
            v.type = REG_DWORD;
            DWORD n = Number(text);
            v.data.resize(sizeof(DWORD));
            // The number is stored in the host's byte order, as REG_DWORD expects.
            std::memcpy(v.data.data(), &n, sizeof(DWORD));
        } else if (type.Is(u"b")) {
            v.type = REG_BINARY;
            // Each byte takes two hex digits: '0AFF' gives 0x0A, 0xFF. Odd lengths throw, and
            // empty text gives zero bytes.
            if (text.size() % 2 != 0) throw ScriptError{};
            for (std::size_t i = 0; i < text.size(); i += 2) v.data.push_back(static_cast<BYTE>(Hex(text[i]) * 16 + Hex(text[i + 1])));
        } else {
            throw ScriptError{};
        }
    }

    static unsigned Hex(char16_t c)
    {
        if (c >= u'0' && c <= u'9') return c - u'0';
        if (c >= u'a' && c <= u'f') return c - u'a' + 10;
        if (c >= u'A' && c <= u'F') return c - u'A' + 10;
        throw ScriptError{};
    }

    // Accepts decimal or 0x hexadecimal. A bare "0x" falls through to decimal and fails at the
    // 'x'; signs also fail. Checking after every digit stops n before it can wrap: 4294967296
    // throws.
    static DWORD Number(std::u16string_view text)
    {
        if (text.empty()) throw ScriptError{};
        unsigned long long n = 0;
        if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
            for (char16_t c : text.substr(2)) {
                n = n * 16 + Hex(c);
                if (n > 0xFFFFFFFFull) throw ScriptError{};
            }
        } else {
            for (char16_t c : text) {
                if (c < u'0' || c > u'9') throw ScriptError{};
                n = n * 10 + static_cast<unsigned>(c - u'0');
                if (n > 0xFFFFFFFFull) throw ScriptError{};
            }
        }
        return static_cast<DWORD>(n);
    }

    // The text of a name or value token with its replacements made; braces, '=' and keywords are not names.
    std::u16string Name(const Token& t)
    {
        if (t.Is(u"{") || t.Is(u"}") || t.Is(u"=")) throw ScriptError{};
        return Expand(t.text);
    }

    // "%M%x%%" with M set to "a.dll" gives "a.dllx%". Replaced text is not expanded again. If
    // several names match, the last one wins.
    std::u16string Expand(std::u16string_view text)
    {
        std::u16string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != u'%') {
                out += text[i];
                continue;
            }
            std::size_t end = text.find(u'%', i + 1);
            if (end == std::u16string_view::npos) throw ScriptError{};
            std::u16string_view name = text.substr(i + 1, end - i - 1);
            if (name.empty()) {
                out += u'%';
            } else {
                const std::u16string* found = nullptr;
                for (const auto& r : m_replacements)
                    if (EqualNoCase(r.first, name)) found = &r.second;
                if (!found) throw ScriptError{};
                out += *found;
            }
            // The loop's ++i then resumes just after the closing %.
            i = end;
        }
        return out;
    }

    void Expect(std::u16string_view word)
    {
        if (!Required().Is(word)) throw ScriptError{};
    }

    Token Required()
    {
        auto t = Next();
        if (!t) throw ScriptError{};
        return *t;
    }

    // Peek restores the position but can still throw on an unterminated quote.
    Token Peek()
    {
        std::size_t save = m_pos;
        auto t = Next();
        m_pos = save;
        return t ? *t : Token{};
    }

    std::optional<Token> Next()
    {
        // U+FEFF counts as white space, so a byte-order mark at the start of a resource is
        // skipped.
        auto space = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xFEFF; };
        while (m_pos < m_text.size() && space(m_text[m_pos])) ++m_pos;
        if (m_pos >= m_text.size()) return std::nullopt;
        Token t;
        if (m_text[m_pos] == u'\'') {
            t.quoted = true;
            ++m_pos;
            for (;;) {
                if (m_pos >= m_text.size()) throw ScriptError{};
                char16_t c = m_text[m_pos++];
                if (c == u'\'') {
                    // A doubled quote inside a quoted text gives one quote: 'it''s' reads as it's.
                    if (m_pos < m_text.size() && m_text[m_pos] == u'\'') {
                        t.text += u'\'';
                        ++m_pos;
                        continue;
                    }
                    break;
                }
                t.text += c;
            }
            return t;
        }
        while (m_pos < m_text.size() && !space(m_text[m_pos])) t.text += m_text[m_pos++];
        return t;
    }

    std::u16string_view m_text;
    std::size_t m_pos = 0;
    // This is a reference, so the Parser must not outlive the replacement list.
    const std::vector<std::pair<std::u16string, std::u16string>>& m_replacements;
};

using detail::FromWin32;

HRESULT SetValue(HKEY key, const Value& v)
{
    // An empty name writes the key's default value.
    LONG err = RegSetValueExW(key, v.name.empty() ? nullptr : v.name.c_str(), 0, v.type, v.data.data(),
                              static_cast<DWORD>(v.data.size()));
    return err == ERROR_SUCCESS ? S_OK : FromWin32(err);
}

// ForceRemove deletes the existing key before recreating it. Delete deletes the key and ignores
// its block. The default value, the named values and then the children are written in script
// order, and the first failure stops the run, leaving earlier writes in place.
HRESULT Register(HKEY parent, const Node& node)
{
    if (node.mode == Mode::Delete || node.mode == Mode::ForceRemove) {
        LONG err = AtlRecurseDeleteKey(parent, node.name.c_str());
        if (err != ERROR_SUCCESS) return FromWin32(err);
        if (node.mode == Mode::Delete) return S_OK;
    }
    KeyHolder key;
    // RegCreateKeyExW also opens an existing key, so a plain key merges with what is already
    // there.
    LONG err = RegCreateKeyExW(parent, node.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                               nullptr, &key, nullptr);
    if (err != ERROR_SUCCESS) return FromWin32(err);
    if (node.defaultValue) {
        HRESULT hr = SetValue(key, *node.defaultValue);
        if (FAILED(hr)) return hr;
    }
    for (const Value& v : node.values) {
        HRESULT hr = SetValue(key, v);
        if (FAILED(hr)) return hr;
    }
    for (const Node& child : node.children) {
        HRESULT hr = Register(key, child);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// A NoRemove key stays; its named values are removed and its children are processed. A missing
// NoRemove key is no failure. Plain and ForceRemove keys are deleted whole without looking at
// their blocks, so any NoRemove keys nested inside them go too.
HRESULT Unregister(HKEY parent, const Node& node)
{
    switch (node.mode) {
    case Mode::Delete:
        return S_OK;
    case Mode::NoRemove: {
        KeyHolder key;
        LONG err = RegOpenKeyExW(parent, node.name.c_str(), 0, KEY_READ | KEY_WRITE, &key);
        if (err == ERROR_FILE_NOT_FOUND) return S_OK;
        if (err != ERROR_SUCCESS) return FromWin32(err);
        for (const Value& v : node.values) {
            // Only named values are removed; the key's default value stays.
            err = RegDeleteValueW(key, v.name.c_str());
            if (err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND) return FromWin32(err);
        }
        for (const Node& child : node.children) {
            HRESULT hr = Unregister(key, child);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }
    default: {
        LONG err = AtlRecurseDeleteKey(parent, node.name.c_str());
        return err == ERROR_SUCCESS ? S_OK : FromWin32(err);
    }
    }
}

}  // namespace

// The first subkey (index 0) is deleted repeatedly, because enumeration indices shift after each
// deletion. The 256-character buffer fits any registry key name. A missing key at either step
// counts as success.
LONG AtlRecurseDeleteKey(HKEY hParent, LPCOLESTR lpszKey)
{
    {
        KeyHolder key;
        LONG err = RegOpenKeyExW(hParent, lpszKey, 0, KEY_READ | KEY_WRITE | DELETE_ACCESS, &key);
        if (err == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
        if (err != ERROR_SUCCESS) return err;
        for (;;) {
            char16_t name[256];
            DWORD cch = 256;
            err = RegEnumKeyExW(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr);
            if (err == ERROR_NO_MORE_ITEMS) break;
            if (err != ERROR_SUCCESS) return err;
            err = AtlRecurseDeleteKey(key, name);
            if (err != ERROR_SUCCESS) return err;
        }
    }
    LONG err = RegDeleteKeyW(hParent, lpszKey);
    return err == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : err;
}

// A null or empty key gives E_INVALIDARG, and a null item means empty text. An existing key is
// matched ignoring case and its value replaced.
HRESULT CRegObject::AddReplacement(LPCOLESTR key, LPCOLESTR item)
{
    if (!key || !*key) return E_INVALIDARG;
    std::u16string k(key);
    std::u16string v(item ? item : u"");
    for (auto& r : m_replacements)
        if (EqualNoCase(r.first, k)) {
            r.second = std::move(v);
            return S_OK;
        }
    m_replacements.emplace_back(std::move(k), std::move(v));
    return S_OK;
}

// The whole script is parsed before any key is touched. Parse faults give DISP_E_EXCEPTION and
// allocation failures give E_OUTOFMEMORY. Roots and keys then run in script order, stopping at the
// first failure.
HRESULT CRegObject::RunScript(LPCOLESTR script, bool bRegister)
{
    if (!script) return E_POINTER;
    std::vector<Root> roots;
    try {
        roots = Parser(script, m_replacements).Parse();
    } catch (const ScriptError&) {
        return DISP_E_EXCEPTION;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    for (const Root& root : roots)
        for (const Node& node : root.children) {
            HRESULT hr = bRegister ? Register(root.key, node) : Unregister(root.key, node);
            if (FAILED(hr)) return hr;
        }
    return S_OK;
}

HRESULT CRegObject::RunResource(HINSTANCE hInst, UINT nID, LPCOLESTR szType, bool bRegister)
{
    HRSRC res = FindResourceW(hInst, MAKEINTRESOURCEW(nID), szType);
    if (!res) return HRESULT_FROM_WIN32(kErrorResourceNotFound);
    HGLOBAL data = LoadResource(hInst, res);
    const void* bytes = data ? LockResource(data) : nullptr;
    if (!bytes) return HRESULT_FROM_WIN32(kErrorResourceNotFound);
    // The resource's exact size bounds the text, so no terminator is needed in the resource.
    std::string_view utf8(static_cast<const char*>(bytes), SizeofResource(hInst, res));
    std::u16string script;
    try {
        script = win::FromUtf8(utf8);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // The script goes on as a C string, so the parser sees only the text before the first null
    // character.
    return RunScript(script.c_str(), bRegister);
}

// The buffer starts at MAX_PATH characters and doubles while the result fills it completely. A
// 300-character path gets 260 characters on the first try, then 300 with a 520-character buffer. A
// result of 0 gives an empty path.
std::u16string AtlGetModulePath(HINSTANCE hInst)
{
    std::u16string path(MAX_PATH, u'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(hInst, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace ATL
