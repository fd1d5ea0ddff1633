// Reads the #include lines of the source tree and reports every one that points
// where the layering of the tree does not allow:
//   - inside the plug-in, desktop -> admin -> pages -> server and
//     desktop, admin -> olapdoc -> server, with framework_sdk beside server (the
//     two include each other); a folder may include any folder below it, never
//     one above or beside it, and a folder outside this chain takes part in none;
//   - platform/ includes neither deliverable (plugin/, component/), and the two
//     deliverables never include each other.
// An include is found the way the compiler finds it: next to the including file
// first, then in the tree's include roots.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace layout {

struct Violation {
    std::filesystem::path file;  // relative to the root
    int line = 0;
    std::string include;  // as written between the quotes or brackets
    std::string reason;
};

struct Scan {
    std::vector<Violation> violations;
    int files = 0;     // source files read
    int includes = 0;  // include lines that reached a file of the plug-in
};

// Scans plugin/, platform/ and component/ (those that exist) under root.
Scan CheckIncludes(const std::filesystem::path& root);

// "plugin/pages/X.h:3: includes \"admin/Y.h\": pages must not include admin".
std::string Describe(const Violation& violation);

}  // namespace layout
