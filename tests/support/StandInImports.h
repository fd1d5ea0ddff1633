// What a library file leaves to the process that only our stand-ins could
// give it: a function or datum of a namespace that platform/ declares for
// itself (win::, trackinghost::, mfc::, a detail:: inside a published
// namespace, ...) rather than one the real platforms publish (ATL, QorLib301,
// the tracking application's Zor, Gui, Txts, ...). The stand-ins' own
// namespaces are every namespace declared under platform/ that is not
// published, so a namespace added there counts as our own until it is listed
// here as published.
#pragma once

#include <cxxabi.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ElfSymbols.h"

namespace stand_in_imports {

// The namespaces of the real platforms that the stand-ins declare under their published names.
inline const std::set<std::string> kPublishedNamespaces = {
    "ATL",                                    // ATL
    "QorLib301", "Etc1001204", "Vyxolibhelper301", "dhtml",  // the maker's in-house libraries
    "Zor", "Gui", "Txts", "Zcf", "Pars", "Expbs", "Exp", "EpoS", "Stv",  // the tracking application's
};

// Every name of a namespace declared in the text (each part of a nested name
// `a::b` on its own); aliases and unnamed namespaces declare no name.
inline void AddDeclaredNamespaces(const std::string& text, std::set<std::string>& names)
{
    const auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    const auto skipSpace = [&](std::size_t at) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        return at;
    };
    const std::string keyword = "namespace";
    for (std::size_t at = text.find(keyword); at != std::string::npos; at = text.find(keyword, at + 1)) {
        if ((at > 0 && isWord(text[at - 1])) || (at + keyword.size() < text.size() && isWord(text[at + keyword.size()])))
            continue;
        std::vector<std::string> parts;
        std::size_t next = skipSpace(at + keyword.size());
        for (;;) {
            const std::size_t begin = next;
            while (next < text.size() && isWord(text[next])) ++next;
            if (next == begin) break;
            parts.push_back(text.substr(begin, next - begin));
            next = skipSpace(next);
            if (text.compare(next, 2, "::") != 0) break;
            next = skipSpace(next + 2);
        }
        if (!parts.empty() && next < text.size() && text[next] == '{') names.insert(parts.begin(), parts.end());
    }
}

// The same for every source (.h, .cpp) below the folder.
inline std::set<std::string> DeclaredNamespaces(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        AddDeclaredNamespaces(text.str(), names);
    }
    return names;
}

// The namespaces that the stand-ins below the folder declare for themselves.
inline std::set<std::string> OwnNamespaces(const std::filesystem::path& platform)
{
    std::set<std::string> own = DeclaredNamespaces(platform);
    for (const std::string& published : kPublishedNamespaces) own.erase(published);
    return own;
}

// The demangled name of a symbol (the name itself when it is no C++ name).
inline std::string Demangled(const std::string& name)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
    return status == 0 && text ? std::string(text.get()) : name;
}

// The scopes that qualify the entity a demangled symbol names, outermost
// first: {"win", "paths"} for "win::paths::ToNative[abi:cxx11](...)", {"win"}
// for "typeinfo for win::Thing"; none for a C name.
inline std::vector<std::string> ScopesOf(std::string text)
{
    for (const char* prefix : {"typeinfo name for ", "typeinfo for ", "construction vtable for ", "vtable for ",
                               "VTT for ", "guard variable for ", "non-virtual thunk to ", "virtual thunk to ",
                               "covariant return thunk to ", "TLS init function for ", "TLS wrapper function for "}) {
        if (text.rfind(prefix, 0) == 0) text.erase(0, std::string(prefix).size());
    }
    const std::string anonymous = "(anonymous namespace)";
    for (std::size_t at = text.find(anonymous); at != std::string::npos; at = text.find(anonymous, at))
        text.replace(at, anonymous.size(), "{anonymous}");
    std::vector<std::string> parts;
    std::string current;
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // An operator is the entity's own name, and its characters are no brackets.
        if (depth == 0 && current.rfind("operator", 0) == 0) break;
        if (c == '<' || c == '[' || c == '{') ++depth;
        if (c == '>' || c == ']' || c == '}') --depth;
        if (depth == 0 && c == '(') break;  // the parameters
        if (depth == 0 && c == ' ') {       // what came before was a return type
            parts.clear();
            current.clear();
            continue;
        }
        if (depth == 0 && c == ':' && i + 1 < text.size() && text[i + 1] == ':') {
            parts.push_back(current);
            current.clear();
            ++i;
            continue;
        }
        current += c;
    }
    return parts;
}

// The demangled names of the symbols that the library file leaves to the
// process and that a scope of the namespaces qualifies.
inline std::vector<std::string> ImportsOf(const std::string& file, const std::set<std::string>& namespaces)
{
    std::vector<std::string> found;
    for (const std::string& name : ImportedSymbols(file)) {
        const std::string text = Demangled(name);
        for (const std::string& scope : ScopesOf(text)) {
            if (namespaces.count(scope)) {
                found.push_back(text);
                break;
            }
        }
    }
    return found;
}

// The same for the stand-ins' own namespaces, those of the source tree's platform/.
inline std::vector<std::string> StandInImportsOf(const std::string& file)
{
    return ImportsOf(file, OwnNamespaces(std::filesystem::path(ANALYSIS_SOURCE_DIR) / "platform"));
}

}  // namespace stand_in_imports
