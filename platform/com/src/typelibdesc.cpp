// The text form of a type library (com/typelibdesc.h): statements a line, and IDL declarations of methods.
#include "com/typelibdesc.h"

#include <new>
#include <optional>

#include "com/typeinfo.h"
#include "internal.h"

namespace com {
namespace {

// Maps one hexadecimal digit of either case to its value 0..15. The caller rejects values at or
// above its own base, so 'a' in a decimal number is refused there, not here.
std::optional<unsigned> Digit(char16_t c)
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return std::nullopt;
}

// A decimal or 0x-hexadecimal number not above max.
std::optional<unsigned long> ParseNumber(std::u16string_view s, unsigned long max)
{
    // Empty text is no number. This also covers the digits after a leading '-' that ParseMethod
    // strips, so a lone "-" fails.
    if (s.empty()) return std::nullopt;
    unsigned base = 10;
    // The hex prefix counts only when a digit follows it. "0x" alone stays decimal and then fails
    // at 'x'.
    if (s.size() > 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X')) {
        base = 16;
        s = s.substr(2);
    }
    // The bound is checked after every digit, so v never exceeds max before the next multiply.
    // With the callers' max of at most 0xFFFFFFFF, the 64-bit product cannot wrap. Example:
    // "0x10000" with max 0xFFFF reaches 0x1000, then 0x10000 > max, so it returns nullopt.
    unsigned long long v = 0;
    for (char16_t c : s) {
        auto d = Digit(c);
        if (!d || *d >= base) return std::nullopt;
        v = v * base + *d;
        if (v > max) return std::nullopt;
    }
    return static_cast<unsigned long>(v);
}

// Turns detail::ParseGuid's flag-and-out form into an optional, so callers can fold it into their
// word-count checks.
std::optional<GUID> Guid(std::u16string_view s)
{
    GUID g{};
    if (!detail::ParseGuid(s, g)) return std::nullopt;
    return g;
}

// "major.minor", both decimal.
bool ParseVersion(std::u16string_view s, WORD& major, WORD& minor)
{
    const std::size_t dot = s.find(u'.');
    // Any 'x' is refused, so "0x1.0" is not read with a hex part. "1.2.3" fails because "2.3" hits
    // '.', and "1." fails on its empty minor. Example: "2.10" gives major 2 and minor 10.
    if (dot == std::u16string_view::npos || s.find(u'x') != std::u16string_view::npos) return false;
    auto a = ParseNumber(s.substr(0, dot), 0xFFFF);
    auto b = ParseNumber(s.substr(dot + 1), 0xFFFF);
    if (!a || !b) return false;
    // Both parts were bounded by 0xFFFF, so the casts to WORD keep their values.
    major = static_cast<WORD>(*a);
    minor = static_cast<WORD>(*b);
    return true;
}

// '\n' is absent because Parse splits at '\n' first. '\r' is included so CRLF line ends are
// trimmed.
bool Space(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; }

// Splits at runs of spaces, tabs and '\r'. An empty or all-space line gives an empty vector.
std::vector<std::u16string_view> Words(std::u16string_view line)
{
    std::vector<std::u16string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && Space(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !Space(line[i])) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// A leading U+FEFF byte order mark is stripped as well, but only from the front, where it appears
// on the first line of a text.
std::u16string_view Trim(std::u16string_view s)
{
    while (!s.empty() && (Space(s.front()) || s.front() == 0xFEFF)) s.remove_prefix(1);
    while (!s.empty() && Space(s.back())) s.remove_suffix(1);
    return s;
}

// The text after the first `count` words of a line.
std::u16string_view RestAfterWords(std::u16string_view line, std::size_t count)
{
    // Skips words exactly as Words finds them, then trims what is left. Inner spacing is kept:
    // with count 1, "helpstring  My  lib " gives "My  lib". With fewer words than count, it gives
    // an empty view.
    std::size_t i = 0;
    for (std::size_t n = 0; n < count; ++n) {
        while (i < line.size() && Space(line[i])) ++i;
        while (i < line.size() && !Space(line[i])) ++i;
    }
    return Trim(line.substr(i));
}

// ---------------------------------------------------------------------------------------------------------------
// Declarations: identifiers, numbers, quoted texts and the punctuation [ ] ( ) , * ; :

struct Token {
    // End closes every token list, so Peek at the end still reads a valid element.
    enum Kind { Name, Number, Text, Punct, End } kind = End;
    std::u16string_view text;
};

bool NameStart(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'; }
bool NamePart(char16_t c) { return NameStart(c) || (c >= u'0' && c <= u'9'); }

// Splits a declaration line into tokens, failing on any character outside names, numbers, quoted
// texts and the listed punctuation. Examples are '.', '=' and '{'.
bool Tokenize(std::u16string_view s, std::vector<Token>& out)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const char16_t c = s[i];
        if (Space(c)) {
            ++i;
        } else if (NameStart(c)) {
            const std::size_t start = i;
            while (i < s.size() && NamePart(s[i])) ++i;
            out.push_back({Token::Name, s.substr(start, i - start)});
        } else if ((c >= u'0' && c <= u'9') || c == u'-') {
            // A number starts with a digit or '-' and runs on through name characters. "0x1F",
            // "-5" and even "12ab" are one token each, and their validity is judged later by
            // ParseNumber.
            const std::size_t start = i++;
            while (i < s.size() && NamePart(s[i])) ++i;
            out.push_back({Token::Number, s.substr(start, i - start)});
        } else if (c == u'"') {
            // Texts have no escapes: a text ends at the next quote. A quote left unclosed fails
            // the whole line.
            const std::size_t start = ++i;
            while (i < s.size() && s[i] != u'"') ++i;
            if (i == s.size()) return false;
            out.push_back({Token::Text, s.substr(start, i - start)});
            ++i;
        } else if (std::u16string_view(u"[](),*;:").find(c) != std::u16string_view::npos) {
            out.push_back({Token::Punct, s.substr(i, 1)});
            ++i;
        } else {
            return false;
        }
    }
    // Reader relies on this token. None of its methods advance past End, since End never matches a
    // punctuation, a name or a requested kind other than End.
    out.push_back({Token::End, {}});
    return true;
}

// A cursor over one line's tokens. Each taking method advances only on a match, so a failed test
// leaves the position unchanged and the caller can try another form.
class Reader {
public:
    explicit Reader(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    const Token& Peek() const { return tokens_[pos_]; }
    bool At(std::u16string_view punct) const { return Peek().kind == Token::Punct && Peek().text == punct; }
    bool AtName(std::u16string_view name) const { return Peek().kind == Token::Name && Peek().text == name; }
    bool Take(std::u16string_view punct)
    {
        if (!At(punct)) return false;
        ++pos_;
        return true;
    }
    bool TakeName(std::u16string_view name)
    {
        if (!AtName(name)) return false;
        ++pos_;
        return true;
    }
    std::optional<std::u16string_view> Name()
    {
        if (Peek().kind != Token::Name) return std::nullopt;
        return tokens_[pos_++].text;
    }
    // Takes the next token only if it is of the given kind, returning its text. ParseAttributes
    // uses this for a Text or Number argument.
    std::optional<std::u16string_view> Next(Token::Kind kind)
    {
        if (Peek().kind != kind) return std::nullopt;
        return tokens_[pos_++].text;
    }
    // The end of the line, after an optional ';'.
    bool Done()
    {
        // The ';' is optional, so "… )" and "… );" both end a line.
        Take(u";");
        return Peek().kind == Token::End;
    }

private:
    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
};

// A base type's VARTYPE by its name (after "unsigned" when `isUnsigned`); VT_USERDEFINED for any other name.
VARTYPE BaseType(std::u16string_view name, bool isUnsigned)
{
    // Each name's VARTYPE, plus the one used after "unsigned". VT_EMPTY there marks names that may
    // not follow "unsigned". Matching is case-sensitive, so "Long" is a user-defined name.
    struct Entry {
        std::u16string_view name;
        VARTYPE vt;
        VARTYPE unsignedVt;
    };
    static constexpr Entry kTypes[] = {
        {u"long", VT_I4, VT_UI4},          {u"LONG", VT_I4, VT_EMPTY},        {u"int", VT_INT, VT_UINT},
        {u"INT", VT_INT, VT_EMPTY},        {u"short", VT_I2, VT_UI2},         {u"SHORT", VT_I2, VT_EMPTY},
        {u"char", VT_I1, VT_UI1},          {u"CHAR", VT_I1, VT_EMPTY},        {u"BYTE", VT_UI1, VT_EMPTY},
        {u"byte", VT_UI1, VT_EMPTY},       {u"ULONG", VT_UI4, VT_EMPTY},      {u"USHORT", VT_UI2, VT_EMPTY},
        {u"UINT", VT_UINT, VT_EMPTY},      {u"DWORD", VT_UI4, VT_EMPTY},      {u"LCID", VT_UI4, VT_EMPTY},
        {u"hyper", VT_I8, VT_UI8},         {u"float", VT_R4, VT_EMPTY},       {u"double", VT_R8, VT_EMPTY},
        {u"DATE", VT_DATE, VT_EMPTY},      {u"BSTR", VT_BSTR, VT_EMPTY},      {u"VARIANT_BOOL", VT_BOOL, VT_EMPTY},
        {u"VARIANT", VT_VARIANT, VT_EMPTY}, {u"SCODE", VT_ERROR, VT_EMPTY},   {u"HRESULT", VT_HRESULT, VT_EMPTY},
        {u"IUnknown", VT_UNKNOWN, VT_EMPTY}, {u"IDispatch", VT_DISPATCH, VT_EMPTY}, {u"void", VT_VOID, VT_EMPTY},
    };
    for (const Entry& e : kTypes)
        if (e.name == name) return isUnsigned ? e.unsignedVt : e.vt;
    // "unsigned" before a name not in the table gives VT_EMPTY, which ParseType rejects.
    return isUnsigned ? VT_EMPTY : VT_USERDEFINED;
}

bool ParseType(Reader& r, TypeDescription& type)
{
    // Adds each '*' to type.pointers. Example: "IFoo **" gives VT_USERDEFINED, the name IFoo and
    // two added pointers, while "unsigned BYTE" fails.
    const bool isUnsigned = r.TakeName(u"unsigned");
    auto name = r.Name();
    if (!name) return false;
    type.vt = BaseType(*name, isUnsigned);
    if (type.vt == VT_EMPTY) return false;
    // The name is kept only for user-defined types; NamesResolve later checks it against the known
    // interfaces.
    if (type.vt == VT_USERDEFINED) type.name = *name;
    while (r.Take(u"*")) ++type.pointers;
    // Objects and "void" are only ever passed through pointers.
    const bool object = type.vt == VT_USERDEFINED || type.vt == VT_UNKNOWN || type.vt == VT_DISPATCH;
    // So "IFoo x" or "void x" is rejected, while "IFoo* x" and "void* x" pass.
    if ((object || type.vt == VT_VOID) && type.pointers == 0) return false;
    return true;
}

// "[a, b(x), ...]": each attribute's name and its argument (a number or a text), if any.
bool ParseAttributes(Reader& r, std::vector<std::pair<std::u16string_view, std::optional<std::u16string_view>>>& out)
{
    // Without a '[' there are no attributes, which is not an error. "[]" is accepted as an empty
    // list.
    if (!r.Take(u"[")) return true;
    if (r.Take(u"]")) return true;
    do {
        auto name = r.Name();
        if (!name) return false;
        std::optional<std::u16string_view> arg;
        if (r.Take(u"(")) {
            // The argument kind is chosen by peeking: a Text token is taken as text, and anything
            // else must be a Number, so a name such as id(x) fails.
            arg = r.Next(r.Peek().kind == Token::Text ? Token::Text : Token::Number);
            if (!arg || !r.Take(u")")) return false;
        }
        out.emplace_back(*name, arg);
    } while (r.Take(u","));
    return r.Take(u"]");
}

// Parameter attributes take no arguments, and any name outside the five known ones fails.
// Repeating one only sets the same flag again.
bool ParseParam(Reader& r, ParamDescription& param)
{
    std::vector<std::pair<std::u16string_view, std::optional<std::u16string_view>>> attrs;
    if (!ParseAttributes(r, attrs)) return false;
    for (const auto& [name, arg] : attrs) {
        if (arg) return false;
        if (name == u"in")
            param.flags |= PARAMFLAG_FIN;
        else if (name == u"out")
            param.flags |= PARAMFLAG_FOUT;
        else if (name == u"retval")
            param.flags |= PARAMFLAG_FRETVAL;
        else if (name == u"optional")
            param.flags |= PARAMFLAG_FOPT;
        else if (name == u"lcid")
            param.flags |= PARAMFLAG_FLCID;
        else
            return false;
    }
    // A parameter marked neither out nor retval counts as in. Example: "long x" gets FIN, while
    // "[out] long* p" gets FOUT alone.
    if (!(param.flags & (PARAMFLAG_FOUT | PARAMFLAG_FRETVAL))) param.flags |= PARAMFLAG_FIN;
    if (!ParseType(r, param.type)) return false;
    auto name = r.Name();
    if (!name) return false;
    param.name = *name;
    // Out and retval parameters must be reached through a pointer.
    if ((param.flags & (PARAMFLAG_FOUT | PARAMFLAG_FRETVAL)) && param.type.pointers == 0) return false;
    // An optional parameter is a VARIANT, so that a missing one can be told apart.
    if ((param.flags & PARAMFLAG_FOPT) && !(param.type.vt == VT_VARIANT && param.type.pointers == 0)) return false;
    return true;
}

// Reads one method line: attributes, an HRESULT result, the name, then a parameter list in
// parentheses. The attributes are required, since the line must start with '['.
bool ParseMethod(std::u16string_view line, MethodDescription& method)
{
    std::vector<Token> tokens;
    if (!Tokenize(line, tokens)) return false;
    Reader r(std::move(tokens));
    std::vector<std::pair<std::u16string_view, std::optional<std::u16string_view>>> attrs;
    if (!r.At(u"[") || !ParseAttributes(r, attrs)) return false;
    bool haveId = false;
    // Counts propget, propput and propputref, since a method may carry at most one of them.
    int kinds = 0;
    for (const auto& [name, arg] : attrs) {
        // A second id no longer meets this test, so it falls through to the bare-argument branch
        // below and fails the line. A repeated helpstring is refused the same way once the first
        // was non-empty.
        if (name == u"id" && arg && !haveId) {
            std::u16string_view n = *arg;
            const bool negative = !n.empty() && n.front() == u'-';
            if (negative) n.remove_prefix(1);
            // A negative id may reach magnitude 0x80000000, the least 32-bit DISPID. A positive
            // one may use the full 32 bits. Example: "-1" parses 1 and is negated to -1, and
            // "-0x10" gives -16.
            auto v = ParseNumber(n, negative ? 0x80000000ul : 0xFFFFFFFFul);
            if (!v) return false;
            method.id = negative ? static_cast<DISPID>(-static_cast<long long>(*v)) : static_cast<DISPID>(*v);
            haveId = true;
        } else if (name == u"helpstring" && arg && method.helpString.empty()) {
            method.helpString = *arg;
        } else if (arg) {
            return false;
        } else if (name == u"propget") {
            method.invokeKind = INVOKE_PROPERTYGET;
            ++kinds;
        } else if (name == u"propput") {
            method.invokeKind = INVOKE_PROPERTYPUT;
            ++kinds;
        } else if (name == u"propputref") {
            method.invokeKind = INVOKE_PROPERTYPUTREF;
            ++kinds;
        } else if (name == u"restricted") {
            method.flags |= FUNCFLAG_FRESTRICTED;
        } else if (name == u"hidden") {
            method.flags |= FUNCFLAG_FHIDDEN;
        } else {
            return false;
        }
    }
    if (!haveId || kinds > 1) return false;
    // The result must be a plain HRESULT, and parameters follow the name.
    if (!ParseType(r, method.result) || method.result.vt != VT_HRESULT || method.result.pointers != 0) return false;
    auto name = r.Name();
    if (!name || !r.Take(u"(")) return false;
    method.name = *name;
    // "()" is accepted as an empty parameter list.
    if (!r.Take(u")")) {
        do {
            ParamDescription param;
            if (!ParseParam(r, param)) return false;
            method.params.push_back(std::move(param));
        } while (r.Take(u","));
        if (!r.Take(u")")) return false;
    }
    if (!r.Done()) return false;
    // A retval parameter may only be the last one.
    for (std::size_t i = 0; i < method.params.size(); ++i)
        if ((method.params[i].flags & PARAMFLAG_FRETVAL) && i + 1 != method.params.size()) return false;
    // A property put takes its value as its last parameter.
    if ((method.invokeKind & (INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF)) && method.params.empty()) return false;
    return true;
}

// Reads a coclass member: an optional "[default]", then "interface Name", with an optional ';'.
bool ParseCoClassInterface(std::u16string_view line, CoClassInterface& out)
{
    std::vector<Token> tokens;
    if (!Tokenize(line, tokens)) return false;
    Reader r(std::move(tokens));
    std::vector<std::pair<std::u16string_view, std::optional<std::u16string_view>>> attrs;
    if (!ParseAttributes(r, attrs)) return false;
    for (const auto& [name, arg] : attrs) {
        if (name != u"default" || arg) return false;
        out.isDefault = true;
    }
    if (!r.TakeName(u"interface")) return false;
    auto name = r.Name();
    if (!name) return false;
    out.name = *name;
    return r.Done();
}

// A linear search giving the first interface of that name. Parse keeps the names unique.
const InterfaceDescription* FindInterface(const TypeLibDescription& lib, std::u16string_view name)
{
    for (const InterfaceDescription& itf : lib.interfaces)
        if (itf.name == name) return &itf;
    return nullptr;
}

// Every interface named (as a type, a base or a coclass's interface) is known: described here, or possibly
// in a library this one imports (other than stdole, which holds nothing of ours).
bool NamesResolve(const TypeLibDescription& lib)
{
    // Any import other than the one named by this GUID makes every name count as known, since
    // imported libraries are not read here.
    bool imports = false;
    for (const ImportDescription& i : lib.imports)
        if (i.libid != MakeGuid("00020430-0000-0000-C000-000000000046")) imports = true;
    // Base interfaces are not checked here; Parse checks each one when its interface is declared.
    auto known = [&](const std::u16string& name) { return imports || FindInterface(lib, name); };
    for (const InterfaceDescription& itf : lib.interfaces)
        for (const MethodDescription& m : itf.methods)
            for (const ParamDescription& p : m.params)
                if (p.type.vt == VT_USERDEFINED && !known(p.type.name)) return false;
    for (const CoClassDescription& c : lib.coclasses)
        for (const CoClassInterface& i : c.interfaces)
            if (!known(i.name)) return false;
    return true;
}

// Reads the text line by line. Statement lines fill desc, and open records whether the last
// statement was an interface or coclass header, so that member lines after it attach to it.
HRESULT Parse(std::u16string_view text, TypeLibDescription& desc)
{
    bool haveName = false, haveLibid = false, haveVersion = false, haveLcid = false, haveHelp = false;
    enum class Open { None, Interface, CoClass } open = Open::None;
    std::size_t pos = 0;
    // The "<=" lets a last line with no '\n' be read. When the text ends in '\n', the final pass
    // sees an empty line and skips it.
    while (pos <= text.size()) {
        std::size_t eol = text.find(u'\n', pos);
        if (eol == std::u16string_view::npos) eol = text.size();
        std::u16string_view line = Trim(text.substr(pos, eol - pos));
        pos = eol + 1;
        if (line.empty() || line.front() == u'#') continue;
        std::vector<std::u16string_view> w = Words(line);
        // w[0] exists, because the trimmed line is non-empty and so holds at least one word.
        std::u16string_view kw = w[0];
        // Inside a coclass a member may omit its attributes. "interface IFoo" (two words) is then
        // a member, while "interface IFoo {…}" (three words) is a new interface header.
        if (line.front() == u'[' || (open == Open::CoClass && kw == u"interface" && w.size() == 2)) {
            // A member of the interface or coclass above.
            if (open == Open::Interface) {
                MethodDescription method;
                if (!ParseMethod(line, method)) return TYPE_E_CANTLOADLIBRARY;
                // back() exists because open becomes Interface only after a push_back, and
                // likewise for coclasses.
                desc.interfaces.back().methods.push_back(std::move(method));
            } else if (open == Open::CoClass) {
                CoClassInterface member;
                if (!ParseCoClassInterface(line, member)) return TYPE_E_CANTLOADLIBRARY;
                desc.coclasses.back().interfaces.push_back(std::move(member));
            } else {
                return TYPE_E_CANTLOADLIBRARY;
            }
            continue;
        }
        // Any other statement closes the open block, so a later '[' line has no owner and fails.
        open = Open::None;
        if (kw == u"library") {
            // library, libid, version, lcid and helpstring may each appear once. A repeat fails
            // the whole text.
            if (haveName || w.size() != 2) return TYPE_E_CANTLOADLIBRARY;
            desc.name = w[1];
            haveName = true;
        } else if (kw == u"libid") {
            auto g = w.size() == 2 ? Guid(w[1]) : std::nullopt;
            if (haveLibid || !g) return TYPE_E_CANTLOADLIBRARY;
            desc.libid = *g;
            haveLibid = true;
        } else if (kw == u"version") {
            if (haveVersion || w.size() != 2 || !ParseVersion(w[1], desc.major, desc.minor))
                return TYPE_E_CANTLOADLIBRARY;
            haveVersion = true;
        } else if (kw == u"lcid") {
            auto n = w.size() == 2 ? ParseNumber(w[1], 0xFFFFFFFFul) : std::nullopt;
            if (haveLcid || !n) return TYPE_E_CANTLOADLIBRARY;
            desc.lcid = static_cast<LCID>(*n);
            haveLcid = true;
        } else if (kw == u"helpstring") {
            if (haveHelp) return TYPE_E_CANTLOADLIBRARY;
            // The help text is the rest of the line with its inner spacing, so it may contain
            // spaces.
            desc.helpString = RestAfterWords(line, 1);
            haveHelp = true;
        } else if (kw == u"interface") {
            // Header form: "interface Name guid [dual] [oleautomation] [: Base]". The ':' must be
            // a separate word and second to last. Example: "interface IFoo g dual : IBar" sets
            // dual and base IBar.
            auto g = w.size() >= 3 ? Guid(w[2]) : std::nullopt;
            if (!g || FindInterface(desc, w[1])) return TYPE_E_CANTLOADLIBRARY;
            InterfaceDescription itf;
            itf.name = w[1];
            itf.iid = *g;
            for (std::size_t i = 3; i < w.size(); ++i) {
                if (w[i] == u"dual") {
                    itf.dual = true;
                } else if (w[i] == u"oleautomation") {
                    itf.oleautomation = true;
                } else if (w[i] == u":" && i + 2 == w.size() && itf.base.empty()) {
                    itf.base = w[++i];
                } else {
                    return TYPE_E_CANTLOADLIBRARY;
                }
            }
            // Without an explicit base, a dual interface derives from IDispatch and any other from
            // IUnknown.
            if (itf.base.empty()) itf.base = itf.dual ? u"IDispatch" : u"IUnknown";
            // A named base must be declared on an earlier line. An interface cannot name itself
            // either, since it is not yet in desc.
            if (itf.base != u"IUnknown" && itf.base != u"IDispatch" && !FindInterface(desc, itf.base))
                return TYPE_E_CANTLOADLIBRARY;
            desc.interfaces.push_back(std::move(itf));
            open = Open::Interface;
        } else if (kw == u"coclass") {
            auto g = w.size() >= 3 ? Guid(w[2]) : std::nullopt;
            // Form: "coclass Name guid [helpstring text…]". A helpstring word with no text after
            // it fails.
            if (!g || (w.size() > 3 && (w[3] != u"helpstring" || w.size() == 4))) return TYPE_E_CANTLOADLIBRARY;
            CoClassDescription coclass;
            coclass.name = w[1];
            coclass.clsid = *g;
            if (w.size() > 3) coclass.helpString = RestAfterWords(line, 4);
            desc.coclasses.push_back(std::move(coclass));
            open = Open::CoClass;
        } else if (kw == u"importlib") {
            ImportDescription import;
            // Form: "importlib file guid major.minor", exactly four words, so the file name holds
            // no spaces.
            auto g = w.size() == 4 ? Guid(w[2]) : std::nullopt;
            if (!g || !ParseVersion(w[3], import.major, import.minor)) return TYPE_E_CANTLOADLIBRARY;
            import.file = w[1];
            import.libid = *g;
            desc.imports.push_back(std::move(import));
        } else {
            return TYPE_E_CANTLOADLIBRARY;
        }
    }
    // The name, libid and version are required. Names are resolved only after every line, because
    // a parameter may name an interface declared further down.
    if (!haveName || !haveLibid || !haveVersion || !NamesResolve(desc)) return TYPE_E_CANTLOADLIBRARY;
    return S_OK;
}

}  // namespace

// The result goes into out only on success, so a failed parse leaves out unchanged. Running out of
// memory maps to E_OUTOFMEMORY; any other exception passes to the caller.
HRESULT ParseTypeLibDescription(std::u16string_view text, TypeLibDescription& out)
{
    try {
        TypeLibDescription desc;
        const HRESULT hr = Parse(text, desc);
        if (SUCCEEDED(hr)) out = std::move(desc);
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Gives the vtable slot of the interface's first own method. IUnknown has 3 methods and IDispatch
// 7, and each further base adds its method count. Example: IBar : IDispatch with 2 methods, then
// IFoo : IBar starts at 9.
UINT FirstMethodSlot(const TypeLibDescription& library, const InterfaceDescription& itf)
{
    if (itf.base == u"IUnknown") return 3;
    if (itf.base == u"IDispatch") return 7;
    const InterfaceDescription* base = FindInterface(library, itf.base);
    // A base that is not described here, as one from an imported library may be, is counted as 7.
    // In a description from Parse, each base precedes its user, so the recursion ends.
    return base ? FirstMethodSlot(library, *base) + static_cast<UINT>(base->methods.size()) : 7;
}

}  // namespace com
