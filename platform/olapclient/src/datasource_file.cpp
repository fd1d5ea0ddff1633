// The data-source file of the fake server: a small XML vocabulary read with
// libxml2. A document type declaration stops the parser before its internal
// subset is read, so no entity can be declared, and nothing outside the file is
// ever loaded.
#include "datasource_file.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>

#include "win/codepage.h"

namespace olapclient {
namespace {

// Larger files are refused before they are parsed.
constexpr std::uintmax_t kMaxFileBytes = 4u * 1024u * 1024u;

// Reaches the SAX callback through the parser's _private pointer, since the callback receives only
// the parser context. ReadDataSourceFile reads it once the parse has ended.
struct ParseGuard {
    bool documentType = false;
    int line = 0;
};

// Discards libxml2's structured error reports; the last error is read back from the context
// afterwards.
void IgnoreError(void*, xmlErrorPtr) {}

// The SAX event of "<!DOCTYPE": the parse ends here.
void RefuseDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*)
{
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    auto* guard = static_cast<ParseGuard*>(parser->_private);
    guard->documentType = true;
    guard->line = xmlSAX2GetLineNumber(context);
    // Stopping here ends the parse at the declaration, so no entity from an internal subset is
    // declared. The flag set above tells the caller why the document is incomplete.
    xmlStopParser(parser);
}

std::u16string Wide(const xmlChar* text)
{
    // A null pointer, which libxml2 gives for absent content, becomes an empty string.
    return text == nullptr ? std::u16string() : win::FromUtf8(reinterpret_cast<const char*>(text));
}

std::u16string Decimal(long number)
{
    const std::string digits = std::to_string(number);
    // The digits and '-' are ASCII, so widening each char gives the same text.
    return std::u16string(digits.begin(), digits.end());
}

bool Named(const xmlNode* node, const char* name)
{
    // An element in any namespace never matches, so a DataSources element with a prefix or a
    // default namespace is refused.
    return node->ns == nullptr && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

bool IsBlankText(const xmlChar* text)
{
    // A null text counts as blank.
    for (const xmlChar* c = text; c != nullptr && *c != 0; ++c)
        if (*c != ' ' && *c != '\t' && *c != '\r' && *c != '\n') return false;
    return true;
}

bool HasControlCharacter(std::u16string_view text)
{
    // Stricter than the URI rule: tab and line breaks count as control characters here too.
    for (char16_t c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

class Reader {
public:
    explicit Reader(xmlDocPtr document) : document_(document) {}

    bool Read(std::vector<DataSource>& sources)
    {
        const xmlNode* root = xmlDocGetRootElement(document_);
        // A document without a root element gets an error without a line prefix, because Fail
        // receives null.
        if (root == nullptr || !Named(root, "DataSources"))
            return Fail(root, u"the document element must be DataSources");
        if (root->properties != nullptr) return Fail(root, u"DataSources takes no attributes");
        // Sources are pushed as they are read. On failure ReadDataSourceFile discards the partly
        // filled vector, since it hands over only a list that was read completely.
        return Children(root, "DataSource", [&](const xmlNode* node) {
            DataSource source;
            if (!ReadSource(node, source)) return false;
            sources.push_back(std::move(source));
            return true;
        });
    }

    std::u16string error;

private:
    bool Fail(const xmlNode* node, std::u16string_view what)
    {
        // A line of 0 or less is left out of the message.
        const long line = node != nullptr ? xmlGetLineNo(node) : 0;
        error = line > 0 ? u"line " + Decimal(line) + u": " : std::u16string();
        error += what;
        return false;
    }

    // Each child element must be named `name` and is handed to read; blank text,
    // comments and processing instructions are passed over.
    template <class F>
    bool Children(const xmlNode* parent, const char* name, F&& read)
    {
        for (const xmlNode* child = parent->children; child != nullptr; child = child->next) {
            switch (child->type) {
            case XML_ELEMENT_NODE:
                if (!Named(child, name))
                    return Fail(child, Wide(child->name) + u" is not allowed in " + Wide(parent->name) +
                                           u" (only " + win::FromUtf8(name) + u")");
                if (!read(child)) return false;
                break;
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                // Blank text such as indentation is passed over. Any other text, including text in
                // a CDATA section, is refused.
                if (!IsBlankText(child->content)) return Fail(child, u"text is not allowed in " + Wide(parent->name));
                break;
            case XML_COMMENT_NODE:
            case XML_PI_NODE:
                break;
            // Any other node type, such as an entity reference, ends the read with an error.
            default:
                return Fail(child, u"unexpected content in " + Wide(parent->name));
            }
        }
        return true;
    }

    // The attributes of an element by name; false for one that is not allowed.
    bool Attributes(const xmlNode* node, std::initializer_list<std::pair<const char*, std::optional<std::u16string>*>> known)
    {
        for (const xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
            std::optional<std::u16string>* target = nullptr;
            // Only attributes without a namespace can match a name, and any attribute that is not
            // in known fails the element.
            for (const auto& [name, slot] : known)
                if (attribute->ns == nullptr && std::strcmp(reinterpret_cast<const char*>(attribute->name), name) == 0)
                    target = slot;
            if (target == nullptr)
                return Fail(node, Wide(node->name) + u" has no attribute " + Wide(attribute->name));
            // With inLine set, the attribute's child nodes are joined into one string. The
            // unique_ptr releases it with xmlFree.
            std::unique_ptr<xmlChar, xmlFreeFunc> value(xmlNodeListGetString(document_, attribute->children, 1),
                                                        xmlFree);
            *target = Wide(value.get());
        }
        return true;
    }

    bool RequireName(const xmlNode* node, const char* attribute, const std::optional<std::u16string>& value)
    {
        const std::u16string what = Wide(node->name) + u" needs a " + win::FromUtf8(attribute);
        // An empty value counts as missing, so provider="" fails just like an absent provider.
        if (!value || value->empty()) return Fail(node, what);
        if (HasControlCharacter(*value))
            return Fail(node, u"the " + win::FromUtf8(attribute) + u" of " + Wide(node->name) +
                                  u" holds a control character");
        return true;
    }

    bool ReadSource(const xmlNode* node, DataSource& source)
    {
        std::optional<std::u16string> provider, server, user, password, state;
        if (!Attributes(node, {{"provider", &provider}, {"server", &server}, {"user", &user},
                               {"password", &password}, {"state", &state}}))
            return false;
        if (!RequireName(node, "provider", provider) || !RequireName(node, "server", server)) return false;
        // The presence of state marks the source as down, and its only allowed value is "down":
        // state="up" is an error.
        if (state && *state != u"down") return Fail(node, u"the state of a DataSource can only be \"down\"");
        source.provider = *provider;
        source.server = *server;
        // user and password stay unset when absent, and DataSourceList::Find then lets the source
        // match any URI.
        source.user = user;
        source.password = password;
        source.down = state.has_value();
        return Children(node, "Database", [&](const xmlNode* child) {
            Database database;
            if (!ReadDatabase(child, database)) return false;
            source.databases.push_back(std::move(database));
            return true;
        });
    }

    bool ReadDatabase(const xmlNode* node, Database& database)
    {
        std::optional<std::u16string> name;
        if (!Attributes(node, {{"name", &name}}) || !RequireName(node, "name", name)) return false;
        database.name = *name;
        return Children(node, "Cube", [&](const xmlNode* child) {
            std::optional<std::u16string> cube;
            if (!Attributes(child, {{"name", &cube}}) || !RequireName(child, "name", cube)) return false;
            // A Cube may hold comments or blank text, but no element and no other text.
            for (const xmlNode* inner = child->children; inner != nullptr; inner = inner->next)
                if (inner->type == XML_ELEMENT_NODE || (inner->type == XML_TEXT_NODE && !IsBlankText(inner->content)))
                    return Fail(inner, u"a Cube holds nothing");
            database.cubes.push_back(*cube);
            return true;
        });
    }

    xmlDocPtr document_;
};

bool ReadBytes(const std::string& path, std::string& bytes, std::u16string& error)
{
    std::error_code ec;
    // A missing path and a directory both fail here as unreadable.
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = u"the file cannot be read";
        return false;
    }
    // The size is checked before the file is opened, so a larger file is never read into memory.
    if (std::filesystem::file_size(path, ec) > kMaxFileBytes || ec) {
        error = u"the file is larger than 4 MB";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reading to the end sets eof, which counts as success; any other failed state is an error.
    if (!in.good() && !in.eof()) {
        error = u"the file cannot be read";
        return false;
    }
    return true;
}

}  // namespace

bool ReadDataSourceFile(const std::string& path, std::vector<DataSource>& sources, std::u16string& error)
{
    std::string bytes;
    if (!ReadBytes(path, bytes, error)) return false;

    std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> parser(xmlNewParserCtxt(), xmlFreeParserCtxt);
    if (!parser || parser->sax == nullptr) {
        error = u"no memory to read the file";
        return false;
    }
    ParseGuard guard;
    // The guard lives in this stack frame and so outlives the parse that uses it.
    parser->_private = &guard;
    parser->sax->internalSubset = RefuseDocumentType;
    parser->sax->serror = IgnoreError;
    // No entity substitution, no DTD loading, no network.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    // The int cast holds because ReadBytes caps the file at 4 MB. XML_PARSE_NONET bars network
    // access, and NOERROR and NOWARNING stop libxml2 from printing diagnostics.
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> document(
        xmlCtxtReadMemory(parser.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options),
        xmlFreeDoc);
    // Checked before the document, because a stopped parse may still return a partial document.
    if (guard.documentType) {
        error = u"line " + Decimal(guard.line) + u": a document type declaration is not allowed";
        return false;
    }
    if (!document || !parser->wellFormed) {
        // The context keeps the last error even though IgnoreError dropped its report; int2 holds
        // the column.
        const xmlError* problem = xmlCtxtGetLastError(parser.get());
        if (problem == nullptr || problem->message == nullptr) {
            error = u"the file is not well-formed XML";
            return false;
        }
        // The trailing newline and spaces of libxml2's message are trimmed below.
        std::string message = problem->message;
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
        error = u"line " + Decimal(problem->line) + u", column " + Decimal(problem->int2) + u": " +
                win::FromUtf8(message);
        return false;
    }

    // Only a well-formed document without a type declaration reaches the vocabulary checks.
    Reader reader(document.get());
    std::vector<DataSource> read;
    if (!reader.Read(read)) {
        error = reader.error;
        return false;
    }
    // sources is replaced only on success; on every failure it keeps its previous contents.
    sources = std::move(read);
    return true;
}

}  // namespace olapclient
