// Parsing of repository query texts (grammar in reportserver/query.h).
#include "reportserver/query.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace reportserver::query {

namespace detail {
// Reads the whole text as a number: [-]digits[.digits]. A whole number must fit
// 64 bits; nullopt for anything else. Shared with the evaluator.
std::optional<std::variant<int64_t, double>> ReadNumber(std::u16string_view text);
// Whether a LIKE pattern is well formed (every [ closed by a ]).
bool LikePatternValid(std::u16string_view pattern);
}  // namespace detail

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// Only ASCII letters and underscore start a name, so any other character outside the cases in Next
// is rejected as an unexpected character.
bool IsNameStart(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; }
bool IsNameChar(char16_t c) { return IsNameStart(c) || IsDigit(c); }
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// ASCII-only upper-casing: subtracting 32 maps 'a' (0x61) to 'A' (0x41); every other code unit,
// including non-ASCII letters, is returned unchanged.
char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

std::u16string UpperAscii(std::u16string_view s)
{
    std::u16string out(s);
    for (char16_t& c : out) c = Upper(c);
    return out;
}

// Case-insensitive only on the word side: the keyword must already be upper-case, so
// EqualsKeyword("select", "SELECT") is true but EqualsKeyword("SELECT", "select") is false.
bool EqualsKeyword(std::u16string_view word, std::u16string_view keyword)
{
    if (word.size() != keyword.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (Upper(word[i]) != keyword[i]) return false;
    return true;
}

enum class Tok {
    End,
    Name,      // identifier, possibly dotted; keywords too
    Number,    // digits[.digits]
    Text,      // '...'
    DqText,    // "..."
    LParen,
    RParen,
    Comma,
    Minus,
    Op,        // comparison operator
};

// raw is a view into the parser's text_, so a token is usable only while that text lives; pos is
// relative to text_, not to the whole query.
struct Token {
    Tok kind = Tok::End;
    std::size_t pos = 0;
    std::u16string_view raw;  // as written
    std::u16string text;      // Text/DqText: unquoted content
    CompareOp op = CompareOp::Equal;
};

// position is absolute in the whole query text, because Fail adds the parser's offset_ before
// storing it.
struct Failure {
    std::u16string message;
    std::size_t position;
};

// Recursive-descent parser with one token of lookahead in cur_. The first failure is kept and
// sticks: after it, Next only produces End tokens and the helpers return false, so parsing unwinds
// without overwriting the message.
class Parser {
public:
    Parser(std::u16string_view text, std::size_t offset, int depth) : text_(text), offset_(offset), depth_(depth) {}

    std::optional<Failure> failure;

    std::optional<Query> ParseQuery()
    {
        Query q;
        Next();
        // Order of clauses: SELECT [TOP n] (COUNT(field) | field, ...) FROM table [WHERE
        // condition] [ORDER BY field [ASC|DESC], ...].
        if (!ExpectKeyword(u"SELECT")) return std::nullopt;
        if (IsKeyword(u"TOP")) {
            Next();
            if (cur_.kind != Tok::Number) return Fail(u"TOP needs a whole number");
            // A Number token never carries a minus, so v is never negative and TOP 0 is accepted.
            // TOP 1.5 fails because ReadNumber returns a double, and TOP 2147483648 fails the
            // range check below.
            auto n = detail::ReadNumber(cur_.raw);
            if (!n || !std::holds_alternative<int64_t>(*n)) return Fail(u"TOP needs a whole number");
            int64_t v = std::get<int64_t>(*n);
            if (v > std::numeric_limits<int32_t>::max()) return Fail(u"TOP is out of range");
            q.top = v;
            Next();
        }
        if (IsKeyword(u"COUNT")) {
            Next();
            if (!Expect(Tok::LParen, u"(")) return std::nullopt;
            if (!ReadField(q.countField)) return std::nullopt;
            if (!Expect(Tok::RParen, u")")) return std::nullopt;
            q.count = true;
            // This check runs only after COUNT(...) is read, so the error position is that of the
            // token after the closing parenthesis.
            if (q.top) return Fail(u"TOP does not go with COUNT");
        } else {
            do {
                std::u16string f;
                if (!ReadField(f)) return std::nullopt;
                q.fields.push_back(std::move(f));
            } while (Accept(Tok::Comma));
        }
        if (!ExpectKeyword(u"FROM")) return std::nullopt;
        if (cur_.kind != Tok::Name) return Fail(u"a table name is expected");
        // Table names are matched case-insensitively. A dotted name such as CI_INFOOBJECTS.X is
        // one Name token and therefore fails as an unknown table.
        if (EqualsKeyword(cur_.raw, u"CI_INFOOBJECTS")) q.table = Table::InfoObjects;
        else if (EqualsKeyword(cur_.raw, u"CI_SYSTEMOBJECTS")) q.table = Table::SystemObjects;
        else if (EqualsKeyword(cur_.raw, u"CI_APPOBJECTS")) q.table = Table::AppObjects;
        else return Fail(u"unknown table");
        Next();
        if (IsKeyword(u"WHERE")) {
            Next();
            auto c = ParseCondition();
            if (!c) return std::nullopt;
            q.where = std::move(*c);
        }
        if (IsKeyword(u"ORDER")) {
            Next();
            if (!ExpectKeyword(u"BY")) return std::nullopt;
            do {
                OrderKey key;
                if (!ReadField(key.field)) return std::nullopt;
                if (IsKeyword(u"ASC")) Next();
                else if (IsKeyword(u"DESC")) { key.descending = true; Next(); }
                q.orderBy.push_back(std::move(key));
            } while (Accept(Tok::Comma));
        }
        // A tokenizer failure leaves cur_ as an End token, for example after an unterminated text
        // following DESC. Without this check it would pass the End test below and return a query.
        if (failure) return std::nullopt;
        if (cur_.kind != Tok::End) return Fail(u"unexpected text after the end of the query");
        return q;
    }

    // A whole text that is one condition (an argument of PARENTS/CHILDREN).
    std::optional<Condition> ParseWholeCondition()
    {
        // Used on the unquoted argument of PARENTS/CHILDREN, so the whole argument must be exactly
        // one condition.
        Next();
        auto c = ParseCondition();
        if (!c) return std::nullopt;
        if (cur_.kind != Tok::End) return Fail(u"unexpected text after the end of the condition");
        return c;
    }

private:
    std::u16string_view text_;
    std::size_t offset_;  // of text_ within the whole query text
    int depth_;
    std::size_t at_ = 0;
    Token cur_;

    // Returns nullopt_t so that callers returning std::optional can write return Fail(...). The
    // position defaults to the current token's start. Only the first message is kept.
    std::nullopt_t Fail(std::u16string message, std::optional<std::size_t> pos = std::nullopt)
    {
        if (!failure) failure = Failure{std::move(message), offset_ + pos.value_or(cur_.pos)};
        return std::nullopt;
    }

    bool IsKeyword(std::u16string_view kw) const { return cur_.kind == Tok::Name && EqualsKeyword(cur_.raw, kw); }

    bool ExpectKeyword(std::u16string_view kw)
    {
        if (failure) return false;
        if (!IsKeyword(kw)) {
            Fail(std::u16string(kw) + u" is expected");
            return false;
        }
        Next();
        return true;
    }

    bool Expect(Tok kind, std::u16string_view what)
    {
        if (failure) return false;
        if (cur_.kind != kind) {
            Fail(std::u16string(what) + u" is expected");
            return false;
        }
        Next();
        return true;
    }

    bool Accept(Tok kind)
    {
        if (failure || cur_.kind != kind) return false;
        Next();
        return true;
    }

    // Compares the whole token, so a reserved word cannot be a field, but a dotted name like
    // SI.ORDER is not reserved.
    static bool IsReserved(std::u16string_view word)
    {
        for (std::u16string_view kw : {u"SELECT", u"TOP", u"FROM", u"WHERE", u"ORDER", u"BY", u"ASC", u"DESC", u"AND",
                                       u"OR", u"NOT", u"IN", u"LIKE", u"COUNT", u"PARENTS", u"CHILDREN"})
            if (EqualsKeyword(word, kw)) return true;
        return false;
    }

    bool ReadField(std::u16string& out)
    {
        if (failure) return false;
        if (cur_.kind != Tok::Name || IsReserved(cur_.raw)) {
            Fail(u"a field name is expected");
            return false;
        }
        // Field names are stored upper-cased, so si_name and SI_Name both become SI_NAME.
        out = UpperAscii(cur_.raw);
        Next();
        return true;
    }

    // Tokenizer: reads the token at at_ into cur_.
    void Next()
    {
        // After a failure, every token is End, which stops the loops in the parse methods.
        if (failure) {
            cur_ = Token{};
            return;
        }
        while (at_ < text_.size() && IsBlank(text_[at_])) ++at_;
        Token t;
        t.pos = at_;
        // At the end of the text the token is End, with pos equal to the text length; errors found
        // there point just past the last character.
        if (at_ >= text_.size()) {
            cur_ = t;
            return;
        }
        const char16_t c = text_[at_];
        const std::size_t start = at_;
        auto two = [&](char16_t second) { return at_ + 1 < text_.size() && text_[at_ + 1] == second; };
        if (IsNameStart(c)) {
            do {
                ++at_;
                while (at_ < text_.size() && IsNameChar(text_[at_])) ++at_;
            } while (at_ + 1 < text_.size() && text_[at_] == u'.' && IsNameStart(text_[at_ + 1]) && ++at_);
            t.kind = Tok::Name;
        } else if (IsDigit(c)) {
            while (at_ < text_.size() && IsDigit(text_[at_])) ++at_;
            // A fractional part needs a digit after the dot. For "1." the dot is left, and the
            // check below reports a malformed number, as it does for 12abc and 1.2.3.
            if (at_ + 1 < text_.size() && text_[at_] == u'.' && IsDigit(text_[at_ + 1])) {
                ++at_;
                while (at_ < text_.size() && IsDigit(text_[at_])) ++at_;
            }
            if (at_ < text_.size() && (IsNameChar(text_[at_]) || text_[at_] == u'.')) {
                Fail(u"malformed number", start);
                cur_ = Token{};
                return;
            }
            t.kind = Tok::Number;
        } else if (c == u'\'' || c == u'"') {
            ++at_;
            for (;;) {
                if (at_ >= text_.size()) {
                    Fail(c == u'\'' ? u"unterminated text (missing ')" : u"unterminated text (missing \")", start);
                    cur_ = Token{};
                    return;
                }
                if (text_[at_] == c) {
                    // A doubled quote inside the text stands for one quote: 'it''s' gives the text
                    // it's.
                    if (at_ + 1 < text_.size() && text_[at_ + 1] == c) {
                        t.text += c;
                        at_ += 2;
                        continue;
                    }
                    ++at_;
                    break;
                }
                t.text += text_[at_++];
            }
            t.kind = c == u'\'' ? Tok::Text : Tok::DqText;
        } else if (c == u'(') { ++at_; t.kind = Tok::LParen; }
        else if (c == u')') { ++at_; t.kind = Tok::RParen; }
        else if (c == u',') { ++at_; t.kind = Tok::Comma; }
        else if (c == u'-') { ++at_; t.kind = Tok::Minus; }
        else if (c == u'=') { ++at_; t.kind = Tok::Op; t.op = CompareOp::Equal; }
        else if (c == u'!' && two(u'=')) { at_ += 2; t.kind = Tok::Op; t.op = CompareOp::NotEqual; }
        else if (c == u'<' && two(u'>')) { at_ += 2; t.kind = Tok::Op; t.op = CompareOp::NotEqual; }
        else if (c == u'<' && two(u'=')) { at_ += 2; t.kind = Tok::Op; t.op = CompareOp::LessEqual; }
        else if (c == u'<') { ++at_; t.kind = Tok::Op; t.op = CompareOp::Less; }
        else if (c == u'>' && two(u'=')) { at_ += 2; t.kind = Tok::Op; t.op = CompareOp::GreaterEqual; }
        else if (c == u'>') { ++at_; t.kind = Tok::Op; t.op = CompareOp::Greater; }
        else {
            Fail(u"unexpected character", start);
            cur_ = Token{};
            return;
        }
        // For quoted texts, raw includes the quotes, while text holds the unquoted content.
        t.raw = text_.substr(start, at_ - start);
        cur_ = std::move(t);
    }

    // Each successful Enter must be matched by --depth_ once the nested parse returns, on failure
    // as well, or later siblings would count against the limit.
    bool Enter()
    {
        if (++depth_ > kMaxDepth) {
            Fail(u"conditions nest too deeply");
            return false;
        }
        return true;
    }

    // OR binds looser than AND, and a chain is flattened into one Or node. a=1 OR b=2 AND c=3
    // gives Or[a=1, And[b=2, c=3]]. A single term is returned without a wrapper node.
    std::optional<Condition> ParseCondition()
    {
        auto first = ParseTerm();
        if (!first) return std::nullopt;
        if (!IsKeyword(u"OR")) return first;
        Condition node;
        node.kind = Condition::Kind::Or;
        node.children.push_back(std::move(*first));
        while (IsKeyword(u"OR")) {
            Next();
            auto next = ParseTerm();
            if (!next) return std::nullopt;
            node.children.push_back(std::move(*next));
        }
        return node;
    }

    std::optional<Condition> ParseTerm()
    {
        auto first = ParseFactor();
        if (!first) return std::nullopt;
        if (!IsKeyword(u"AND")) return first;
        Condition node;
        node.kind = Condition::Kind::And;
        node.children.push_back(std::move(*first));
        while (IsKeyword(u"AND")) {
            Next();
            auto next = ParseFactor();
            if (!next) return std::nullopt;
            node.children.push_back(std::move(*next));
        }
        return node;
    }

    std::optional<Condition> ParseFactor()
    {
        if (failure) return std::nullopt;
        // NOT applies to a single factor: NOT a=1 AND b=2 gives And[Not[a=1], b=2]. Each NOT and
        // each parenthesis counts one level of depth.
        if (IsKeyword(u"NOT")) {
            if (!Enter()) return std::nullopt;
            Next();
            auto inner = ParseFactor();
            --depth_;
            if (!inner) return std::nullopt;
            Condition node;
            node.kind = Condition::Kind::Not;
            node.children.push_back(std::move(*inner));
            return node;
        }
        if (cur_.kind == Tok::LParen) {
            if (!Enter()) return std::nullopt;
            Next();
            auto inner = ParseCondition();
            --depth_;
            if (!inner) return std::nullopt;
            if (!Expect(Tok::RParen, u")")) return std::nullopt;
            return inner;
        }
        if (IsKeyword(u"PARENTS") || IsKeyword(u"CHILDREN")) return ParseRelation();
        return ParsePredicate();
    }

    // PARENTS/CHILDREN take exactly two arguments, each a double-quoted condition. Each argument
    // is parsed by a separate Parser on the unquoted text and becomes one child of the Relation
    // node, in order.
    std::optional<Condition> ParseRelation()
    {
        Condition node;
        node.kind = Condition::Kind::Relation;
        node.direction = IsKeyword(u"PARENTS") ? RelationDirection::Parents : RelationDirection::Children;
        Next();
        if (!Expect(Tok::LParen, u"(")) return std::nullopt;
        for (int arg = 0; arg < 2; ++arg) {
            if (arg == 1 && !Expect(Tok::Comma, u",")) return std::nullopt;
            if (cur_.kind != Tok::DqText) return Fail(u"a condition between double quotes is expected");
            if (!Enter()) return std::nullopt;
            // Positions inside are reported from the opening quote on (exact
            // unless the argument holds doubled quotes).
            Parser inner(cur_.text, offset_ + cur_.pos + 1, depth_);
            // The inner parser starts at the already incremented depth, so nesting inside
            // arguments counts against the same limit. Its text view points into cur_.text, which
            // is why Next runs only after this parse.
            auto c = inner.ParseWholeCondition();
            --depth_;
            if (!c) {
                // Copies the inner failure, whose position is already absolute through the inner
                // offset.
                failure = inner.failure;
                return std::nullopt;
            }
            node.children.push_back(std::move(*c));
            Next();
        }
        if (!Expect(Tok::RParen, u")")) return std::nullopt;
        return node;
    }

    std::optional<Value> ReadLiteral()
    {
        if (failure) return std::nullopt;
        if (cur_.kind == Tok::Text) {
            Value v = cur_.text;
            Next();
            return v;
        }
        bool negative = false;
        // The minus is its own token, so "- 5" is accepted, and a range error is reported at the
        // minus sign.
        std::size_t start = cur_.pos;
        if (cur_.kind == Tok::Minus) {
            negative = true;
            Next();
            if (failure) return std::nullopt;
        }
        if (cur_.kind != Tok::Number) return Fail(u"a value is expected (a number or a text in single quotes)");
        // The sign is joined before conversion, so -9223372036854775808 fits in int64, while
        // 9223372036854775808 alone is out of range.
        std::u16string digits = negative ? u"-" : u"";
        digits += cur_.raw;
        auto n = detail::ReadNumber(digits);
        if (!n) return Fail(u"number out of range", start);
        Next();
        // Converts either alternative, int64 or double, into a Value.
        return std::visit([](auto x) { return Value(x); }, *n);
    }

    // Forms: field op literal, field [NOT] IN (literal, ...), field [NOT] LIKE 'pattern'. The
    // right side is always a literal. IN lists may mix texts and numbers but may not be empty.
    std::optional<Condition> ParsePredicate()
    {
        Condition node;
        if (!ReadField(node.field)) return std::nullopt;
        bool negated = false;
        if (IsKeyword(u"NOT")) {
            negated = true;
            Next();
            if (!IsKeyword(u"IN") && !IsKeyword(u"LIKE")) return Fail(u"IN or LIKE is expected after NOT");
        }
        if (IsKeyword(u"IN")) {
            node.kind = Condition::Kind::In;
            node.negated = negated;
            Next();
            if (!Expect(Tok::LParen, u"(")) return std::nullopt;
            if (cur_.kind == Tok::RParen) return Fail(u"an IN list needs at least one value");
            do {
                auto v = ReadLiteral();
                if (!v) return std::nullopt;
                node.list.push_back(std::move(*v));
            } while (Accept(Tok::Comma));
            if (!Expect(Tok::RParen, u")")) return std::nullopt;
            return node;
        }
        if (IsKeyword(u"LIKE")) {
            node.kind = Condition::Kind::Like;
            node.negated = negated;
            Next();
            // A double-quoted text is a DqText token, so it is rejected here.
            if (cur_.kind != Tok::Text) return Fail(u"LIKE needs a text in single quotes");
            if (!detail::LikePatternValid(cur_.text)) return Fail(u"LIKE pattern has a [ without ]");
            node.literal = cur_.text;
            Next();
            return node;
        }
        if (cur_.kind != Tok::Op) return Fail(u"a comparison, IN or LIKE is expected");
        node.kind = Condition::Kind::Compare;
        node.op = cur_.op;
        Next();
        auto v = ReadLiteral();
        if (!v) return std::nullopt;
        node.literal = std::move(*v);
        return node;
    }
};

}  // namespace

