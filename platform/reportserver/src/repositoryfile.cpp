// Reading a repository file (samples/repository/FORMAT.md): every line is
// parsed and every reference checked first; only a file without a bad line is
// stored.
#include "reportserver/repositoryfile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <unordered_map>
#include <variant>
#include <vector>

#include "reportserver/categories.h"
#include "reportserver/scheduling.h"
#include "win/codepage.h"

namespace reportserver {

namespace {

// A failure of one line.
struct LineError {
    // The 1-based number of the line that failed; it becomes the line of the result and the number
    // in the error text.
    std::size_t line;
    std::string message;
};

// One field of a line, its quotes taken away.
struct Field {
    std::string text;
    // The position of the first "=" outside quotes, when the field has one.
    std::size_t equals = std::string::npos;
};

// Splits at spaces, tabs and carriage returns. Quotes toggle and are dropped, so a"b c"d is one
// field "ab cd"; inside quotes, a backslash takes the next character literally. Throws for an
// unclosed quote.
std::vector<Field> SplitFields(const std::string& line, std::size_t number)
{
    std::vector<Field> fields;
    std::size_t i = 0;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (true) {
        while (i < line.size() && blank(line[i])) ++i;
        // A "#" starts a comment only where a field would begin; inside a field, as in a#b, it is
        // kept.
        if (i == line.size() || line[i] == '#') break;
        Field field;
        bool quoted = false;
        for (; i < line.size() && (quoted || !blank(line[i])); ++i) {
            const char c = line[i];
            if (c == '"') {
                quoted = !quoted;
            } else if (quoted && c == '\\') {
                // A backslash as the last character leaves the quote open, so the unclosed-quote
                // error below follows.
                if (++i == line.size()) break;
                field.text += line[i];
            } else {
                // Only the first "=" outside quotes counts, and its position is in the unquoted
                // text: x"y"=z gives "xy=z" with equals 2, while "a=b" in quotes has none.
                if (!quoted && c == '=' && field.equals == std::string::npos) field.equals = field.text.size();
                field.text += c;
            }
        }
        if (quoted) throw LineError{number, "a quoted text is not closed"};
        fields.push_back(std::move(field));
    }
    return fields;
}

// An optional "-", then decimal digits or "0x"/"0X" and hex digits. The result lies within
// ±0xFFFFFFFF. A lone "-" gives nothing.
std::optional<std::int64_t> ParseInteger(const std::string& text)
{
    if (text.empty()) return std::nullopt;
    std::size_t i = 0;
    const bool negative = text[0] == '-';
    if (negative) ++i;
    int base = 10;
    // The hex prefix needs at least one digit after it; a bare "0x" stays decimal and is refused
    // at the "x".
    if (text.size() > i + 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return std::nullopt;
        value = value * base + digit;
        // Checked after every digit, so the value never overflows: "4294967296" is refused at its
        // last digit.
        if (value > 0xFFFFFFFFll) return std::nullopt;
    }
    return negative ? -value : value;
}

// A 32-bit number; a hexadecimal one may use all 32 bits (0x20000006, 0xFFFFFFFF).
std::optional<LONG> ParseLong(const std::string& text)
{
    const auto value = ParseInteger(text);
    if (!value) return std::nullopt;
    // Any x here is the prefix, since ParseInteger refused every other x.
    const bool hex = text.find_first_of("xX") != std::string::npos;
    // A non-negative hex value is taken as 32 bits: "0xFFFFFFFF" gives -1 and "0x80000000" gives
    // INT32_MIN. A negative hex value such as "-0x10" falls through to the range check and gives
    // -16.
    if (hex && *value >= 0 && *value <= 0xFFFFFFFFll) return static_cast<LONG>(static_cast<std::uint32_t>(*value));
    if (*value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
    return static_cast<LONG>(*value);
}

// A DATE of "yyyy-mm-dd" or "yyyy-mm-ddThh:mm:ss", read as a wall-clock time.
std::optional<DATE> ParseDate(const std::string& text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char tail = 0;
    // Both forms need their exact length. A count of 3 (or 6 below) means the trailing %c matched
    // nothing.
    const bool dateOnly = text.size() == 10 && std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) == 3;
    const bool full = text.size() == 19 && text[10] == 'T' &&
                      std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &year, &month, &day, &hour, &minute,
                                  &second, &tail) == 6;
    if (!dateOnly && !full) return std::nullopt;
    // Month and day are checked by year_month_day::ok below, so 2023-02-29 and 2023-13-01 are
    // refused there.
    if (year < 100 || year > 9999 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                          std::chrono::day(static_cast<unsigned>(day))};
    if (!ymd.ok()) return std::nullopt;
    // A DATE counts days from 1899-12-30, so 2000-01-01 gives 36526.
    constexpr std::chrono::sys_days kEpoch = std::chrono::year(1899) / std::chrono::December / 30;
    const double days = static_cast<double>((std::chrono::sys_days(ymd) - kEpoch).count());
    // The time is added as a fraction of a day: 12:00:00 adds 0.5.
    return days + (hour * 3600 + minute * 60 + second) / 86400.0;
}

std::u16string Wide(const std::string& text) { return win::FromUtf8(text); }

// A reference to a user: its id or its name.
struct UserRef {
    std::size_t line;
    std::string text;
};

struct PlannedUser {
    std::size_t line;
    UserData data;
};

struct PlannedSetting {
    UserRef user;
    std::u16string name;
    std::u16string value;
};

struct PlannedKind {
    std::size_t line;
    std::u16string progId;
    std::u16string kind;
    std::vector<BYTE> gif;
};

// An object or category line. A category's ProgID stays empty here; Store sets it from the
// category's tree.
struct PlannedObject {
    std::size_t line;
    LONG id;
    LONG parent;
    std::u16string progId;
    std::u16string title;
    // When unset, KindOf takes the kind line of the ProgID, or else the ProgID itself.
    std::optional<std::u16string> kind;
    std::optional<UserRef> owner;
    std::optional<std::u16string> description;
    query::Table table = query::Table::InfoObjects;
};

struct PlannedProperty {
    std::size_t line;
    LONG object;
    std::u16string name;  // may be dotted: BAG.NAME
    CComVariant value;
};

struct PlannedFile {
    std::size_t line;
    LONG object;
    std::u16string name;
    std::vector<BYTE> bytes;
};

struct PlannedRight {
    std::size_t line;
    UserRef user;
    LONG object;
    LONG right;
};

// A membership of an object in a category (a "member" line).
struct PlannedMember {
    std::size_t line;
    LONG category;
    LONG object;
};

// The ids from which a host numbers the objects it adds.
constexpr LONG kFirstHostObjectId = 1000;

// Takes lines in any order into planned records. Resolve then checks every cross-reference, and
// Store writes everything to the platform. Resolve must succeed before Store runs, because Store
// assumes every user and object it looks up exists.
class Plan {
public:
    explicit Plan(std::string directory) : m_directory(std::move(directory)) {}

