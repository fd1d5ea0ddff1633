// Registry keys of the in-house library.
#include "qorlib/Registry.h"

#include <cstring>
#include <string>
#include <vector>

namespace QorLib301 {
namespace {

// Strips leading and trailing backslashes, so joined paths never get doubled or edge separators.
std::u16string_view Trimmed(std::u16string_view key)
{
    while (!key.empty() && key.front() == u'\\') key.remove_prefix(1);
    while (!key.empty() && key.back() == u'\\') key.remove_suffix(1);
    return key;
}

// Closes the opened key when it goes out of scope, on every return path of ReadValue.
class KeyHandle {
public:
    ~KeyHandle()
    {
        if (m_key) RegCloseKey(m_key);
    }
    HKEY* put() { return &m_key; }
    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

}  // namespace

Registry::Registry(HKEY root, const SWCharString& keyPath) : m_root(root), m_keyPath(Trimmed(keyPath.view())) {}

// An empty or all-backslash sub-key leaves the path unchanged; "Word" appended to "A\B" gives
// "A\B\Word".
void Registry::appendKey(const SWCharString& subKey)
{
    const std::u16string_view key = Trimmed(subKey.view());
    if (key.empty()) return;
    std::u16string path = m_keyPath.str();
    if (!path.empty()) path += u'\\';
    path += key;
    m_keyPath = SWCharString(std::move(path));
}

SWCharString Registry::ReadValue(const SWCharString& name, const SWCharString& defaultValue) const
{
    KeyHandle key;
    if (RegOpenKeyExW(m_root, m_keyPath.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return defaultValue;
    DWORD type = REG_NONE;
    DWORD size = 0;
    // This first query only learns the type and size of the value.
    if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return defaultValue;
    // Leaves one extra zeroed character beyond the reported size; a second read larger than the
    // first size gives the default.
    std::vector<BYTE> data(size + sizeof(OLECHAR));
    DWORD read = size;
    if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, data.data(), &read) != ERROR_SUCCESS || read > size)
        return defaultValue;
    // A DWORD is given as decimal text; data of any other size gives the default.
    if (type == REG_DWORD) {
        if (read != sizeof(DWORD)) return defaultValue;
        DWORD value = 0;
        std::memcpy(&value, data.data(), sizeof value);
        return SWCharStringConv::ToString(value);
    }
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        // Trailing zero characters are dropped, so a stored terminator does not end up in the
        // text; an odd trailing byte is ignored.
        std::u16string text(read / sizeof(OLECHAR), u'\0');
        std::memcpy(text.data(), data.data(), text.size() * sizeof(OLECHAR));
        while (!text.empty() && text.back() == u'\0') text.pop_back();
        return SWCharString(std::move(text));
    }
    // Any other type, such as binary or multi-string, gives the default.
    return defaultValue;
}

CompanyRegistry::CompanyRegistry(const SWCharString& word, bool machineWide)
    : Registry(machineWide ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, SWCharString(kCompanyKey))
{
    appendKey(word);
}

}  // namespace QorLib301
