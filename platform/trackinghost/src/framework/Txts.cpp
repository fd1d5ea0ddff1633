/*
 * Loads the host library's own text resources by id and hands them back as narrow strings.
 * HostModule finds the module that holds its own code and caches that handle, and GetString reads
 * one string resource from it. An id with no text, or a failed module lookup, gives an empty
 * string.
 */
#include "framework/Txts.h"

#include <atomic>

#include "win/codepage.h"
#include "win/loader.h"
#include "win/resource.h"

namespace {

// The host library's own module (where its texts are embedded).
HMODULE HostModule()
{
    // Stays null until a lookup succeeds, so a failed lookup is tried again on the next call.
    static std::atomic<HMODULE> kept{nullptr};
    HMODULE module = kept.load(std::memory_order_acquire);
    // The module is found from the address of this very function, with its reference count left
    // unchanged, so nothing has to release the handle later.
    if (!module && GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                      reinterpret_cast<LPCWSTR>(&HostModule), &module))
        kept.store(module, std::memory_order_release);
    return module;
}

}  // namespace

namespace Txts {

std::string GetString(UINT id)
{
    LPWSTR text = nullptr;
    // With a buffer size of 0, LoadStringW stores a read-only pointer into the resource itself and
    // returns its length; that text is not NUL-terminated, so the length is what bounds it below.
    const int length = LoadStringW(HostModule(), id, reinterpret_cast<LPWSTR>(&text), 0);
    // A missing string resource or module gives the empty string instead of an error.
    if (length <= 0 || !text) return std::string();
    return win::ToAnsi(std::u16string_view(text, static_cast<std::size_t>(length)));
}

}  // namespace Txts
