// The stored form of an OLAP connection URI: the text kept in a report's
// CubeWrapper attribute "EncryptedURI".
//
// This is obfuscation, not encryption. The stored text is a file format that the
// OLAP client reads as well, so the scrambler table, the two modes, the
// printable alphabet and the marker characters are fixed for good; anyone with
// this code (or the client) reads a stored URI back. Do not "strengthen" it:
// every report already written, and the client, would stop reading.
//
// Three generations of stored text exist (all in the printable alphabet "0".."o",
// code 48..111, except the marker "z", which lies outside it):
//   oldest  printable text             URI in the ANSI code page, older mode
//   middle  "z" + printable text       URI in the ANSI code page, newer mode
//   current "zz" + printable text      URI as UTF-16LE code units with their NUL, newer mode
// Only the current generation is written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "com/oleauto.h"
#include "win/types.h"

// Stores in *text a new BSTR with the current-generation stored form of uri (read
// up to its NUL). A null text pointer does nothing; a null uri stores a null BSTR.
// No error is reported; when a BSTR cannot be allocated, E_OUTOFMEMORY is thrown
// as a `long` (other allocation failures throw std::bad_alloc).
void ScrambleUri(const OLECHAR* uri, BSTR* text);

// Stores in *uri a new BSTR with the URI of a stored text of any generation (read
// up to its NUL). A null uri pointer does nothing; a null text, and a text that is
// not a stored URI (wrong length, a character outside the alphabet, a header
// length that disagrees, any non-ASCII character), store a null BSTR. Allocation
// failures as for ScrambleUri.
void UnscrambleUri(const OLECHAR* text, BSTR* uri);

// The byte layers below the two entry points. Each returns 1 on success and 0
// otherwise; `size` is the room of the output buffer on the way in and, on the
// way out, what was written, what would be needed, or 0 (see each function).
namespace UriScrambler {

using Byte = std::uint8_t;

// The mode every stored text is written with, and the mode of the oldest generation.
inline constexpr std::uint32_t kNewerMode = 0x5A3C961Eu;
inline constexpr std::uint32_t kOlderMode = 0x1F2E3D4Cu;

inline constexpr char kMarker = 'z';
inline constexpr char kFirstPrintable = '0';  // value 0
inline constexpr char kLastPrintable = 'o';   // value 63

// Characters of the printable encoding of n bytes: a 4-character header plus 4 for
// every started group of 3 bytes.
constexpr std::size_t PrintableSize(std::size_t n) { return (n + 2) / 3 * 4 + 4; }

// Exclusive-or of every byte with a table entry chosen by its position and the
// mode; input is first copied to output when they differ (they may overlap).
// Unscrambling is the same operation. 0 only for a null buffer with a length.
int Scramble(Byte* output, const Byte* input, std::size_t length, std::uint32_t mode);
int Unscramble(Byte* output, const Byte* input, std::size_t length, std::uint32_t mode);

// Writes the header (n modulo 2^24, as 3 bytes high to low) and the bytes in
// groups of 3, the last one zero-padded; no terminator. A size below
// PrintableSize(n): size = PrintableSize(n), 0, nothing written. Else size =
// PrintableSize(n), 1.
int PrintableEncode(const Byte* bytes, std::size_t n, char* output, std::size_t& size);

// Reads text written by PrintableEncode. A bad header (fewer than 4 characters,
// one outside the alphabet), a length other than PrintableSize(n), or a character
// outside the alphabet in a group: size = 0, 0. A size below n + 3 (the decoder
// writes whole groups): size = n + 3, 0. Else size = n, 1.
int PrintableDecode(const char* text, std::size_t length, Byte* output, std::size_t& size);

// The marker layer for writing: "z" followed by the printable encoding of the
// payload scrambled with the newer mode; size = 1 + PrintableSize(n). An empty
// payload writes a single zero byte (when there is room), size = 0, 1. A size
// below PrintableSize(n) + 4: size = that value, 0.
int EncodeStoredText(const Byte* payload, std::size_t n, char* output, std::size_t& size);

// The marker layer for reading: a text starting with "z" is decoded after the
// marker with the newer mode; when that fails for want of room, 0 with the room
// needed in size; when it fails otherwise (and for a text without the marker),
// the whole text is decoded with the older mode. size as PrintableDecode.
int DecodeStoredText(const char* text, std::size_t length, Byte* output, std::size_t& size);

}  // namespace UriScrambler
