// The connection URI grammar (URI-GRAMMAR.md), the Properties document of its
// items, the list of reachable data sources and the fault hooks.
#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

#include "datasource_file.h"
#include "olapclient/connection.h"
#include "win/codepage.h"

namespace olapclient {
namespace {

// Upper bound, in UTF-16 units, on the provider name and on each item name. ParseProvider and
// ParseItem check it only after scanning the whole name, so a 65-character name fails at the
// position where that name starts.
constexpr std::size_t kMaxNameLength = 64;

bool IsAsciiAlpha(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// Name characters are ASCII only. In "Aé=1" the name ends before 'é', and ParseItem then fails
// with "'=' or ';' must follow a name".
bool IsNameChar(char16_t c) { return IsAsciiAlpha(c) || IsAsciiDigit(c) || c == u'_' || c == u'-' || c == u'.'; }
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }
// Only ASCII letters change case, so no other character is ever folded in name comparisons.
char16_t AsciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// Case-insensitive only over ASCII; strings of different lengths never compare equal.
bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    return true;
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
// Characters no value may hold (they cannot stand in the XML of the items either).
bool IsForbiddenUnit(char16_t c) { return (c < 0x20 && c != u'\t') || c == 0x7F || c == 0xFFFE || c == 0xFFFF; }

// The length of a forbidden character at text[i] (a lone surrogate counts), or 0.
bool ForbiddenAt(std::u16string_view text, std::size_t i, std::size_t& units)
{
    const char16_t c = text[i];
    units = 1;
    if (IsForbiddenUnit(c)) return true;
    // A high surrogate is allowed only when a low surrogate follows it. In that case units becomes
    // 2, so callers copy or skip the whole pair, e.g. D83D DE00.
    if (IsHighSurrogate(c)) {
        if (i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            units = 2;
            return false;
        }
        return true;
    }
    // A low surrogate that reaches this point has no high surrogate before it, because a valid
    // pair is consumed in one step.
    return IsLowSurrogate(c);
}

// Single forward pass over the text, in which pos_ never moves back. Every failure goes through
// Fail, which leaves the reason in error and makes each caller return false at once.
class Parser {
public:
    explicit Parser(std::u16string_view text) : text_(text) {}

    bool Parse(ConnectionUri& out)
    {
        // The length is checked before any scanning, so an overlong URI is refused even when its
        // start is malformed.
        if (text_.size() > kMaxUriLength) return Fail(kMaxUriLength, u"the URI is longer than 65536 characters");
        if (!ParseProvider(out.provider)) return false;
        if (AtEnd()) return true;
        for (;;) {
            // Checked before the next item is read, so exactly kMaxItems items are accepted and
            // one more fails.
            if (out.items.size() == kMaxItems) return Fail(pos_, u"more than 1024 items");
            UriItem item;
            if (!ParseItem(item)) return false;
            // Names are already upper-case here and Find ignores ASCII case, so "user" and "USER"
            // count as the same item.
            if (out.Find(item.name) != nullptr) return Fail(itemStart_, u"the item " + item.name + u" stands twice");
            // itemStart_ still marks where the item just read begins, so the error points at its
            // name.
            if (item.name == u"PROVIDER") return Fail(itemStart_, u"PROVIDER is the provider's name, not an item");
            out.items.push_back(std::move(item));
            if (AtEnd()) return true;
            // ParseItem returns true only at the end or on a ';', so this step always skips
            // exactly one separator.
            ++pos_;  // ';'
            if (AtEnd()) return true;  // one trailing separator
        }
    }

    std::u16string error;

private:
    bool AtEnd() const { return pos_ >= text_.size(); }

    bool Fail(std::size_t at, std::u16string_view why)
    {
        // Positions are zero-based offsets, in UTF-16 units, into the whole URI including the
        // provider.
        error = win::FromUtf8("position " + std::to_string(at) + ": ");
        error += why;
        return false;
    }

    void SkipBlanks()
    {
        while (!AtEnd() && IsBlank(text_[pos_])) ++pos_;
    }

