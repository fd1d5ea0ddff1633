/*
 * Runs the report-host command line. ParseOptions strips the options out of the argument list into
 * Options; request options go into the first request or into the one the last --then started.
 * UsageProblem checks what remains against each command's positional arguments and accepted
 * options. ReportHost::Run loads the registry file, runs one command, prints the run's event-log
 * entries and writes the registry back. The page and admin commands read every input file, store
 * the objects in a fresh platform, then serve each request on a new plug-in object through
 * ServeRequest, sharing one web session. Page bytes go to standard output (or --out) untouched and
 * every other line goes to standard error.
 */
#include "ReportHost.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <new>
#include <set>

#include "NewObjectPage.h"
#include "Printable.h"
#include "ResultNames.h"

#include "com/activation.h"
#include "olapclient/connection.h"
#include "reportserver/classes.h"
#include "reportserver/pageclasses.h"
#include "reportserver/platform.h"
#include "reportserver/repositoryfile.h"
#include "reportserver/webrequest.h"
#include "win/paths.h"
#include "win/windows.h"

namespace reporthost {

// The exports command looks up exactly these names, in this order, and reports each as found or
// missing; it does not look for any other export.
const std::vector<std::string> kEntryPoints = {
    "DllMain",           "DllGetClassObject",   "DllCanUnloadNow",
    "DllRegisterServer", "DllUnregisterServer", "ResourceTable",
};

void PrintUsage(std::ostream& out)
{
    // The defaults quoted in the text (plug-in library, repository file, registry file) are worked
    // out at each call from the program's folder and the environment, so the usage names the files
    // this run would actually use.
    out << "usage: report-host COMMAND [--registry FILE] [OPTIONS] ARGS...\n"
           "       report-host --help\n"
           "\n"
           "commands:\n"
           "  help              print this usage (as --help does, wherever an option stands)\n"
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
           "  page --report FILE --page ID [--id N] [--extra N] [--post NAME=VALUE]...\n"
           "       [--named NAME=VALUE]... [--session NAME=VALUE]... [--body FILE] [--user NAME]\n"
           "       [--view FILE]... [--parent FILE] [--instance] [--setting NAME=VALUE]...\n"
           "       [--cookie NAME=VALUE]... [--server-var NAME=VALUE]... [--batch-size N]\n"
           "       [--name TEXT] [--description TEXT] [--fault NAME=HRESULT]... [--show-state]\n"
           "       [--save-files DIR] [--upload FILE] [--post-file NAME=FILE]... [--view-named NAME=FILE]...\n"
           "       [--data-sources FILE] [--olap-fault NAME=HRESULT]... [--out FILE] [--then REQUEST-OPTIONS]...\n"
           "                    put the report (and its saved views) into a report-server platform,\n"
           "                    create the registered plug-in object over it and send it the desktop\n"
           "                    page request ID; the page goes to standard output exactly as written,\n"
           "                    the stored objects, the MIME type, headers, error-log entries, events\n"
           "                    and the result (0x%08X, then its name: 0x80004005 (E_FAIL)) to\n"
           "                    standard error; exit status 1 when the result is a failure (with\n"
           "                    logging off, a line tells how to see the plug-in's event-log entry)\n"
           "  admin --report FILE [--page ID] [--cmd WORD] [--repository FILE|none] [--folder ID] [--user NAME]\n"
           "        [--setting NAME=VALUE]... [--cookie NAME=VALUE]... [--server-var NAME=VALUE]...\n"
           "        and every option of page\n"
           "                    as page, for an admin page of the report (ID -10005, the default; -10007\n"
           "                    the rights tab; -7 the new-object wizard) over a repository of users,\n"
           "                    folders and the platform's fixed objects (by default\n"
           "                    " << DefaultRepositoryFile() << "); the report stands in the\n"
           "                    repository's reports folder. Also prints \"repository: FILE N objects\"\n"
           "                    to standard error. Exit status 0 on success, 1 on a failure, 2 for bad\n"
           "                    usage\n"
           "                    Page -7 (page or admin) is the platform's new-object page: the plug-in\n"
           "                    object stands on a new, uncommitted report in the folder that a posted\n"
           "                    \"id\" names (a whole number, else 0, the top); no \"id\" is posted\n"
           "                    by default\n"
           "\n"
           "options:\n"
           "  --registry FILE   the registry kept between runs (read at start, written at end; created\n"
           "                    when missing); by default " << DefaultRegistryFile() << "\n"
           "  --report FILE     object, page, admin: the report file (.zqt); for page and admin it may be\n"
           "                    a saved view\n"
           "                    (root element OLAPSavedView), whose report --parent names\n"
           "  --instance        object, page, admin: store the report as an instance (SI_INSTANCE)\n"
           "  --page ID         page: the desktop page id (0 viewer, -1 delete form, -4 rename form,\n"
           "                    997 XML request, 998 connection document, 999 saved views, ...); admin:\n"
           "                    -10005 (the default), -10007 or -7\n"
           "  --id N            page, admin: serve the stored object with the id N; the host numbers the\n"
           "                    objects from 1000 in the order --parent, --report, --view... and\n"
           "                    lists them; by default the --report object\n"
           "  --extra N         page, admin: the extra value of the request (0 when not given)\n"
           "  --post NAME=VALUE page, admin: a posted field; \"id\" (the served object's id) and the logon\n"
           "                    token PXNLOGONTOKEN are posted unless a --post, --named or --session\n"
           "                    value gives them\n"
           "  --named NAME=VALUE  page, admin: a named value of the request (in its query string)\n"
           "  --session NAME=VALUE  page, admin: a text value of the user's web session\n"
           "  --body FILE       page, admin: the request body (e.g. the posted XML of page 997)\n"
           "  --user NAME       page, admin: the request is made by NAME, a user who is no administrator\n"
           "                    and holds the view right on the stored objects (by default the\n"
           "                    administrator who owns them); for admin, a user of the repository\n"
           "                    of that name with the rights the repository gives. The plug-in\n"
           "                    gets the object as the user's repository gives it: one the user may\n"
           "                    not view is listed without its name and served to no request\n"
           "  --view FILE       page, admin: a saved view of the report, stored as its child and named\n"
           "                    after the file (repeatable)\n"
           "  --parent FILE     page, admin: the report of the saved view that --report names\n"
           "  --setting NAME=VALUE  page, admin: a web setting of the requesting user, such as\n"
           "                    PXN_ADMIN_OBJSPERPAGE=25\n"
           "  --cookie NAME=VALUE   page, admin: a cookie of the request (sortingOrder, EMBED)\n"
           "  --server-var NAME=VALUE  page, admin: a web-server variable (KMX_CUSTOMURL_PATH)\n"
           "  --batch-size N    page, admin: the most objects one result of the repository's queries\n"
           "                    holds, whatever their TOP (by default no limit)\n"
           "  --cmd WORD        admin: the posted command word \"cmd\" (not together with --post cmd=...)\n"
           "  --repository FILE|none  admin: the repository file (format: samples/repository/FORMAT.md),\n"
           "                    or none for a platform of the administrator alone\n"
           "  --folder ID       admin: the stored report (or --parent's) goes into this folder of the\n"
           "                    repository (0: the top) instead of the repository's reports folder\n"
           "  --name TEXT       page, admin: the stored report's title (SI_NAME; by default the file name)\n"
           "  --description TEXT  page, admin: the stored report's description (SI_DESCRIPTION)\n"
           "  --fault NAME=HRESULT  page, admin: every call of NAME fails with HRESULT during each request\n"
           "                    (repeatable); a request facet's call (PageOutput::WriteText) goes to the\n"
           "                    request, any other (IDepotix::Commit) to the platform\n"
           "  --show-state      page, admin: after each request, print to standard error the stored objects'\n"
           "                    plain properties (stored: ID NAME=VALUE) and files (stored-file: ID NAME\n"
           "                    BYTES) and the web session's text values (session: NAME=VALUE); control\n"
           "                    characters as \\xHH\n"
           "  --save-files DIR  page, admin: after each request, write each stored object's first file\n"
           "                    as DIR/ID.zqt\n"
           "  --upload FILE     page, admin with --page -7: FILE is uploaded: the host copies it into a\n"
           "                    fresh folder that it makes the web server's upload folder (the setting\n"
           "                    UploadFolder) for the run, posts \"file\" (the copy's path) and\n"
           "                    \"namecopy\" (FILE's name) unless given, sends the extra value 1 unless\n"
           "                    --extra gives one, and removes the folder at the end (with --then: for\n"
           "                    each request of page -7)\n"
           "  --post-file NAME=FILE  page, admin: a posted field whose value is the file's text (UTF-8)\n"
           "  --view-named NAME=FILE  page, admin: a saved view of the report named NAME (repeatable;\n"
           "                    stored after those of --view)\n"
           "  --data-sources FILE  page, admin: the OLAP data sources that answer the connection class\n"
           "                    (format: platform/olapclient/URI-GRAMMAR.md; e.g. samples/datasources.xml);\n"
           "                    without it no data source answers\n"
           "  --olap-fault NAME=HRESULT  page, admin: every call of the OLAP client's NAME\n"
           "                    (IConnectionUriHelper::Open, or a method alone) fails with HRESULT\n"
           "                    during each request (repeatable)\n"
           "  --out FILE        page, admin: the request's page goes into FILE, not standard output\n"
           "  --then            page, admin: ends the options of one request (--page, --cmd, --id,\n"
           "                    --extra, --post, --post-file, --named, --body, --out) and starts the\n"
           "                    next, served after it on the same repository and web session by a new\n"
           "                    plug-in object; the other options hold for every request. With several\n"
           "                    requests standard error shows \"request: N\" before each one's lines;\n"
           "                    exit status 1 when any fails\n"
           "\n"
           "Every stored report carries SI_OWNER (the administrator), SI_CREATION_TIME and SI_UPDATE_TS\n"
           "(its file's date). Bad usage is one line on standard error that names the problem, exit\n"
           "status 2.\n";
}

std::string DefaultRegistryFile()
{
    // XDG_DATA_HOME wins over HOME, and an empty variable counts as unset; e.g. XDG_DATA_HOME=/d
    // gives /d/analysis/registry.txt. Without either variable the file lies in the working
    // directory.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return std::string(data) + "/analysis/registry.txt";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/analysis/registry.txt";
    return "analysis-registry.txt";
}

namespace {

// The folder of the running host program ("" when it cannot be told).
std::filesystem::path ProgramDirectory()
{
    std::error_code ec;
    // The folder comes from the /proc/self/exe link. Any error, or a target with no parent, gives
    // an empty path, which callers take as "unknown".
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !program.has_parent_path()) return {};
    return program.parent_path();
}

}  // namespace

