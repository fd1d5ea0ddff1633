#include "ReportHost.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <iterator>

#include "win/windows.h"

namespace reporthost {

const std::vector<std::string> kEntryPoints = {
    "DllMain",           "DllGetClassObject",   "DllCanUnloadNow",
    "DllRegisterServer", "DllUnregisterServer", "ResourceTable",
};

void PrintUsage(std::ostream& out)
{
    out << "usage: report-host COMMAND [--registry FILE] ARGS...\n"
           "\n"
           "commands:\n"
           "  exports LIBRARY   load LIBRARY as the report server does and list its entry points\n"
           "  register [LIBRARY]        load the plug-in library and register it (DllRegisterServer);\n"
           "                            by default " << DefaultPluginLibrary() << "\n"
           "  unregister [LIBRARY]      load the plug-in library and unregister it (DllUnregisterServer)\n"
           "  events            print the event-log entries of this run (every command prints them\n"
           "                    after its own output, as \"event: ...\" lines)\n"
           "  registry          print the registry: a line per key, and KEY<TAB>NAME<TAB>VALUE per value\n"
           "                    (NAME @ for the default value)\n"
           "  set KEY NAME TEXT         write the string value NAME (@: the default value) of KEY,\n"
           "                            e.g. set 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker' Path 'C:\\styles'\n"
           "  set-dword KEY NAME N      write the DWORD value NAME of KEY\n"
           "\n"
           "options:\n"
           "  --registry FILE   the registry kept between runs (read at start, written at end; created\n"
           "                    when missing); by default " << DefaultRegistryFile() << "\n";
}

std::string DefaultRegistryFile()
{
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return std::string(data) + "/analysis/registry.txt";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/analysis/registry.txt";
    return "analysis-registry.txt";
}

std::string DefaultPluginLibrary()
{
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !program.has_parent_path()) return "libanalysis.so";
    return (program.parent_path() / "libanalysis.so").string();
}

bool ParseOptions(std::vector<std::string>& args, Options& options, std::string& error)
{
    options.registryFile.clear();
    for (std::size_t i = 0; i < args.size();) {
        if (args[i] == "--registry") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                error = "--registry needs a file name";
                return false;
            }
            options.registryFile = args[i + 1];
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
        } else if (args[i].rfind("--", 0) == 0) {
            error = "unknown option " + args[i];
            return false;
        } else {
            ++i;
        }
    }
    if (options.registryFile.empty()) options.registryFile = DefaultRegistryFile();
    return true;
}

ReportHost::ReportHost(Options options, std::ostream& out, std::ostream& err)
    : m_options(std::move(options)), m_out(out), m_err(err)
{
}

ReportHost::~ReportHost() = default;

int ReportHost::Run(const std::vector<std::string>& args)
{
    if (args.empty()) {
        PrintUsage(m_err);
        return 2;
    }
    if (!win::registry::Load(m_options.registryFile)) {
        m_err << "report-host: the registry file " << m_options.registryFile << " cannot be read\n";
        return 1;
    }
    int status = 2;
    if (args[0] == "exports" && args.size() == 2) {
        status = ListExports(args[1]);
    } else if ((args[0] == "register" || args[0] == "unregister") && args.size() <= 2) {
        status = CallRegistration(args.size() == 2 ? args[1] : DefaultPluginLibrary(), args[0] == "register");
    } else if (args[0] == "events" && args.size() == 1) {
        status = 0;  // the events are printed below, as after every command
    } else if (args[0] == "registry" && args.size() == 1) {
        status = PrintRegistry();
    } else if ((args[0] == "set" || args[0] == "set-dword") && args.size() == 4) {
        status = SetValue(args[1], args[2], args[3], args[0] == "set-dword");
    } else {
        PrintUsage(m_err);
        return 2;
    }
    PrintEvents();
    if (!SaveRegistry() && status == 0) status = 1;
    return status;
}

int ReportHost::ListExports(const std::string& library)
{
    HMODULE module = LoadLibraryW(win::FromUtf8(library).c_str());
    if (!module) {
        m_err << "report-host: " << library << " cannot be loaded (error " << GetLastError() << ")\n";
        return 1;
    }
    WCHAR path[MAX_PATH * 4];
    GetModuleFileNameW(module, path, static_cast<DWORD>(std::size(path)));
    m_out << "library " << win::ToUtf8(path) << "\n";
    for (const std::string& name : kEntryPoints) {
        const bool found = GetProcAddress(module, name.c_str()) != nullptr;
        m_out << "  " << std::left << std::setw(20) << name << (found ? "found" : "missing") << "\n";
    }
    FreeLibrary(module);
    return 0;
}

