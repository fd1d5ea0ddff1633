// The repository's query language: parsing a query text and running it over a
// set of objects.
//
// Grammar (keywords, table names and field names are case-insensitive):
//
//   query     := SELECT [TOP n] selection FROM table [WHERE condition]
//                [ORDER BY key {, key}]
//   selection := COUNT ( field ) | field {, field}
//   table     := CI_INFOOBJECTS | CI_SYSTEMOBJECTS | CI_APPOBJECTS
//   key       := field [ASC | DESC]
//   condition := term {OR term}
//   term      := factor {AND factor}
//   factor    := NOT factor | ( condition ) | relation | predicate
//   relation  := PARENTS ( "condition" , "condition" )
//              | CHILDREN ( "condition" , "condition" )
//   predicate := field op literal            op: = != <> < <= > >=
//              | field [NOT] IN ( literal {, literal} )
//              | field [NOT] LIKE 'pattern'
//   literal   := 'text' | [-]digits[.digits]
//   field     := name {. name}      name: letter or _, then letters, digits, _
//
// Texts stand between single quotes; a quote inside is doubled ('O''Brien').
// The arguments of PARENTS/CHILDREN stand between double quotes (a double quote
// inside is doubled) and hold conditions of their own. A whole number must fit
// 64 bits, TOP must lie in 0 .. 2147483647, an IN list must not be empty, and
// conditions nest at most kMaxDepth deep. Anything else is a parse error with
// the position (a UTF-16 offset into the text) where it was found: Parse never
// throws for bad text and never yields a query for a text it did not read to
// the end.
//
// Semantics of Evaluate:
//
// - Table: only objects whose table (given by the source) is the query's table
//   take part; the other tables' objects are still seen by relations and by
//   SI_ANCESTOR.
// - Values: a field gives a Value; std::monostate means the object has no such
//   field (NULL). Booleans count as the numbers 1 and 0.
// - Comparisons: two numbers compare as numbers (an integer and a double
//   exactly). A number and a text compare as numbers when the whole text reads
//   as a number ('42' against SI_ID 42), and are unknown otherwise. Two texts
//   compare case-insensitively (simple case folding of Latin, Greek and
//   Cyrillic letters), the same collation that ORDER BY and LIKE use, so that a
//   keyset condition on SI_NAME agrees with ORDER BY SI_NAME.
// - NULL: a comparison, IN or LIKE on a missing field (or of values that do not
//   compare) is unknown. AND, OR and NOT follow three-valued logic (NOT unknown
//   is unknown) and an object is selected only when its condition is true. So
//   neither "SI_X = 1", "SI_X != 1", "NOT (SI_X = 1)" nor "SI_X NOT IN (1)"
//   selects an object without SI_X.
// - LIKE: % matches any run of characters, _ any one character, [abc] / [a-z]
//   one character of a set and [^abc] one character outside it; a character
//   set of one character makes it literal, which is how
//   QorLib301::SQueryString::WrapWildCardCharsFromString escapes % _ and [
//   ([%] [_] [[]). A number field is matched through its decimal text.
// - SI_ANCESTOR: not read from the source; "SI_ANCESTOR op v" holds when any
//   object above this one, found by following SI_PARENTID to the object with
//   that SI_ID among the source's objects, satisfies "SI_ID op v" ("!=" and
//   NOT IN: when none equals).
// - PARENTS("rel", "cond"): holds for an object that is a parent, in a
//   relation whose own fields satisfy "rel", of an object (of any table) that
//   satisfies "cond". CHILDREN is the same towards the children. The source
//   answers which objects are related (Source::Related); by default none are.
// - Order: ORDER BY is stable (objects with equal keys keep the source's
//   order; keyset paging adds SI_ID as the last key for a total order).
//   Values rank missing first, then numbers, then texts (no conversion
//   between them while sorting); DESC reverses the rank, so missing values
//   come last there. Without ORDER BY the objects come in
//   ascending SI_ID, which the repository promises its batches.
// - TOP n keeps the first n objects after ordering; Result::total is the number
//   of matching objects before TOP (the result count of the repository).
// - COUNT(field) gives Result::count, the number of matching objects that have
//   the field; Result::objects stays empty.
//
// Field names reach the source in upper case (SI_Files becomes SI_FILES).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace reportserver::query {

enum class Table { InfoObjects, SystemObjects, AppObjects };

// A field's value; std::monostate: the field is missing.
using Value = std::variant<std::monostate, int64_t, double, bool, std::u16string>;

enum class CompareOp { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };
enum class RelationDirection { Parents, Children };

// One node of a condition tree.
struct Condition {
    enum class Kind {
        And,       // every child
        Or,        // any child
        Not,       // children[0] negated
        Compare,   // field op literal
        In,        // field [NOT] IN list
        Like,      // field [NOT] LIKE pattern (literal is the pattern text)
        Relation,  // PARENTS / CHILDREN: children[0] the relation, children[1] the members
    };
    Kind kind = Kind::And;
    std::vector<Condition> children;
    std::u16string field;  // upper case
    CompareOp op = CompareOp::Equal;
    Value literal;               // Compare: int64_t, double or text; Like: the pattern
    std::vector<Value> list;     // In
    bool negated = false;        // NOT IN, NOT LIKE
    RelationDirection direction = RelationDirection::Parents;
};