std::string DefaultPluginLibrary()
{
    const std::filesystem::path directory = ProgramDirectory();
    // With no known folder, the bare file name is left for the loader to search for.
    if (directory.empty()) return "libanalysis.so";
    return (directory / "libanalysis.so").string();
}

namespace {

// A whole decimal number that fits 32 bits (a leading "-" allowed).
bool ParseNumber(const std::string& text, int32_t& number)
{
    // At most 11 characters ("-2147483648" is the longest in range), so the long long total stays
    // below 10^11 and cannot overflow. An empty text or a lone "-" fails; leading zeros pass
    // ("007" is 7); "+" and spaces fail.
    if (text.empty() || text.size() > 11) return false;
    std::size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return false;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    if (text[0] == '-') value = -value;
    // The range is checked after the sign is applied: "2147483648" fails while "-2147483648"
    // passes.
    if (value < INT32_MIN || value > INT32_MAX) return false;
    number = static_cast<int32_t>(value);
    return true;
}

bool EqualsIgnoringAsciiCase(const std::string& a, std::string_view b)
{
    // Only the per-byte std::tolower folding is applied, so bytes of multi-byte UTF-8 characters
    // must match exactly.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The requests of a page or admin command line: the first, then those of --then.
std::vector<RequestOptions> Requests(const Options& options)
{
    // The first request is the Options object itself, cut down to its RequestOptions part, which
    // holds what came before any --then. The --then requests follow in command-line order.
    std::vector<RequestOptions> requests{static_cast<const RequestOptions&>(options)};
    requests.insert(requests.end(), options.then.begin(), options.then.end());
    return requests;
}

// True when one of the requests is of the new-object page.
bool AnyNewObjectRequest(const std::vector<RequestOptions>& requests)
{
    // An absent --page never counts as the new-object page.
    return std::any_of(requests.begin(), requests.end(),
                       [](const RequestOptions& r) { return r.page == kNewObjectWizard; });
}

// What is wrong with the options of a page command line, or nothing.
std::string PageUsageProblem(const Options& options)
{
    // The checks come in this order: the report file, a page in every request, --upload only with
    // a -7 request, and then the admin-only options. The first problem found is the one reported.
    if (options.reportFile.empty()) return "page needs --report FILE";
    const std::vector<RequestOptions> requests = Requests(options);
    for (std::size_t r = 0; r < requests.size(); ++r)
        if (!requests[r].page)
            return requests.size() == 1 ? std::string("page needs --page ID")
                                        : "page needs --page ID in every request: request " + std::to_string(r + 1) +
                                              " has none";
    if (!options.uploadFile.empty() && !AnyNewObjectRequest(requests))
        return "--upload belongs to the new-object page, --page -7";
    const bool anyCommand =
        std::any_of(requests.begin(), requests.end(), [](const RequestOptions& r) { return r.command.has_value(); });
    // --cmd, --repository and --folder are parsed for every command, so page has to refuse them
    // here rather than ignore them.
    if (anyCommand || options.repository || options.folder)
        return "--cmd, --repository and --folder belong to admin; page posts fields with --post";
    return {};
}

// What is wrong with the options of an admin command line, or nothing.
std::string AdminUsageProblem(const Options& options)
{
    if (options.reportFile.empty()) return "admin needs --report FILE";
    const std::vector<RequestOptions> requests = Requests(options);
    for (const RequestOptions& request : requests) {
        // A request without --page is allowed: ServeRequest then serves kAdminPage (-10005).
        if (request.page && *request.page != kAdminPage && *request.page != kAdminRightsTab &&
            *request.page != kNewObjectWizard)
            return "admin serves the pages -10005, -10007 and -7, not " + std::to_string(*request.page) +
                   "; desktop pages go through page";
        // The clash is looked for in the names of --post and --post-file, without regard to ASCII
        // case (so "CMD" counts too), but not in --named query values.
        if (request.command)
            for (const auto* list : {&request.posted, &request.postFiles})
                for (const NameValue& posted : *list)
                    if (EqualsIgnoringAsciiCase(posted.name, "cmd"))
                        return "--cmd and --post cmd=... both post \"cmd\": give one";
    }
    if (!options.uploadFile.empty() && !AnyNewObjectRequest(requests))
        return "--upload belongs to the new-object page, --page -7";
    return {};
}

// A failure code: 0x and up to eight hexadecimal digits, or a decimal number
// within 32 bits (signed or not), whose high bit is set.
bool ParseFailureCode(const std::string& text, int32_t& code)
{
    // Takes three forms that must all end with the high bit set. E.g. "0x80004005", "-2147467259"
    // and "2147500037" all give the same code, E_FAIL.
    unsigned long long value = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // At most eight hex digits after "0x". A text of just "0x" fails the size test above,
        // falls to the decimal branch and fails there on the "x".
        if (text.size() > 10) return false;
        for (std::size_t i = 2; i < text.size(); ++i) {
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0) return false;
            value = value * 16 + static_cast<unsigned>(digit);
        }
    } else {
        int32_t signedValue = 0;
        // A signed decimal is parsed and then reinterpreted as 32 bits, so -2147467259 becomes
        // 0x80004005.
        if (ParseNumber(text, signedValue)) {
            value = static_cast<uint32_t>(signedValue);
        } else {
            // Otherwise the text is read as an unsigned decimal of up to ten digits. 2147500037
            // fails ParseNumber (it is above INT32_MAX) and is read here as 0x80004005. 4294967296
            // is beyond 32 bits and fails.
            if (text.empty() || text.size() > 10) return false;
            for (const char c : text) {
                if (c < '0' || c > '9') return false;
                value = value * 10 + static_cast<unsigned>(c - '0');
            }
            if (value > 0xFFFFFFFFull) return false;
        }
    }
    // Only failure results are taken: 0 and 0x7FFFFFFF are refused, so a fault can never turn a
    // call into a success.
    if (!(value & 0x80000000ull)) return false;
    code = static_cast<int32_t>(static_cast<uint32_t>(value));
    return true;
}

// NAME=VALUE with a non-empty name; the value may be empty and may hold "=".
bool ParseNameValue(const std::string& text, NameValue& pair)
{
    // The split is at the first "=": "a=b=c" gives name "a" and value "b=c". "=x" and "x" fail.
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) return false;
    pair.name = text.substr(0, equals);
    pair.value = text.substr(equals + 1);
    return true;
}

}  // namespace

