// The browser check of the plug-in's pages: serves the written pages and the
// platform's web content on a loopback port, opens a harness page in one
// headless Chromium run that loads each page in turn into a sandboxed iframe,
// and judges what the harness recorded and what Chromium logged.
//
//   browser_check --chromium PROGRAM --web DIR --manifest FILE [--budget MS] [--keep DIR]
//
// The manifest has a line per page: SET<TAB>KEY<TAB>FILE. SET is "sample",
// "hostile", "canary" or "trial:NAME"; KEY names the request (the same key in
// "sample" and "hostile" is the same command); FILE is the page as the browser
// receives it. FILE with ".html" replaced by ".log" may hold what the
// server-script runner saw ("mark N", "error TEXT", "redirect URL").
//
// The check fails when a sample or hostile page calls top.__mark, links
// with a parameter "pwnparam" or starts a URL with the payload's "javascript:";
// when a hostile page logs an uncaught script error that the sample page of
// the same key does not; when the canary or a trial page is not caught; and
// when Chromium does not run the harness to its end.
#include <httplib.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Page {
    std::string set;
    std::string key;
    fs::path file;
};

struct Finding {
    std::size_t page;
    std::string what;
};

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<Page> ReadManifest(const fs::path& path)
{
    std::vector<Page> pages;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto a = line.find('\t');
        const auto b = a == std::string::npos ? a : line.find('\t', a + 1);
        if (b == std::string::npos) throw std::runtime_error("bad manifest line: " + line);
        pages.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), fs::path(line.substr(b + 1))});
    }
    return pages;
}

std::string ContentType(const std::string& path)
{
    const std::string ext = fs::path(path).extension().string();
    if (ext == ".css") return "text/css";
    if (ext == ".js") return "text/javascript";
    if (ext == ".gif") return "image/gif";
    return "text/html; charset=utf-8";
}

// The harness: loads /p/N.html for every page into a fresh sandboxed iframe
// (scripts and same origin, so that top.__mark reaches it; no top navigation,
// no pop-ups, no dialogs), waits for its load and a little script time,
// scans every frame for links and sources, then writes its record into #result.
std::string Harness(std::size_t count)
{
    std::ostringstream page;
    page << R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>browser check</title></head><body>
<pre id="result"></pre>
<script>
var count = )" << count << R"(;
var current = -1;
var record = [];
function note(kind, text) { record.push(current + "\t" + kind + "\t" + String(text).replace(/[\t\r\n]/g, " ")); }
window.__mark = function (n) { note("mark", n); };
// What the console's top window offers the pages.
window.goHome = window.goFolders = window.goEvent = window.goReports = function () {};
function scanFrame(win) {
  var doc;
  try { doc = win.document; } catch (e) { return; }
  if (!doc) return;
  var elements = doc.querySelectorAll("[href],[src],[action],[formaction],[data-url]");
  for (var i = 0; i < elements.length; i++) {
    var names = ["href", "src", "action", "formaction", "data-url"];
    for (var k = 0; k < names.length; k++) {
      var value = elements[i].getAttribute(names[k]);
      if (value == null) continue;
      if (/^\s*javascript:\s*top\.__mark/i.test(value)) note("javascript-url", value);
      var url;
      try { url = new URL(value, doc.baseURI); } catch (e) { continue; }
      var params = url.searchParams;
      var smuggled = false;
      params.forEach(function (v, name) { if (name.toLowerCase() == "pwnparam") smuggled = true; });
      if (smuggled) note("pwnparam", value);
    }
  }
  for (var f = 0; f < win.frames.length; f++) scanFrame(win.frames[f]);
}
function load(i) {
  if (i >= count) {
    document.getElementById("result").textContent = "BEGIN\n" + record.join("\n") + "\nEND";
    return;
  }
  current = i;
  console.log("browser-check page " + i);
  var frame = document.createElement("iframe");
  frame.setAttribute("sandbox", "allow-scripts allow-same-origin");
  var done = false;
  function finish() {
    if (done) return;
    done = true;
    try { scanFrame(frame.contentWindow); } catch (e) { note("harness", e); }
    frame.parentNode.removeChild(frame);
    load(i + 1);
  }
  frame.onload = function () { setTimeout(finish, 400); };
  setTimeout(finish, 4000);
  frame.src = "/p/" + i + ".html";
  document.body.appendChild(frame);
}
window.onload = function () { load(0); };
</script></body></html>)";
    return page.str();
}