struct OrderKey {
    std::u16string field;  // upper case
    bool descending = false;
};

struct Query {
    Table table = Table::InfoObjects;
    std::optional<int64_t> top;          // TOP n
    bool count = false;                  // SELECT COUNT(countField)
    std::u16string countField;           // upper case
    std::vector<std::u16string> fields;  // the select list, upper case, in order
    std::optional<Condition> where;
    std::vector<OrderKey> orderBy;
};

// Deepest nesting of parentheses, NOT and relation arguments that Parse accepts.
inline constexpr int kMaxDepth = 200;

struct ParseResult {
    std::optional<Query> query;  // set exactly when the text parsed
    std::u16string error;        // otherwise: what was wrong
    std::size_t position = 0;    // and where (UTF-16 offset)

    bool ok() const { return query.has_value(); }
    explicit operator bool() const { return ok(); }
};

// Parses a query text. Never throws for bad text; see the grammar above.
ParseResult Parse(std::u16string_view text);

// The objects a query runs over, addressed by index 0 .. Size()-1.
class Source {
public:
    virtual ~Source() = default;
    virtual std::size_t Size() const = 0;
    virtual Table TableOf(std::size_t index) const = 0;
    // The field's value, std::monostate when the object has no such field. The
    // name is in upper case; a dotted name ("SI_PATH.SI_NUM_FOLDERS") is passed
    // as it stands.
    virtual Value Field(std::size_t index, std::u16string_view name) const = 0;
    // The objects related to object `index` in `direction` (its parents or its
    // children) through relations whose own fields satisfy `relation`; the
    // source may test them with Matches. The default knows no relations.
    virtual std::vector<std::size_t> Related(std::size_t index, RelationDirection direction,
                                             const Condition& relation) const;
};

struct EvaluateOptions {
    // The most objects one result holds whatever TOP says (the repository's own
    // batch size); nullopt: no cap. Result::total is not capped.
    std::optional<std::size_t> maxObjects;
};

struct Result {
    std::vector<std::size_t> objects;  // source indices in result order, after TOP
    std::size_t total = 0;             // matching objects before TOP
    std::optional<int64_t> count;      // COUNT(...) queries only
};

// Runs a parsed query over the source.
Result Evaluate(const Query& query, const Source& source, const EvaluateOptions& options = {});

// Whether one record satisfies a condition, its fields given by `field` (upper
// case names, std::monostate for a missing one). Relations and SI_ANCESTOR
// need a source and are unknown here, so they do not hold.
bool Matches(const Condition& condition, const std::function<Value(std::u16string_view)>& field);

// Adapter for callers that hold their objects as pointers. It keeps a reference
// to the vector, which must outlive it.
template <class Object>
class ObjectSource : public Source {
public:
    using TableFn = std::function<Table(const Object&)>;
    using FieldFn = std::function<Value(const Object&, std::u16string_view)>;
    using RelatedFn =
        std::function<std::vector<const Object*>(const Object&, RelationDirection, const Condition&)>;

    ObjectSource(const std::vector<const Object*>& objects, TableFn table, FieldFn field, RelatedFn related = {})
        : objects_(objects), table_(std::move(table)), field_(std::move(field)), related_(std::move(related))
    {
        for (std::size_t i = 0; i < objects_.size(); ++i) index_.emplace(objects_[i], i);
    }

    std::size_t Size() const override { return objects_.size(); }
    Table TableOf(std::size_t index) const override { return table_(*objects_[index]); }
    Value Field(std::size_t index, std::u16string_view name) const override { return field_(*objects_[index], name); }
    std::vector<std::size_t> Related(std::size_t index, RelationDirection direction,
                                     const Condition& relation) const override
    {
        std::vector<std::size_t> out;
        if (!related_) return out;
        for (const Object* other : related_(*objects_[index], direction, relation)) {
            auto it = index_.find(other);
            if (it != index_.end()) out.push_back(it->second);
        }
        return out;
    }

    const Object* At(std::size_t index) const { return objects_[index]; }

private:
    const std::vector<const Object*>& objects_;
    TableFn table_;
    FieldFn field_;
    RelatedFn related_;
    std::unordered_map<const Object*, std::size_t> index_;
};

template <class Object>
struct ObjectResult {
    std::vector<const Object*> objects;
    std::size_t total = 0;
    std::optional<int64_t> count;
};

// Evaluate over pointers: the table and the fields of an object come from the
// two callbacks, relations from the optional third.
template <class Object>
ObjectResult<Object> Evaluate(const Query& query, const std::vector<const Object*>& objects,
                              typename ObjectSource<Object>::TableFn table,
                              typename ObjectSource<Object>::FieldFn field,
                              typename ObjectSource<Object>::RelatedFn related = {},
                              const EvaluateOptions& options = {})
{
    ObjectSource<Object> source(objects, std::move(table), std::move(field), std::move(related));
    Result r = Evaluate(query, static_cast<const Source&>(source), options);
    ObjectResult<Object> out;
    out.total = r.total;
    out.count = r.count;
    out.objects.reserve(r.objects.size());
    for (std::size_t i : r.objects) out.objects.push_back(source.At(i));
    return out;
}

}  // namespace reportserver::query