// Every option read is removed from args, which leaves the command word and its positional
// arguments in their order. options is reset first. On failure, error holds one line and args may
// be partly consumed.
bool ParseOptions(std::vector<std::string>& args, Options& options, std::string& error)
{
    options = Options{};
    // The request that takes the request options: the first, or the last that --then started.
    RequestOptions* current = &options;
    for (std::size_t i = 0; i < args.size();) {
        const std::string& option = args[i];
        // Erases the option and its value in place. i is not advanced, so the element that moves
        // into position i is the next one examined.
        auto take = [&](std::size_t count) {
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                       args.begin() + static_cast<std::ptrdiff_t>(i + count));
        };
        // --help is taken wherever it stands and is not recorded in optionsGiven, so no command
        // refuses it.
        if (option == "--help") {
            options.help = true;
            take(1);
            continue;
        }
        // Every word that starts with "--" is recorded, --then included, so UsageProblem can
        // refuse options that the command does not take.
        if (option.rfind("--", 0) == 0) options.optionsGiven.push_back(option);
        if (option == "--instance" || option == "--show-state") {
            (option == "--instance" ? options.instance : options.showState) = true;
            take(1);
            continue;
        }
        // Texts that may be empty.
        if (std::optional<std::string>* text = option == "--name"          ? &options.name
                                               : option == "--description" ? &options.description
                                                                            : nullptr) {
            // --name and --description take the next argument whatever it is, the empty text
            // included. Giving one of them twice is an error; no last value wins.
            if (i + 1 >= args.size()) {
                error = option + " needs a text";
                return false;
            }
            if (*text) {
                error = option + " is given twice";
                return false;
            }
            *text = args[i + 1];
            take(2);
            continue;
        }
        if (option == "--then") {
            // The request options that follow go into the new request. current always names the
            // last element of then, so pointers to earlier elements, which emplace_back may move,
            // are never used again.
            current = &options.then.emplace_back();
            take(1);
            continue;
        }
        // A word that does not start with "--" is a positional argument: it stays in args and the
        // scan moves past it.
        if (option.rfind("--", 0) != 0) {
            ++i;
            continue;
        }
        // At most one of these lookups matches a given option. A repeated file or number option
        // keeps its last value. The request options (--body, --out, --page, --id, --extra, --post,
        // --post-file, --named, --cmd) go into current.
        std::string* file = option == "--registry"       ? &options.registryFile
                            : option == "--report"       ? &options.reportFile
                            : option == "--body"         ? &current->bodyFile
                            : option == "--out"          ? &current->outFile
                            : option == "--parent"       ? &options.parentFile
                            : option == "--save-files"   ? &options.saveFilesDir
                            : option == "--upload"       ? &options.uploadFile
                            : option == "--data-sources" ? &options.dataSourcesFile
                                                         : nullptr;
        std::optional<int32_t>* number = option == "--page"     ? &current->page
                                         : option == "--id"     ? &current->objectId
                                         : option == "--extra"  ? &current->extra
                                         : option == "--folder" ? &options.folder
                                         : option == "--batch-size" ? &options.batchSize
                                                                : nullptr;
        std::vector<NameValue>* pairs = option == "--post"         ? &current->posted
                                        : option == "--post-file"  ? &current->postFiles
                                        : option == "--named"      ? &current->named
                                        : option == "--session"    ? &options.session
                                        : option == "--setting"    ? &options.settings
                                        : option == "--cookie"     ? &options.cookies
                                        : option == "--server-var" ? &options.serverVariables
                                        : option == "--view-named" ? &options.namedViews
                                                                   : nullptr;
        std::optional<std::string>* word = option == "--cmd"          ? &current->command
                                           : option == "--repository" ? &options.repository
                                                                      : nullptr;
        const bool isView = option == "--view";
        const bool isUser = option == "--user";
        const bool isFault = option == "--fault" || option == "--olap-fault";
        if (!file && !number && !pairs && !word && !isView && !isUser && !isFault) {
            error = "unknown option " + option;
            return false;
        }
        // A missing or empty next argument is refused. The next argument is taken as the value
        // even when it starts with "--", so "--post --id" fails as "needs NAME=VALUE".
        if (i + 1 >= args.size() || args[i + 1].empty()) {
            // --save-files is tested before the general file case because it is a file option as
            // well, but its message asks for a directory.
            error = option + (option == "--save-files"                          ? " needs a directory"
                              : file || isView || option == "--repository" ? " needs a file name"
                              : number                                  ? " needs a whole number"
                              : pairs                                   ? " needs NAME=VALUE"
                              : isFault                                 ? " needs NAME=HRESULT"
                              : word                                    ? " needs a word"
                                                                        : " needs a user name");
            return false;
        }
        // --cmd and --repository refuse a second value. For --cmd the test is per request, so each
        // --then request may carry its own.
        if (word && *word) {
            error = option + " is given twice";
            return false;
        }
        const std::string& value = args[i + 1];
        if (file) {
            *file = value;
        } else if (number) {
            int32_t parsed = 0;
            if (!ParseNumber(value, parsed)) {
                error = option + " needs a whole number (32 bits), not " + value;
                return false;
            }
            // Only --batch-size has a lower bound. --page, --id, --extra and --folder take any
            // 32-bit value, negative admin pages such as -10005 included.
            if (option == "--batch-size" && parsed < 1) {
                error = option + " needs a whole number above 0, not " + value;
                return false;
            }
            *number = parsed;
        } else if (pairs) {
            NameValue pair;
            if (!ParseNameValue(value, pair)) {
                error = option + " needs NAME=VALUE with a name, not " + value;
                return false;
            }
            // --post-file and --view-named name files, so an empty value after "=" is refused; the
            // other pairs may carry an empty value.
            if ((pairs == &current->postFiles || pairs == &options.namedViews) && pair.value.empty()) {
                error = option + " needs NAME=FILE with a file name, not " + value;
                return false;
            }
            pairs->push_back(std::move(pair));
        } else if (word) {
            *word = value;
        } else if (isFault) {
            NameValue pair;
            Fault fault;
            // Both the NAME=VALUE form and a failure code are required, e.g.
            // "IDepotix::Commit=0x80004005". --fault and --olap-fault go into separate lists.
            if (!ParseNameValue(value, pair) || !ParseFailureCode(pair.value, fault.hr)) {
                error = option + " needs NAME=HRESULT with a failure code (such as 0x80004005), not " + value;
                return false;
            }
            fault.name = pair.name;
            (option == "--fault" ? options.faults : options.olapFaults).push_back(std::move(fault));
        } else if (isView) {
            options.viewFiles.push_back(value);
        } else {
            // A repeated --user keeps the last name.
            options.user = value;
        }
        take(2);
    }
    // The default is filled in only after the scan, so any --registry wins.
    if (options.registryFile.empty()) options.registryFile = DefaultRegistryFile();
    return true;
}

ReportHost::ReportHost(Options options, std::ostream& out, std::ostream& err)
    : m_options(std::move(options)), m_out(out), m_err(err)
{
}

ReportHost::~ReportHost() = default;

namespace {

// The positional arguments of each command: how many at least and at most, as the usage names them.
struct CommandArguments {
    const char* command;
    std::size_t least;
    std::size_t most;
    const char* synopsis;
};
// help is absent because MainOf answers it before UsageProblem runs. least and most bound the
// arguments that follow the command word; e.g. set needs exactly three and register zero or one.
constexpr CommandArguments kCommands[] = {
    {"exports", 1, 1, "LIBRARY"},     {"register", 0, 1, "[LIBRARY]"},   {"unregister", 0, 1, "[LIBRARY]"},
    {"events", 0, 0, ""},             {"registry", 0, 0, ""},            {"set", 3, 3, "KEY NAME TEXT"},
    {"set-dword", 3, 3, "KEY NAME N"}, {"object", 0, 0, ""},             {"page", 0, 0, ""},
    {"admin", 0, 0, ""},
};

// Whether the command takes the option: every command --registry, object its
// report, page and admin every option (those of one of them: PageUsageProblem,
// AdminUsageProblem).
bool TakesOption(const std::string& command, const std::string& option)
{
    // page and admin accept every option at this stage; PageUsageProblem and AdminUsageProblem
    // then refuse what belongs to the other command.
    if (option == "--registry" || command == "page" || command == "admin") return true;
    return command == "object" && (option == "--report" || option == "--instance");
}

// What is wrong with a command line (its options taken out), or nothing.
std::string UsageProblem(const Options& options, const std::vector<std::string>& args)
{
    // The checks come in this order: a command word, a known command, the count of its arguments,
    // the options it takes, then the command's own checks.
    if (args.empty()) return "no command";
    const std::string& command = args[0];
    const CommandArguments* found = nullptr;
    for (const CommandArguments& c : kCommands)
        if (command == c.command) found = &c;
    if (!found) return "unknown command " + command;
    const std::size_t arguments = args.size() - 1;
    if (arguments < found->least) return command + " needs " + found->synopsis;
    // E.g. "exports a b" gives "exports takes LIBRARY: b is one argument too many", and "events x"
    // gives "events takes no argument x".
    if (arguments > found->most)
        return found->most == 0 ? command + " takes no argument " + args[1]
                                : command + " takes " + found->synopsis + ": " + args[found->most + 1] +
                                      " is one argument too many";
    for (const std::string& option : options.optionsGiven)
        if (!TakesOption(command, option)) return command + " takes no option " + option;
    if (command == "object" && options.reportFile.empty()) return "object needs --report FILE";
    if (command == "page") return PageUsageProblem(options);
    if (command == "admin") return AdminUsageProblem(options);
    return {};
}

// A usage error: one line that names the problem and points at the usage; status 2.
int UsageError(std::ostream& err, const std::string& problem)
{
    // The problem text can hold user input (file names, option values), so its control characters
    // are escaped.
    err << "report-host: " << hosts::PrintableUtf8(problem) << " (report-host --help shows the usage)\n";
    return 2;
}

// The program, its failures escaping.
int MainOf(std::vector<std::string> args, std::ostream& out, std::ostream& err)
{
    // With no arguments at all, the usage goes to standard error with status 2, since it answers
    // bad usage, not --help.
    if (args.empty()) {
        PrintUsage(err);
        return 2;
    }
    Options options;
    std::string error;
    // A parse error is reported before help is looked at, so "--help --bogus" still fails with
    // status 2.
    if (!ParseOptions(args, options, error)) return UsageError(err, error);
    // help as the command word, or --help anywhere, prints the usage to standard output with
    // status 0, even next to options of another command.
    if (options.help || (!args.empty() && args[0] == "help")) {
        PrintUsage(out);
        return 0;
    }
    ReportHost host(std::move(options), out, err);
    return host.Run(args);
}

}  // namespace

// No command ends in an abort: memory that runs out where a command has no answer of its own (a huge input
// file, say), or any other failure that escapes a command, ends the run with a message and status 1. What
// the run had not yet written (the registry file among them) stays as it was.
int Main(std::vector<std::string> args, std::ostream& out, std::ostream& err)
{
    // Exceptions from any command are caught here, so the registry file is only written if the run
    // reaches SaveRegistry.
    try {
        return MainOf(std::move(args), out, err);
    } catch (const std::bad_alloc&) {
        err << "report-host: out of memory" << std::endl;
    } catch (const std::exception& e) {
        err << "report-host: " << hosts::PrintableUtf8(e.what()) << std::endl;
    }
    return 1;
}

int ReportHost::Run(const std::vector<std::string>& args)
{
    // Usage is checked before the registry file is loaded, so bad usage neither reads nor writes
    // it.
    if (const std::string problem = UsageProblem(m_options, args); !problem.empty()) return UsageError(m_err, problem);
    // A registry file that cannot be read ends the run with status 1 before any command runs or
    // anything is saved.
    if (!win::registry::Load(m_options.registryFile)) {
        m_err << "report-host: the registry file " << hosts::PrintableUtf8(m_options.registryFile)
              << " cannot be read\n";
        return 1;
    }
    const std::string& command = args[0];
    int status = 0;
    // args[1] to args[3] exist wherever they are used below, because UsageProblem checked each
    // command's argument count.
    if (command == "exports") {
        status = ListExports(args[1]);
    } else if (command == "register" || command == "unregister") {
        status = CallRegistration(args.size() == 2 ? args[1] : DefaultPluginLibrary(), command == "register");
    } else if (command == "events") {
        status = 0;  // the events are printed below, as after every command
    } else if (command == "registry") {
        status = PrintRegistry();
    } else if (command == "set" || command == "set-dword") {
        status = SetValue(args[1], args[2], args[3], command == "set-dword");
    } else if (command == "object") {
        status = DescribeObject();
    } else {
        // Only page and admin reach this branch, because UsageProblem refused every unknown
        // command.
        status = ServePage(command == "admin");
    }
    // The page goes to the output exactly as written: everything else of it goes to the error stream.
    PrintEvents(command == "page" || command == "admin" ? m_err : m_out);
    // The registry is saved after every command that got this far, failed ones included. A failed
    // save turns a status of 0 into 1 and leaves any other status as it is.
    if (!SaveRegistry() && status == 0) status = 1;
    return status;
}

