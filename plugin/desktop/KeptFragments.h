// The fragments of viewer pages that the sections' stylesheets render from the
// definitions of a cached report document (the transition buttons and the
// labels), kept beside that document in the web session (CCachedReport) so
// that a later page of the session finds them instead of transforming again.
//
// A kept fragment is exactly the rendering of every request that finds it. A
// rendering reads the definition, copied alone into a document of its own, and
// the attributes set on that copy for the rendering; nothing else, since a
// stylesheet whose fragments are kept may not read other files or make what
// its input does not hold (PageStylesheets::KeepingVersion). The definition
// comes from the cached document, which does not change while its fragments
// are kept (a replaced document comes with a CCachedReport of its own); the
// attributes are in the key, each with the exact text it is set to: the
// placement (a label's height and width), and for a transition button the
// whole view URL (with the request's own logon token and posted id) and the
// object's id. Two renderings under one key read the same document with the
// same stylesheet, and so write the same text, whatever the stylesheet does
// with what it reads. A web session normally has one logon token and views one
// object, so its pages find their buttons kept; a request with other values
// renders and keeps its own, within the bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace desktop {

// A fragment of a page that a section's stylesheet rendered, as it is kept and
// placed.
struct FragmentText {
    std::u16string text;
};

// The key of a rendering among the kept fragments of its section: the
// definition's name and every value that the rendering reads besides the
// definition, each written whole, with its length before it (so that no two
// lists of values share a key).
std::u16string RenderingKey(std::u16string_view name, std::initializer_list<std::u16string_view> values);

// The fragments rendered from the definitions of one cached document. A
// fragment is kept under the section, the version of the section's stylesheet
// it was made with, and its RenderingKey. Versions only grow: a section whose
// stylesheet comes under a newer version forgets the fragments of the older
// one. What is kept is bounded (kMaxBytes), counting the keys, the fragments
// and each entry's own bookkeeping; beyond it, nothing more is kept. Any
// number of requests use it at once.
class KeptFragments {
public:
    using Fragment = std::shared_ptr<const FragmentText>;
    static constexpr std::size_t kMaxBytes = std::size_t{16} << 20;

    // The fragment kept under the key; null when there is none (for that version).
    Fragment Find(int section, std::uint64_t version, const std::u16string& key) const;
    // Keeps the fragment under the key (a fragment kept under it before stays).
    void Keep(int section, std::uint64_t version, std::u16string key, Fragment fragment);
    // The bytes that what is kept holds, as counted against kMaxBytes.
    std::size_t HeldBytes() const;
    // What one kept entry of the key and the fragment counts.
    static std::size_t EntryBytes(const std::u16string& key, const FragmentText& fragment);

private:
    struct Section {
        std::uint64_t version = 0;
        std::unordered_map<std::u16string, Fragment> fragments;
    };
    mutable std::shared_mutex m_mutex;
    std::map<int, Section> m_sections;
    std::size_t m_bytes = 0;
};

}  // namespace desktop
