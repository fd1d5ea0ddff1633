#include "desktop/KeptFragments.h"

#include <mutex>
#include <utility>

namespace desktop {

std::u16string RenderingKey(std::u16string_view name, std::initializer_list<std::u16string_view> values)
{
    std::size_t chars = 2 + name.size();
    for (const std::u16string_view value : values) chars += 2 + value.size();
    std::u16string key;
    key.reserve(chars);
    const auto add = [&key](std::u16string_view text) {
        key += static_cast<char16_t>(text.size() >> 16);
        key += static_cast<char16_t>(text.size() & 0xFFFF);
        key += text;
    };
    add(name);
    for (const std::u16string_view value : values) add(value);
    return key;
}

KeptFragments::Fragment KeptFragments::Find(int section, std::uint64_t version, const std::u16string& key) const
{
    std::shared_lock<std::shared_mutex> guard(m_mutex);
    const auto kept = m_sections.find(section);
    if (kept == m_sections.end() || kept->second.version != version) return {};
    const auto found = kept->second.fragments.find(key);
    return found == kept->second.fragments.end() ? Fragment() : found->second;
}

std::size_t KeptFragments::EntryBytes(const std::u16string& key, const FragmentText& fragment)
{
    // The strings' storage, the entry's node in the map (its key, the pointer, the link to the next node and the
    // hash kept with it, and the bucket that points to it) and the fragment's object with the block that counts
    // its references.
    constexpr std::size_t kEntry = sizeof(std::u16string) + sizeof(Fragment) + 3 * sizeof(void*);
    constexpr std::size_t kFragment = sizeof(FragmentText) + 2 * sizeof(void*) + 2 * sizeof(long);
    return kEntry + kFragment + (key.capacity() + fragment.text.capacity()) * sizeof(char16_t);
}

std::size_t KeptFragments::HeldBytes() const
{
    std::shared_lock<std::shared_mutex> guard(m_mutex);
    return m_bytes;
}

void KeptFragments::Keep(int section, std::uint64_t version, std::u16string key, Fragment fragment)
{
    if (!fragment) return;
    // A section's own bookkeeping: its node in the map of sections and its table of fragments.
    constexpr std::size_t kSectionBytes = sizeof(std::pair<const int, Section>) + 4 * sizeof(void*);
    key.shrink_to_fit();
    const std::size_t bytes = EntryBytes(key, *fragment);
    std::lock_guard<std::shared_mutex> guard(m_mutex);
    auto kept = m_sections.find(section);
    if (kept == m_sections.end()) {
        if (m_bytes + kSectionBytes + bytes > kMaxBytes) return;
        kept = m_sections.emplace(section, Section{}).first;
        m_bytes += kSectionBytes;
    }
    Section& held = kept->second;
    // Versions only grow: a page that still renders with an older one keeps nothing.
    if (version < held.version) return;
    if (version > held.version) {
        for (const auto& [oldKey, old] : held.fragments) m_bytes -= EntryBytes(oldKey, *old);
        held.fragments.clear();
        held.version = version;
    }
    if (m_bytes + bytes > kMaxBytes) return;
    if (held.fragments.try_emplace(std::move(key), std::move(fragment)).second) m_bytes += bytes;
}

}  // namespace desktop