int ReportHost::ListExports(const std::string& library)
{
    // The library name is converted from UTF-8. On a failure, the loader's error number is printed
    // with it.
    HMODULE module = LoadLibraryW(win::FromUtf8(library).c_str());
    if (!module) {
        m_err << "report-host: " << hosts::PrintableUtf8(library) << " cannot be loaded (error " << GetLastError()
              << ")\n";
        return 1;
    }
    WCHAR path[MAX_PATH * 4];
    // Prints the path the loader actually resolved, which can differ from the name given.
    GetModuleFileNameW(module, path, static_cast<DWORD>(std::size(path)));
    m_out << "library " << hosts::Printable(path) << "\n";
    for (const std::string& name : kEntryPoints) {
        const bool found = GetProcAddress(module, name.c_str()) != nullptr;
        // Each name is left-aligned in a 20-column field before "found" or "missing".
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
        m_err << "report-host: " << hosts::PrintableUtf8(library) << " cannot be loaded (error " << GetLastError()
              << ")\n";
        return 1;
    }
    // The export is called as a function with no arguments that returns an HRESULT. The library is
    // freed right after the call, before its result is printed.
    auto entry = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, exportName));
    if (!entry) {
        m_err << "report-host: " << hosts::PrintableUtf8(library) << " does not export " << exportName << "\n";
        FreeLibrary(module);
        return 1;
    }
    const HRESULT hr = entry();
    FreeLibrary(module);
    const std::string text = ResultText(hr);
    m_out << exportName << ": " << text << "\n";
    // The result is printed on standard output in both cases. A failure (negative HRESULT) is
    // repeated on standard error with status 1.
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
    // E.g. "HKLM\SOFTWARE\Maker" gives HKEY_LOCAL_MACHINE and "SOFTWARE\Maker". Root names must
    // match exactly, case included, and only these three roots are known.
    const std::string rootName = text.substr(0, text.find('\\'));
    // "HKLM" alone and "HKLM\" both give an empty sub-key, which SetValue refuses.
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
        // Two bytes make one character, so an odd last byte is dropped. Trailing NULs (the
        // terminator) are stripped; an embedded NUL remains and Printable writes it as \x00.
        std::u16string text(value.data.size() / 2, u'\0');
        std::memcpy(text.data(), value.data.data(), text.size() * 2);
        while (!text.empty() && text.back() == u'\0') text.pop_back();
        return hosts::Printable(text);
    }
    // A REG_DWORD whose data is not exactly four bytes falls through to the hex form.
    if (value.type == REG_DWORD && value.data.size() == 4) {
        DWORD number = 0;
        std::memcpy(&number, value.data.data(), 4);
        return std::to_string(number);
    }
    // Any other value is written as two lowercase hex digits per byte, e.g. bytes 01 AB give
    // "01ab".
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
    // Printable escapes tabs (0x09) inside key paths and value names, so the tab-separated columns
    // cannot be confused.
    for (const win::registry::KeyEntry& key : win::registry::Snapshot()) {
        const std::string path = hosts::Printable(key.path);
        m_out << path << "\n";
        for (const win::registry::ValueEntry& value : key.values)
            m_out << path << '\t' << (value.name.empty() ? "@" : hosts::Printable(value.name)) << '\t'
                  << ValueText(value) << "\n";
    }
    return 0;
}

