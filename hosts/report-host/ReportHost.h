// The report host: plays the report server for the plug-in library. It keeps
// its registry in a file between runs and loads libraries through the loader,
// as the server does.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace reporthost {

// The entry points a report-server library may export, in the order they are listed.
extern const std::vector<std::string> kEntryPoints;

// A NAME=VALUE pair of the command line.
struct NameValue {
    std::string name;
    std::string value;
    bool operator==(const NameValue&) const = default;
};

// A NAME=HRESULT fault of the command line: every call of the method fails.
struct Fault {
    std::string name;  // "Interface::Method" (or a method alone)
    int32_t hr = 0;    // a failure code
    bool operator==(const Fault&) const = default;
};

// The options of one request of the page and admin commands: those that
// --then starts anew for the next request.
struct RequestOptions {
    std::optional<int32_t> page;      // the page id (--page)
    std::optional<int32_t> objectId;  // the object served, by its repository id (--id)
    std::optional<int32_t> extra;     // the extra value (--extra; 0 when not given)
    std::vector<NameValue> posted;    // posted fields (--post)
    std::vector<NameValue> postFiles;  // posted fields whose values are files' contents (--post-file)
    std::vector<NameValue> named;     // named values, carried in the query string (--named)
    std::string bodyFile;             // the request body (--body)
    std::optional<std::string> command;  // admin: the posted "cmd" (--cmd)
    std::string outFile;              // the page goes into this file instead of standard output (--out)
    bool operator==(const RequestOptions&) const = default;
};

// The page and admin commands' first request are the fields of RequestOptions
// given before the first --then; each --then starts another in `then`.
struct Options : RequestOptions {
    std::string registryFile;  // the registry kept between runs; created when missing
    std::string reportFile;    // object, page: the report put into the platform (--report)
    bool instance = false;     // object, page: the report is an instance (--instance)

    // page and admin: what every request shares.
    std::vector<NameValue> session;   // values of the web session, as text (--session)
    std::string user;                 // a non-administrator user who makes the request (--user)
    std::string parentFile;           // the report of a saved view given as --report (--parent)
    std::vector<std::string> viewFiles;  // saved views of the report (--view)
    std::vector<NameValue> settings;  // web settings of the requesting user (--setting)
    std::vector<NameValue> cookies;   // cookies of the request (--cookie)
    std::vector<NameValue> serverVariables;  // web-server variables of the request (--server-var)
    std::optional<int32_t> batchSize;  // the most objects one repository result holds (--batch-size)
    std::optional<std::string> name;         // the stored report's SI_NAME (--name)
    std::optional<std::string> description;  // the stored report's SI_DESCRIPTION (--description)
    std::vector<Fault> faults;        // calls that fail (--fault)
    bool showState = false;           // the stored objects and the session after the request (--show-state)
    std::string saveFilesDir;         // where the stored objects' first files go after the request (--save-files)
    std::string uploadFile;           // page -7: the report file uploaded to the web server (--upload)

    std::vector<NameValue> namedViews;  // saved views of the report with their names (--view-named NAME=FILE)
    std::string dataSourcesFile;        // the OLAP data sources that answer (--data-sources)
    std::vector<Fault> olapFaults;      // OLAP client calls that fail (--olap-fault)
    std::vector<RequestOptions> then;   // the requests after the first (--then)

    // admin only.
    std::optional<std::string> repository;  // the repository file, or "none" (--repository)
    std::optional<int32_t> folder;          // the repository folder of the stored report (--folder)

    bool help = false;                       // --help: the usage, and nothing else
    std::vector<std::string> optionsGiven;  // the options of the command line, in order (for the usage errors)
};

// The admin pages the admin command serves: the object's admin page (the
// default), its rights tab and the new-object wizard.
inline constexpr int32_t kAdminPage = -10005;
inline constexpr int32_t kAdminRightsTab = -10007;
inline constexpr int32_t kNewObjectWizard = -7;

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
    // Puts the report (its saved views, its report) into a platform, creates the
    // plug-in object over one of them, sends it one desktop page request and prints
    // the page to the output, what else the page did to the error stream. For an
    // admin request the platform first holds the repository file's objects and
    // users, and the report stands in the file's reports folder.
    int ServePage(bool admin);
    void PrintEvents(std::ostream& out);
    bool SaveRegistry();

    Options m_options;
    std::ostream& m_out;
    std::ostream& m_err;
};

// Takes the host's options out of a command line (they may stand anywhere after the
// command); false with a message for bad usage.
bool ParseOptions(std::vector<std::string>& args, Options& options, std::string& error);

// The program: a command line (without the program name) run to its exit status.
// --help (anywhere an option stands) and the command help print the usage to
// the output; no argument at all prints it to the error stream (status 2); a
// usage error is one line on the error stream that names the problem (status 2).
int Main(std::vector<std::string> args, std::ostream& out, std::ostream& err);

// The registry file used when none is named: under the user's data directory.
std::string DefaultRegistryFile();

// The plug-in library used when none is named: libanalysis.so beside the host program.
std::string DefaultPluginLibrary();

// The stylesheet directory the page command points the plug-in's stylesheet
// setting at when none is set: data/stylesheets beside the host program (the
// build copies the sample directory platform/reportserver/stylesheets there).
std::string StylesheetDirectory();

// The repository the admin command runs on when none is named:
// data/samples/repository/console.txt beside the host program (a copy of the
// sample repository).
std::string DefaultRepositoryFile();

void PrintUsage(std::ostream& out);

}  // namespace reporthost