    void ReadLine(const std::string& text, std::size_t number)
    {
        // A blank line or a comment-only line yields no fields and is skipped.
        std::vector<Field> fields = SplitFields(text, number);
        if (fields.empty()) return;
        const std::string keyword = fields[0].text;
        // The keyword is removed, so each handler sees only its own fields.
        fields.erase(fields.begin());
        // Set before any handler runs, so that Fail reports this line.
        m_line = number;
        if (ReadSchedulingLine(keyword, fields)) return;
        if (keyword == "user") User(fields);
        else if (keyword == "setting") Setting(fields);
        else if (keyword == "kind") Kind(fields);
        else if (keyword == "fixed") Fixed(fields);
        else if (keyword == "object") Object(fields);
        else if (keyword == "property") Property(fields);
        else if (keyword == "file") File(fields);
        else if (keyword == "right") Right(fields);
        else if (keyword == "reports") Reports(fields);
        else if (keyword == "category") Category(fields);
        else if (keyword == "member") Member(fields);
        else Fail("unknown keyword \"" + keyword + "\"");
    }

    // Checks every reference; the first bad line in file order wins.
    void Resolve()
    {
        // Errors are collected, not thrown at once, so that the reported one is the earliest line
        // in the file, not the first check that failed.
        std::vector<LineError> errors;
        auto check = [&](auto&& test) {
            try {
                test();
            } catch (const LineError& e) {
                errors.push_back(e);
            }
        };
        for (const PlannedSetting& s : m_settings) check([&] { FindUser(s.user); });
        for (const PlannedObject& o : m_objects)
            check([&] {
                // Parent 0 is the top. Any other parent must be an id of an object, category or
                // fixed object of the file.
                if (o.parent != 0 && !IsObject(o.parent))
                    throw LineError{o.line, "object " + std::to_string(o.id) + ": the parent " +
                                                std::to_string(o.parent) + " is no object of the file"};
                if (o.owner) FindUser(*o.owner);
            });
        for (const PlannedProperty& p : m_properties)
            check([&] { RequireObject(p.line, p.object); });
        for (const PlannedFile& f : m_files) check([&] { RequireObject(f.line, f.object); });
        ResolveScheduling(check);
        for (const PlannedRight& r : m_rights)
            check([&] {
                FindUser(r.user);
                RequireObject(r.line, r.object);
            });
        if (m_reports) check([&] { RequireObject(m_reportsLine, *m_reports); });
        // Loops are found after the parent checks; a chain whose parent is missing simply ends
        // there.
        CheckParentChains(errors);
        ResolveCategories(errors);
        if (errors.empty()) return;
        // Of several errors on the same line, min_element keeps the one collected first.
        auto first = std::min_element(errors.begin(), errors.end(),
                                      [](const LineError& a, const LineError& b) { return a.line < b.line; });
        throw *first;
    }