int ReportHost::SetValue(const std::string& keyText, const std::string& name, const std::string& value, bool dword)
{
    HKEY root = nullptr;
    std::u16string subKey;
    // A key that cannot be split, or that names only a root, is bad usage: status 2, and nothing
    // is written.
    if (!SplitKey(keyText, root, subKey) || subKey.empty()) {
        return UsageError(m_err, keyText + " is no registry key: it starts with HKEY_LOCAL_MACHINE, "
                                           "HKEY_CLASSES_ROOT or HKEY_CURRENT_USER and names a key below it");
    }
    DWORD number = 0;
    if (dword) {
        char* end = nullptr;
        errno = 0;
        // Base 0 accepts "0x1F" as hex and "010" as octal (8). errno is cleared first so that
        // ERANGE comes from this call.
        const unsigned long long parsed = std::strtoull(value.c_str(), &end, 0);
        // A leading "-" is refused explicitly, since strtoull would otherwise negate it into a
        // huge value. Trailing characters, a value out of range and anything above 0xFFFFFFFF are
        // refused as well.
        if (value.empty() || value[0] == '-' || *end != '\0' || errno == ERANGE || parsed > 0xFFFFFFFFull) {
            return UsageError(m_err, value + " is no DWORD number");
        }
        number = static_cast<DWORD>(parsed);
    }
    HKEY key = nullptr;
    // The key is opened, or created when missing, for writing; rc then carries either this result
    // or the write's.
    LONG rc = RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                              nullptr);
    if (rc == ERROR_SUCCESS) {
        // The name "@" stands for the key's default value, which has the empty name.
        const std::u16string valueName = name == "@" ? u"" : win::FromUtf8(name);
        if (dword) {
            rc = RegSetValueExW(key, valueName.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                                sizeof number);
        } else {
            const std::u16string text = win::FromUtf8(value);
            // The size counts the terminating NUL.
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
// The administrator's user id: every stored object is owned by it, and ServePage looks for a
// repository user with this id.
constexpr LONG kAdministrator = 1;
constexpr const OLECHAR* kAdministratorName = u"administrator";

std::string Text(BSTR text)
{
    // A null BSTR gives an empty text. The length comes from SysStringLen, so embedded NULs are
    // kept and escaped.
    return text ? hosts::Printable(std::u16string_view(text, SysStringLen(text))) : std::string();
}

bool ReadReport(const std::string& name, std::vector<BYTE>& bytes)
{
    std::error_code ec;
    // Anything but a regular file (a directory, a missing path) fails before it is opened.
    if (!std::filesystem::is_regular_file(name, ec)) return false;
    std::ifstream in(name, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reaching the end sets only eofbit and failbit, so only a real read error (badbit) fails. An
    // empty file is a valid, empty report.
    return !in.bad();
}

// The platform's administrator.
reportserver::UserData AdministratorData()
{
    reportserver::UserData admin;
    admin.id = kAdministrator;
    admin.name = kAdministratorName;
    admin.administrator = true;
    return admin;
}

// The platform's administrator and the plug-in's kind of object.
void AddAdministratorAndKind(reportserver::Platform& platform)
{
    platform.AddUser(AdministratorData());
    platform.AddKind(kPluginProgId, kReportKind);
}

}  // namespace

// Builds a platform holding just the administrator, the plug-in kind and one object for the report
// file. It then creates the registered plug-in and the helper, and prints tab-separated lines for
// each of its answers. Each section runs only while status is still 0, so the first failure ends
// the output there.
int ReportHost::DescribeObject()
{
    std::vector<BYTE> bytes;
    if (!ReadReport(m_options.reportFile, bytes)) {
        m_err << "report-host: the report file " << hosts::PrintableUtf8(m_options.reportFile) << " cannot be read\n";
        return 1;
    }
    auto fail = [&](const std::string& what, HRESULT hr) {
        m_err << "report-host: " << what << " failed with " << ResultText(hr) << "\n";
        return 1;
    };
    auto notRegistered = [&](const OLECHAR* progId) {
        m_err << "report-host: the plug-in class " << win::ToUtf8(progId)
              << " is not registered (run report-host register first)\n";
        return 1;
    };

    reportserver::Platform platform;
    AddAdministratorAndKind(platform);

    const std::filesystem::path file(m_options.reportFile);
    reportserver::ObjectData report;
    // The title is the file name without its extension and the attached file keeps its full name:
    // "/tmp/sales.zqt" gives SI_NAME "sales" and a file "sales.zqt".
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
        // Returns from inside the block release the classes and COM pointers through their
        // destructors, and skip CoFreeUnusedLibraries.
        if (FAILED(classes->Result())) return fail("registering the desktop-action classes", classes->Result());

        CLSID clsid{}, helperClsid{};
        // Both ProgIDs are resolved before anything is created, so a missing registration of
        // either is reported without creating an object.
        if (FAILED(CLSIDFromProgID(kPluginProgId, &clsid))) return notRegistered(kPluginProgId);
        if (FAILED(CLSIDFromProgID(kHelperProgId, &helperClsid))) return notRegistered(kHelperProgId);

        CComPtr<ISDesktopPlugin> plugin;
        HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ISDesktopPlugin,
                                      reinterpret_cast<void**>(&plugin));
        // A call that succeeds but returns no pointer is treated as E_NOINTERFACE.
        if (SUCCEEDED(hr) && !plugin) hr = E_NOINTERFACE;
        if (FAILED(hr)) status = fail("creating the plug-in object " + win::ToUtf8(kPluginProgId), hr);

        CComPtr<ISInfoObject> info;
        if (status == 0) {
            // The object is handed to the plug-in as the administrator sees it; a missing object
            // fails as E_FAIL.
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
            // Desktop actions are indexed from 0, and each gives an id, a name and a number on one
            // line.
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
            // File extensions are indexed from 1 through a VARIANT index, unlike the actions.
            for (LONG i = 1; SUCCEEDED(hr) && i <= count; ++i) {
                CComBSTR pattern;
                hr = extensions->get_Item(CComVariant(i), &pattern);
                if (SUCCEEDED(hr)) m_out << "extension\t" << Text(pattern) << "\n";
            }
            if (FAILED(hr)) status = fail("reading the file extensions", hr);
        }
        if (status == 0) {
            CComBSTR name;
            // pluginInfo was set by the previous section, which had to succeed for status to still
            // be 0.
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
            // The helper's actions are indexed from 0. A null item ends the loop as E_POINTER.
            for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
                CComPtr<IDesktopAction> action;
                hr = helperActions->get_Item(i, &action);
                if (SUCCEEDED(hr) && !action) hr = E_POINTER;
                if (FAILED(hr)) break;
                CComBSTR name, required, reportText;
                // The results of these three calls are not checked. A name or parameter that stays
                // null prints as empty.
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
            // hr from this QueryInterface carries into the loop. A failure skips both passes and
            // is reported once, and a failing corporate pass also skips the personal one.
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

namespace {

// The ids the page command gives the objects it stores, in order.
constexpr LONG kFirstObjectId = 1000;
// The non-administrator user of --user.
constexpr LONG kOtherUser = 2;
// The logon token posted when the command line gives none.
constexpr const OLECHAR* kDefaultLogonToken = u"report-host-token";
constexpr const OLECHAR* kLogonTokenName = u"PXNLOGONTOKEN";
// The plug-in's stylesheet setting.
constexpr const OLECHAR* kStylesheetKey = u"SOFTWARE\\Tarrowin\\Suite 11.5\\Quenvari\\Marrowgate\\Stylesheet";
constexpr const OLECHAR* kStylesheetValue = u"Path";
// The plug-in's logging setting: a DWORD whose bit 0 turns its event-log entries on.
constexpr const char* kLoggingKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarrowin\\Suite 11.5\\Quenvari\\Marrowgate";
// The same key as kLoggingKey, without its root: kLoggingKey feeds the printed command line, and
// this one feeds the registry calls.
constexpr const OLECHAR* kLoggingSubKey = u"SOFTWARE\\Tarrowin\\Suite 11.5\\Quenvari\\Marrowgate";
constexpr const OLECHAR* kLoggingValue = u"Logging";

// Whether the plug-in writes its failures to the event log, as it reads its setting.
bool LoggingOn()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLoggingSubKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD type = REG_NONE, logging = 0, size = sizeof logging;
    const LONG read = RegQueryValueExW(key, kLoggingValue, nullptr, &type, reinterpret_cast<BYTE*>(&logging), &size);
    RegCloseKey(key);
    // Only a REG_DWORD whose bit 0 is set counts: 1 and 3 are on, 2 is off. A missing key or
    // value, or any other type, counts as off.
    return read == ERROR_SUCCESS && type == REG_DWORD && (logging & 1) != 0;
}

// A text quoted for the shell: in single quotes, each single quote of its own written as '\''.
std::string ShellQuoted(const std::string& text)
{
    std::string quoted = "'";
    // E.g. it's becomes 'it'\''s': the quote ends the quoted text, an escaped quote follows, and a
    // new quoted text starts.
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The command line that turns the plug-in's logging on in the registry file.
std::string LoggingCommand(const std::string& registryFile)
{
    std::string command = "report-host set-dword " + ShellQuoted(kLoggingKey) + " Logging 1";
    // --registry is added only when the file differs from the default, so the suggested command
    // acts on the same file as this run.
    if (registryFile != DefaultRegistryFile()) command += " --registry " + ShellQuoted(registryFile);
    // The file name can hold control characters, so the whole command is escaped before it is
    // printed.
    return hosts::PrintableUtf8(command);
}

// The name of a document's root element: the first element after the
// declaration, comments, processing instructions and a document type
// declaration. Empty when the bytes hold no element. Nothing is parsed beyond it.
std::string RootElementName(const std::vector<BYTE>& bytes)
{
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // A UTF-8 byte-order mark is skipped. E.g. "<?xml version='1.0'?><!-- c --><OLAPSavedView
    // a='1'>" gives "OLAPSavedView".
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::size_t at = 0;
    auto skipPast = [&](std::string_view end) {
        const std::size_t found = text.find(end, at);
        at = found == std::string_view::npos ? text.size() : found + end.size();
    };
    while (at < text.size()) {
        at = text.find('<', at);
        if (at == std::string_view::npos) return {};
        const std::string_view rest = text.substr(at);
        // "<!DOCTYPE" and any other "<!" form are skipped to the next ">".
        if (rest.substr(0, 2) == "<?") skipPast("?>");
        else if (rest.substr(0, 4) == "<!--") skipPast("-->");
        else if (rest.substr(0, 2) == "<!") skipPast(">");
        else {
            // The name ends at whitespace, "/" or ">", so "<a/>" gives "a". A "<" at the very end
            // gives an empty name.
            const std::size_t end = rest.find_first_of(" \t\r\n/>", 1);
            return std::string(rest.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
        }
    }
    return {};
}

// The comparison is exact, case included, so a report file with any other root element is a
// report.
bool IsSavedViewDocument(const std::vector<BYTE>& bytes) { return RootElementName(bytes) == "OLAPSavedView"; }

// A file's last change as a DATE (days since 1899-12-30), or now when it cannot be read.
DATE FileDate(const std::string& name)
{
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(name, ec);
    const auto when = ec ? std::chrono::system_clock::now()
                         : std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(written));
    const double seconds = std::chrono::duration<double>(when.time_since_epoch()).count();
    // 25569 is the day count from 1899-12-30 to 1970-01-01, so 43200 seconds after the Unix epoch
    // give 25569.5.
    return seconds / 86400.0 + 25569.0;
}

bool SameName(const std::string& a, const char16_t* b)
{
    // The UTF-8 name is converted first, then only ASCII letters are folded: "ID" matches u"id",
    // while non-ASCII letters must match exactly.
    const std::u16string wide = win::FromUtf8(a);
    const std::u16string_view other(b);
    if (wide.size() != other.size()) return false;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char16_t x = wide[i], y = other[i];
        if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// Whether a --fault name is a call of a request facet ("PageOutput::WriteText"),
// which goes to the request; any other goes to the platform.
bool IsRequestFacetCall(const std::string& name)
{
    static const char* const facets[] = {"PageOutput",  "PageRequest", "ClientData",  "ClientDataEx",   "HttpHeader",
                                         "ErrorLog",    "SessionData", "CookieData",  "ServerVariables"};
    // "PageOutput::WriteText" gives "PageOutput", which is in the list. "Commit" has no "::", so
    // the size test sends it to the platform, as does "IDepotix::Commit", whose prefix is not
    // listed.
    const std::string interfaceName = name.substr(0, name.find("::"));
    if (interfaceName.size() == name.size()) return false;
    return std::find(std::begin(facets), std::end(facets), interfaceName) != std::end(facets);
}

using hosts::Printable;

// A date as yyyy-mm-ddThh:mm:ss (the nearest second).
std::string DateText(DATE date)
{
    using namespace std::chrono;
    // The date is rounded to whole seconds from 1899-12-30 before it is split, so 25569.5 gives
    // 1970-01-01T12:00:00.
    const auto seconds = static_cast<long long>(std::llround(date * 86400.0));
    const sys_seconds moment = sys_days(year(1899) / 12 / 30) + std::chrono::seconds(seconds);
    const sys_days day = floor<days>(moment);
    const year_month_day ymd(day);
    // The time of day is what is left after the moment is floored to its day.
    const hh_mm_ss<std::chrono::seconds> time(moment - day);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

// A plain property's value as text.
std::string ValueText(const VARIANT& value)
{
    // Empty and null values print as nothing. Any other type is converted through
    // VariantChangeType, and one that cannot be converted shows as "<type N>" with its vt number.
    switch (value.vt) {
    case VT_EMPTY:
    case VT_NULL: return {};
    case VT_BSTR: return Printable(std::u16string_view(value.bstrVal ? value.bstrVal : u"", SysStringLen(value.bstrVal)));
    case VT_BOOL: return value.boolVal != VARIANT_FALSE ? "true" : "false";
    case VT_DATE: return DateText(value.date);
    default: {
        CComVariant text;
        if (SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR)))
            return Printable(std::u16string_view(text.bstrVal, SysStringLen(text.bstrVal)));
        return "<type " + std::to_string(value.vt) + ">";
    }
    }
}

// The plain properties and files of the objects, then the text values of the
// web session, a line each.
void PrintState(std::ostream& err, const reportserver::Platform& platform, const std::vector<LONG>& ids,
                const reportserver::WebSession& session)
{
    for (const LONG id : ids) {
        const std::optional<reportserver::ObjectData> object = platform.Find(id);
        // An id the platform no longer has (an object deleted by the request) is skipped. Bag
        // properties are left out, and each file is shown by name and byte count.
        if (!object) continue;
        for (const reportserver::PropertyData& property : object->properties->properties)
            if (!property.bag)
                err << "stored: " << id << ' ' << Printable(property.name) << '=' << ValueText(property.value) << "\n";
        for (const reportserver::FileData& file : object->files)
            err << "stored-file: " << id << ' ' << Printable(file.name) << ' ' << file.bytes.size() << "\n";
    }
    // Only text values of the session are printed.
    for (const auto& [name, value] : session.Values())
        if (value.vt == VT_BSTR) err << "session: " << Printable(name) << '=' << ValueText(value) << "\n";
}

// The first file of each object as DIR/ID.zqt; false (with a message) when one cannot be written.
bool SaveFiles(std::ostream& err, const reportserver::Platform& platform, const std::vector<LONG>& ids,
               const std::string& directory)
{
    std::error_code ec;
    // An error while creating the folder is not reported here; it shows up when the first write
    // fails.
    std::filesystem::create_directories(directory, ec);
    for (const LONG id : ids) {
        const std::optional<reportserver::ObjectData> object = platform.Find(id);
        // Only the first file of each object is written, objects without files are skipped, and an
        // existing DIR/ID.zqt is overwritten.
        if (!object || object->files.empty()) continue;
        const std::filesystem::path file = std::filesystem::path(directory) / (std::to_string(id) + ".zqt");
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        const std::vector<BYTE>& bytes = object->files.front().bytes;
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        // The stream is tested after close, so a failing final flush also counts. The first file
        // that fails ends the loop, and later objects are not written.
        if (!out) {
            err << "report-host: " << hosts::PrintableUtf8(file.string()) << " cannot be written\n";
            return false;
        }
    }
    return true;
}

// Points the plug-in's stylesheet setting at the host's stylesheet directory
// for one run when no setting exists, and takes it away again afterwards, so
// that the registry file keeps what the user set.
class StylesheetDefault {
public:
    explicit StylesheetDefault(std::ostream& err)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kStylesheetKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            DWORD type = REG_NONE;
            const LONG rc = RegQueryValueExW(key, kStylesheetValue, nullptr, &type, nullptr, nullptr);
            RegCloseKey(key);
            // A value already there, of any type, leaves everything alone; the destructor then has
            // nothing to undo.
            if (rc == ERROR_SUCCESS) return;  // set by the user
            // The key exists but has no value: only the value is added, and the destructor removes
            // only the value.
            m_keyExisted = true;
        }
        const std::string directory = StylesheetDirectory();
        std::error_code ec;
        // Without the host's stylesheet directory nothing is written; the message names the
        // directory that was expected, or "none" when the program's folder is unknown.
        if (directory.empty() || !std::filesystem::is_directory(directory, ec)) {
            err << "report-host: no stylesheet directory is set and "
                << (directory.empty() ? "none" : hosts::PrintableUtf8(directory)) << " is missing\n";
            return;
        }
        // The keys on the way that do not exist yet go again afterwards.
        std::u16string path;
        // Each prefix of the path is tried in turn, e.g. "SOFTWARE", then "SOFTWARE\…", outermost
        // first. Every prefix that does not open yet is recorded for removal.
        for (std::u16string_view rest = kStylesheetKey; !rest.empty();) {
            const std::size_t slash = rest.find(u'\\');
            path += (path.empty() ? u"" : u"\\");
            path += rest.substr(0, slash);
            rest = slash == std::u16string_view::npos ? std::u16string_view() : rest.substr(slash + 1);
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) RegCloseKey(key);
            else m_createdKeys.push_back(path);
        }
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kStylesheetKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                            nullptr, &key, nullptr) != ERROR_SUCCESS)
            return;
        const std::u16string windowsPath = win::paths::FromNative(directory);
        if (RegSetValueExW(key, kStylesheetValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(windowsPath.c_str()),
                           static_cast<DWORD>((windowsPath.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS)
            m_set = true;
        RegCloseKey(key);
    }
    ~StylesheetDefault()
    {
        // A key that existed before loses only the value that was added to it.
        if (m_set && m_keyExisted) {
            HKEY key = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kStylesheetKey, 0, KEY_WRITE, &key) == ERROR_SUCCESS) {
                RegDeleteValueW(key, kStylesheetValue);
                RegCloseKey(key);
            }
        }
        // Created keys go from the deepest up, since RegDeleteKeyW cannot delete a key that still
        // has sub-keys. Deleting a newly created key takes its value with it.
        for (auto it = m_createdKeys.rbegin(); it != m_createdKeys.rend(); ++it)
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, it->c_str());
    }
    StylesheetDefault(const StylesheetDefault&) = delete;
    StylesheetDefault& operator=(const StylesheetDefault&) = delete;

