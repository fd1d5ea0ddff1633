// Stored connection URIs come from report files, which anyone who can upload a
// report writes. Each input byte is one character of the stored text (bytes from
// 0x80 up stand for non-ASCII characters); the text is exactly as long as the
// input, so that a read past its NUL is caught.
//
// Checked besides memory safety:
// - a text that reads back gives a URI that is written and read back unchanged;
// - the marker layer names the room it needs, and with that room it either
//   succeeds or finds the text bad (a character outside the alphabet).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "olapdoc/UriScrambler.h"

namespace {

struct Bstr {
    BSTR b = nullptr;
    Bstr() = default;
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(b); }
    std::u16string str() const { return std::u16string(b, SysStringLen(b)); }
};

void Check(bool condition)
{
    if (!condition) std::abort();
}

void CheckEntryPoints(const std::uint8_t* data, std::size_t size)
{
    std::vector<char16_t> text(data, data + size);
    text.push_back(u'\0');

    Bstr uri;
    UnscrambleUri(text.data(), &uri.b);
    if (!uri.b) return;

    Bstr stored;
    ScrambleUri(uri.b, &stored.b);
    Check(stored.b != nullptr);
    Bstr again;
    UnscrambleUri(stored.b, &again.b);
    Check(again.b != nullptr);
    // A URI is read up to its NUL, so compare with what ScrambleUri saw.
    const std::u16string first = uri.str();
    Check(again.str() == first.substr(0, first.find(u'\0')));
}

void CheckMarkerLayer(const std::uint8_t* data, std::size_t size)
{
    const auto text = reinterpret_cast<const char*>(data);
    std::size_t room = 0;
    Check(UriScrambler::DecodeStoredText(text, size, nullptr, room) == 0);
    if (room == 0) return;  // not a stored text of any generation
    // Exactly the room named, so that a write beyond it is caught.
    std::vector<UriScrambler::Byte> out(room);
    std::size_t given = room;
    // The room is named before the groups are looked at: a bad group still fails then.
    if (UriScrambler::DecodeStoredText(text, size, out.data(), given))
        Check(given + 3 == room);
    else
        Check(given == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CheckEntryPoints(data, size);
    CheckMarkerLayer(data, size);
    return 0;
}