namespace detail {

std::optional<std::variant<int64_t, double>> ReadNumber(std::u16string_view text)
{
    // Plain ASCII copy for from_chars; digits only, so narrowing is exact.
    if (text.empty() || text.size() > 400) return std::nullopt;
    std::string s;
    s.reserve(text.size());
    bool dot = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        // A minus is allowed only as the first character. "-.5" still fails, because the dot needs
        // a digit on both sides.
        if (c == u'-' && i == 0) {
        } else if (c == u'.' && !dot && i > 0 && IsDigit(text[i - 1]) && i + 1 < text.size() && IsDigit(text[i + 1])) {
            dot = true;
        } else if (!IsDigit(c)) {
            return std::nullopt;
        }
        s += static_cast<char>(c);
    }
    // A lone minus passes the loop, so it is rejected here.
    if (s == "-") return std::nullopt;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    if (!dot) {
        int64_t v = 0;
        // An int64 overflow gives errc::result_out_of_range, so for example 9223372036854775808
        // yields nullopt.
        auto [p, ec] = std::from_chars(first, last, v);
        if (ec != std::errc() || p != last) return std::nullopt;
        return v;
    }
    double d = 0;
    auto [p, ec] = std::from_chars(first, last, d);
    // Exponents never get here, since 'e' is not a digit. A result outside the double range is
    // rejected through the error code or the finiteness check.
    if (ec != std::errc() || p != last || !std::isfinite(d)) return std::nullopt;
    return d;
}

}  // namespace detail

// Runs a top-level parser with offset 0 and depth 0. On failure, error and position come from the
// recorded failure. The generic message is used only if the parser returned nothing without
// recording a failure.
ParseResult Parse(std::u16string_view text)
{
    ParseResult result;
    try {
        Parser parser(text, 0, 0);
        auto q = parser.ParseQuery();
        // A query returned while a failure is recorded is discarded.
        if (q && !parser.failure) {
            result.query = std::move(q);
        } else if (parser.failure) {
            result.error = parser.failure->message;
            result.position = parser.failure->position;
        } else {
            result.error = u"invalid query";
        }
    } catch (const std::bad_alloc&) {
        result.query.reset();
        result.error = u"out of memory";
    }
    return result;
}

}  // namespace reportserver::query