private:
    bool m_keyExisted = false;
    bool m_set = false;
    std::vector<std::u16string> m_createdKeys;
};

// The stored object of that id as the user's own repository gives it: the
// first object of a query of the user's session, which leaves out what the
// user may not view. Null when the query finds none (no such object, or one
// the user may not view) or fails.
CComPtr<ISInfoObject> ObjectOfUser(reportserver::Platform& platform, LONG userId, LONG objectId)
{
    CComPtr<IDepotix> depotix = platform.OpenDepotix(userId);
    if (!depotix) return {};
    // E.g. id 1001 gives "SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_ID = 1001", run under the
    // user's own session.
    const std::u16string query = u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_ID = " + win::FromUtf8(std::to_string(objectId));
    CComPtr<ISInfoObjects> found;
    LONG count = 0;
    if (FAILED(depotix->Query(CComBSTR(query.c_str()), &found)) || !found || FAILED(found->get_Count(&count)) ||
        count < 1)
        return {};
    CComPtr<ISInfoObject> object;
    // Collection items are indexed from 1.
    if (FAILED(found->get_Item(CComVariant(1L), &object))) return {};
    return object;
}

// One file of the command line, read and classified.
struct InputFile {
    std::string name;
    std::vector<BYTE> bytes;
    // Set from the root element when the file is read.
    bool savedView = false;
};

// What the requests of one page or admin command share.
struct RunContext {
    // Every member refers to locals of ServePage, so a RunContext is only valid inside ServePage's
    // block.
    const Options& options;
    std::ostream& out;
    std::ostream& err;
    reportserver::Platform& platform;
    reportserver::WebSession& session;
    LONG userId;
    std::string userName;
    LONG reportId;
    CLSID clsid;
    const std::vector<LONG>& stored;  // the objects the host stored
    const UploadedFile& upload;       // the file of --upload, when given
    bool& pluginFailed;               // set when a call of the plug-in failed
};

// One request on a new plug-in object: the page goes to the output (or to the
// request's --out file) exactly as written, what else it did to the error
// stream. 0, or 1 when it failed.
int ServeRequest(const RunContext& run, const RequestOptions& options, InputFile& body,
                 const std::vector<InputFile>& postedFiles)
{
    // Each request gets its own plug-in object, created before anything else; the platform,
    // session and stored objects are shared through run.
    auto fail = [&](const std::string& what, HRESULT hr) {
        run.err << "report-host: " << what << " failed with " << ResultText(hr) << "\n";
        return 1;
    };
    CComPtr<ISDesktopPlugin> plugin;
    HRESULT hr = CoCreateInstance(run.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ISDesktopPlugin,
                                  reinterpret_cast<void**>(&plugin));
    if (SUCCEEDED(hr) && !plugin) hr = E_NOINTERFACE;
    if (FAILED(hr)) return fail("creating the plug-in object " + win::ToUtf8(kPluginProgId), hr);

    // The platform's new-object page: the plug-in object stands on a new,
    // uncommitted report in the folder that the posted "id" names (a whole
    // number, else the top level); an uploaded file waits in the web server's
    // upload folder.
    const LONG page = static_cast<LONG>(options.page.value_or(kAdminPage));
    // The page command always has a page here (PageUsageProblem requires one); only an admin
    // request may lack it and get -10005.
    const bool newObject = page == kNewObjectWizard;
    const bool uploading = newObject && !run.options.uploadFile.empty();
    int32_t newObjectFolder = 0;
    // The last posted "id" decides: "id=42" gives folder 42, and "id=abc" resets it to 0 because
    // ParseNumber leaves the value unchanged on failure.
    for (const NameValue& value : options.posted)
        if (SameName(value.name, u"id") && !ParseNumber(value.value, newObjectFolder)) newObjectFolder = 0;

    // The object of the request is one that the user's repository gives: one
    // the user may not view is no object for that user, and nothing is asked of
    // the plug-in.
    const LONG objectId = options.objectId ? static_cast<LONG>(*options.objectId) : run.reportId;
    CComPtr<ISInfoObject> object;
    // For page -7 the stored object id is not used: a new object is made in newObjectFolder
    // instead.
    CComPtr<ISInfoObject> info = newObject ? MakeNewObject(run.platform, run.userId, kPluginProgId, newObjectFolder, hr)
                                           : ObjectOfUser(run.platform, run.userId, objectId);
    if (!newObject && !info) {
        run.err << "report-host: there is no object with the id " << objectId << " that "
                << hosts::PrintableUtf8(run.userName) << " may view\n";
        return 1;
    }
    // A failed new object reports MakeNewObject's own result.
    if (!info) return fail("making the new object", FAILED(hr) ? hr : E_FAIL);
    hr = plugin->Initialize(info, VARIANT_FALSE);
    if (SUCCEEDED(hr)) hr = plugin->QueryInterface(IID_ISInfoObject, reinterpret_cast<void**>(&object));
    if (SUCCEEDED(hr) && !object) hr = E_NOINTERFACE;
    // A failure of the plug-in itself sets pluginFailed, so ServePage can point at the event log;
    // a missing object does not.
    if (FAILED(hr)) {
        run.pluginFailed = true;
        return fail("initialising the plug-in object", hr);
    }

    const std::vector<LONG> ids = run.platform.ObjectIds();
    // The ids before the request, so the objects it creates can be shown afterwards.
    const std::set<LONG> before(ids.begin(), ids.end());
    reportserver::WebRequest request(run.session);
    // Looks through posted fields, posted files, query values and session values, without regard
    // to ASCII case, so "--named ID=5" also stops the default "id" post.
    auto given = [&](const char16_t* name) {
        for (const auto* list : {&options.posted, &options.postFiles, &options.named, &run.options.session})
            for (const NameValue& value : *list)
                if (SameName(value.name, name)) return true;
        return false;
    };
    // For page -7 no default "id" is posted, because there "id" names the target folder.
    if (!newObject && !given(u"id")) request.SetPostValue(u"id", win::FromUtf8(std::to_string(objectId)));
    if (uploading) {
        if (!given(u"file")) request.SetPostValue(u"file", run.upload.ServerPath());
        if (!given(u"namecopy")) request.SetPostValue(u"namecopy", run.upload.ChosenName());
    }
    // Defaults are set only for names the command line does not give, so they never compete with
    // the fields set below.
    if (!given(kLogonTokenName)) request.SetPostValue(kLogonTokenName, kDefaultLogonToken);
    for (const NameValue& value : options.posted)
        request.SetPostValue(win::FromUtf8(value.name), win::FromUtf8(value.value));
    // postedFiles[i] belongs to postFiles[i], since ServePage read them in the same order. Each
    // file's bytes are taken as UTF-8 text.
    for (std::size_t i = 0; i < options.postFiles.size(); ++i) {
        const std::vector<BYTE>& bytes = postedFiles[i].bytes;
        request.SetPostValue(win::FromUtf8(options.postFiles[i].name),
                             win::FromUtf8(std::string(bytes.begin(), bytes.end())));
    }
    for (const NameValue& value : options.named)
        request.AddQueryValue(win::FromUtf8(value.name), win::FromUtf8(value.value));
    // The body is moved in, so each request's body is used once.
    if (!options.bodyFile.empty()) request.SetBody(std::move(body.bytes));
    for (const NameValue& cookie : run.options.cookies)
        request.SetCookie(win::FromUtf8(cookie.name), win::FromUtf8(cookie.value));
    for (const NameValue& variable : run.options.serverVariables)
        request.SetServerVariable(win::FromUtf8(variable.name), win::FromUtf8(variable.value));
    if (options.command) request.SetPostValue(u"cmd", win::FromUtf8(*options.command));
    // An upload comes with the extra value 1 unless one is given.
    const LONG extra = static_cast<LONG>(options.extra.value_or(uploading ? 1 : 0));

    // The faults hold for the request alone: a request facet's go to the
    // request, the OLAP client's to it, the others to the platform.
    for (const Fault& fault : run.options.faults)
        (IsRequestFacetCall(fault.name) ? request.faults() : run.platform.faults())
            .FailCall(fault.name, static_cast<HRESULT>(fault.hr), -1);
    // OLAP client faults go to that client's shared fault list, not to the request or the
    // platform.
    for (const Fault& fault : run.options.olapFaults)
        olapclient::Faults().FailCall(fault.name, static_cast<HRESULT>(fault.hr), -1);
    hr = object->DispatchDesktopPage(request.Object(), page, extra);
    // The faults are reset right after the call, so they cover only the page call and not the
    // printing or the next request. The OLAP client's list is reset only when faults were set on
    // it.
    request.faults().Reset();
    run.platform.faults().Reset();
    if (!run.options.olapFaults.empty()) olapclient::Faults().Reset();
    // The plug-in's interfaces and the info object are released before the output and the state
    // are read.
    object.Release();
    plugin.Release();
    info.Release();

    // The page, exactly as written; then what else it did.
    int status = 0;
    std::ofstream file;
    if (!options.outFile.empty()) {
        file.open(options.outFile, std::ios::binary | std::ios::trunc);
        // A file that cannot be opened makes the status 1.
        if (!file) {
            run.err << "report-host: the output file " << hosts::PrintableUtf8(options.outFile)
                    << " cannot be written\n";
            status = 1;
        }
    }
    std::ostream& out = options.outFile.empty() ? run.out : file;
    // The parts are written in the order the page wrote them: text parts as UTF-8, byte parts as
    // they are.
    for (const reportserver::OutputPart& part : request.Output()) {
        if (part.isText) out << win::ToUtf8(part.text);
        else out.write(reinterpret_cast<const char*>(part.bytes.data()), static_cast<std::streamsize>(part.bytes.size()));
    }
    out.flush();
    if (!options.outFile.empty() && file.is_open()) {
        file.close();
        // Closing flushes the file, so a write error shows up here.
        if (!file) {
            run.err << "report-host: the output file " << hosts::PrintableUtf8(options.outFile)
                    << " cannot be written\n";
            status = 1;
        }
    }
    // Everything but the page goes to standard error, its control characters escaped.
    if (const auto mime = request.MimeType()) run.err << "mime-type: " << Printable(*mime) << "\n";
    for (const std::u16string& line : request.HeaderLines()) run.err << "header: " << Printable(line) << "\n";
    for (const reportserver::ErrorLogEntry& entry : request.ErrorLogEntries()) {
        if (entry.kind == reportserver::ErrorLogEntry::Kind::Message)
            run.err << "error-log: message " << entry.level << ' ' << Printable(entry.text) << "\n";
        else
            run.err << "error-log: error " << Printable(entry.location) << ' ' << Printable(entry.function) << ' '
                    << Printable(entry.text) << "\n";
    }
    // The objects the host stored and those the request made.
    std::vector<LONG> shown = run.stored;
    // The listed objects are the host's own plus those the request created. A stored object the
    // request deleted stays in the list, and PrintState and SaveFiles skip it.
    for (const LONG id : run.platform.ObjectIds())
        if (!before.count(id)) shown.push_back(id);
    std::sort(shown.begin(), shown.end());
    if (run.options.showState) PrintState(run.err, run.platform, shown, run.session);
    if (!run.options.saveFilesDir.empty() && !SaveFiles(run.err, run.platform, shown, run.options.saveFilesDir))
        status = 1;
    // The result line is always printed, also after an output-file failure.
    run.err << "result: " << ResultText(hr) << "\n";
    // Only a failing page call, not an output failure, sets pluginFailed.
    if (FAILED(hr)) {
        run.pluginFailed = true;
        status = 1;
    }
    return status;
}

}  // namespace

