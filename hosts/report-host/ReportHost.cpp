#include "ReportHost.h"

#include <cstdlib>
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
