// A generated large analysis report: by default an OLAPApplication document of
// about 2.4 MB with 200 pages and 4000 components, for benchmarks of the desktop
// pages. Other mixes put components of one kind only on every page: all
// transition buttons (each with its link and a target page), or all tables.
//
// Each page (Position 1..pages, Title "Page <n>") places components of its own
// (20 by default), in a cycle of 20 that holds every kind the viewer page treats
// differently (Table, Worksheet, Chart, Label, DimensionExplorer, FieldPicker,
// Navigator, SectionNavigator, a kind it does not know, and two transition
// buttons to the next and the previous page), plus a comment between the
// placements. The component definitions stand under
// /OLAPApplication/Components in page order, each with a query and formatting
// as a real report carries them; every button has its Link. The CubeWrapper
// holds the stored form (ScrambleUri) of an odbo URI without a user, so the
// viewer needs no logon; Style/@WebGenerated is "True".
#pragma once

#include <cstddef>
#include <string>

#include "olapdoc/UriScrambler.h"

namespace large_report {

inline constexpr int kPages = 200;
inline constexpr int kComponentsPerPage = 20;  // also the length of the cycle of kinds
inline constexpr const char16_t* kConnectionUri = u"odbo://SERVER=s;DATABASE=d";

// What the components of a page are: the cycle of every kind, or one kind only.
enum class Mix { Cycle, AllButtons, AllTables };

// The kind of the component at a position of its page.
inline const char* KindAt(int index, Mix mix = Mix::Cycle)
{
    if (mix == Mix::AllButtons) return "TransitionButtonCtl";
    if (mix == Mix::AllTables) return "Table";
    static const char* const kinds[kComponentsPerPage] = {
        "Table",      "Table",     "Table",          "Table",    "Table",       "Table",
        "Worksheet",  "Chart",     "Chart",          "Chart",    "Label",       "Label",
        "DimensionExplorer", "FieldPicker", "Navigator", "SectionNavigator", "Slider",
        "Table",      "TransitionButtonCtl", "TransitionButtonCtl",
    };
    return kinds[index % kComponentsPerPage];
}

inline std::string ComponentName(int page, int index, Mix mix = Mix::Cycle)
{
    return std::string(KindAt(index, mix)) + "_p" + std::to_string(page) + "_c" + std::to_string(index);
}

inline std::string PageTitle(int page) { return "Page " + std::to_string(page); }

// The stored connection: the current generation of ScrambleUri, in ASCII.
inline std::string StoredUri()
{
    BSTR scrambled = nullptr;
    ScrambleUri(kConnectionUri, &scrambled);
    std::string text;
    for (UINT i = 0; scrambled != nullptr && i < SysStringLen(scrambled); ++i) text += static_cast<char>(scrambled[i]);
    SysFreeString(scrambled);
    return text;
}

inline bool IsButton(int index, Mix mix = Mix::Cycle)
{
    return mix == Mix::AllButtons || (mix == Mix::Cycle && index % kComponentsPerPage >= 18);
}
// Of the two buttons of a cycle the first goes to the next page, the second to the previous one; buttons that
// fill a page alternate.
inline bool IsNextButton(int index) { return index % 2 == 0; }

inline void AppendDefinition(std::string& xml, int pages, int page, int index, Mix mix)
{
    const std::string kind = KindAt(index, mix);
    const std::string name = ComponentName(page, index, mix);
    const std::string id = std::to_string(page) + "_" + std::to_string(index);
    xml += "<" + kind + " Name=\"" + name + "\" BorderStyle=\"" + (index % 3 == 0 ? "1" : "0") + "\"";
    if (kind == "TransitionButtonCtl") {
        const int target = IsNextButton(index) ? (page % pages) + 1 : (page + pages - 2) % pages + 1;
        xml += " PageToGoto=\"" + PageTitle(target) + "\" Caption=\"" + (IsNextButton(index) ? "Next" : "Previous") +
               "\" ToolTip=\"Go to " + PageTitle(target) + "\"><Appearance Face=\"Arial\" Size=\"9\" Color=\"#003366\" "
               "Background=\"#E0E8F0\" Shape=\"Rounded\"/></TransitionButtonCtl>";
        return;
    }
    if (kind == "Label") {
        xml += " Text=\"Overview of the regions, " + PageTitle(page) + " part " + std::to_string(index) +
               "\"><Font Face=\"Arial\" Size=\"12\" Bold=\"True\" Italic=\"False\" Color=\"#000000\"/>"
               "<Alignment Horizontal=\"Left\" Vertical=\"Top\" Wrap=\"True\"/></Label>";
        return;
    }
    xml += " Caption=\"Sales by region " + id + "\" DataSource=\"Cube1\" Viewpoint=\"VP" + id +
           "\"><Query>SELECT {[Measures].[Sales], [Measures].[Cost], [Measures].[Margin]} ON COLUMNS, "
           "NON EMPTY CROSSJOIN([Region].[All Regions].Children, [Product].[Family].Members) ON ROWS "
           "FROM [Sales] WHERE ([Time].[2024].[Q" +
           std::to_string(index % 4 + 1) +
           "])</Query><Format NumberFormat=\"#,##0.00\" Font=\"Arial\" Size=\"9\" Color=\"#000000\" "
           "HeaderColor=\"#C0C0C0\" GridLines=\"True\"/><Options ShowTotals=\"True\" SuppressEmpty=\"True\" "
           "DrillMode=\"Replace\" Paging=\"False\" RowsPerPage=\"50\"/></" +
           kind + ">";
}

// The document text (UTF-8).
inline std::string Generate(int pages = kPages, int perPage = kComponentsPerPage, Mix mix = Mix::Cycle)
{
    std::string xml;
    xml.reserve(static_cast<std::size_t>(pages) * perPage * 640);
    xml += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    xml += "<OLAPApplication Version=\"11.5\" ActivePage=\"1\">";
    xml += "<Style WebGenerated=\"True\" Theme=\"Corporate\"/>";
    xml += "<Cubes><CubeWrapper Name=\"Cube1\" EncryptedURI=\"" + StoredUri() + "\"/></Cubes>";
    xml += "<Pages>";
    for (int page = 1; page <= pages; ++page) {
        xml += "<Page Position=\"" + std::to_string(page) + "\" Title=\"" + PageTitle(page) +
               "\" DefaultViewpoint=\"VP" + std::to_string(page) + "_0\">";
        for (int index = 0; index < perPage; ++index) {
            if (index == 10) xml += "<!-- labels -->";
            xml += "<Component Name=\"" + ComponentName(page, index, mix) + "\" Top=\"" +
                   std::to_string(10 + 40 * (index / 4)) + "\" Left=\"" + std::to_string(10 + 210 * (index % 4)) +
                   "\" Width=\"200\" Height=\"" + std::to_string(IsButton(index, mix) ? 24 : 160) + "\"/>";
        }
        xml += "</Page>";
    }
    xml += "</Pages><Links>";
    for (int page = 1; page <= pages; ++page)
        for (int index = 0; index < perPage; ++index)
            if (IsButton(index, mix))
                xml += "<Link SourceName=\"" + ComponentName(page, 0, mix) + "\" DestinationName=\"" +
                       ComponentName(page, index, mix) + "\" Kind=\"Viewpoint\"/>";
    xml += "</Links><Components>";
    for (int page = 1; page <= pages; ++page)
        for (int index = 0; index < perPage; ++index) AppendDefinition(xml, pages, page, index, mix);
    xml += "</Components></OLAPApplication>\n";
    return xml;
}

}  // namespace large_report