int ReportHost::CallRegistration(const std::string& library, bool registering)
{
    const char* exportName = registering ? "DllRegisterServer" : "DllUnregisterServer";
    HMODULE module = LoadLibraryW(win::FromUtf8(library).c_str());
    if (!module) {
        m_err << "report-host: " << library << " cannot be loaded (error " << GetLastError() << ")\n";
        return 1;
    }
    auto entry = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, exportName));
    if (!entry) {
        m_err << "report-host: " << library << " does not export " << exportName << "\n";
        FreeLibrary(module);
        return 1;
    }
    const HRESULT hr = entry();
    FreeLibrary(module);
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    m_out << exportName << ": " << text << "\n";
    if (hr < 0) {
        m_err << "report-host: " << exportName << " failed with " << text << "\n";
        return 1;
    }
    return 0;
}

namespace {

// "HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker" (or HKLM\\…, HKCR\\…, HKCU\\…) as a root and a sub-key path.
bool SplitKey(const std::string& text, HKEY& root, std::u16string& subKey)
{
    const std::string rootName = text.substr(0, text.find('\\'));
    subKey = text.size() > rootName.size() ? win::FromUtf8(text.substr(rootName.size() + 1)) : u"";
    if (rootName == "HKEY_LOCAL_MACHINE" || rootName == "HKLM") root = HKEY_LOCAL_MACHINE;
    else if (rootName == "HKEY_CLASSES_ROOT" || rootName == "HKCR") root = HKEY_CLASSES_ROOT;
    else if (rootName == "HKEY_CURRENT_USER" || rootName == "HKCU") root = HKEY_CURRENT_USER;
    else return false;
    return true;
}

std::string ValueText(const win::registry::ValueEntry& value)
{
    if (value.type == REG_SZ || value.type == REG_EXPAND_SZ) {
        std::u16string text(value.data.size() / 2, u'\0');
        std::memcpy(text.data(), value.data.data(), text.size() * 2);
        while (!text.empty() && text.back() == u'\0') text.pop_back();
        return win::ToUtf8(text);
    }
    if (value.type == REG_DWORD && value.data.size() == 4) {
        DWORD number = 0;
        std::memcpy(&number, value.data.data(), 4);
        return std::to_string(number);
    }
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (BYTE b : value.data) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

}  // namespace

int ReportHost::PrintRegistry()
{
    for (const win::registry::KeyEntry& key : win::registry::Snapshot()) {
        const std::string path = win::ToUtf8(key.path);
        m_out << path << "\n";
        for (const win::registry::ValueEntry& value : key.values)
            m_out << path << '\t' << (value.name.empty() ? "@" : win::ToUtf8(value.name)) << '\t' << ValueText(value)
                  << "\n";
    }
    return 0;
}

int ReportHost::SetValue(const std::string& keyText, const std::string& name, const std::string& value, bool dword)
{
    HKEY root = nullptr;
    std::u16string subKey;
    if (!SplitKey(keyText, root, subKey) || subKey.empty()) {
        m_err << "report-host: " << keyText << " is no registry key (it starts with HKEY_LOCAL_MACHINE, "
              << "HKEY_CLASSES_ROOT or HKEY_CURRENT_USER and names a key below it)\n";
        return 2;
    }
    DWORD number = 0;
    if (dword) {
        char* end = nullptr;
        errno = 0;
        const unsigned long long parsed = std::strtoull(value.c_str(), &end, 0);
        if (value.empty() || value[0] == '-' || *end != '\0' || errno == ERANGE || parsed > 0xFFFFFFFFull) {
            m_err << "report-host: " << value << " is no DWORD number\n";
            return 2;
        }
        number = static_cast<DWORD>(parsed);
    }
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                              nullptr);
    if (rc == ERROR_SUCCESS) {
        const std::u16string valueName = name == "@" ? u"" : win::FromUtf8(name);
        if (dword) {
            rc = RegSetValueExW(key, valueName.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                                sizeof number);
        } else {
            const std::u16string text = win::FromUtf8(value);
            rc = RegSetValueExW(key, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
        }
        RegCloseKey(key);
    }
    if (rc != ERROR_SUCCESS) {
        m_err << "report-host: the value cannot be written (error " << rc << ")\n";
        return 1;
    }
    return 0;
}

void ReportHost::PrintEvents()
{
    for (const win::eventlog::Event& e : win::eventlog::Events()) {
        m_out << "event: source \"" << win::ToUtf8(e.source) << "\" type " << e.type << " category " << e.category
              << " id 0x" << std::hex << std::uppercase << e.eventId << std::dec << std::nouppercase;
        for (const std::u16string& s : e.strings) m_out << " \"" << win::ToUtf8(s) << "\"";
        m_out << "\n";
    }
}

bool ReportHost::SaveRegistry()
{
    std::error_code ec;
    const std::filesystem::path file(m_options.registryFile);
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    if (win::registry::Save(m_options.registryFile)) return true;
    m_err << "report-host: the registry file " << m_options.registryFile << " cannot be written\n";
    return false;
}

}  // namespace reporthost
