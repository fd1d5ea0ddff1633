/*
 * Walks plugin/, platform/ and component/ under a root, reads the include lines of each source
 * file and records a Violation for each include that resolves to a file the including side may not
 * reach. A Checker is built for one root: its constructor collects the platform and component
 * include roots, Run visits the three trees in that order, and each Check method resolves the
 * names that IncludesOf finds into real files with Find or Reaches before comparing folders. Every
 * result accumulates in the one Scan that Run moves out, so a Checker yields a single result.
 */
#include "IncludeLayers.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>

namespace fs = std::filesystem;

namespace layout {

namespace {

// Each plug-in folder with the folders it may include (its own and those below it).
const std::map<std::string, std::set<std::string>>& PluginLayers()
{
    // A function-local static, so the table is built on first use only. Keys are the folders
    // directly under plugin/; a folder missing from the keys makes its files report "is in no
    // layer". server and framework_sdk list each other, so that pair may include both ways.
    static const std::map<std::string, std::set<std::string>> layers = {
        {"server", {"server", "framework_sdk"}},
        {"framework_sdk", {"framework_sdk", "server"}},
        {"olapdoc", {"olapdoc", "server", "framework_sdk"}},
        {"pages", {"pages", "server", "framework_sdk"}},
        {"admin", {"admin", "pages", "olapdoc", "server", "framework_sdk"}},
        {"desktop", {"desktop", "admin", "pages", "olapdoc", "server", "framework_sdk"}},
    };
    return layers;
}

bool IsSource(const fs::path& file)
{
    // The match is on the exact extension text, so a file ending in ".CPP" or a header with no
    // extension is not read.
    static const std::set<std::string> extensions = {".h", ".hpp", ".hh", ".inl", ".c", ".cc", ".cpp", ".cxx"};
    return extensions.count(file.extension().string()) != 0;
}

std::vector<fs::path> SourcesUnder(const fs::path& directory)
{
    std::vector<fs::path> files;
    // A missing directory gives an empty list instead of an exception from the iterator, so a tree
    // without component/ or platform/ simply contributes no files.
    if (!fs::is_directory(directory)) return files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
        if (entry.is_regular_file() && IsSource(entry.path())) files.push_back(entry.path());
    }
    // Sorting fixes the order of files, and with it the order of reported violations, whatever
    // order the directory walk returns.
    std::sort(files.begin(), files.end());
    return files;
}

bool IsWithin(const fs::path& path, const fs::path& directory)
{
    const fs::path relative = path.lexically_relative(directory);
    // Example: "plugin/pages/P.h" against "plugin" gives "pages/P.h", inside; "platform/x.h" gives
    // "../platform/x.h", outside. An empty relative path, where the two paths cannot be related,
    // also counts as outside.
    return !relative.empty() && *relative.begin() != "..";
}

std::optional<fs::path> Existing(const fs::path& path)
{
    std::error_code error;
    // The error_code overload turns a missing or unreadable path into "absent" rather than
    // throwing; normalising lets "plugin/admin/../desktop/D.h" compare as "plugin/desktop/D.h".
    if (fs::is_regular_file(path, error)) return path.lexically_normal();
    return std::nullopt;
}

// The first folder of the path below the directory ("" for a file directly in it).
std::string FolderOf(const fs::path& path, const fs::path& directory)
{
    const fs::path relative = path.lexically_relative(directory);
    // Example: "pages/x.h" has two elements and gives "pages"; "x.h" has one and gives the empty
    // folder, which no layer lists.
    if (std::distance(relative.begin(), relative.end()) < 2) return {};
    return relative.begin()->string();
}

// One include line: its number counted from 1 and the name between its delimiters.
struct Include {
    int line;
    std::string name;
};

std::vector<Include> IncludesOf(const fs::path& file)
{
    // Group 2 is the name. Blanks before '#' and on either side of it are allowed, so "  #
    // include" is still seen. A file that cannot be opened yields no includes.
    static const std::regex directive(R"(^\s*#\s*include\s*([<"])([^">]+)[">])");
    std::vector<Include> includes;
    std::ifstream in(file);
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        std::smatch match;
        if (std::regex_search(text, match, directive)) includes.push_back({line, match[2].str()});
    }
    return includes;
}

class Checker {
public:
    // m_root is normalised first; m_plugin and m_component are built from it, so every path the
    // checker compares shares that normalised prefix.
    explicit Checker(const fs::path& root)
        : m_root(root.lexically_normal()), m_plugin(m_root / "plugin"), m_component(m_root / "component")
    {
        // The platform's headers are found in each library's include and src folders.
        if (fs::is_directory(m_root / "platform")) {
            // Each entry of platform/ that has an include or src subfolder adds that subfolder as
            // a root; sorting makes Find try them in name order.
            for (const fs::directory_entry& library : fs::directory_iterator(m_root / "platform")) {
                for (const char* folder : {"include", "src"}) {
                    if (fs::is_directory(library.path() / folder)) m_platformRoots.push_back(library.path() / folder);
                }
            }
            std::sort(m_platformRoots.begin(), m_platformRoots.end());
        }
        // The component's headers may be reached from the component folder or any folder in it.
        m_componentRoots.push_back(m_component);
        if (fs::is_directory(m_component)) {
            for (const fs::directory_entry& entry : fs::directory_iterator(m_component)) {
                if (entry.is_directory()) m_componentRoots.push_back(entry.path());
            }
        }
    }