    bool ParseProvider(std::u16string& provider)
    {
        // Scanning starts at index 0 because pos_ is still 0 when the provider is read.
        if (AtEnd() || !IsAsciiAlpha(text_[0])) return Fail(0, u"a provider name starts with a letter");
        while (!AtEnd() && IsNameChar(text_[pos_])) ++pos_;
        if (pos_ > kMaxNameLength) return Fail(0, u"the provider name is longer than 64 characters");
        provider.assign(text_.substr(0, pos_));
        // substr stops at the end of the text, so a short tail such as ":/" simply compares
        // unequal.
        if (text_.substr(pos_, 3) != u"://") return Fail(pos_, u"\"://\" must follow the provider name");
        pos_ += 3;
        return true;
    }

    bool ParseItem(UriItem& item)
    {
        SkipBlanks();
        // Leading blanks are skipped first, so itemStart_ points at the first character of the
        // name.
        itemStart_ = pos_;
        while (!AtEnd() && IsNameChar(text_[pos_])) ++pos_;
        if (pos_ == itemStart_) {
            // Tells an empty slot (";;", "=x", or nothing after a separator) apart from a name
            // that starts with a character outside the name set.
            if (AtEnd() || text_[pos_] == u';' || text_[pos_] == u'=') return Fail(pos_, u"an item without a name");
            return Fail(pos_, u"a name holds only letters, digits, '_', '-' and '.'");
        }
        if (pos_ - itemStart_ > kMaxNameLength) return Fail(itemStart_, u"a name is longer than 64 characters");
        item.name.clear();
        // Names are stored upper-cased, so "Server" is kept as "SERVER". This is the form that the
        // known-item table and the lookups by name compare against.
        for (std::size_t i = itemStart_; i < pos_; ++i) item.name.push_back(AsciiUpper(text_[i]));
        SkipBlanks();
        // A name without '=' leaves value unset. WriteConnectionUri writes such an item back as
        // the bare name, and AppendItem shows it without a value attribute.
        if (AtEnd() || text_[pos_] == u';') return true;
        if (text_[pos_] != u'=') return Fail(pos_, u"'=' or ';' must follow a name");
        ++pos_;
        SkipBlanks();
        std::u16string value;
        // A value counts as quoted only when its first non-blank character is a quote; a quote
        // anywhere later makes ParseBare fail.
        if (!AtEnd() && text_[pos_] == u'"') {
            if (!ParseQuoted(value)) return false;
            SkipBlanks();
            // Only blanks may stand between the closing quote and the separator: A="x" ; is
            // accepted, but A="x"y fails here.
            if (!AtEnd() && text_[pos_] != u';') return Fail(pos_, u"text after a closing quote");
        } else if (!ParseBare(value)) {
            return false;
        }
        item.value = std::move(value);
        return true;
    }

    bool ParseQuoted(std::u16string& value)
    {
        // open keeps the position of the opening quote, which the unbalanced-quote error reports.
        const std::size_t open = pos_++;
        for (;;) {
            if (AtEnd()) return Fail(open, u"unbalanced quote");
            const char16_t c = text_[pos_];
            if (c == u'"') {
                // A doubled quote stands for one quote in the value, so "a""b" reads as a"b.
                if (pos_ + 1 < text_.size() && text_[pos_ + 1] == u'"') {
                    value.push_back(u'"');
                    pos_ += 2;
                    continue;
                }
                ++pos_;
                return true;
            }
            std::size_t units = 1;
            if (ForbiddenAt(text_, pos_, units)) return Fail(pos_, u"a control character or a lone surrogate");
            // Appends one unit, or both units of a valid surrogate pair. Tabs pass because
            // IsForbiddenUnit allows them.
            value.append(text_.substr(pos_, units));
            pos_ += units;
        }
    }

    bool ParseBare(std::u16string& value)
    {
        const std::size_t start = pos_;
        while (!AtEnd() && text_[pos_] != u';') {
            if (text_[pos_] == u'"') return Fail(pos_, u"a quote inside a value that does not start with one");
            std::size_t units = 1;
            if (ForbiddenAt(text_, pos_, units)) return Fail(pos_, u"a control character or a lone surrogate");
            pos_ += units;
        }
        // Trailing blanks are trimmed and leading blanks were already skipped by ParseItem, so "A
        // = x ;B" gives "x". "A=" gives an empty value that is present, not unset.
        std::size_t end = pos_;
        while (end > start && IsBlank(text_[end - 1])) --end;
        value.assign(text_.substr(start, end - start));
        return true;
    }

