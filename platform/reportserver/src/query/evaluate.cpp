// Running a parsed repository query over a set of objects (semantics in
// reportserver/query.h).
#include "reportserver/query.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace reportserver::query {

namespace detail {
std::optional<std::variant<int64_t, double>> ReadNumber(std::u16string_view text);
// Defined after the anonymous namespace, because it needs CompileLike.
bool LikePatternValid(std::u16string_view pattern);
}  // namespace detail

// By default no object is related to another, so in a source that does not override this, every
// relation condition is False.
std::vector<std::size_t> Source::Related(std::size_t, RelationDirection, const Condition&) const { return {}; }

namespace {

// ---- collation -------------------------------------------------------------

// Simple case folding (to lower case) of Latin, Greek and Cyrillic letters.
char16_t Fold(char16_t c)
{
    // ASCII: 'A' to 'Z' move up by 32, so 'Q' (0x51) becomes 'q' (0x71).
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    // Latin-1 capitals 0xC0 to 0xDE, apart from the multiplication sign 0xD7, also move up by 32:
    // 0xC9 becomes 0xE9.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
    // In Latin Extended-A, capitals and small letters alternate. In these ranges the capital is
    // even (0x0100 becomes 0x0101); in the ranges checked next it is odd (0x0139 becomes 0x013A).
    if (c >= 0x0100 && c <= 0x017F) {
        if ((c <= 0x012F) || (c >= 0x0132 && c <= 0x0137) || (c >= 0x014A && c <= 0x0177))
            return (c % 2 == 0) ? static_cast<char16_t>(c + 1) : c;
        if ((c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E))
            return (c % 2 == 1) ? static_cast<char16_t>(c + 1) : c;
        // This capital has its small letter in Latin-1, so it maps outside the block; code points
        // that fall in none of the ranges, such as 0x0130 and 0x0131, stay as they are.
        if (c == 0x0178) return 0x00FF;
        return c;
    }
    // Greek capitals 0x0391 to 0x03A9 move up by 32 (0x0391 becomes 0x03B1); 0x03A2 has no letter
    // and is skipped.
    if (c >= 0x0391 && c <= 0x03A9 && c != 0x03A2) return static_cast<char16_t>(c + 32);
    if (c >= 0x0410 && c <= 0x042F) return static_cast<char16_t>(c + 32);
    // Cyrillic 0x0400 to 0x040F map to 0x0450 to 0x045F, while the basic capitals above move up by
    // 32.
    if (c >= 0x0400 && c <= 0x040F) return static_cast<char16_t>(c + 80);
    return c;
}

// Compares code unit by code unit after folding, so the order follows code points and not a
// locale. "abc" against "ABD" gives -1, and "ab" against "AB" gives 0.
int CompareText(std::u16string_view a, std::u16string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        char16_t x = Fold(a[i]), y = Fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    // If one text is a prefix of the other, the shorter comes first: "ab" < "abc".
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// ---- values ----------------------------------------------------------------

enum class Tri { False, True, Unknown };

// Kleene negation: Unknown stays Unknown.
Tri Not(Tri t) { return t == Tri::Unknown ? t : (t == Tri::True ? Tri::False : Tri::True); }
Tri FromBool(bool b) { return b ? Tri::True : Tri::False; }

// A number as an int64 or a double; nullopt for a value that is no number.
using Num = std::variant<int64_t, double>;

// A bool counts as 1 or 0; a text is parsed only when parseText is set; a missing value, or a text
// that does not parse, gives nullopt.
std::optional<Num> AsNumber(const Value& v, bool parseText)
{
    if (auto p = std::get_if<int64_t>(&v)) return Num(*p);
    if (auto p = std::get_if<double>(&v)) return Num(*p);
    if (auto p = std::get_if<bool>(&v)) return Num(int64_t(*p ? 1 : 0));
    if (auto p = std::get_if<std::u16string>(&v); p && parseText) {
        return detail::ReadNumber(*p);
    }
    return std::nullopt;
}

// -1, 0, 1; nullopt when a NaN takes part.
std::optional<int> CompareIntDouble(int64_t i, double d)
{
    if (std::isnan(d)) return std::nullopt;
    // 2^63 is exactly representable as a double. Any d at or above it is greater than every int64,
    // and any d below -2^63 is smaller than every int64.
    constexpr double two63 = 9223372036854775808.0;
    if (d >= two63) return -1;
    if (d < -two63) return 1;
    // In this range floor(d) fits in an int64, so i is compared exactly, with no conversion to
    // double; above 2^53 such a conversion would lose digits.
    const double fl = std::floor(d);
    const int64_t fi = static_cast<int64_t>(fl);
    if (i < fi) return -1;
    if (i > fi) return 1;
    // When i equals the floor, a fractional part makes d larger: i=3 and d=3.5 give -1, and i=-4
    // and d=-3.5 also give -1.
    return d > fl ? -1 : 0;
}

std::optional<int> CompareNum(const Num& a, const Num& b)
{
    if (auto ai = std::get_if<int64_t>(&a)) {
        if (auto bi = std::get_if<int64_t>(&b)) return *ai < *bi ? -1 : (*ai > *bi ? 1 : 0);
        return CompareIntDouble(*ai, std::get<double>(b));
    }
    double ad = std::get<double>(a);
    if (auto bi = std::get_if<int64_t>(&b)) {
        // CompareIntDouble puts the integer first, so its result is negated to give the (double,
        // int) order.
        auto r = CompareIntDouble(*bi, ad);
        if (!r) return r;
        return -*r;
    }
    double bd = std::get<double>(b);
    if (std::isnan(ad) || std::isnan(bd)) return std::nullopt;
    return ad < bd ? -1 : (ad > bd ? 1 : 0);
}

bool IsText(const Value& v) { return std::holds_alternative<std::u16string>(v); }
bool IsMissing(const Value& v) { return std::holds_alternative<std::monostate>(v); }

// Comparison in conditions: nullopt when the two do not compare (missing,
// a text that is no number against a number, NaN).
std::optional<int> CompareValues(const Value& a, const Value& b)
{
    // A missing value compares with nothing, so every operator applied to it yields Unknown.
    if (IsMissing(a) || IsMissing(b)) return std::nullopt;
    // Two texts compare as text, without folding to numbers: "10" against "9" gives -1.
    if (IsText(a) && IsText(b)) return CompareText(std::get<std::u16string>(a), std::get<std::u16string>(b));
    // In a mixed pair the text is parsed: "10" against 9 gives 1, while "abc" against 9 gives
    // nullopt.
    auto x = AsNumber(a, true);
    auto y = AsNumber(b, true);
    if (!x || !y) return std::nullopt;
    return CompareNum(*x, *y);
}

// A comparison that cannot be made is Unknown for every operator, NotEqual included, so a missing
// field <> 5 does not hold.
Tri ApplyOp(CompareOp op, std::optional<int> c)
{
    if (!c) return Tri::Unknown;
    switch (op) {
    case CompareOp::Equal: return FromBool(*c == 0);
    case CompareOp::NotEqual: return FromBool(*c != 0);
    case CompareOp::Less: return FromBool(*c < 0);
    case CompareOp::LessEqual: return FromBool(*c <= 0);
    case CompareOp::Greater: return FromBool(*c > 0);
    case CompareOp::GreaterEqual: return FromBool(*c >= 0);
    }
    return Tri::Unknown;
}

// Rank order for ORDER BY: missing < numbers < texts; a strict weak order.
int CompareForSort(const Value& a, const Value& b)
{
    // Missing values sort first, then numbers and bools, then texts; texts are not parsed here, so
    // "10" sorts after every number.
    auto rank = [](const Value& v) { return IsMissing(v) ? 0 : (IsText(v) ? 2 : 1); };
    const int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    if (ra == 0) return 0;
    if (ra == 2) return CompareText(std::get<std::u16string>(a), std::get<std::u16string>(b));
    Num x = *AsNumber(a, false), y = *AsNumber(b, false);
    auto isNan = [](const Num& n) { return std::holds_alternative<double>(n) && std::isnan(std::get<double>(n)); };
    // NaNs are equal to each other and below every other number, so the order stays strict weak,
    // as stable_sort requires.
    if (isNan(x) || isNan(y)) return isNan(x) == isNan(y) ? 0 : (isNan(x) ? -1 : 1);
    return *CompareNum(x, y);
}

// Numbers become the shortest decimal text that to_chars gives (2.5 becomes "2.5"), bools become
// "1" or "0", and a missing value gives nullopt. The ASCII bytes are widened one by one.
std::optional<std::u16string> AsText(const Value& v)
{
    if (auto p = std::get_if<std::u16string>(&v)) return *p;
    char buf[64];
    std::to_chars_result r{};
    if (auto p = std::get_if<int64_t>(&v)) r = std::to_chars(buf, buf + sizeof buf, *p);
    else if (auto p = std::get_if<bool>(&v)) r = std::to_chars(buf, buf + sizeof buf, *p ? 1 : 0);
    else if (auto p = std::get_if<double>(&v)) r = std::to_chars(buf, buf + sizeof buf, *p);
    else return std::nullopt;
    if (r.ec != std::errc()) return std::nullopt;
    return std::u16string(buf, r.ptr);
}

// ---- LIKE ------------------------------------------------------------------

struct PatternItem {
    // Literal uses ch, and Set uses ranges and negate; AnyOne and AnyRun need neither.
    enum Kind { Literal, AnyOne, AnyRun, Set } kind = Literal;
    char16_t ch = 0;
    bool negate = false;
    std::vector<std::pair<char16_t, char16_t>> ranges;
};

// Turns a LIKE pattern into items; there is no escape character. A set that is never closed yields
// nullopt.
std::optional<std::vector<PatternItem>> CompileLike(std::u16string_view p)
{
    std::vector<PatternItem> out;
    for (std::size_t i = 0; i < p.size(); ++i) {
        PatternItem item;
        const char16_t c = p[i];
        if (c == u'%') {
            // A run of % counts as one: "a%%b" compiles to a, AnyRun, b.
            if (!out.empty() && out.back().kind == PatternItem::AnyRun) continue;
            item.kind = PatternItem::AnyRun;
        } else if (c == u'_') {
            item.kind = PatternItem::AnyOne;
        } else if (c == u'[') {
            item.kind = PatternItem::Set;
            std::size_t j = i + 1;
            // A ^ negates the set only if something other than ] follows it, so "[^]" is a set
            // holding just '^'.
            if (j < p.size() && p[j] == u'^' && j + 1 < p.size() && p[j + 1] != u']') {
                item.negate = true;
                ++j;
            }
            // The first member may be ']' itself; the set ends at the next ']'.
            bool first = true;
            while (j < p.size() && (first || p[j] != u']')) {
                char16_t lo = p[j];
                // "a-z" is a range; a '-' just before the closing bracket is taken as a member, so
                // "[a-]" holds 'a' and '-'.
                if (j + 2 < p.size() && p[j + 1] == u'-' && p[j + 2] != u']') {
                    item.ranges.emplace_back(lo, p[j + 2]);
                    j += 3;
                } else {
                    item.ranges.emplace_back(lo, lo);
                    ++j;
                }
                first = false;
            }
            if (j >= p.size()) return std::nullopt;
            i = j;
        } else {
            // Literals are stored folded, which makes matching case-insensitive.
            item.ch = Fold(c);
        }
        out.push_back(std::move(item));
    }
    return out;
}

bool MatchOne(const PatternItem& item, char16_t c)
{
    switch (item.kind) {
    case PatternItem::Literal: return Fold(c) == item.ch;
    case PatternItem::AnyOne: return true;
    // Both the raw and the folded character are tested against the bounds, so "[A-C]" matches 'b'
    // through its folded form lying between 'a' and 'c'.
    case PatternItem::Set: {
        const char16_t f = Fold(c);
        bool in = false;
        for (auto [lo, hi] : item.ranges)
            if ((c >= lo && c <= hi) || (f >= Fold(lo) && f <= Fold(hi))) in = true;
        return in != item.negate;
    }
    // MatchLike handles AnyRun itself, so here it never matches a single character.
    case PatternItem::AnyRun: return false;
    }
    return false;
}

// Greedy matching with one backtrack point per %: O(text x pattern).
bool MatchLike(const std::vector<PatternItem>& pat, std::u16string_view s)
{
    // starP and starI record the latest % and the text position it was entered at.
    std::size_t p = 0, i = 0;
    std::size_t starP = std::u16string_view::npos, starI = 0;
    while (i < s.size()) {
        if (p < pat.size() && pat[p].kind == PatternItem::AnyRun) {
            starP = p++;
            starI = i;
        } else if (p < pat.size() && MatchOne(pat[p], s[i])) {
            ++p;
            ++i;
        } else if (starP != std::u16string_view::npos) {
            p = starP + 1;
            i = ++starI;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p].kind == PatternItem::AnyRun) ++p;
    // A trailing % matches the empty rest, so "" matches only patterns made of % alone.
    return p == pat.size();
}

// ---- evaluation ------------------------------------------------------------

const std::u16string_view kAncestor = u"SI_ANCESTOR";

// The caches are keyed by the address of each condition node, so the condition tree must stay in
// place while the evaluator is used.
class Evaluator {
public:
    // `whole`: relations and SI_ANCESTOR can be answered from the source.
    Evaluator(const Source& source, bool whole) : source_(source), whole_(whole) {}

    Tri Eval(const Condition& c, std::size_t i)
    {
        switch (c.kind) {
        // False wins over everything; otherwise any Unknown makes the result Unknown, so True AND
        // Unknown gives Unknown.
        case Condition::Kind::And: {
            Tri r = Tri::True;
            for (const Condition& child : c.children) {
                Tri t = Eval(child, i);
                if (t == Tri::False) return Tri::False;
                if (t == Tri::Unknown) r = Tri::Unknown;
            }
            return r;
        }
        case Condition::Kind::Or: {
            Tri r = Tri::False;
            for (const Condition& child : c.children) {
                Tri t = Eval(child, i);
                if (t == Tri::True) return Tri::True;
                if (t == Tri::Unknown) r = Tri::Unknown;
            }
            return r;
        }
        // A NOT with no operand is Unknown.
        case Condition::Kind::Not: return c.children.empty() ? Tri::Unknown : Not(Eval(c.children[0], i));
        case Condition::Kind::Relation: return EvalRelation(c, i);
        case Condition::Kind::Compare:
        case Condition::Kind::In:
        case Condition::Kind::Like:
            // SI_ANCESTOR is not read as a field; it is answered from the chain of parents.
            if (c.field == kAncestor) return EvalAncestor(c, i);
            return EvalPredicate(c, source_.Field(i, c.field));
        }
        return Tri::Unknown;
    }

private:
    const Source& source_;
    bool whole_;
    std::unordered_map<const Condition*, std::vector<bool>> relations_;
    std::unordered_map<const Condition*, std::optional<std::vector<PatternItem>>> patterns_;
    std::optional<std::unordered_map<int64_t, std::size_t>> byId_;

    // The predicate with `v` as the field's value; negated forms included.
    Tri EvalPredicate(const Condition& c, const Value& v)
    {
        switch (c.kind) {
        case Condition::Kind::Compare: return ApplyOp(c.op, CompareValues(v, c.literal));
        // IN acts as an OR of equalities. With no match and one Unknown, the result is Unknown,
        // and NOT IN leaves that Unknown.
        case Condition::Kind::In: {
            Tri r = Tri::False;
            for (const Value& item : c.list) {
                Tri t = ApplyOp(CompareOp::Equal, CompareValues(v, item));
                if (t == Tri::True) {
                    r = Tri::True;
                    break;
                }
                if (t == Tri::Unknown) r = Tri::Unknown;
            }
            return c.negated ? Not(r) : r;
        }
        case Condition::Kind::Like: {
            // A number is matched through its text form, so 123 LIKE '12%' holds; a missing value
            // is Unknown.
            auto text = AsText(v);
            if (!text) return Tri::Unknown;
            auto it = patterns_.find(&c);
            if (it == patterns_.end()) {
                const auto* pattern = std::get_if<std::u16string>(&c.literal);
                // A failed compile, or a literal that is not a text, is cached as nullopt, so the
                // pattern is not rebuilt for every object.
                it = patterns_.emplace(&c, pattern ? CompileLike(*pattern) : std::nullopt).first;
            }
            if (!it->second) return Tri::Unknown;  // Parse refuses such patterns
            Tri r = FromBool(MatchLike(*it->second, *text));
            return c.negated ? Not(r) : r;
        }
        default: return Tri::Unknown;
        }
    }

    // NOT IN, NOT LIKE and <> are the negative forms.
    bool IsNegative(const Condition& c) const
    {
        return c.negated || (c.kind == Condition::Kind::Compare && c.op == CompareOp::NotEqual);
    }

    // SI_ANCESTOR: any object above satisfies the positive form; the negative
    // forms hold when none does.
    Tri EvalAncestor(const Condition& c, std::size_t i)
    {
        // Through Matches there is no source to walk, so SI_ANCESTOR is Unknown and the record
        // does not match. An object with no ancestors gives False for the positive form and True
        // for the negative forms.
        if (!whole_) return Tri::Unknown;
        Condition positive = c;
        positive.negated = false;
        if (positive.kind == Condition::Kind::Compare && positive.op == CompareOp::NotEqual)
            positive.op = CompareOp::Equal;
        Tri any = Tri::False;
        for (int64_t id : Ancestors(i)) {
            // The pattern cache is keyed by node; compile against the original.
            Tri t = positive.kind == Condition::Kind::Like ? LikeOnAncestor(c, id) : EvalPredicate(positive, Value(id));
            if (t == Tri::True) {
                any = Tri::True;
                break;
            }
            if (t == Tri::Unknown) any = Tri::Unknown;
        }
        return IsNegative(c) ? Not(any) : any;
    }

    // EvalPredicate on c applies c.negated itself, and undoing it here yields the positive LIKE
    // result while the cache key stays the original node.
    Tri LikeOnAncestor(const Condition& c, int64_t id)
    {
        Tri t = EvalPredicate(c, Value(id));
        return c.negated ? Not(t) : t;
    }

    // Texts are parsed; a double must be whole and within ±9e18, so 42.0 gives 42 while 42.5 gives
    // nullopt.
    std::optional<int64_t> IdOf(const Value& v)
    {
        auto n = AsNumber(v, true);
        if (!n) return std::nullopt;
        if (auto p = std::get_if<int64_t>(&*n)) return *p;
        double d = std::get<double>(*n);
        if (d != std::floor(d) || std::abs(d) > 9.0e18) return std::nullopt;
        return static_cast<int64_t>(d);
    }

    std::vector<int64_t> Ancestors(std::size_t i)
    {
        if (!byId_) {
            byId_.emplace();
            // Covers every table; for duplicate ids the first index stays, since emplace does not
            // overwrite.
            for (std::size_t k = 0; k < source_.Size(); ++k)
                if (auto id = IdOf(source_.Field(k, u"SI_ID"))) byId_->emplace(*id, k);
        }
        std::vector<int64_t> out;
        std::unordered_set<int64_t> seen;
        std::size_t at = i;
        for (;;) {
            auto parent = IdOf(source_.Field(at, u"SI_PARENTID"));
            // The seen set stops a cycle in parent links after one round.
            if (!parent || !seen.insert(*parent).second) break;
            // A parent id is recorded even when that object is absent from the source; the walk
            // then stops. For 3 → 2 → 1 → 0, with 0 absent, the result is [2, 1, 0].
            out.push_back(*parent);
            auto it = byId_->find(*parent);
            if (it == byId_->end()) break;
            at = it->second;
        }
        return out;
    }

    // The whole source is marked once for each relation node: each object satisfying the second
    // child marks the objects that Related gives for it, and the first child is passed to Related.
    Tri EvalRelation(const Condition& c, std::size_t i)
    {
        if (!whole_ || c.children.size() != 2) return Tri::Unknown;
        auto it = relations_.find(&c);
        if (it == relations_.end()) {
            std::vector<bool> marked(source_.Size(), false);
            for (std::size_t j = 0; j < source_.Size(); ++j) {
                // Evaluating the child here may fill the other caches as well.
                if (Eval(c.children[1], j) != Tri::True) continue;
                for (std::size_t k : source_.Related(j, c.direction, c.children[0]))
                    if (k < marked.size()) marked[k] = true;
            }
            it = relations_.emplace(&c, std::move(marked)).first;
        }
        return FromBool(it->second[i]);
    }
};

// A source of one record from the InfoObjects table; a null callback reads every field as missing.
class RecordSource : public Source {
public:
    explicit RecordSource(const std::function<Value(std::u16string_view)>& field) : field_(field) {}
    std::size_t Size() const override { return 1; }
    Table TableOf(std::size_t) const override { return Table::InfoObjects; }
    Value Field(std::size_t, std::u16string_view name) const override { return field_ ? field_(name) : Value{}; }

private:
    // Held by reference, so the callback must outlive the source, which holds inside Matches.
    const std::function<Value(std::u16string_view)>& field_;
};

}  // namespace

namespace detail {
bool LikePatternValid(std::u16string_view pattern) { return CompileLike(pattern).has_value(); }
}  // namespace detail

// Only True counts, so an Unknown result, such as one from a relation or SI_ANCESTOR, is not a
// match.
bool Matches(const Condition& condition, const std::function<Value(std::u16string_view)>& field)
{
    RecordSource record(field);
    Evaluator ev(record, false);
    return ev.Eval(condition, 0) == Tri::True;
}

// Objects from other tables are skipped, and WHERE must be True rather than Unknown.
Result Evaluate(const Query& query, const Source& source, const EvaluateOptions& options)
{
    Result result;
    Evaluator ev(source, true);
    std::vector<std::size_t> hits;
    for (std::size_t i = 0; i < source.Size(); ++i) {
        if (source.TableOf(i) != query.table) continue;
        if (query.where && ev.Eval(*query.where, i) != Tri::True) continue;
        hits.push_back(i);
    }
    // The total counts every hit before TOP and maxObjects apply.
    result.total = hits.size();

    // In count mode only the number of hits with a non-missing countField is returned, and objects
    // stays empty.
    if (query.count) {
        int64_t n = 0;
        for (std::size_t i : hits)
            if (!IsMissing(source.Field(i, query.countField))) ++n;
        result.count = n;
        return result;
    }

    // Sort keys are read once per object.
    std::vector<OrderKey> keys = query.orderBy;
    // With no ORDER BY, objects are ordered by SI_ID ascending.
    if (keys.empty()) keys.push_back(OrderKey{u"SI_ID", false});
    struct Row {
        std::size_t index;
        std::vector<Value> values;
    };
    std::vector<Row> rows;
    rows.reserve(hits.size());
    for (std::size_t i : hits) {
        Row row{i, {}};
        row.values.reserve(keys.size());
        for (const OrderKey& k : keys) row.values.push_back(source.Field(i, k.field));
        rows.push_back(std::move(row));
    }
    // The sort is stable, so objects whose keys are all equal keep their order in the source.
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        for (std::size_t k = 0; k < keys.size(); ++k) {
            int c = CompareForSort(a.values[k], b.values[k]);
            if (c != 0) return keys[k].descending ? c > 0 : c < 0;
        }
        return false;
    });

    std::size_t limit = rows.size();
    // A negative TOP counts as 0, and maxObjects can cut the list further: 10 hits, TOP 5 and
    // maxObjects 3 give 3 objects.
    if (query.top) limit = std::min<std::size_t>(limit, static_cast<std::size_t>(std::max<int64_t>(*query.top, 0)));
    if (options.maxObjects) limit = std::min(limit, *options.maxObjects);
    result.objects.reserve(limit);
    for (std::size_t k = 0; k < limit; ++k) result.objects.push_back(rows[k].index);
    return result;
}

}  // namespace reportserver::query