    // Plug-in files first, then platform, then component; the scan is moved out, so each Checker
    // gives one result.
    Scan Run()
    {
        for (const fs::path& file : SourcesUnder(m_plugin)) CheckPluginFile(file);
        for (const fs::path& file : SourcesUnder(m_root / "platform")) CheckPlatformFile(file);
        for (const fs::path& file : SourcesUnder(m_component)) CheckComponentFile(file);
        return std::move(m_scan);
    }

private:
    // The file an include names as the compiler finds it with these include roots.
    static std::optional<fs::path> Find(const fs::path& file, const std::string& name, const std::vector<fs::path>& roots)
    {
        // Like a quoted include: the folder of the including file first, then each root in order,
        // the first existing file winning. Example: from plugin/desktop/x.cpp, "admin/A.h" misses
        // plugin/desktop/admin/A.h and finds plugin/admin/A.h.
        if (auto found = Existing(file.parent_path() / name)) return found;
        for (const fs::path& root : roots) {
            if (auto found = Existing(root / name)) return found;
        }
        return std::nullopt;
    }

    // The file of the deliverable that the include would reach; a header that a
    // platform library has under the same name is the platform's.
    std::optional<fs::path> Reaches(const fs::path& file, const std::string& name, const fs::path& deliverable,
                                    const std::vector<fs::path>& deliverableRoots)
    {
        // A file beside the includer settles the matter on its own: reached if it lies inside the
        // deliverable, nothing reached if it lies elsewhere.
        if (auto beside = Existing(file.parent_path() / name)) {
            if (IsWithin(*beside, deliverable)) return beside;
            return std::nullopt;
        }
        // Any platform root holding the name wins, so "win/types.h" counts as the platform's
        // header even if a deliverable had one of that name.
        if (Find(file, name, m_platformRoots)) return std::nullopt;
        // A name spelled from the root, such as "plugin/server/S.h", reaches the deliverable when
        // that file lies inside it.
        if (auto spelled = Existing(m_root / name); spelled && IsWithin(*spelled, deliverable)) return spelled;
        // Then the deliverable's own roots; for the component these are component/ and each folder
        // in it, so "Implementation/C.h" reaches component/Implementation/C.h.
        for (const fs::path& root : deliverableRoots) {
            if (auto found = Existing(root / name)) return found;
        }
        return std::nullopt;
    }

    void Report(const fs::path& file, const Include& include, std::string reason)
    {
        // The file is stored relative to the root, which is the form Describe prints.
        m_scan.violations.push_back({file.lexically_relative(m_root), include.line, include.name, std::move(reason)});
    }

    void CheckPluginFile(const fs::path& file)
    {
        // Counts every file read, including those without includes.
        ++m_scan.files;
        const std::string from = FolderOf(file, m_plugin);
        const auto layer = PluginLayers().find(from);
        for (const Include& include : IncludesOf(file)) {
            // The component check comes first and skips the layer rules, so such an include gives
            // exactly one violation.
            if (Reaches(file, include.name, m_component, m_componentRoots)) {
                Report(file, include, "the plug-in must not include the tracking component");
                continue;
            }
            // Resolved with plugin/ as the only root; a name found nowhere, such as <vector>, or
            // found outside plugin/, is not a plug-in include and is skipped.
            const std::optional<fs::path> target = Find(file, include.name, {m_plugin});
            if (!target || !IsWithin(*target, m_plugin)) continue;
            // Counts each include that reaches a plug-in file, whether allowed or reported.
            ++m_scan.includes;
            const std::string to = FolderOf(*target, m_plugin);
            // Unknown source folder first, then unknown target folder, then the layer rule.
            // Example: plugin/pages/x.h including "admin/A.h" gives from "pages", to "admin";
            // pages' set lacks admin, so "pages must not include admin".
            if (layer == PluginLayers().end()) {
                Report(file, include, "plugin/" + from + " is in no layer of the plug-in");
            } else if (PluginLayers().count(to) == 0) {
                Report(file, include, "plugin/" + to + " is in no layer of the plug-in");
            } else if (layer->second.count(to) == 0) {
                Report(file, include, from + " must not include " + to);
            }
        }
    }

    void CheckPlatformFile(const fs::path& file)
    {
        ++m_scan.files;
        for (const Include& include : IncludesOf(file)) {
            // The plug-in is tried before the component and only the first hit is reported, so one
            // include gives at most one violation.
            if (Reaches(file, include.name, m_plugin, {m_plugin})) {
                Report(file, include, "the platform must not include the plug-in");
            } else if (Reaches(file, include.name, m_component, m_componentRoots)) {
                Report(file, include, "the platform must not include the tracking component");
            }
        }
    }

    void CheckComponentFile(const fs::path& file)
    {
        ++m_scan.files;
        for (const Include& include : IncludesOf(file)) {
            // Only the plug-in is forbidden here; a component file may include platform headers.
            if (Reaches(file, include.name, m_plugin, {m_plugin})) {
                Report(file, include, "the tracking component must not include the plug-in");
            }
        }
    }

    fs::path m_root;
    fs::path m_plugin;
    fs::path m_component;
    std::vector<fs::path> m_platformRoots;
    std::vector<fs::path> m_componentRoots;
    Scan m_scan;
};

}  // namespace

// A fresh Checker per call, so separate scans share no state.
Scan CheckIncludes(const fs::path& root) { return Checker(root).Run(); }

std::string Describe(const Violation& violation)
{
    // generic_string writes '/' separators on every platform, so the text does not depend on where
    // the scan ran.
    return violation.file.generic_string() + ":" + std::to_string(violation.line) + ": includes \"" + violation.include +
           "\": " + violation.reason;
}

}  // namespace layout