    std::u16string_view text_;
    std::size_t pos_ = 0;
    std::size_t itemStart_ = 0;
};

// Quotes an empty value, values with a blank at either end (which the parser would skip or trim)
// and values holding ';', '"' or '='.
bool NeedsQuotes(std::u16string_view value)
{
    if (value.empty() || IsBlank(value.front()) || IsBlank(value.back())) return true;
    return value.find_first_of(u";\"=") != std::u16string_view::npos;
}

// Writes a leading space and name="value", escaping the XML special characters. A tab goes out as
// &#9; because an XML parser normalises a literal tab in an attribute value to a space.
void AppendXmlAttribute(std::u16string& out, std::u16string_view name, std::u16string_view value)
{
    out += u' ';
    out += name;
    out += u"=\"";
    for (char16_t c : value) {
        switch (c) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case u'"': out += u"&quot;"; break;
        case u'\'': out += u"&apos;"; break;
        case u'\t': out += u"&#9;"; break;
        default: out += c; break;
        }
    }
    out += u'"';
}

// Display metadata for the item names the Properties document knows. name is upper-case because it
// is compared exactly against parsed names.
struct KnownItem {
    std::u16string_view name;
    std::u16string_view paramType;
    std::u16string_view type;
    std::u16string_view caption;
    // In the table only SERVER is false.
    bool allowEmpty;
};

constexpr KnownItem kKnownItems[] = {
    {u"SERVER", u"DATASOURCE", u"STRING", u"Server", false},
    {u"DATABASE", u"DATASOURCE", u"STRING", u"Database", true},
    {u"CUBE", u"DATASOURCE", u"STRING", u"Cube", true},
    {u"SYSNR", u"DATASOURCE", u"STRING", u"System number", true},
    {u"CLIENT", u"DATASOURCE", u"STRING", u"Client", true},
    {u"USER", u"LOGON", u"STRING", u"User name", true},
    {u"PWD", u"LOGON", u"PASSWORD", u"Password", true},
    {u"PASSWD", u"LOGON", u"PASSWORD", u"Password", true},
    {u"LANG", u"LOGON", u"STRING", u"Language", true},
    {u"SESSIONID", u"SESSION", u"PASSWORD", u"Session", true},
    {u"USESAPLOGON", u"DATASOURCE", u"BOOLEAN", u"Use the session logon", true},
};

}  // namespace

// Linear search in item order that returns the first match, although Parse never lets a name occur
// twice.
UriItem* ConnectionUri::Find(std::u16string_view name)
{
    for (UriItem& item : items)
        if (EqualsIgnoringAsciiCase(item.name, name)) return &item;
    return nullptr;
}

const UriItem* ConnectionUri::Find(std::u16string_view name) const
{
    // The const_cast only reuses the loop; the non-const overload does not modify any item.
    return const_cast<ConnectionUri*>(this)->Find(name);
}

