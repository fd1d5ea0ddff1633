// The installed system classes and type libraries: what a fresh registry holds, and
// where their libraries are (registry.cpp writes them into every registry it opens).
#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "win/paths.h"
#include "win/registry.h"

namespace win::registry {

namespace {

// The class ids are those of the libraries' headers (msxml/msxml.h,
// olapclient/connection.h and parameters.h, reportserver/objectmodel.h and
// pageclasses.h). The DOM document's ProgID and description are the system's;
// the other ProgIDs and descriptions are ours, in the form of their makers' own.
constexpr InstalledClass kClasses[] = {
    {u"{88D969C0-F192-11D4-A65F-0040963251E5}", u"Msxml2.DOMDocument.4.0", u"XML DOM Document 4.0",
     "libplatform_msxml.so"},
    {u"{F64E83BF-A17D-4FB1-9103-008E3504A80C}", u"Tarrowin115.Qvri.ConnectionUriHelper.1",
     u"ConnectionUriHelper Class", "libplatform_olapclient.so"},
    {u"{69E8095D-67A1-4894-BE87-7AFE47F924ED}", u"Tarrowin115.Qvri.OlapParameterSet.1", u"OlapParameterSet Class",
     "libplatform_olapclient.so"},
    {u"{953B1E90-D8B0-46E5-BD9E-BB5B3327686F}", u"VantorZelmont115.DesktopActionCollection.1",
     u"DesktopActionCollection Class", "libplatform_reportserver.so"},
    {u"{D2ED0ADD-6694-49BE-941E-E2D383E3B12D}", u"VantorZelmont115.DesktopAction.1", u"DesktopAction Class",
     "libplatform_reportserver.so"},
    {u"{9E53DBCB-6CDD-11D3-AAFF-00C0DF2321CE}", u"VantorZelmont115.ResponseWriter.1", u"ResponseWriter Class",
     "libplatform_reportserver.so"},
    {u"{9D577E88-AFA3-4CB1-979B-29B11ED49E71}", u"VantorZelmont115.SavedViewWriter.1", u"SavedViewWriter Class",
     "libplatform_reportserver.so"},
    {u"{59428F4F-390A-49A5-A91A-081C6E3C92EA}", u"VantorZelmont115.ExtendedErrorHelper.1",
     u"ExtendedErrorHelper Class", "libplatform_reportserver.so"},
};

// The ids, versions, locales and help strings are those of the libraries'
// descriptions (platform/reportserver/resources/depotix.txt and AppPluginMgr.txt).
constexpr InstalledTypeLibrary kTypeLibraries[] = {
    {u"{B29391CA-B4FA-4F82-A617-228AE1113825}", u"1.0", u"0", u"Vantor Depotix 1.0 Type Library",
     "libplatform_reportserver.so", 1},
    {u"{41B308E1-24FB-41CB-BC21-D0CAF1365E4F}", u"1.0", u"0", u"AppPluginMgr 1.0 Type Library",
     "libplatform_reportserver.so", 2},
};

// The folder of this library, with a slash at its end; empty when it cannot be told
// (a library is then named by its file name alone, which the dynamic loader searches for).
const std::string& LibraryFolder()
{
    static const std::string folder = [] {
        Dl_info info{};
        if (dladdr(reinterpret_cast<const void*>(&LibraryFolder), &info) == 0 || !info.dli_fname) return std::string();
        std::error_code error;
        const std::filesystem::path file = std::filesystem::canonical(info.dli_fname, error);
        return error ? std::string() : file.parent_path().string() + "/";
    }();
    return folder;
}

}  // namespace

std::span<const InstalledClass> InstalledClasses() { return kClasses; }

std::span<const InstalledTypeLibrary> InstalledTypeLibraries() { return kTypeLibraries; }

std::u16string PlatformLibraryPath(std::string_view fileName)
{
    std::string path = LibraryFolder();
    path += fileName;
    return paths::FromNative(path);
}

std::u16string PlatformLibraryFolder()
{
    std::string folder = LibraryFolder();
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return paths::FromNative(folder);
}

}  // namespace win::registry
