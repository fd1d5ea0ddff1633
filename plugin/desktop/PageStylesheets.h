// The stylesheets of the stylesheet directory's sections that one viewer page
// uses: each found on its first use (the process keeps them by their file, see
// CAnalysisPlugin::LoadApplicationStylesheet) and kept for the page under its
// section number.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "atl/atlcomcli.h"
#include "msxml/msxml.h"

namespace desktop {

// A stylesheet as the process keeps it for its file.
struct KeptStylesheet {
    // Null when nothing is kept of it: its file cannot be read, or what it reads
    // besides its file cannot be told (every page loads it anew).
    ATL::CComPtr<IXMLDOMDocument> document;
    std::uint64_t version = 0;  // grows with every stylesheet kept, never given twice
    bool keepsFragments = false;  // what it renders depends on nothing but its input
};

// The file that a reference in a stylesheet names (the href of an xsl:import or
// xsl:include, or an xml:base), resolved as a URI reference against the file or
// base it stands in (a path, with backslashes or slashes); its percent-escapes
// decoded as the XSLT processor decodes them (each a byte, a run of them UTF-8
// text), its query and fragment dropped, "." and ".." taken out. Nothing when
// it names no file of this machine (another scheme than "file", another host)
// or none that a wide path names (an escape that is none, escapes that decode
// to no UTF-8 text or to a NUL).
std::optional<std::u16string> ResolveStylesheetReference(std::u16string_view base, std::u16string_view reference);

class PageStylesheets {
public:
    // The stylesheet of the section; its failure to load is thrown.
    IXMLDOMDocument* Stylesheet(int section);
    // The version of the section's stylesheet under which the fragments that
    // the page renders with it may be kept; nothing when they may not: its file
    // cannot be read, or it may read other files (or make what its input does
    // not hold). The stylesheet of Stylesheet is the one of this version.
    std::optional<std::uint64_t> KeepingVersion(int section);

private:
    struct Section {
        bool found = false;
        KeptStylesheet kept;
        ATL::CComPtr<IXMLDOMDocument> loaded;
    };
    Section& Found(int section);

    std::map<int, Section> m_sections;
};

}  // namespace desktop