// Runs the program with the arguments; its standard output and error go to the files.
int RunProgram(const std::vector<std::string>& args, const fs::path& out, const fs::path& err)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Usage()
{
    return "usage: browser_check --chromium PROGRAM --web DIR --manifest FILE [--budget MS] [--keep DIR]";
}

}  // namespace

int main(int argc, char** argv)
{
    std::string chromium;
    fs::path web, manifest, keep;
    long budget = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            std::cerr << Usage() << "\n";
            return 2;
        }
        const std::string value = argv[++i];
        if (arg == "--chromium") chromium = value;
        else if (arg == "--web") web = value;
        else if (arg == "--manifest") manifest = value;
        else if (arg == "--budget") budget = std::stol(value);
        else if (arg == "--keep") keep = value;
        else {
            std::cerr << Usage() << "\n";
            return 2;
        }
    }
    if (chromium.empty() || web.empty() || manifest.empty()) {
        std::cerr << Usage() << "\n";
        return 2;
    }

    std::vector<Page> pages;
    try {
        pages = ReadManifest(manifest);
    } catch (const std::exception& e) {
        std::cerr << "browser check: " << e.what() << "\n";
        return 1;
    }
    std::vector<std::string> bodies;
    for (const auto& page : pages) bodies.push_back(ReadFile(page.file));
    if (budget <= 0) budget = 2000 + 1000 * static_cast<long>(pages.size());

    // The server: the harness, the pages, and the web content under any
    // directory of a page (the request directory) and /styles/shared/.
    httplib::Server server;
    const std::string harness = Harness(pages.size());
    server.Get("/harness.html", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(harness, "text/html; charset=utf-8");
    });
    const std::regex pagePath(R"(^/p/(\d+)\.html$)");
    const std::regex webPath(R"(^/(?:p/)?((?:css|js|images)/[A-Za-z0-9_.-]+|styles/shared/[A-Za-z0-9_.-]+)$)");
    server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
        std::smatch match;
        // A page's frames that name the page itself with a query (the wizard's
        // "?action=-7&cmd=…") get nothing: the page would frame itself forever.
        if (std::regex_match(req.path, match, pagePath) && req.target == req.path) {
            const std::size_t n = std::stoul(match[1]);
            if (n < bodies.size()) {
                res.set_content(bodies[n], "text/html; charset=utf-8");
                return;
            }
        } else if (std::regex_match(req.path, match, webPath)) {
            const fs::path file = web / match[1].str();
            if (fs::is_regular_file(file)) {
                res.set_content(ReadFile(file), ContentType(file.string()).c_str());
                return;
            }
        }
        res.status = 404;
        res.set_content("", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::cerr << "browser check: no loopback port\n";
        return 1;
    }
    std::thread serving([&] { server.listen_after_bind(); });

    const fs::path work = keep.empty() ? fs::temp_directory_path() / ("browser-check-" + std::to_string(::getpid())) : keep;
    fs::create_directories(work);
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    const std::vector<std::string> command = {chromium,
                                              "--headless",
                                              "--no-sandbox",
                                              "--disable-gpu",
                                              "--disable-dev-shm-usage",
                                              "--enable-logging=stderr",
                                              "--log-level=0",
                                              "--no-first-run",
                                              "--user-data-dir=" + (work / "profile").string(),
                                              "--virtual-time-budget=" + std::to_string(budget),
                                              "--dump-dom",
                                              origin + "/harness.html"};
    const int status = RunProgram(command, work / "dom.html", work / "chromium.log");
    server.stop();
    serving.join();
    if (status != 0) {
        std::cerr << "browser check: " << chromium << " ended with status " << status << " (" << (work / "chromium.log").string()
                  << ")\n";
        return 1;
    }

    std::vector<Finding> findings;   // what fails the check
    std::map<std::size_t, std::set<std::string>> caught;  // page -> kinds recorded (marks, links, new errors)
    std::map<std::size_t, std::set<std::string>> errors;  // page -> uncaught error messages

    // The harness's record.
    const std::string dom = ReadFile(work / "dom.html");
    const auto begin = dom.find("BEGIN\n");
    const auto end = dom.find("\nEND", begin == std::string::npos ? 0 : begin);
    if (begin == std::string::npos || end == std::string::npos) {
        std::cerr << "browser check: the harness did not finish within the virtual time budget of " << budget
                  << " ms (" << (work / "dom.html").string() << ")\n";
        return 1;
    }
    // The dump escapes the text of the record as HTML does.
    std::string text = dom.substr(begin + 6, end - begin - 6);
    for (const auto& [entity, character] : {std::pair<std::string, std::string>{"&lt;", "<"}, {"&gt;", ">"},
                                            {"&quot;", "\""}, {"&nbsp;", " "}, {"&amp;", "&"}}) {
        for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + character.size()))
            text.replace(at, entity.size(), character);
    }
    std::istringstream record(text);
    std::string line;
    while (std::getline(record, line)) {
        const auto a = line.find('\t');
        const auto b = a == std::string::npos ? a : line.find('\t', a + 1);
        if (b == std::string::npos) continue;
        const long n = std::stol(line.substr(0, a));
        const std::string kind = line.substr(a + 1, b - a - 1);
        if (n < 0 || static_cast<std::size_t>(n) >= pages.size()) continue;
        caught[n].insert(kind);
        findings.push_back({static_cast<std::size_t>(n), kind + " " + line.substr(b + 1)});
    }

    // Uncaught errors: by the page's URL, else by the page the harness was loading.
    const std::regex console(R"re(INFO:CONSOLE:\d+\] "(.*)", source: (\S*) \(\d+\))re");
    const std::regex marker(R"re("browser-check page (\d+)")re");
    const std::regex pageUrl(R"(/p/(\d+)\.html)");
    std::ifstream log(work / "chromium.log");
    long current = -1;
    while (std::getline(log, line)) {
        std::smatch match;
        if (std::regex_search(line, match, marker)) {
            current = std::stol(match[1]);
            continue;
        }
        if (!std::regex_search(line, match, console)) continue;
        const std::string message = match[1];
        if (message.rfind("Uncaught", 0) != 0) continue;
        long n = current;
        std::smatch url;
        const std::string source = match[2];
        if (std::regex_search(source, url, pageUrl)) n = std::stol(url[1]);
        if (n >= 0 && static_cast<std::size_t>(n) < pages.size()) errors[n].insert(message);
    }
    // What the server-script runner saw.
    for (std::size_t n = 0; n < pages.size(); ++n) {
        fs::path serverLog = pages[n].file;
        serverLog.replace_extension(".log");
        if (!fs::is_regular_file(serverLog)) continue;
        std::ifstream in(serverLog);
        while (std::getline(in, line)) {
            if (line.rfind("mark ", 0) == 0) {
                caught[n].insert("server-mark");
                findings.push_back({n, "server-script " + line});
            } else if (line.rfind("error ", 0) == 0) {
                errors[n].insert("server-script " + line.substr(6));
            }
        }
    }
    // A hostile page's error that the sample page of the same key does not log.
    std::map<std::string, std::set<std::string>> sampleErrors;
    for (std::size_t n = 0; n < pages.size(); ++n)
        if (pages[n].set == "sample") sampleErrors[pages[n].key].insert(errors[n].begin(), errors[n].end());
    for (std::size_t n = 0; n < pages.size(); ++n) {
        if (pages[n].set == "sample") continue;
        for (const auto& message : errors[n]) {
            if (sampleErrors[pages[n].key].count(message)) continue;
            caught[n].insert("error");
            findings.push_back({n, "error " + message});
        }
    }

    // The verdict.
    bool failed = false;
    std::map<std::string, bool> setCaught;
    for (const auto& finding : findings) {
        const Page& page = pages[finding.page];
        if (page.set == "sample" || page.set == "hostile") {
            failed = true;
            std::cout << "FAIL " << page.set << " " << page.key << " (" << page.file.string() << "): " << finding.what << "\n";
        } else {
            std::cout << "caught " << page.set << " " << page.key << ": " << finding.what << "\n";
        }
    }
    std::set<std::string> sets;
    for (std::size_t n = 0; n < pages.size(); ++n) {
        sets.insert(pages[n].set);
        if (!caught[n].empty()) setCaught[pages[n].set] = true;
    }
    for (const auto& set : sets) {
        if (set == "sample" || set == "hostile") continue;
        if (!setCaught[set]) {
            failed = true;
            std::cout << "FAIL " << set << ": nothing caught, the check cannot see this fault\n";
        }
    }
    std::map<std::string, int> counts;
    for (const auto& page : pages) counts[page.set]++;
    std::cout << "browser check: " << pages.size() << " pages (";
    bool first = true;
    for (const auto& [set, count] : counts) {
        std::cout << (first ? "" : ", ") << count << " " << set;
        first = false;
    }
    std::cout << "), " << (failed ? "FAILED" : "passed") << "\n";
    if (keep.empty()) fs::remove_all(work);
    return failed ? 1 : 0;
}
