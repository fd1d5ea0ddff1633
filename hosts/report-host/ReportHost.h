// The report host: plays the report server for the plug-in library. It keeps
// its registry in a file between runs and loads libraries through the loader,
// as the server does.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace reporthost {

// The entry points a report-server library may export, in the order they are listed.
extern const std::vector<std::string> kEntryPoints;

struct Options {
    std::string registryFile;  // the registry kept between runs; created when missing
    std::string reportFile;    // object: the report put into the platform (--report)
    bool instance = false;     // object: the report is an instance (--instance)
};

class ReportHost {
public:
    ReportHost(Options options, std::ostream& out, std::ostream& err);
    ~ReportHost();

    // Runs one command line (without the program name); gives the exit status.
    int Run(const std::vector<std::string>& args);

private:
    int ListExports(const std::string& library);
    // Loads the library and calls its DllRegisterServer (or DllUnregisterServer).
    int CallRegistration(const std::string& library, bool registering);
    int PrintRegistry();
    int SetValue(const std::string& key, const std::string& name, const std::string& value, bool dword);
    // Puts the report into a platform, creates the plug-in object over it by its
    // ProgID and prints what the object and the helper answer for it.
    int DescribeObject();
    void PrintEvents();
    bool SaveRegistry();

    Options m_options;
    std::ostream& m_out;
    std::ostream& m_err;
};

// Takes the host's options out of a command line (they may stand anywhere after the
// command); false with a message for bad usage.
bool ParseOptions(std::vector<std::string>& args, Options& options, std::string& error);

// The registry file used when none is named: under the user's data directory.
std::string DefaultRegistryFile();

// The plug-in library used when none is named: libanalysis.so beside the host program.
std::string DefaultPluginLibrary();

void PrintUsage(std::ostream& out);

}  // namespace reporthost