HRESULT ParseConnectionUri(std::u16string_view text, ConnectionUri* out, std::u16string* error)
{
    // error may be null and is then not filled.
    if (out == nullptr) return E_POINTER;
    try {
        Parser parser(text);
        // Parsed into a local so that out keeps its old contents when parsing fails or memory runs
        // out.
        ConnectionUri parsed;
        if (!parser.Parse(parsed)) {
            if (error != nullptr) *error = parser.error;
            return OLAPCLIENT_E_BADURI;
        }
        *out = std::move(parsed);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

std::u16string WriteConnectionUri(const ConnectionUri& uri)
{
    // Items are written in stored order, separated by ';', with no trailing separator. Names are
    // written as stored, so a parsed URI comes back with upper-case names. Values are not checked
    // against IsValidValue here.
    std::u16string text = uri.provider + u"://";
    bool first = true;
    for (const UriItem& item : uri.items) {
        if (!first) text += u';';
        first = false;
        text += item.name;
        if (!item.value) continue;
        text += u'=';
        if (!NeedsQuotes(*item.value)) {
            text += *item.value;
            continue;
        }
        text += u'"';
        for (char16_t c : *item.value) {
            // Each quote is doubled inside the quotes: a"b is written as "a""b", which ParseQuoted
            // reads back as a"b.
            if (c == u'"') text += u'"';
            text += c;
        }
        text += u'"';
    }
    return text;
}

// Applies the parser's character rule: no control character except tab, no DEL, U+FFFE or U+FFFF,
// and no unpaired surrogate. An empty value is valid.
bool IsValidValue(std::u16string_view value)
{
    for (std::size_t i = 0; i < value.size();) {
        std::size_t units = 1;
        if (ForbiddenAt(value, i, units)) return false;
        i += units;
    }
    return true;
}

namespace {

void AppendItem(std::u16string& xml, const UriItem& item)
{
    // Defaults for names missing from the table: a DATASOURCE STRING captioned with its own name
    // and allowed to be empty. The loop replaces them when the upper-case name matches a table
    // entry exactly.
    KnownItem known{item.name, u"DATASOURCE", u"STRING", item.name, true};
    for (const KnownItem& k : kKnownItems)
        if (k.name == item.name) known = k;
    xml += u"<Item";
    AppendXmlAttribute(xml, u"paramName", item.name);
    AppendXmlAttribute(xml, u"paramType", known.paramType);
    AppendXmlAttribute(xml, u"type", known.type);
    AppendXmlAttribute(xml, u"caption", known.caption);
    // A name-only item gets no value attribute, which keeps it distinct from an item with an empty
    // value.
    if (item.value) AppendXmlAttribute(xml, u"value", *item.value);
    AppendXmlAttribute(xml, u"allowEmpty", known.allowEmpty ? u"true" : u"false");
    xml += u"/>";
}

// The CUBE item of a data-source connection: the cubes of the answering source
// to choose from, or the item as it stands with the reason why there is no list.
void AppendCubeChoice(std::u16string& xml, const ConnectionUri& uri, const UriItem& item, const DataSource* answering)
{
    // With no answering source the list is empty, and the branch below explains why instead of
    // offering choices.
    const std::vector<std::u16string> cubes = answering ? answering->CubesFor(uri) : std::vector<std::u16string>();
    if (cubes.empty()) {
        AppendItem(xml, item);
        xml += u"<Action paramName=\"CUBE\"><Else>";
        // The message tells the two empty cases apart: a source that answered but has no cubes,
        // and no answering source at all.
        xml += answering ? u"The data source lists no cubes for this database."
                         : u"The cubes cannot be listed: the data source does not answer.";
        xml += u"</Else></Action>";
        return;
    }
    xml += u"<Choices";
    AppendXmlAttribute(xml, u"paramName", item.name);
    // selected is empty when CUBE has no value. A value that is not among the listed cubes is
    // still written as selected.
    AppendXmlAttribute(xml, u"selected", item.value.value_or(u""));
    xml += u">";
    for (const std::u16string& cube : cubes) {
        xml += u"<Choice";
        AppendXmlAttribute(xml, u"name", cube);
        AppendXmlAttribute(xml, u"caption", cube);
        xml += u"/>";
    }
    xml += u"</Choices>";
}

std::u16string WriteParameters(const ConnectionUri& uri, bool listCubes, const DataSource* answering)
{
    // The PROVIDER entry always comes first. It is built here rather than through AppendItem
    // because the provider is not an item, and Parse rejects any item of that name.
    std::u16string xml = u"<Properties version=\"1.0\">";
    // The provider first, shown but not editable.
    xml += u"<Item";
    AppendXmlAttribute(xml, u"paramName", u"PROVIDER");
    AppendXmlAttribute(xml, u"paramType", u"PROVIDER");
    AppendXmlAttribute(xml, u"type", u"STRING");
    AppendXmlAttribute(xml, u"caption", u"Provider");
    AppendXmlAttribute(xml, u"value", uri.provider);
    AppendXmlAttribute(xml, u"allowEmpty", u"false");
    xml += u"/>";
    for (const UriItem& item : uri.items) {
        // Only the WriteParametersXml overload that takes a data source sets listCubes. An exact
        // compare suffices because stored names are upper-case.
        if (listCubes && item.name == u"CUBE") AppendCubeChoice(xml, uri, item, answering);
        else AppendItem(xml, item);
    }
    xml += u"</Properties>";
    return xml;
}

}  // namespace

std::u16string WriteParametersXml(const ConnectionUri& uri) { return WriteParameters(uri, false, nullptr); }

std::u16string WriteParametersXml(const ConnectionUri& uri, const DataSource* answering)
{
    return WriteParameters(uri, true, answering);
}

// ------------------------------------------------------------------ data sources

std::vector<std::u16string> DataSource::CubesFor(const ConnectionUri& uri) const
{
    // A DATABASE item with a non-empty value restricts the result to databases of that name,
    // compared ignoring ASCII case. Otherwise the cubes of every database are listed in order,
    // duplicates included.
    const UriItem* database = uri.Find(u"DATABASE");
    std::vector<std::u16string> cubes;
    for (const Database& d : databases) {
        if (database != nullptr && database->value && !database->value->empty() &&
            !EqualsIgnoringAsciiCase(d.name, *database->value))
            continue;
        cubes.insert(cubes.end(), d.cubes.begin(), d.cubes.end());
    }
    return cubes;
}

void DataSourceList::Add(DataSource source)
{
    // mutex_ guards both sources_ and opened_.
    std::lock_guard hold(mutex_);
    sources_.push_back(std::move(source));
}

void DataSourceList::Clear()
{
    std::lock_guard hold(mutex_);
    sources_.clear();
    // Clearing also drops the record of connections opened so far.
    opened_.clear();
}

std::optional<DataSource> DataSourceList::Find(const ConnectionUri& uri) const
{
    // The URI is read before the lock is taken, since it is not state of the list.
    const UriItem* server = uri.Find(u"SERVER");
    if (server == nullptr || !server->value) return std::nullopt;
    const UriItem* user = uri.Find(u"USER");
    const UriItem* pwd = uri.Find(u"PWD");
    // PWD takes precedence; PASSWD is used only when there is no PWD item.
    if (pwd == nullptr) pwd = uri.Find(u"PASSWD");
    std::lock_guard hold(mutex_);
    for (const DataSource& source : sources_) {
        // The provider compare is case-sensitive; the server compare ignores ASCII case.
        if (source.provider != uri.provider || !EqualsIgnoringAsciiCase(source.server, *server->value)) continue;
        // A source without a user or password matches any URI. A source with one needs an item
        // whose value equals it exactly, so a name-only USER item never matches.
        if (source.user && (user == nullptr || user->value != source.user)) continue;
        if (source.password && (pwd == nullptr || pwd->value != source.password)) continue;
        // The first matching source in list order wins. It is returned as a copy, so the caller
        // reads it without holding the lock.
        return source;
    }
    return std::nullopt;
}

bool DataSourceList::Answers(const ConnectionUri& uri) const
{
    const std::optional<DataSource> source = Find(uri);
    // A source that is found but marked down counts as not answering.
    return source && !source->down;
}

bool DataSourceList::Connect(const ConnectionUri& uri)
{
    // Every attempt is recorded, whether or not the source answers.
    std::u16string text = WriteConnectionUri(uri);
    {
        std::lock_guard hold(mutex_);
        opened_.push_back(std::move(text));
    }
    // The inner block has already released the lock, which Answers takes again through Find.
    return Answers(uri);
}

std::vector<std::u16string> DataSourceList::Opened() const
{
    std::lock_guard hold(mutex_);
    // Copies under the lock, so callers get a consistent snapshot.
    return opened_;
}

std::vector<DataSource> DataSourceList::Sources() const
{
    std::lock_guard hold(mutex_);
    return sources_;
}

HRESULT DataSourceList::LoadFile(const std::string& path, std::u16string* error)
{
    std::vector<DataSource> loaded;
    std::u16string problem;
    // The file is read and parsed without holding the lock. On any problem the list is left
    // unchanged.
    if (!ReadDataSourceFile(path, loaded, problem)) {
        if (error != nullptr) *error = problem;
        return E_FAIL;
    }
    std::lock_guard hold(mutex_);
    // Loaded sources are appended after the existing ones, so an earlier source wins in Find when
    // both match.
    sources_.insert(sources_.end(), std::make_move_iterator(loaded.begin()), std::make_move_iterator(loaded.end()));
    return S_OK;
}

DataSourceList& DataSources()
{
    static DataSourceList* list = new DataSourceList;  // never destroyed: objects may outlive static destruction
    return *list;
}

// ------------------------------------------------------------------ test hooks

FaultHooks& Faults()
{
    // Same never-destroyed pattern as DataSources. The local static is initialised once, even when
    // first calls run concurrently.
    static FaultHooks* hooks = new FaultHooks;
    return *hooks;
}

}  // namespace olapclient
