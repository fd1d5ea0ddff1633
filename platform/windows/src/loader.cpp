// The loader: a module is a shared library opened with dlopen, and an HMODULE
// points to our record of it. Every LoadLibrary is one dlopen and every
// FreeLibrary one dlclose; DllMain sees process attach on the first load and
// process detach when the last reference goes, both under the loader lock (a
// recursive mutex, so that DllMain may call the loader again). Thread attach and
// detach notifications are never sent.
#include "win/loader.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "win/kernel.h"
#include "win/paths.h"
#include "win/winerror.h"

namespace {

struct Module {
    void* library = nullptr;        // the dlopen handle
    const link_map* map = nullptr;  // tells the library's own symbols from its dependencies'
    std::u16string fileName;        // Windows form of the absolute path
    int references = 0;
    DllMainProc main = nullptr;
    bool isProgram = false;         // the program, or a library it was linked with: never unloaded
    bool threadCallsDisabled = false;
    // The symbols GetProcAddress found in it before: they stay where they are while the module is loaded, and
    // the record goes with the module. Asking the dynamic linker again takes its lock as well as ours.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_map<std::string, void*, NameHash, std::equal_to<>> symbols;
};

struct Loader {
    std::recursive_mutex lock;
    std::vector<std::unique_ptr<Module>> modules;
    Module* program = nullptr;
};

Loader& TheLoader()
{
    static Loader& loader = *new Loader;  // modules may be freed from static destructors
    return loader;
}

HMODULE HandleOf(Module* module) { return reinterpret_cast<HMODULE>(module); }

// The record behind a handle (the caller holds the lock); null for an unknown handle.
Module* Find(Loader& loader, HMODULE handle)
{
    const auto it = std::find_if(loader.modules.begin(), loader.modules.end(),
                                 [&](const auto& m) { return HandleOf(m.get()) == handle; });
    return it == loader.modules.end() ? nullptr : it->get();
}

void Erase(Loader& loader, Module* module)
{
    std::erase_if(loader.modules, [&](const auto& m) { return m.get() == module; });
}

const link_map* MapOf(void* library)
{
    link_map* map = nullptr;
    return dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 ? map : nullptr;
}

// A symbol that the module itself defines (dlsym also searches its dependencies,
// GetProcAddress must not).
void* OwnSymbol(const Module& module, const char* name)
{
    void* symbol = dlsym(module.library, name);
    if (!symbol) return nullptr;
    Dl_info info;
    link_map* owner = nullptr;
    if (!dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) || owner != module.map) return nullptr;
    return symbol;
}

Module* Program(Loader& loader)
{
    if (!loader.program) {
        auto module = std::make_unique<Module>();
        module->library = dlopen(nullptr, RTLD_NOW);
        module->map = MapOf(module->library);
        std::error_code error;
        module->fileName = win::paths::FromNative(std::filesystem::read_symlink("/proc/self/exe", error).string());
        module->isProgram = true;
        loader.program = module.get();
        loader.modules.push_back(std::move(module));
    }
    return loader.program;
}

// The module of a handle, with null meaning the program.
Module* ModuleOf(Loader& loader, HMODULE handle) { return handle ? Find(loader, handle) : Program(loader); }

BOOL CallMain(const Module& module, DWORD reason)
{
    try {
        return module.main(HandleOf(const_cast<Module*>(&module)), reason, nullptr);
    } catch (...) {
        return FALSE;  // an exception out of DllMain counts as a refusal
    }
}