std::string DefaultRepositoryFile()
{
    // When the program's folder is unknown, the path becomes relative to the working directory.
    return (ProgramDirectory() / "data" / "samples" / "repository" / "console.txt").string();
}

std::string StylesheetDirectory()
{
    const std::filesystem::path directory = ProgramDirectory();
    // An empty result makes StylesheetDefault report that there is no directory.
    if (directory.empty()) return {};
    return (directory / "data" / "stylesheets").string();
}

// Works in phases. It reads and checks every input file, builds the platform (repository, users,
// stored objects) and checks the request ids. It then loads the data sources and, inside a block,
// registers the classes, prepares the upload and serves every request. Any failure before the
// block returns 1 (or 2 for usage) before anything is registered or loaded.
int ReportHost::ServePage(bool admin)
{
    // Read every file first: nothing is stored or loaded when one is missing.
    auto read = [&](const std::string& name, const char* what, InputFile& file) {
        file.name = name;
        if (!ReadReport(name, file.bytes)) {
            m_err << "report-host: the " << what << " " << hosts::PrintableUtf8(name) << " cannot be read\n";
            return false;
        }
        file.savedView = IsSavedViewDocument(file.bytes);
        return true;
    };
    InputFile report, parent;
    // The saved views: those of --view, then those of --view-named with their names.
    std::vector<InputFile> views(m_options.viewFiles.size() + m_options.namedViews.size());
    // The names of --view files stay empty, so store falls back to each file's name without its
    // extension.
    std::vector<std::string> viewNames(views.size());
    // Files are read in this order: the report, the parent, the --view files, the --view-named
    // files, then each request's body and posted files. The first one that cannot be read ends the
    // run.
    if (!read(m_options.reportFile, "report file", report)) return 1;
    if (!m_options.parentFile.empty() && !read(m_options.parentFile, "report file", parent)) return 1;
    for (std::size_t i = 0; i < m_options.viewFiles.size(); ++i)
        if (!read(m_options.viewFiles[i], "saved view file", views[i])) return 1;
    for (std::size_t i = 0; i < m_options.namedViews.size(); ++i) {
        const std::size_t at = m_options.viewFiles.size() + i;
        if (!read(m_options.namedViews[i].value, "saved view file", views[at])) return 1;
        viewNames[at] = m_options.namedViews[i].name;
    }
    // Each request's body and posted files.
    const std::vector<RequestOptions> requests = Requests(m_options);
    std::vector<InputFile> bodies(requests.size());
    std::vector<std::vector<InputFile>> postedFiles(requests.size());
    for (std::size_t r = 0; r < requests.size(); ++r) {
        if (!requests[r].bodyFile.empty() && !read(requests[r].bodyFile, "body file", bodies[r])) return 1;
        for (const NameValue& posted : requests[r].postFiles)
            if (!read(posted.value, "posted file", postedFiles[r].emplace_back())) return 1;
    }

    // A saved view needs its report; a report has none.
    if (report.savedView && m_options.parentFile.empty())
        return UsageError(m_err, report.name + " is a saved view: name its report with --parent FILE");
    // Whether --parent is needed is decided by the report file's root element, not by an option.
    if (!report.savedView && !m_options.parentFile.empty())
        return UsageError(m_err, report.name + " is a report, not a saved view: it takes no --parent");
    if (!m_options.parentFile.empty() && parent.savedView) {
        m_err << "report-host: " << hosts::PrintableUtf8(parent.name) << " is a saved view itself, not a report\n";
        return 1;
    }
    // Every saved view must have the root element OLAPSavedView.
    for (const InputFile& view : views)
        if (!view.savedView) {
            m_err << "report-host: " << hosts::PrintableUtf8(view.name)
                  << " is no saved view (its root element is not OLAPSavedView)\n";
            return 1;
        }

    reportserver::Platform platform;
    // The admin pages' repository: its users and objects, and the folder the reports go to.
    reportserver::RepositoryFileResult repository;
    const std::string repositoryFile = m_options.repository.value_or(DefaultRepositoryFile());
    // Only admin loads a repository; page never gets here with --repository, so for page the
    // repository stays empty.
    if (admin && repositoryFile != "none") {
        repository = reportserver::LoadRepository(platform, repositoryFile);
        if (!repository.ok) {
            m_err << "report-host: " << hosts::PrintableUtf8(repository.error) << "\n";
            return 1;
        }
        m_err << "repository: " << hosts::PrintableUtf8(repositoryFile) << ' ' << repository.objects << " objects\n";
    } else if (admin) {
        m_err << "repository: none\n";
    }
    // --folder names the top (0) or a folder: a report, category or user is no place for a report.
    auto isFolder = [&](LONG id) {
        // The top (0) always counts as a folder. Any other id must be a repository object with one
        // of the two folder ProgIDs.
        if (id == 0) return true;
        const std::optional<reportserver::ObjectData> object = platform.Find(id);
        if (!object) return false;
        const std::u16string progId = object->Text(reportserver::kSI_PROGID);
        return progId == u"VantorZelmont.Folder" || progId == u"VantorZelmont.FavoritesFolder";
    };
    // This matters only for admin, since PageUsageProblem already refused --folder for page.
    if (m_options.folder && !isFolder(*m_options.folder))
        return UsageError(m_err, "the repository has no folder " + std::to_string(*m_options.folder) + " for --folder");
    // Returns the first repository user that matches.
    auto repositoryUser = [&](auto&& matches) -> std::optional<reportserver::UserData> {
        for (const reportserver::UserData& user : repository.users)
            if (matches(user)) return user;
        return std::nullopt;
    };
    platform.AddKind(kPluginProgId, kReportKind);
    if (m_options.batchSize) platform.SetBatchSize(static_cast<std::size_t>(*m_options.batchSize));
    // A repository user with the administrator's id replaces the host's built-in administrator,
    // who is then not added.
    const std::optional<reportserver::UserData> fileAdministrator =
        repositoryUser([](const reportserver::UserData& user) { return user.id == kAdministrator; });
    if (!fileAdministrator) platform.AddUser(AdministratorData());

    // The user who makes the request: the administrator, a user of the repository
    // or a user of the host's own who may view the reports.
    reportserver::UserData requester = fileAdministrator.value_or(AdministratorData());
    bool grantView = false;
    if (!m_options.user.empty()) {
        const std::u16string name = win::FromUtf8(m_options.user);
        // The name must match exactly, case included. A repository user keeps the rights the
        // repository gives and receives no grant.
        if (auto user = repositoryUser([&](const reportserver::UserData& u) { return u.name == name; })) {
            requester = *user;
        } else {
            requester = reportserver::UserData();
            requester.id = kOtherUser;
            // A user unknown to the repository gets id 2, or one above the repository's highest
            // user id: ids 1 and 5 give 6. Only this user is granted view on the stored objects.
            for (const reportserver::UserData& u : repository.users) requester.id = std::max(requester.id, u.id + 1);
            requester.name = name;
            grantView = true;
        }
    }
    // A later --setting with the same name replaces an earlier one.
    for (const NameValue& setting : m_options.settings)
        requester.settings[win::FromUtf8(setting.name)] = win::FromUtf8(setting.value);
    // The administrator is added again only to carry settings, since it was added or loaded above.
    if (requester.id != kAdministrator || !m_options.settings.empty()) platform.AddUser(requester);
    const LONG userId = requester.id;

    // The objects: the saved view's report, the report, its saved views.
    LONG nextId = std::max<LONG>(kFirstObjectId, repository.highestObjectId + 1);
    // Ids in the order stored, passed to every request so it can list them and check --id.
    std::vector<LONG> stored;
    // The report of --report takes the --name and --description of the command line;
    // a saved view of --view-named its given name.
    auto store = [&](const InputFile& file, LONG parentId, bool instance, bool commandLineReport,
                     const std::string& givenName = {}) {
        const std::filesystem::path path(file.name);
        reportserver::ObjectData object;
        // The title comes from --name for the --report object, otherwise from the given
        // --view-named name, otherwise from the file name without its extension.
        const std::u16string name = commandLineReport && m_options.name ? win::FromUtf8(*m_options.name)
                                    : !givenName.empty()                ? win::FromUtf8(givenName)
                                                                        : win::FromUtf8(path.stem().string());
        // Ids follow one another: with nothing above 999 in the repository, the report is 1000 and
        // its views 1001 onwards, or the parent 1000 and the report 1001.
        const LONG id = nextId++;
        object.properties->Set(reportserver::kSI_ID, CComVariant(id));
        object.properties->Set(reportserver::kSI_NAME, CComVariant(name.c_str()));
        object.properties->Set(reportserver::kSI_PARENTID, CComVariant(parentId));
        object.properties->Set(reportserver::kSI_PROGID, CComVariant(kPluginProgId));
        object.properties->Set(reportserver::kSI_KIND, CComVariant(kReportKind));
        // Every stored object is owned by the administrator, whoever makes the requests.
        object.properties->Set(reportserver::kSI_OWNERID, CComVariant(kAdministrator));
        if (commandLineReport && m_options.description)
            object.properties->Set(reportserver::kSI_DESCRIPTION,
                                   CComVariant(win::FromUtf8(*m_options.description).c_str()));
        if (instance) object.properties->Set(reportserver::kSI_INSTANCE, CComVariant(true));
        if (file.savedView) object.properties->Set(u"SI_SAVED_VIEW", CComVariant(true));
        object.properties->Set(u"SI_OWNER", CComVariant(kAdministratorName));
        // Both the creation time and the update time are the file's last change, or now when that
        // cannot be read.
        object.properties->Set(u"SI_CREATION_TIME", CComVariant(FileDate(file.name), VT_DATE));
        object.properties->Set(u"SI_UPDATE_TS", CComVariant(FileDate(file.name), VT_DATE));
        // The object carries a copy of the file's bytes under the file's own name.
        object.files.push_back({win::FromUtf8(path.filename().string()), file.bytes});
        platform.AddObject(std::move(object));
        if (grantView) platform.Grant(userId, id, reportserver::kRightView);
        stored.push_back(id);
        // An object that the user may not view is listed without its name.
        m_err << "object: " << id << ' ' << (file.savedView ? "saved-view" : "report") << ' ';
        // The user's view right decides whether the listed line shows the name.
        if (platform.HasRight(userId, id, reportserver::kRightView)) m_err << Printable(name) << "\n";
        else m_err << "(" << Printable(requester.name) << " may not view it)\n";
        return id;
    };
    const LONG folder = m_options.folder ? static_cast<LONG>(*m_options.folder) : repository.reportsFolder;
    // With --parent, the parent goes into the folder and the --report saved view under it;
    // otherwise the report goes into the folder itself.
    const LONG parentId = m_options.parentFile.empty() ? folder : store(parent, folder, false, false);
    const LONG reportId = store(report, parentId, m_options.instance, true);
    // The saved views belong to the report of the saved view given, else to the report.
    const LONG viewsOf = m_options.parentFile.empty() ? reportId : parentId;
    // Saved views belong to the parent report when there is one, otherwise to the report.
    for (std::size_t i = 0; i < views.size(); ++i) store(views[i], viewsOf, false, false, viewNames[i]);

    // Every request's --id must be a stored object before anything is registered or served; page
    // -7 requests are checked too.
    for (const RequestOptions& request : requests) {
        const LONG objectId = request.objectId ? static_cast<LONG>(*request.objectId) : reportId;
        if (std::find(stored.begin(), stored.end(), objectId) == stored.end()) {
            m_err << "report-host: there is no object with the id " << objectId << " (the objects are listed above)\n";
            return 1;
        }
    }

    // The OLAP data sources that answer, for this run.
    struct DataSourcesOfRun {
        // Clears the OLAP client's shared data sources when ServePage returns, early returns
        // included, so no data source outlives the run.
        bool loaded = false;
        ~DataSourcesOfRun()
        {
            if (loaded) olapclient::DataSources().Clear();
        }
    } dataSources;
    if (!m_options.dataSourcesFile.empty()) {
        std::u16string problem;
        // A load failure ends the run before any class is registered, and the loader's own problem
        // text is printed.
        if (FAILED(olapclient::DataSources().LoadFile(m_options.dataSourcesFile, &problem))) {
            m_err << "report-host: the data-source file " << hosts::PrintableUtf8(m_options.dataSourcesFile) << ": "
                  << Printable(problem) << "\n";
            return 1;
        }
        dataSources.loaded = true;
        m_err << "data-sources: " << hosts::PrintableUtf8(m_options.dataSourcesFile) << ' '
              << olapclient::DataSources().Sources().size() << " sources\n";
    }

    auto fail = [&](const std::string& what, HRESULT hr) {
        m_err << "report-host: " << what << " failed with " << ResultText(hr) << "\n";
        return 1;
    };
    int status = 0;
    {
        // Everything below is released before the classes are revoked and the platform ends.
        const StylesheetDefault stylesheets(m_err);
        // The stylesheet default is declared first, so it is undone last in the block, after the
        // upload folder and the class registrations are gone.
        auto classes = reportserver::RegisterClasses(platform);
        if (FAILED(classes->Result())) return fail("registering the desktop-action classes", classes->Result());
        auto pageClasses = reportserver::RegisterPageClasses(platform);
        if (FAILED(pageClasses->Result())) return fail("registering the page classes", pageClasses->Result());

        CLSID clsid{};
        if (FAILED(CLSIDFromProgID(kPluginProgId, &clsid))) {
            m_err << "report-host: the plug-in class " << win::ToUtf8(kPluginProgId)
                  << " is not registered (run report-host register first)\n";
            return 1;
        }

        // An uploaded file waits in the web server's upload folder for the run.
        UploadedFile upload;
        // An upload that cannot be prepared ends the run. The UploadedFile destructor still undoes
        // what Make did.
        if (!m_options.uploadFile.empty() && !upload.Make(m_options.uploadFile, m_err)) return 1;

        // One web session for every request; a new plug-in object for each.
        reportserver::WebSession session;
        // Session values are stored as texts before the first request and shared by all of them.
        for (const NameValue& value : m_options.session)
            session.SetValue(win::FromUtf8(value.name), CComVariant(win::FromUtf8(value.value).c_str()));
        bool pluginFailed = false;
        const RunContext run{m_options, m_out,  m_err,  platform, session,     userId, win::ToUtf8(requester.name),
                             reportId,  clsid,  stored, upload,   pluginFailed};
        // A failing request does not stop the later ones, and any failure makes the status 1.
        for (std::size_t r = 0; r < requests.size(); ++r) {
            if (requests.size() > 1) m_err << "request: " << r + 1 << "\n";
            if (ServeRequest(run, requests[r], bodies[r], postedFiles[r]) != 0) status = 1;
        }
        // The plug-in writes what failed to the event log only when logging is on.
        if (pluginFailed && !LoggingOn())
            m_err << "report-host: logging is off; to see the plug-in's own event-log entry (as \"event:\" lines), run "
                  << LoggingCommand(m_options.registryFile) << " and this command again\n";
    }
    // Every object of the plug-in is gone: its library may unload.
    CoFreeUnusedLibraries();
    return status;
}

void ReportHost::PrintEvents(std::ostream& out)
{
    // Prints every event-log entry of the run. The event id is written in uppercase hex and the
    // stream is set back to decimal afterwards; type and category stay decimal and each string is
    // quoted.
    for (const win::eventlog::Event& e : win::eventlog::Events()) {
        out << "event: source \"" << Printable(e.source) << "\" type " << e.type << " category " << e.category
              << " id 0x" << std::hex << std::uppercase << e.eventId << std::dec << std::nouppercase;
        for (const std::u16string& s : e.strings) out << " \"" << Printable(s) << "\"";
        out << "\n";
    }
}

bool ReportHost::SaveRegistry()
{
    std::error_code ec;
    const std::filesystem::path file(m_options.registryFile);
    // The folder for the file is created first. A failure there is not reported itself; it shows
    // up as a failed save.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    if (win::registry::Save(m_options.registryFile)) return true;
    m_err << "report-host: the registry file " << hosts::PrintableUtf8(m_options.registryFile)
          << " cannot be written\n";
    return false;
}

}  // namespace reporthost