    // Stores everything; only called on a plan that resolved.
    RepositoryFileResult Store(Platform& platform)
    {
        RepositoryFileResult result;
        std::map<LONG, std::vector<const PlannedSetting*>> settings;
        // Settings are grouped by user id. FindUser cannot throw here, because Resolve checked
        // every setting.
        for (const PlannedSetting& s : m_settings) settings[FindUser(s.user)].push_back(&s);
        for (const PlannedUser& u : m_users) {
            UserData data = u.data;
            // Of two settings with the same name for one user, the later line in the file wins.
            for (const PlannedSetting* s : settings[u.data.id]) data.settings[s->name] = s->value;
            platform.AddUser(data);
            result.users.push_back(std::move(data));
        }
        for (const PlannedKind& k : m_kinds) platform.AddKind(k.progId, k.kind, k.gif);
        if (m_fixed) platform.AddFixedObjects();
        // A std::map, so objects reach the platform in ascending id order, not in file order.
        std::map<LONG, ObjectData> objects;
        for (const PlannedObject& o : m_objects) {
            ObjectData data;
            data.table = o.table;
            data.properties->Set(kSI_ID, CComVariant(o.id));
            data.properties->Set(kSI_PARENTID, CComVariant(o.parent));
            // A category takes the corporate or personal ProgID and kind of the tree it was found
            // in, whatever else its line gave. m_personal holds only categories whose chain
            // reached 45 or 47.
            const auto category = m_personal.find(o.id);
            const std::u16string progId = category == m_personal.end() ? o.progId
                                          : category->second         ? kPersonalCategoryProgId
                                                                     : kCorporateCategoryProgId;
            const std::u16string kind = category == m_personal.end() ? KindOf(o)
                                        : category->second         ? kPersonalCategoryKind
                                                                   : kCorporateCategoryKind;
            data.properties->Set(kSI_PROGID, CComVariant(progId.c_str()));
            data.properties->Set(kSI_KIND, CComVariant(kind.c_str()));
            data.properties->Set(kSI_NAME, CComVariant(o.title.c_str()));
            if (o.owner) data.properties->Set(kSI_OWNERID, CComVariant(FindUser(*o.owner)));
            if (o.description) data.properties->Set(kSI_DESCRIPTION, CComVariant(o.description->c_str()));
            objects.emplace(o.id, std::move(data));
        }
        for (const PlannedProperty& p : m_properties) {
            BagData* bag = objects[p.object].properties.get();
            std::u16string_view name = p.name;
            // A dotted name walks nested bags: "A.B.C" sets C in bag B inside bag A, each bag made
            // as needed.
            for (std::size_t dot; (dot = name.find(u'.')) != std::u16string_view::npos; name = name.substr(dot + 1))
                bag = &bag->Nested(name.substr(0, dot));
            bag->Set(name, p.value);
        }
        for (const PlannedFile& f : m_files) objects[f.object].files.push_back({f.name, f.bytes});
        StoreScheduling(objects);
        for (auto& [id, data] : objects) platform.AddObject(std::move(data));
        // Rights reach the platform after every object, in file order.
        for (const PlannedRight& r : m_rights) platform.Grant(FindUser(r.user), r.object, r.right);
        std::vector<std::pair<LONG, LONG>> memberships;
        memberships.reserve(m_members.size());
        for (const PlannedMember& m : m_members) memberships.emplace_back(m.category, m.object);
        platform.AddMemberships(memberships);

        result.ok = true;
        // Counts object and category lines, plus the fixed objects when "fixed" was given.
        result.objects = m_objects.size() + (m_fixed ? std::size(kFixedObjects) : 0);
        // The highest id among the file's objects and fixed objects, or 0 when there are none.
        result.highestObjectId = m_objectIds.empty() ? 0 : *m_objectIds.rbegin();
        result.reportsFolder = m_reports.value_or(0);
        return result;
    }

private:
    [[noreturn]] void Fail(const std::string& message) const { throw LineError{m_line, message}; }

    // Splits the fields into the positional ones (exactly count) and the options.
    std::map<std::string, std::string> Options(std::vector<Field>& fields, std::size_t count,
                                               const std::set<std::string>& known, const std::string& usage,
                                               const std::set<std::string>& flags = {})
    {
        std::map<std::string, std::string> options;
        std::vector<Field> positional;
        for (Field& f : fields) {
            const std::string name = f.equals == std::string::npos ? f.text : f.text.substr(0, f.equals);
            const bool isFlag = f.equals == std::string::npos && flags.count(f.text);
            // An option is recognized only once every positional field is filled. Earlier fields
            // stay positional even with "=" in them, so a title "a=b" can be the fourth field of
            // an object line. For example, "user 5 ann admin zone=X" gives positional 5 and ann,
            // plus options admin and zone.
            if (positional.size() >= count && (isFlag || (f.equals != std::string::npos && known.count(name)))) {
                if (options.count(name)) Fail("\"" + name + "\" is given twice");
                // A flag is stored with an empty value; only its presence counts.
                options[name] = isFlag ? std::string() : f.text.substr(f.equals + 1);
                continue;
            }
            // A field after the positional ones that is neither a known option nor a flag fails,
            // as does an option given before the positional fields are complete.
            if (positional.size() >= count) Fail("unexpected \"" + f.text + "\"; the line reads: " + usage);
            positional.push_back(std::move(f));
        }
        if (positional.size() < count) Fail("too few fields; the line reads: " + usage);
        fields = std::move(positional);
        return options;
    }

    LONG Id(const Field& field, const std::string& what) const
    {
        // Hex is allowed, but "0xFFFFFFFF" becomes -1 and is refused as not above 0.
        const auto id = ParseLong(field.text);
        if (!id || *id <= 0) Fail(what + " \"" + field.text + "\" is no whole number above 0");
        return *id;
    }