HMODULE Load(std::u16string_view path)
{
    const std::optional<std::string> native = win::paths::ToNative(path);
    if (!native || native->empty()) {  // dlopen("") would answer the program itself
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    Loader& loader = TheLoader();
    std::lock_guard<std::recursive_mutex> guard(loader.lock);
    void* library = dlopen(native->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    for (const auto& module : loader.modules) {
        if (module->library == library) {
            ++module->references;
            return HandleOf(module.get());
        }
    }
    auto record = std::make_unique<Module>();
    record->library = library;
    record->map = MapOf(library);
    std::error_code error;
    const std::filesystem::path file = record->map ? record->map->l_name : native->c_str();
    const std::filesystem::path absolute = std::filesystem::canonical(file, error);
    record->fileName = win::paths::FromNative((error ? std::filesystem::absolute(file, error) : absolute).string());
    record->references = 1;
    record->main = reinterpret_cast<DllMainProc>(OwnSymbol(*record, "DllMain"));
    Module* module = record.get();
    loader.modules.push_back(std::move(record));

    if (module->main && !CallMain(*module, DLL_PROCESS_ATTACH)) {
        // As on Windows, a library that refuses to attach hears detach and goes.
        CallMain(*module, DLL_PROCESS_DETACH);
        const int references = module->references;
        Erase(loader, module);
        for (int i = 0; i < references; ++i) dlclose(library);
        SetLastError(ERROR_DLL_INIT_FAILED);
        return nullptr;
    }
    return HandleOf(module);
}

}  // namespace

extern "C" {

HMODULE LoadLibraryW(LPCWSTR lpLibFileName)
{
    if (!lpLibFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        return Load(lpLibFileName);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

BOOL FreeLibrary(HMODULE hLibModule)
{
    Loader& loader = TheLoader();
    std::lock_guard<std::recursive_mutex> guard(loader.lock);
    Module* module = Find(loader, hLibModule);
    if (!module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (module->isProgram) return TRUE;
    void* library = module->library;
    if (--module->references == 0) {
        if (module->main) CallMain(*module, DLL_PROCESS_DETACH);
        Erase(loader, module);
    }
    dlclose(library);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName)
{
    // Names only: a "name" below 0x10000 would be an ordinal, which shared libraries do not have.
    if (reinterpret_cast<ULONG_PTR>(lpProcName) < 0x10000) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    Loader& loader = TheLoader();
    std::lock_guard<std::recursive_mutex> guard(loader.lock);
    Module* module = ModuleOf(loader, hModule);
    if (!module) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (const auto kept = module->symbols.find(std::string_view(lpProcName)); kept != module->symbols.end())
        return reinterpret_cast<FARPROC>(kept->second);
    void* symbol = OwnSymbol(*module, lpProcName);
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    try {
        module->symbols.emplace(lpProcName, symbol);
    } catch (const std::bad_alloc&) {
        // Found all the same; asked of the dynamic linker again next time.
    }
    return reinterpret_cast<FARPROC>(symbol);
}

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize)
{
    Loader& loader = TheLoader();
    std::lock_guard<std::recursive_mutex> guard(loader.lock);
    const Module* module = ModuleOf(loader, hModule);
    if (!module) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (nSize == 0 || !lpFilename) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const std::u16string& name = module->fileName;
    if (name.size() < nSize) {
        name.copy(lpFilename, name.size());
        lpFilename[name.size()] = 0;
        return static_cast<DWORD>(name.size());
    }
    // Truncated to the buffer, NUL included; the answer is the buffer size.
    name.copy(lpFilename, nSize - 1);
    lpFilename[nSize - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
}

HMODULE GetModuleHandleW(LPCWSTR lpModuleName)
{
    Loader& loader = TheLoader();
    std::lock_guard<std::recursive_mutex> guard(loader.lock);
    if (!lpModuleName) return HandleOf(Program(loader));
    // A full path matches the whole file name, a bare name the last part of it,
    // with case ignored as on Windows.
    auto fold = [](std::u16string_view text) {
        std::u16string folded(text);
        for (char16_t& c : folded) {
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
            if (c == u'/') c = u'\\';
        }
        return folded;
    };
    const std::u16string wanted = fold(lpModuleName);
    const bool bare = wanted.find(u'\\') == std::u16string::npos;
    for (const auto& module : loader.modules) {
        std::u16string name = fold(module->fileName);
        if (bare) name.erase(0, name.rfind(u'\\') + 1);
        if (name == wanted) return HandleOf(module.get());
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

BOOL GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule)
{
    if (!phModule) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *phModule = nullptr;
    // The library that holds an address is asked before the loader lock is taken: the dynamic linker has a
    // lock of its own, and the loader's is held only to find or add the record.
    const bool fromAddress = (dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) != 0;
    Dl_info info{};
    link_map* owner = nullptr;
    if (fromAddress &&
        (!lpModuleName || !dladdr1(lpModuleName, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) ||
         !owner)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    Loader& loader = TheLoader();
    std::lock_guard<std::recursive_mutex> guard(loader.lock);
    Module* found = nullptr;
    if (fromAddress) {
        Module* program = Program(loader);
        if (program->map == owner) found = program;
        for (const auto& module : loader.modules)
            if (!found && module->map == owner) found = module.get();
        if (!found) {
            // A library the program was linked with (or that another library pulled
            // in): known from now on and, like the program, never unloaded.
            auto record = std::make_unique<Module>();
            record->library = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
            if (!record->library) {
                SetLastError(ERROR_MOD_NOT_FOUND);
                return FALSE;
            }
            record->map = owner;
            std::error_code error;
            record->fileName = win::paths::FromNative(std::filesystem::canonical(info.dli_fname, error).string());
            record->isProgram = true;
            found = record.get();
            loader.modules.push_back(std::move(record));
        }
    } else {
        found = Find(loader, GetModuleHandleW(lpModuleName));
        if (!found) return FALSE;
    }
    if (!found->isProgram && !(dwFlags & (GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT | GET_MODULE_HANDLE_EX_FLAG_PIN))) {
        // One more reference, which one FreeLibrary gives back.
        dlopen(found->map->l_name, RTLD_NOW | RTLD_NOLOAD);
        ++found->references;
    }
    *phModule = HandleOf(found);
    return TRUE;
}

BOOL DisableThreadLibraryCalls(HMODULE hLibModule)
{
    Loader& loader = TheLoader();
    std::lock_guard<std::recursive_mutex> guard(loader.lock);
    Module* module = Find(loader, hLibModule);
    if (!module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    module->threadCallsDisabled = true;
    return TRUE;
}

}  // extern "C"

namespace win::loader {

bool ThreadCallsDisabled(HMODULE module)
{
    Loader& loader = TheLoader();
    std::lock_guard<std::recursive_mutex> guard(loader.lock);
    const Module* record = Find(loader, module);
    return record && record->threadCallsDisabled;
}

}  // namespace win::loader
