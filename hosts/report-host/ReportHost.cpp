#include "ReportHost.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>

#include "com/activation.h"
#include "reportserver/classes.h"
#include "reportserver/platform.h"
#include "win/windows.h"

namespace reporthost {

const std::vector<std::string> kEntryPoints = {
    "DllMain",           "DllGetClassObject",   "DllCanUnloadNow",
    "DllRegisterServer", "DllUnregisterServer", "ResourceTable",
};

void PrintUsage(std::ostream& out)
{
    out << "usage: report-host COMMAND [--registry FILE] [--report FILE] [--instance] ARGS...\n"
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
           "  object --report FILE [--instance]\n"
           "                    put the report FILE into a report-server platform as an analysis object\n"
           "                    (an instance with --instance), create the registered plug-in object over\n"
           "                    it and print its desktop actions, file extensions, display name, the\n"
           "                    helper's actions for the report and its categories, a line each\n"
           "\n"
           "options:\n"
           "  --registry FILE   the registry kept between runs (read at start, written at end; created\n"
           "                    when missing); by default " << DefaultRegistryFile() << "\n"
           "  --report FILE     object: the report file (.zqt) to describe\n"
           "  --instance        object: store the report as an instance (SI_INSTANCE)\n";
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
    options = Options{};
    for (std::size_t i = 0; i < args.size();) {
        if (args[i] == "--registry" || args[i] == "--report") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                error = args[i] + " needs a file name";
                return false;
            }
            (args[i] == "--registry" ? options.registryFile : options.reportFile) = args[i + 1];
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
        } else if (args[i] == "--instance") {
            options.instance = true;
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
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
    const bool objectOptions = !m_options.reportFile.empty() || m_options.instance;
    if (args[0] == "object" ? args.size() != 1 || m_options.reportFile.empty() : objectOptions) {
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
    } else if (args[0] == "object") {
        status = DescribeObject();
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

namespace {

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;

// The plug-in classes, as the report server names them.
constexpr const OLECHAR* kPluginProgId = u"VantorZelmont115.Analysis.1";
constexpr const OLECHAR* kHelperProgId = u"VantorZelmont115.AnalysisHelper.1";
constexpr const OLECHAR* kReportKind = u"VantorZelmont.Analysis";
// The action definitions the desktop hands the helper.
const std::vector<std::u16string> kActionDefinitions = {u"View",          u"SavedView",         u"Properties",
                                                        u"NewOlapReport", u"NewOlapConnection", u"upload"};
constexpr LONG kAdministrator = 1;

std::string HexResult(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

std::string Text(BSTR text)
{
    return text ? win::ToUtf8(std::u16string_view(text, SysStringLen(text))) : std::string();
}

bool ReadReport(const std::string& name, std::vector<BYTE>& bytes)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(name, ec)) return false;
    std::ifstream in(name, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

int ReportHost::DescribeObject()
{
    std::vector<BYTE> bytes;
    if (!ReadReport(m_options.reportFile, bytes)) {
        m_err << "report-host: the report file " << m_options.reportFile << " cannot be read\n";
        return 1;
    }
    auto fail = [&](const std::string& what, HRESULT hr) {
        m_err << "report-host: " << what << " failed with " << HexResult(hr) << "\n";
        return 1;
    };
    auto notRegistered = [&](const OLECHAR* progId) {
        m_err << "report-host: the plug-in class " << win::ToUtf8(progId)
              << " is not registered (run report-host register first)\n";
        return 1;
    };

    reportserver::Platform platform;
    reportserver::UserData admin;
    admin.id = kAdministrator;
    admin.name = u"administrator";
    admin.administrator = true;
    platform.AddUser(admin);
    platform.AddKind(kPluginProgId, kReportKind);

    const std::filesystem::path file(m_options.reportFile);
    reportserver::ObjectData report;
    report.properties->Set(reportserver::kSI_NAME, CComVariant(win::FromUtf8(file.stem().string()).c_str()));
    report.properties->Set(reportserver::kSI_PROGID, CComVariant(kPluginProgId));
    report.properties->Set(reportserver::kSI_KIND, CComVariant(kReportKind));
    if (m_options.instance) report.properties->Set(reportserver::kSI_INSTANCE, CComVariant(true));
    report.files.push_back({win::FromUtf8(file.filename().string()), std::move(bytes)});
    const LONG reportId = platform.AddObject(std::move(report));

    int status = 0;
    {
        // Everything below is released before the classes are revoked and the platform ends.
        auto classes = reportserver::RegisterClasses(platform);
        if (FAILED(classes->Result())) return fail("registering the desktop-action classes", classes->Result());

        CLSID clsid{}, helperClsid{};
        if (FAILED(CLSIDFromProgID(kPluginProgId, &clsid))) return notRegistered(kPluginProgId);
        if (FAILED(CLSIDFromProgID(kHelperProgId, &helperClsid))) return notRegistered(kHelperProgId);

        CComPtr<ISDesktopPlugin> plugin;
        HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ISDesktopPlugin,
                                      reinterpret_cast<void**>(&plugin));
        if (SUCCEEDED(hr) && !plugin) hr = E_NOINTERFACE;
        if (FAILED(hr)) status = fail("creating the plug-in object " + win::ToUtf8(kPluginProgId), hr);

        CComPtr<ISInfoObject> info;
        if (status == 0) {
            info = platform.GetInfoObject(kAdministrator, reportId);
            hr = info ? plugin->Initialize(info, VARIANT_FALSE) : E_FAIL;
            if (FAILED(hr)) status = fail("initialising the plug-in object", hr);
        }

        // Its desktop actions, through its own info object.
        LONG count = 0;
        if (status == 0) {
            CComPtr<ISInfoObject> wrapped;
            CComPtr<ISDesktopActions> actions;
            hr = plugin->QueryInterface(IID_ISInfoObject, reinterpret_cast<void**>(&wrapped));
            if (SUCCEEDED(hr)) hr = wrapped->get_DesktopActions(&actions);
            if (SUCCEEDED(hr) && !actions) hr = E_POINTER;
            if (SUCCEEDED(hr)) hr = actions->get_Count(&count);
            for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
                LONG id = 0, number = 0;
                CComBSTR name;
                hr = actions->GetAction(i, &id, &name, &number);
                if (SUCCEEDED(hr)) m_out << "action\t" << id << '\t' << Text(name) << '\t' << number << "\n";
            }
            if (FAILED(hr)) status = fail("reading the desktop actions", hr);
        }

        // Its file extensions and display name.
        CComPtr<ISDesktopPluginInfo> pluginInfo;
        if (status == 0) {
            CComPtr<ISEnumFileExtensions> extensions;
            hr = plugin->QueryInterface(IID_ISDesktopPluginInfo, reinterpret_cast<void**>(&pluginInfo));
            if (SUCCEEDED(hr)) hr = pluginInfo->get_FileExtensions(&extensions);
            if (SUCCEEDED(hr) && !extensions) hr = E_POINTER;
            if (SUCCEEDED(hr)) hr = extensions->get_Count(&count);
            for (LONG i = 1; SUCCEEDED(hr) && i <= count; ++i) {
                CComBSTR pattern;
                hr = extensions->get_Item(CComVariant(i), &pattern);
                if (SUCCEEDED(hr)) m_out << "extension\t" << Text(pattern) << "\n";
            }
            if (FAILED(hr)) status = fail("reading the file extensions", hr);
        }
        if (status == 0) {
            CComBSTR name;
            hr = pluginInfo->get_DisplayName(&name);
            if (FAILED(hr)) status = fail("reading the display name", hr);
            else m_out << "name\t" << Text(name) << "\n";
        }

        // The helper's actions for the report; the report stands as the publishing object too
        // (it names no publishing setting, so publishing counts as enabled).
        if (status == 0) {
            CComPtr<IDesktopPluginHelper> helper;
            CComPtr<IDesktopActionCollection> helperActions;
            hr = CoCreateInstance(helperClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDesktopPluginHelper,
                                  reinterpret_cast<void**>(&helper));
            if (SUCCEEDED(hr) && !helper) hr = E_NOINTERFACE;
            if (SUCCEEDED(hr))
                hr = helper->get_Actions(platform.NewActionDefinitions(kActionDefinitions), info, 0, info,
                                         &helperActions);
            if (SUCCEEDED(hr) && !helperActions) hr = E_POINTER;
            if (SUCCEEDED(hr)) hr = helperActions->get_Count(&count);
            for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
                CComPtr<IDesktopAction> action;
                hr = helperActions->get_Item(i, &action);
                if (SUCCEEDED(hr) && !action) hr = E_POINTER;
                if (FAILED(hr)) break;
                CComBSTR name, required, reportText;
                action->get_Name(&name);
                action->GetParameter(CComBSTR(u"requiredAction"), &required);
                action->GetParameter(CComBSTR(u"reportID"), &reportText);
                m_out << "helper-action\t" << Text(name) << "\trequiredAction=" << Text(required)
                      << "\treportID=" << Text(reportText) << "\n";
            }
            if (FAILED(hr)) status = fail("reading the helper's actions", hr);
        }

        // Its categories.
        if (status == 0) {
            CComPtr<ISCategoryContent> categories;
            hr = plugin->QueryInterface(IID_ISCategoryContent, reinterpret_cast<void**>(&categories));
            for (const bool corporate : {true, false}) {
                CComPtr<ISObjectRelativeIDs> ids;
                if (SUCCEEDED(hr))
                    hr = corporate ? categories->get_CorporateCategories(&ids) : categories->get_PersonalCategories(&ids);
                if (SUCCEEDED(hr) && !ids) hr = E_POINTER;
                if (SUCCEEDED(hr)) hr = ids->get_Count(&count);
                for (LONG i = 1; SUCCEEDED(hr) && i <= count; ++i) {
                    LONG id = 0;
                    hr = ids->get_Item(CComVariant(i), &id);
                    if (SUCCEEDED(hr))
                        m_out << "category\t" << (corporate ? "corporate" : "personal") << '\t' << id << "\n";
                }
            }
            if (FAILED(hr)) status = fail("reading the categories", hr);
        }
    }
    // Every object of the plug-in is gone: its library may unload.
    CoFreeUnusedLibraries();
    return status;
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