    std::vector<BYTE> ReadFile(const std::string& name) const
    {
        if (name.empty()) Fail("a file name is empty");
        // A relative name is taken from the repository file's directory; an absolute name replaces
        // that directory.
        const std::filesystem::path path = std::filesystem::path(m_directory) / name;
        std::error_code ec;
        std::ifstream in(path, std::ios::binary);
        if (!std::filesystem::is_regular_file(path, ec) || !in) Fail("the file " + path.string() + " cannot be read");
        // The whole file is read at parse time, so an unreadable file fails its own line, not
        // Resolve.
        return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void User(std::vector<Field>& fields)
    {
        const auto options = Options(fields, 2, {"locale", "zone"}, "user ID NAME [admin] [locale=LCID] [zone=ZONE]",
                                     {"admin"});
        PlannedUser user{m_line, {}};
        user.data.id = Id(fields[0], "the user id");
        user.data.name = Wide(fields[1].text);
        if (user.data.name.empty()) Fail("the user name is empty");
        user.data.administrator = options.count("admin") > 0;
        if (options.count("locale")) {
            const auto locale = ParseLong(options.at("locale"));
            // Hex is allowed, so a locale can be given as 0x0409 as well as 1033.
            if (!locale || *locale <= 0) Fail("the locale \"" + options.at("locale") + "\" is no locale id");
            user.data.locale = static_cast<LCID>(*locale);
        }
        if (options.count("zone")) {
            user.data.timeZone = Wide(options.at("zone"));
            // The zone must be exactly one of the platform's zone strings; an empty zone= is
            // refused too.
            if (!TimeZoneStringId(user.data.timeZone))
                Fail("the zone \"" + options.at("zone") + "\" is none of the platform's time zones");
        }
        if (m_userIds.count(user.data.id)) Fail("the user id " + fields[0].text + " is taken");
        // Names are compared exactly, including case.
        if (m_userNames.count(user.data.name)) Fail("the user name " + fields[1].text + " is taken");
        // The id maps to itself, so that FindUser returns an id in the same way for an id and for
        // a name.
        m_userIds.emplace(user.data.id, user.data.id);
        m_userNames.emplace(user.data.name, user.data.id);
        m_users.push_back(std::move(user));
    }

    void Setting(std::vector<Field>& fields)
    {
        Options(fields, 3, {}, "setting USER NAME VALUE");
        if (fields[1].text.empty()) Fail("the setting name is empty");
        // The user is resolved in Resolve; the value may be empty, the name may not.
        m_settings.push_back({{m_line, fields[0].text}, Wide(fields[1].text), Wide(fields[2].text)});
    }

    void Kind(std::vector<Field>& fields)
    {
        const auto options = Options(fields, 2, {"gif"}, "kind PROGID KIND [gif=FILE]");
        PlannedKind kind{m_line, Wide(fields[0].text), Wide(fields[1].text), {}};
        if (kind.progId.empty() || kind.kind.empty()) Fail("the ProgID and the kind must not be empty");
        // Each ProgID may have only one kind line.
        if (m_kindOf.count(kind.progId)) Fail("the kind " + fields[0].text + " is given twice");
        if (options.count("gif")) {
            kind.gif = ReadFile(options.at("gif"));
            if (kind.gif.empty()) Fail("the icon " + options.at("gif") + " is empty");
        }
        m_kindOf.emplace(kind.progId, kind.kind);
        m_kinds.push_back(std::move(kind));
    }

    void Fixed(std::vector<Field>& fields)
    {
        Options(fields, 0, {}, "fixed");
        if (m_fixed) Fail("\"fixed\" is given twice");
        // Refuses "fixed" when an earlier object or category line already took a fixed id; a later
        // line with such an id fails as "is a fixed object".
        for (const FixedObject& fixed : kFixedObjects)
            if (m_objectIds.count(fixed.id))
                Fail("the fixed object " + std::to_string(fixed.id) + " is already an object of the file");
        m_fixed = true;
        for (const FixedObject& fixed : kFixedObjects) m_objectIds.insert(fixed.id);
    }

    void Object(std::vector<Field>& fields)
    {
        const auto options = Options(fields, 4, {"owner", "table", "kind", "description"},
                                     "object ID PARENT PROGID TITLE [owner=USER] [table=info|system|app] [kind=KIND] "
                                     "[description=TEXT]");
        PlannedObject object{m_line, Id(fields[0], "the object id"), 0, Wide(fields[2].text), Wide(fields[3].text),
                             {}, {}, {}, query::Table::InfoObjects};
        const auto parent = ParseLong(fields[1].text);
        // Parent 0 stands for the top; a hex id is also accepted.
        if (!parent || *parent < 0) Fail("the parent \"" + fields[1].text + "\" is no object id (0: the top)");
        object.parent = *parent;
        if (object.parent == object.id) Fail("object " + fields[0].text + " is its own parent");
        if (object.progId.empty()) Fail("the ProgID is empty");
        if (m_objectIds.count(object.id))
            Fail("the object id " + fields[0].text + (m_fixed && IsFixed(object.id) ? " is a fixed object" : " is taken"));
        if (options.count("owner")) object.owner = UserRef{m_line, options.at("owner")};
        if (options.count("kind")) object.kind = Wide(options.at("kind"));
        if (options.count("description")) object.description = Wide(options.at("description"));
        if (options.count("table")) {
            const std::string& table = options.at("table");
            if (table == "info") object.table = query::Table::InfoObjects;
            else if (table == "system") object.table = query::Table::SystemObjects;
            else if (table == "app") object.table = query::Table::AppObjects;
            else Fail("the table \"" + table + "\" is none of info, system and app");
        }
        m_objectIds.insert(object.id);
        m_objects.push_back(std::move(object));
    }

    void Property(std::vector<Field>& fields)
    {
        Options(fields, 4, {}, "property ID NAME TYPE VALUE");
        PlannedProperty property{m_line, Id(fields[0], "the object id"), Wide(fields[1].text), {}};
        const std::string& name = fields[1].text;
        // Refuses names with an empty part, such as ".A", "A." and "A..B".
        if (name.empty() || name.front() == '.' || name.back() == '.' || name.find("..") != std::string::npos)
            Fail("the property name \"" + name + "\" is empty or has an empty part");
        // Only these exact spellings are refused here, since they come from the object line.
        if (name == "SI_ID" || name == "SI_PARENTID") Fail(name + " is given on the object line");
        const std::string& type = fields[2].text;
        const std::string& value = fields[3].text;
        if (type == "text") {
            property.value = Wide(value).c_str();
        } else if (type == "int") {
            const auto number = ParseLong(value);
            if (!number) Fail("\"" + value + "\" is no 32-bit whole number");
            property.value = *number;
        } else if (type == "bool") {
            if (value != "true" && value != "false") Fail("\"" + value + "\" is neither true nor false");
            property.value = value == "true";
        } else if (type == "double") {
            // The whole text must parse: "1.5x" leaves input unread and is refused, while "1e3"
            // gives 1000.
            std::istringstream in(value);
            double number = 0;
            in >> number;
            if (value.empty() || !in.eof() || in.fail()) Fail("\"" + value + "\" is no number");
            property.value = number;
        } else if (type == "date") {
            const auto date = ParseDate(value);
            if (!date) Fail("\"" + value + "\" is no date (yyyy-mm-dd or yyyy-mm-ddThh:mm:ss)");
            property.value = CComVariant(*date, VT_DATE);
        } else {
            Fail("the type \"" + type + "\" is none of text, int, bool, double and date");
        }
        // A duplicate is the same object with the same dotted name, spelled exactly the same.
        if (!m_propertyNames.emplace(property.object, property.name).second)
            Fail("the property " + name + " of object " + fields[0].text + " is given twice");
        m_properties.push_back(std::move(property));
    }

    void File(std::vector<Field>& fields)
    {
        Options(fields, 3, {}, "file ID NAME FILE");
        if (fields[1].text.empty()) Fail("the file's name is empty");
        m_files.push_back({m_line, Id(fields[0], "the object id"), Wide(fields[1].text), ReadFile(fields[2].text)});
    }

    void Right(std::vector<Field>& fields)
    {
        Options(fields, 3, {}, "right USER OBJECT RIGHT");
        const std::string& right = fields[2].text;
        // The four words map to their right constants; any other text must be a 32-bit number, and
        // 0 or a negative number is accepted.
        std::optional<LONG> number = right == "view"     ? std::optional<LONG>(kRightView)
                                     : right == "add"    ? std::optional<LONG>(kRightAdd)
                                     : right == "delete" ? std::optional<LONG>(kRightDelete)
                                     : right == "edit"   ? std::optional<LONG>(kRightEdit)
                                                         : ParseLong(right);
        if (!number) Fail("the right \"" + right + "\" is none of view, add, delete, edit or a number");
        m_rights.push_back({m_line, {m_line, fields[0].text}, Id(fields[1], "the object id"), *number});
    }

    void Reports(std::vector<Field>& fields)
    {
        Options(fields, 1, {}, "reports FOLDER");
        if (m_reports) Fail("\"reports\" is given twice");
        // The folder id must be above 0 here; Resolve then checks that it is an object of the
        // file.
        m_reports = Id(fields[0], "the folder id");
        m_reportsLine = m_line;
    }

    // --- categories and memberships

    void Category(std::vector<Field>& fields)
    {
        const auto options = Options(fields, 3, {"owner", "description"},
                                     "category ID PARENT TITLE [owner=USER] [description=TEXT]");
        // The parent must be above 0, unlike on an object line: a category cannot stand at the
        // top.
        PlannedObject object{m_line, Id(fields[0], "the category id"), Id(fields[1], "the parent"), {},
                             Wide(fields[2].text), {}, {}, {}, query::Table::InfoObjects};
        if (object.parent == object.id) Fail("category " + fields[0].text + " is its own parent");
        if (m_objectIds.count(object.id))
            Fail("the object id " + fields[0].text + (m_fixed && IsFixed(object.id) ? " is a fixed object" : " is taken"));
        if (options.count("owner")) object.owner = UserRef{m_line, options.at("owner")};
        if (options.count("description")) object.description = Wide(options.at("description"));
        m_objectIds.insert(object.id);
        m_categories.insert(object.id);
        m_objects.push_back(std::move(object));
    }

    void Member(std::vector<Field>& fields)
    {
        Options(fields, 2, {}, "member CATEGORY OBJECT");
        const PlannedMember member{m_line, Id(fields[0], "the category id"), Id(fields[1], "the object id")};
        // Each (category, object) pair may be given once.
        if (!m_memberships.emplace(member.category, member.object).second)
            Fail("object " + fields[1].text + " is given twice as a member of category " + fields[0].text);
        m_members.push_back(member);
    }

    // The tree of every category (the top its parents lead to: 45 corporate,
    // 47 personal), and the categories and objects that memberships name.
    void ResolveCategories(std::vector<LineError>& errors)
    {
        // Covers both object and category lines, since a category's parent may be either.
        std::unordered_map<LONG, const PlannedObject*> byId;
        for (const PlannedObject& o : m_objects) byId.emplace(o.id, &o);
        // Where a category's chain of parent categories ends: at the first
        // parent that is no category (its id), or in a loop (nothing; the loop
        // is refused as an object below itself). Each category is walked once,
        // as in CheckParentChains.
        struct End {
            bool known = false;
            bool onWalk = false;
            std::optional<LONG> top;
        };
        std::unordered_map<LONG, End> ends;
        std::vector<End*> walk;
        // Walks each category's chain of parent categories. A walk stops at an already known
        // category and gives its outcome to every category it passed. For example, with 100→101
        // and 101→45, walking 100 gives both the top 45 (corporate).
        for (const LONG id : m_categories) {
            walk.clear();
            std::optional<LONG> top;
            for (LONG at = id;;) {
                End& end = ends[at];
                if (end.known) {
                    top = end.top;
                    break;
                }
                // A loop leaves the top unset, and no category error is added here;
                // CheckParentChains reports the loop.
                if (end.onWalk) break;  // a loop
                end.onWalk = true;
                walk.push_back(&end);
                // Cannot throw: every category id is in m_objects and hence in byId.
                const LONG parent = byId.at(at)->parent;
                if (!m_categories.count(parent)) {
                    // The top is the first parent that is no category: 45, 47, 0 or any other id.
                    top = parent;
                    break;
                }
                at = parent;
            }
            for (End* end : walk) {
                end->known = true;
                end->top = top;
            }
            if (!top) continue;
            const PlannedObject& category = *byId.at(id);
            if (*top == kCorporateCategoriesId || *top == kPersonalCategoriesId)
                m_personal[id] = *top == kPersonalCategoriesId;
            else
                errors.push_back({category.line, "category " + std::to_string(id) + ": the parent " +
                                                     std::to_string(category.parent) +
                                                     " is no category, and leads to neither top (45, 47)"});
        }
        const LONG highest = m_objectIds.empty() ? 0 : *m_objectIds.rbegin();
        for (const PlannedMember& m : m_members) {
            if (!m_categories.count(m.category))
                errors.push_back({m.line, "there is no category " + std::to_string(m.category) + " in the file"});
            else if (!IsObject(m.object) && (m.object < kFirstHostObjectId || m.object <= highest))
                errors.push_back({m.line, "there is no object " + std::to_string(m.object) +
                                              " in the file (an object that a host adds has an id from " +
                                              std::to_string(std::max(kFirstHostObjectId, highest + 1)) + " on)"});
        }
    }

    // Does not look at m_fixed; callers check that themselves.
    static bool IsFixed(LONG id)
    {
        return std::any_of(std::begin(kFixedObjects), std::end(kFixedObjects),
                           [id](const FixedObject& fixed) { return fixed.id == id; });
    }
    // Includes the fixed ids once a "fixed" line has been read.
    bool IsObject(LONG id) const { return m_objectIds.count(id) > 0; }
    void RequireObject(std::size_t line, LONG id) const
    {
        if (!IsObject(id)) throw LineError{line, "there is no object " + std::to_string(id) + " in the file"};
    }

    // A user by id, or by name when the text is no number.
    LONG FindUser(const UserRef& ref) const
    {
        // A text that parses as a number is looked up only by id, so a user named "12" cannot be
        // named by its name. "0x5" refers to user 5.
        const auto id = ParseLong(ref.text);
        if (id) {
            if (auto it = m_userIds.find(*id); it != m_userIds.end()) return it->second;
        } else if (auto it = m_userNames.find(Wide(ref.text)); it != m_userNames.end()) {
            return it->second;
        }
        throw LineError{ref.line, "there is no user \"" + ref.text + "\" in the file"};
    }

    std::u16string KindOf(const PlannedObject& object) const
    {
        // The kind= option comes first, then the ProgID's kind line, then the ProgID itself.
        if (object.kind) return *object.kind;
        if (auto it = m_kindOf.find(object.progId); it != m_kindOf.end()) return it->second;
        return object.progId;
    }

    // An object may not stand below itself: an object whose chain of parents
    // meets an object twice is refused, those of the loop and those that lead
    // into it. Each object is walked once: a walk stops at an object whose
    // outcome is known, and gives its own to every object it passed.
    void CheckParentChains(std::vector<LineError>& errors) const
    {
        std::unordered_map<LONG, const PlannedObject*> byId;
        for (const PlannedObject& o : m_objects) byId.emplace(o.id, &o);
        enum class Mark : unsigned char { None, OnWalk, Fine, Loops };
        std::unordered_map<LONG, Mark> marks;
        std::vector<Mark*> walk;
        for (const PlannedObject& o : m_objects) {
            walk.clear();
            Mark outcome = Mark::Fine;
            // A chain ends at parent 0 or at an id with no object or category line (a fixed object
            // or a missing one).
            for (LONG id = o.id; id != 0;) {
                const auto it = byId.find(id);
                if (it == byId.end()) break;
                Mark& mark = marks[id];
                if (mark != Mark::None) {
                    // Meeting a mark of the current walk means a loop. With 1→2, 2→3 and 3→2,
                    // walking 1 reaches 2 again, so 1, 2 and 3 are all marked Loops.
                    outcome = mark == Mark::OnWalk ? Mark::Loops : mark;
                    break;
                }
                mark = Mark::OnWalk;
                walk.push_back(&mark);
                id = it->second->parent;
            }
            // Every object passed takes the walk's outcome, so none is walked again.
            for (Mark* mark : walk) *mark = outcome;
        }
        for (const PlannedObject& o : m_objects)
            if (marks[o.id] == Mark::Loops)
                errors.push_back({o.line, "object " + std::to_string(o.id) + " stands below itself"});
    }

    // --- instances: scheduling info, calendar days and destinations

    // A "schedule", "calendar-day" or "destination" line; false for another keyword.
    bool ReadSchedulingLine(const std::string& keyword, std::vector<Field>& fields)
    {
        if (keyword == "schedule") Schedule(fields);
        else if (keyword == "calendar-day") CalendarDay(fields);
        else if (keyword == "destination") Destination(fields);
        else return false;
        return true;
    }

    // A number or one of the words of a table.
    LONG Choice(const std::string& text, const std::vector<std::pair<const char*, LONG>>& words,
                const std::string& what) const
    {
        // The words are compared exactly and before numbers, so any 32-bit number is also
        // accepted.
        for (const auto& [word, value] : words)
            if (text == word) return value;
        if (const auto number = ParseLong(text)) return *number;
        std::string names;
        for (const auto& [word, value] : words) names += (names.empty() ? "" : ", ") + std::string(word);
        Fail(what + " \"" + text + "\" is none of " + names + " or a number");
    }

    SHORT Interval(const std::map<std::string, std::string>& options, const char* name) const
    {
        // An absent option gives 0; a given one must lie from -32768 to 32767.
        if (!options.count(name)) return 0;
        const auto number = ParseLong(options.at(name));
        if (!number || *number < INT16_MIN || *number > INT16_MAX)
            Fail(std::string(name) + "=" + options.at(name) + " is no 16-bit whole number");
        return static_cast<SHORT>(*number);
    }

    // "ID,ID,...": object ids (above 0), in order.
    std::vector<LONG> IdList(const std::string& text, const std::string& what) const
    {
        std::vector<LONG> ids;
        std::size_t start = 0;
        while (true) {
            const std::size_t comma = text.find(',', start);
            const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            const auto id = ParseLong(part);
            // An empty list, an empty entry or a trailing comma, such as "5,", fails here.
            if (!id || *id <= 0) Fail(what + ": \"" + part + "\" is no whole number above 0");
            ids.push_back(*id);
            if (comma == std::string::npos) return ids;
            start = comma + 1;
        }
    }

    // "TEXT;TEXT;...": texts that are not empty, in order.
    std::vector<std::u16string> TextList(const std::string& text, const std::string& what) const
    {
        std::vector<std::u16string> texts;
        std::size_t start = 0;
        while (true) {
            const std::size_t semicolon = text.find(';', start);
            const std::string part =
                text.substr(start, semicolon == std::string::npos ? std::string::npos : semicolon - start);
            // Refuses "a;;b", a trailing ";" and an empty list alike.
            if (part.empty()) Fail(what + ": an entry is empty");
            texts.push_back(Wide(part));
            if (semicolon == std::string::npos) return texts;
            start = semicolon + 1;
        }
    }

    void Schedule(std::vector<Field>& fields)
    {
        const auto options = Options(
            fields, 2,
            {"type", "error", "machine", "hours", "minutes", "days", "months", "nthday", "template", "group",
             "groupid", "events"},
            "schedule OBJECT STATUS [type=TYPE] [error=TEXT] [machine=NAME] [hours=N] [minutes=N] [days=N] "
            "[months=N] [nthday=N] [template=ID] [group=CHOICE] [groupid=ID] [events=ID,ID,...]");
        // The data is shared, so the planned record can be copied while the data is filled in
        // place.
        PlannedSchedule schedule{m_line, Id(fields[0], "the object id"), std::make_shared<SchedulingData>()};
        SchedulingData& data = *schedule.data;
        data.status = Choice(fields[1].text,
                             {{"running", 0}, {"success", 1}, {"failed", 3}, {"paused", 8}, {"pending", 9}},
                             "the status");
        if (options.count("type"))
            data.type = Choice(options.at("type"),
                               {{"once", vzScheduleTypeOnce}, {"hourly", vzScheduleTypeHourly},
                                {"daily", vzScheduleTypeDaily}, {"weekly", 3}, {"monthly", vzScheduleTypeMonthly},
                                {"nthday", vzScheduleTypeNthDay}, {"firstmonday", vzScheduleType1stMonday},
                                {"lastday", vzScheduleTypeLastDay}, {"calendar", vzScheduleTypeCalendar},
                                {"template", 9}},
                               "the type");
        if (options.count("error")) data.errorMessage = Wide(options.at("error"));
        // The machine is kept as an extra SI_MACHINE_USED property of the scheduling data, not as
        // a field.
        if (options.count("machine")) data.properties.emplace_back(u"SI_MACHINE_USED", Wide(options.at("machine")).c_str());
        data.intervalHours = Interval(options, "hours");
        data.intervalMinutes = Interval(options, "minutes");
        data.intervalDays = Interval(options, "days");
        data.intervalMonths = Interval(options, "months");
        data.intervalNthDay = Interval(options, "nthday");
        // Wrapping the text in a Field reuses Id's check that the number is above 0.
        if (options.count("template")) data.calendarTemplate = Id(Field{options.at("template")}, "the template id");
        if (options.count("group"))
            data.serverGroupChoice = Choice(
                options.at("group"),
                {{"first", vzGroupFirstAvailable}, {"preferred", vzGroupPreferred}, {"specified", vzGroupSpecified}},
                "the server-group choice");
        if (options.count("groupid")) data.serverGroup = Id(Field{options.at("groupid")}, "the server group id");
        if (options.count("events")) data.events = IdList(options.at("events"), "events");
        // Checked after the options, so an error in the options of a duplicate line is reported
        // first.
        if (!m_scheduled.insert(schedule.object).second) Fail("object " + fields[0].text + " has a schedule already");
        m_schedules.push_back(std::move(schedule));
    }

    // "YEAR-MONTH-DAY", each part 0 when not given.
    void CalendarDate(const std::string& text, LONG& year, LONG& month, LONG& day) const
    {
        const std::size_t first = text.find('-');
        // Both dashes are needed; "2024-05" fails because the month and day parts are missing.
        const std::size_t second = first == std::string::npos ? first : text.find('-', first + 1);
        const auto y = ParseLong(text.substr(0, first));
        const auto m = second == std::string::npos ? std::nullopt : ParseLong(text.substr(first + 1, second - first - 1));
        const auto d = second == std::string::npos ? std::nullopt : ParseLong(text.substr(second + 1));
        // Checks only the ranges, not the calendar: 2024-2-31 passes and 0-0-0 means nothing
        // given. A leading "-" leaves the year part empty and fails.
        if (!y || !m || !d || *y < 0 || *y > 9999 || *m < 0 || *m > 12 || *d < 0 || *d > 31)
            Fail("\"" + text + "\" is no YEAR-MONTH-DAY (each part 0 when not given)");
        year = *y;
        month = *m;
        day = *d;
    }

    void CalendarDay(std::vector<Field>& fields)
    {
        const auto options = Options(fields, 1, {"start", "end", "weekday", "week"},
                                     "calendar-day OBJECT [start=Y-M-D] [end=Y-M-D] [weekday=D] [week=W]");
        PlannedCalendarDay day{m_line, Id(fields[0], "the object id"), {}};
        if (options.count("start")) CalendarDate(options.at("start"), day.data.startYear, day.data.startMonth, day.data.startDay);
        if (options.count("end")) CalendarDate(options.at("end"), day.data.endYear, day.data.endMonth, day.data.endDay);
        if (options.count("weekday")) {
            const auto d = ParseLong(options.at("weekday"));
            if (!d || *d < 0 || *d > 7) Fail("weekday=" + options.at("weekday") + " is none of 0 (every day) to 7");
            day.data.dayOfWeek = *d;
        }
        if (options.count("week")) {
            const auto w = ParseLong(options.at("week"));
            if (!w || *w < 0 || *w > 6) Fail("week=" + options.at("week") + " is none of 0 to 6 (the last week)");
            day.data.weekNumber = *w;
        }
        // An object may have many calendar-day lines; they keep file order.
        m_calendarDays.push_back(day);
    }

    void Destination(std::vector<Field>& fields)
    {
        const auto options = Options(fields, 2, {"server", "path", "to", "cc", "subject", "recipients", "flag"},
                                     "destination OBJECT KIND [empty] [server=TEXT] [path=TEXT] [to=ADDR;...] "
                                     "[cc=ADDR;...] [subject=TEXT] [recipients=ID,...] [flag=N]",
                                     {"empty"});
        PlannedDestination destination{m_line, Id(fields[0], "the object id"), {}};
        DestinationData& data = destination.data;
        data.name = Wide(fields[1].text);
        data.empty = options.count("empty") > 0;
        if (options.count("server")) data.options.serverName = Wide(options.at("server"));
        // Only one path can be given, since the option can appear once.
        if (options.count("path")) data.options.files.push_back(Wide(options.at("path")));
        if (options.count("to")) data.options.firstAddresses = TextList(options.at("to"), "to");
        if (options.count("cc")) data.options.secondAddresses = TextList(options.at("cc"), "cc");
        if (options.count("subject")) data.options.subject = Wide(options.at("subject"));
        if (options.count("recipients")) data.options.recipients = IdList(options.at("recipients"), "recipients");
        if (options.count("flag")) {
            const auto flag = ParseLong(options.at("flag"));
            if (!flag) Fail("flag=" + options.at("flag") + " is no whole number");
            data.options.flag = *flag;
        }
        // Each object may have one destination line.
        if (!m_destinationObjects.insert(destination.object).second)
            Fail("object " + fields[0].text + " has a destination already");
        m_destinations.push_back(std::move(destination));
    }

    // A schedule's object is an object of the file; calendar days and
    // destinations belong to an object that has a schedule line.
    template <class Check>
    void ResolveScheduling(Check& check) const
    {
        auto scheduled = [&](std::size_t line, LONG object) {
            // Checks only for a schedule line; that the object exists is checked on the schedule
            // line itself.
            if (!m_scheduled.count(object))
                throw LineError{line, "object " + std::to_string(object) + " has no schedule line"};
        };
        for (const PlannedSchedule& s : m_schedules) check([&] { RequireObject(s.line, s.object); });
        for (const PlannedCalendarDay& d : m_calendarDays) check([&] { scheduled(d.line, d.object); });
        for (const PlannedDestination& d : m_destinations) check([&] { scheduled(d.line, d.object); });
    }

    void StoreScheduling(std::map<LONG, ObjectData>& objects) const
    {
        std::map<LONG, std::shared_ptr<SchedulingData>> scheduling;
        // Each schedule's data is copied into a new SchedulingData, so Store leaves the plan's
        // data unchanged.
        for (const PlannedSchedule& s : m_schedules) scheduling[s.object] = std::make_shared<SchedulingData>(*s.data);
        // Cannot throw after a successful Resolve, which checked that every calendar day and
        // destination has a schedule line.
        for (const PlannedCalendarDay& d : m_calendarDays) scheduling.at(d.object)->calendarDays.push_back(d.data);
        for (const PlannedDestination& d : m_destinations) scheduling.at(d.object)->destination = d.data;
        for (auto& [object, data] : scheduling) objects[object].scheduling = std::move(data);
    }

    struct PlannedSchedule {
        std::size_t line;
        LONG object;
        std::shared_ptr<SchedulingData> data;
    };
    struct PlannedCalendarDay {
        std::size_t line;
        LONG object;
        CalendarDayData data;
    };
    struct PlannedDestination {
        std::size_t line;
        LONG object;
        DestinationData data;
    };
    std::vector<PlannedSchedule> m_schedules;
    std::vector<PlannedCalendarDay> m_calendarDays;
    std::vector<PlannedDestination> m_destinations;
    std::set<LONG> m_scheduled;           // the objects of the schedule lines
    std::set<LONG> m_destinationObjects;  // the objects of the destination lines

    std::string m_directory;
    std::size_t m_line = 0;
    std::vector<PlannedUser> m_users;
    std::map<LONG, LONG> m_userIds;                // the users by id
    std::map<std::u16string, LONG> m_userNames;    // and by name
    std::vector<PlannedSetting> m_settings;
    std::vector<PlannedKind> m_kinds;
    std::map<std::u16string, std::u16string> m_kindOf;  // ProgID -> kind
    bool m_fixed = false;
    std::vector<PlannedObject> m_objects;
    std::set<LONG> m_objectIds;
    std::vector<PlannedProperty> m_properties;
    std::set<std::pair<LONG, std::u16string>> m_propertyNames;  // (object, name) of the property lines
    std::vector<PlannedFile> m_files;
    std::vector<PlannedRight> m_rights;
    std::optional<LONG> m_reports;
    std::size_t m_reportsLine = 0;
    std::set<LONG> m_categories;
    std::map<LONG, bool> m_personal;  // category id -> whether it is in the personal tree
    std::vector<PlannedMember> m_members;
    std::set<std::pair<LONG, LONG>> m_memberships;  // (category, object) of the member lines
};

}  // namespace

RepositoryFileResult LoadRepositoryText(Platform& platform, std::string_view text, const std::string& name,
                                        const std::string& directory)
{
    Plan plan(directory);
    try {
        std::size_t number = 0;
        std::size_t start = 0;
        // Splits at "\n". A "\r" before it is dropped by SplitFields as a blank, and a final
        // newline adds no empty line.
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            ++number;
            std::string line(text.substr(start, end - start));
            // A UTF-8 byte-order mark is removed from the start of the first line only.
            if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
            // A bad field or option throws at once, so a parse error stops at that line and no
            // later line is read.
            plan.ReadLine(line, number);
            start = end + 1;
        }
        // Runs only after every line is read, so references may point forward in the file.
        plan.Resolve();
    } catch (const LineError& e) {
        RepositoryFileResult result;
        result.line = e.line;
        // The error reads "name:line: message", with the name as the caller gave it.
        result.error = name + ":" + std::to_string(e.line) + ": " + e.message;
        return result;
    }
    // Store runs only when every line parsed and resolved, so nothing of a bad file reaches the
    // platform.
    return plan.Store(platform);
}

RepositoryFileResult LoadRepository(Platform& platform, const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec) || !in) {
        RepositoryFileResult result;
        result.error = file + ":0: the file cannot be read";
        return result;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::filesystem::path path(file);
    // File names in the file are taken relative to its directory, or to "." when the path has no
    // directory part.
    return LoadRepositoryText(platform, text, file, path.has_parent_path() ? path.parent_path().string() : ".");
}

}  // namespace reportserver
