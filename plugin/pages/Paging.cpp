// Keyset paging of admin listings: the paging settings, the conditions and
// ORDER BY of a page's query, the count of a listing, the page index and its
// links.
#include "pages/Paging.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "pages/AdminPluginsRegistry.h"
#include "pages/BasicPage.h"
#include "pages/Facets.h"
#include "pages/PageEncoding.h"
#include "qorlib/GetCOMError.h"
#include "qorlib/SAssert.h"
#include "qorlib/SDateTime.h"
#include "qorlib/SQueryString.h"
#include "qorlib/SResManager.h"
#include "qorlib/SWebEncode.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using QorLib301::SIArray;
using QorLib301::SResString;
using QorLib301::SWCharString;
using QorLib301::SWebEncode;

namespace {

// File tag for this file's error reports, including those raised by the page index reader.
constexpr const char* kThisFile = ".\\Paging";

// ---------------------------------------------------------------------------
// Paging settings

// One registry value, read once per process.
struct CachedSetting {
    // Stored with release ordering only after value is written, so a thread that sees true through
    // the acquire load also sees the value.
    std::atomic<bool> read{false};
    int value = 0;
};

// Where a paging setting comes from: its registry value, the user's web
// setting over it, and the default when neither gives a number.
struct PagingSetting {
    const OLECHAR* registryName;
    const OLECHAR* webSetting;
    int defaultValue;
    std::optional<int> registryLimit;  // a registry value above it becomes it
};

// Objects per page default to 100 with no cap on the registry value. Index characters default to
// 6, and a registry value above 32 is cut to 32; the user's web setting is not capped.
constexpr PagingSetting kObjectsPerPage{u"ObjectsPerPage", u"PXN_ADMIN_OBJSPERPAGE", 100, std::nullopt};
constexpr PagingSetting kMaxPageIndexChars{u"MaxPageIndexChars", u"PXN_ADMIN_MAXCHARSINDEX", 6, 32};

// One mutex serves both caches and is taken only until read is set. Nothing resets the caches, so
// a registry change is seen only by a new process.
std::mutex g_settingsMutex;
CachedSetting g_objectsPerPage;
CachedSetting g_maxPageIndexChars;

// The whole text as a decimal int, or the default.
int ParseSetting(const SWCharString& text, int defaultValue)
{
    // Any text that FromString rejects gives the default, not whatever value holds after the
    // failed parse.
    int value = defaultValue;
    if (!QorLib301::SWCharStringConv::FromString(text, value, 10)) return defaultValue;
    return value;
}

int RegistryValue(CachedSetting& cache, const PagingSetting& setting)
{
    // Double-checked: once read is true no lock is taken, and the second check under the lock
    // keeps two first callers from both reading the registry.
    if (cache.read.load(std::memory_order_acquire)) return cache.value;
    std::lock_guard lock(g_settingsMutex);
    if (cache.read.load(std::memory_order_relaxed)) return cache.value;
    const AdminPluginsRegistry registry(u"VantorZelmont.KSRAdmin");
    // The setting's default is passed as the registry default, so a missing value parses to the
    // same default.
    const SWCharString text =
        registry.ReadValue(setting.registryName, QorLib301::SWCharStringConv::ToString(setting.defaultValue));
    int value = ParseSetting(text, setting.defaultValue);
    // E.g. a MaxPageIndexChars of 50 in the registry is kept as 32; only the upper bound is
    // applied, so a negative value stays as it is.
    if (setting.registryLimit && value > *setting.registryLimit) value = *setting.registryLimit;
    cache.value = value;
    cache.read.store(true, std::memory_order_release);
    return value;
}

// The registry value, or the user's web setting when it is set. The value is
// this request's: nothing of the setting is kept.
int SettingForRequest(CachedSetting& cache, const PagingSetting& setting, ISZelmontSession* session)
{
    // The registry value is looked up (and cached) first; without a session or its user info, that
    // value is the result.
    int result = RegistryValue(cache, setting);
    CComPtr<ISZelmontUserInfo> user;
    if (!session || FAILED(pages::GetUserInfo(session, user))) return result;
    CComBSTR name(setting.webSetting);
    CComBSTR value;
    // An empty web setting keeps the registry value, but a non-empty one that does not parse gives
    // the setting's default, not the registry value.
    if (SUCCEEDED(user->GetSettingValue(name, &value)) && value.Length() > 0)
        result = ParseSetting(SWCharString(static_cast<const OLECHAR*>(value.m_str)), setting.defaultValue);
    return result;
}

// ---------------------------------------------------------------------------
// Conditions

struct PagingKey {
    // One sort key: name is the query column, start points to a posted value that is compared
    // inclusively, and boundary to one compared exclusively in the chosen direction. Either
    // pointer may be null.
    SWCharString name;
    BSTR* start = nullptr;
    BSTR* boundary = nullptr;
};

// ValueOf dereferences the pointer, so it must only get keys that passed this test; Format is
// called only after every key has.
bool IsGiven(const BSTR* value) { return value && *value && SysStringLen(*value) > 0; }

SWCharString ValueOf(const BSTR* value) { return SWCharString(static_cast<const OLECHAR*>(*value)); }

bool IsPrev(const BSTR* prevOrNext)
{
    // Compares the BSTR's full length, so only exactly "prev" matches; a null BSTR has length 0
    // and reads as empty.
    return prevOrNext && std::u16string_view(*prevOrNext ? *prevOrNext : u"", SysStringLen(*prevOrNext)) == u"prev";
}

// Keys that repeat collapse: (K, K, L) is (K, L), (K, K) is (K).
std::vector<PagingKey> Collapse(std::vector<PagingKey> keys)
{
    while (keys.size() > 1 && keys[0].name.compareNoCase(keys[1].name) == 0) keys.erase(keys.begin());
    // Only leading repeats are dropped, comparing names without case: (K, L, L) stays as it is.
    return keys;
}

SWCharString Format(const std::vector<PagingKey>& keys, bool useStart, bool greater, bool inclusive)
{
    // useStart picks which posted value feeds every key, so start and boundary values are never
    // mixed in one condition.
    auto value = [&](const PagingKey& key) { return ValueOf(useStart ? key.start : key.boundary); };
    switch (keys.size()) {
    case 1: return CBasicPage::FormatPagingCondition(keys[0].name, value(keys[0]), greater, inclusive);
    case 2:
        return CBasicPage::FormatPagingCondition(keys[0].name, value(keys[0]), keys[1].name, value(keys[1]), greater,
                                                 inclusive);
    // Three or more keys use the first three; the public overloads pass at most three.
    default:
        return CBasicPage::FormatPagingCondition(keys[0].name, value(keys[0]), keys[1].name, value(keys[1]),
                                                 keys[2].name, value(keys[2]), greater, inclusive);
    }
}

int PagingConditions(SWCharString& condition, SWCharString& order, bool descending, BSTR* prevOrNext,
                     std::vector<PagingKey> keys)
{
    // Returns 1 when every key has a start value, and also when any key lacks a boundary value,
    // which leaves condition empty; -1 when paging back from the boundary values. E.g. ascending,
    // one key SI_NAME with start 'M' gives " AND (SI_NAME >= 'M')" and 1; boundary 'M' with "prev"
    // gives " AND (SI_NAME < 'M')", order DESC and -1.
    keys = Collapse(std::move(keys));
    condition = SWCharString();
    order = descending ? SWCharString(u"DESC") : SWCharString();
    bool greater = !descending;
    // Start values win: when every key has one, prevOrNext and the boundary values are ignored.
    if (std::all_of(keys.begin(), keys.end(), [](const PagingKey& k) { return IsGiven(k.start); })) {
        condition += Format(keys, true, greater, true);
        return 1;
    }
    // Without a full set of boundary values there is no condition, so the query reads from the top
    // of the order.
    if (!std::all_of(keys.begin(), keys.end(), [](const PagingKey& k) { return IsGiven(k.boundary); })) return 1;
    int direction = 1;
    // Going back flips both the comparison and the sort order, so the rows nearest the boundary
    // come first, in reverse of the listing's own order.
    if (IsPrev(prevOrNext)) {
        direction = -1;
        greater = !greater;
        order = descending ? SWCharString() : SWCharString(u"DESC");
    }
    condition += Format(keys, false, greater, false);
    return direction;
}

bool PagingCondition(SWCharString& condition, SWCharString& order, bool descending, BSTR* prevOrNext,
                     std::vector<PagingKey> keys)
{
    // The same as PagingConditions without start values: false also when a boundary is missing
    // (condition stays empty), true only when paging back.
    keys = Collapse(std::move(keys));
    condition = SWCharString();
    order = descending ? SWCharString(u"DESC") : SWCharString();
    if (!std::all_of(keys.begin(), keys.end(), [](const PagingKey& k) { return IsGiven(k.boundary); })) return false;
    bool greater = !descending;
    bool backwards = false;
    if (IsPrev(prevOrNext)) {
        backwards = true;
        greater = !greater;
        order = descending ? SWCharString() : SWCharString(u"DESC");
    }
    condition += Format(keys, false, greater, false);
    return backwards;
}

SWCharString Operator(bool greater, bool inclusive)
{
    // E.g. greater with inclusive gives ">=", and neither gives "<".
    SWCharString op(greater ? u">" : u"<");
    if (inclusive) op += u"=";
    return op;
}

SWCharString Escaped(SWCharString value)
{
    // Works on a copy, since value is taken by value; the result is placed between single quotes
    // by the callers.
    QorLib301::SInfoQueryString::ValidateAStringValue(value);
    return value;
}

// ---------------------------------------------------------------------------
// Page index

// The entry of an array, or the empty text when the array has none.
const SWCharString& EntryOr(const SIArray<SWCharString>& values, std::size_t index)
{
    // A function-local static, so the returned reference stays valid after the call.
    static const SWCharString kEmpty;
    return index < values.size() ? values[index] : kEmpty;
}

// The time zone of SI_UPDATE_TS names: the zone that the text of the session's
// zone string names, or the local zone when the session gives none or the text
// names no zone.
QorLib301::STimeZone SessionTimeZone(ISZelmontSession* session)
{
    // The session gives a resource id whose string names the zone. A failed get_TimeZone and a
    // name that STimeZone cannot parse both give TZ_Local.
    LONG zoneString = 0;
    if (!session || FAILED(session->get_TimeZone(&zoneString))) return QorLib301::STimeZone::TZ_Local;
    const SWCharString zone = QorLib301::SResManager::LoadStringW(static_cast<UINT>(zoneString), 0);
    return QorLib301::STimeZone::FromName(zone).value_or(QorLib301::STimeZone::TZ_Local);
}

// One page's first or last object, read for the index.
struct IndexValues {
    SWCharString name;
    SWCharString id;
    SWCharString sortValue;
};

// Reads one object at a time, by 1-based position, from the listing for BuildPageIndex: its name,
// its id and, when asked, its sort value. It keeps references to the caller's property names, so
// it must not outlive them. Each failed read or conversion is reported under BuildPageIndex's name
// and ends the read with false.
class PageIndexReader {
public:
    PageIndexReader(ErrorLog* errorLog, ISInfoObjects* collection, const SWCharString& nameProperty,
                    const SWCharString& idProperty, const SWCharString& sortProperty, bool useSort,
                    const QorLib301::STimeZone& zone)
        : m_errorLog(errorLog), m_collection(collection), m_nameProperty(nameProperty), m_idProperty(idProperty),
          m_sortProperty(sortProperty), m_useSort(useSort), m_zone(zone),
          m_timestamps(nameProperty == u"SI_UPDATE_TS")
    {
    }

    // The values of the object at the 1-based index; false after a report.
    bool Read(LONG index, IndexValues& values)
    {
        CComPtr<ISInfoObject> object;
        // get_Item takes the position as a variant; a success that gives no object counts as
        // E_POINTER.
        HRESULT hr = m_collection->get_Item(CComVariant(index), &object);
        if (SUCCEEDED(hr) && !object) hr = E_POINTER;
        if (FAILED(hr)) return Fail(hr, __LINE__);

        CComVariant name;
        // For SI_UPDATE_TS the value is read as a date and written as UTC text with milliseconds;
        // any other name property is read as text.
        if (!ReadProperty(object, m_nameProperty, m_timestamps ? VT_DATE : VT_BSTR, name)) return false;
        if (m_timestamps)
            values.name = FormatUtcTimestamp(&name.date, m_zone);
        else
            values.name = SWCharString(static_cast<const OLECHAR*>(name.bstrVal));
        CComVariant id;
        if (!ReadProperty(object, m_idProperty, VT_BSTR, id)) return false;
        values.id = SWCharString(static_cast<const OLECHAR*>(id.bstrVal));
        // Sort values are read only when the sort property differs from both the name and the id
        // property, so the read is never repeated for one of them.
        if (m_useSort) {
            CComVariant sort;
            if (!ReadProperty(object, m_sortProperty, VT_BSTR, sort)) return false;
            values.sortValue = SWCharString(static_cast<const OLECHAR*>(sort.bstrVal));
        }
        return true;
    }

private:
    // The property converted to the type; a failing read or conversion is reported.
    bool ReadProperty(ISInfoObject* object, const SWCharString& property, VARTYPE type, CComVariant& value)
    {
        CComBSTR name(property.c_str());
        CComVariant raw;
        HRESULT hr = object->get_Property(name, &raw);
        // The converted copy goes into value and raw keeps the original; flags 0 asks for the
        // default conversion rules.
        if (SUCCEEDED(hr)) hr = VariantChangeType(&value, &raw, 0, type);
        if (FAILED(hr)) return Fail(hr, __LINE__);
        return true;
    }

    bool Fail(HRESULT hr, int line)
    {
        SWCharString message;
        CBasicPage::ReportCOMError(m_errorLog, hr, kThisFile, line, "CBasicPage::BuildPageIndex", message);
        return false;
    }

    ErrorLog* m_errorLog;
    ISInfoObjects* m_collection;
    const SWCharString& m_nameProperty;
    const SWCharString& m_idProperty;
    const SWCharString& m_sortProperty;
    bool m_useSort;
    QorLib301::STimeZone m_zone;
    bool m_timestamps;
};

// The first characters of a page's first name that label its index link.
SWCharString IndexLabel(const SWCharString& first, const SWCharString* previousLast, int maxChars)
{
    // A positive maxChars takes up to that many characters. Otherwise the first page takes 3, and
    // each later page takes enough to pass the first difference from the previous page's last
    // name, at least 3. E.g. "Martin" after "Marsh" differs at position 4, so "Mart" is shown.
    const std::size_t length = first.getNChars();
    std::size_t take = length;
    if (maxChars > 0) {
        take = std::min<std::size_t>(length, static_cast<std::size_t>(maxChars));
    } else if (!previousLast) {
        take = std::min<std::size_t>(length, 3);
    } else {
        // common is the shorter length, so the comparison never runs past either name.
        const int common = static_cast<int>(std::min(length, previousLast->getNChars()));
        const int mismatch = FirstMismatchPosition(first, *previousLast, common);
        take = std::min<std::size_t>(length, static_cast<std::size_t>(std::max(mismatch, 3)));
    }
    return first.left(take);
}

}  // namespace

// ---------------------------------------------------------------------------
// Settings and page count

int CBasicPage::GetObjectsPerPage(ISZelmontSession* session)
{
    // Read on each call; only the registry part is cached, the user's setting is asked every time.
    return SettingForRequest(g_objectsPerPage, kObjectsPerPage, session);
}

int CBasicPage::GetMaxPageIndexChars(ISZelmontSession* session)
{
    return SettingForRequest(g_maxPageIndexChars, kMaxPageIndexChars, session);
}

int CBasicPage::GetPageCount(ISZelmontSession* session, int count, int* objectsPerPage)
{
    // Ceiling division: 250 objects at 100 per page give 2 + 1 = 3 pages. A setting below 1, or a
    // count that fits one page (0 included), gives 1, and perPage is still passed back.
    const int perPage = GetObjectsPerPage(session);
    if (objectsPerPage) *objectsPerPage = perPage;
    if (perPage < 1 || count <= perPage) return 1;
    return count / perPage + (count % perPage != 0 ? 1 : 0);
}

LONG CBasicPage::GetQueryTop(std::int64_t objects)
{
    // Clamps a 64-bit count to LONG for a query's top. 0 or less means no limit and gives LONG's
    // maximum, and 5000000000 becomes 2147483647.
    constexpr std::int64_t kMax = std::numeric_limits<LONG>::max();
    if (objects < 1) return static_cast<LONG>(kMax);
    return static_cast<LONG>(std::min(objects, kMax));
}

// ---------------------------------------------------------------------------
// Conditions and ORDER BY

int CBasicPage::BuildPagingConditions(SWCharString& condition, SWCharString& order, bool descending, BSTR* prevOrNext,
                                      const SWCharString& key1, BSTR* start1, BSTR* boundary1)
{
    // Each overload packs its keys in order, the first being the most significant in the nested
    // condition.
    return PagingConditions(condition, order, descending, prevOrNext, {{key1, start1, boundary1}});
}

int CBasicPage::BuildPagingConditions(SWCharString& condition, SWCharString& order, bool descending, BSTR* prevOrNext,
                                      const SWCharString& key1, BSTR* start1, BSTR* boundary1,
                                      const SWCharString& key2, BSTR* start2, BSTR* boundary2)
{
    return PagingConditions(condition, order, descending, prevOrNext,
                            {{key1, start1, boundary1}, {key2, start2, boundary2}});
}

int CBasicPage::BuildPagingConditions(SWCharString& condition, SWCharString& order, bool descending, BSTR* prevOrNext,
                                      const SWCharString& key1, BSTR* start1, BSTR* boundary1,
                                      const SWCharString& key2, BSTR* start2, BSTR* boundary2,
                                      const SWCharString& key3, BSTR* start3, BSTR* boundary3)
{
    return PagingConditions(condition, order, descending, prevOrNext,
                            {{key1, start1, boundary1}, {key2, start2, boundary2}, {key3, start3, boundary3}});
}

bool CBasicPage::BuildPagingCondition(SWCharString& condition, SWCharString& order, bool descending, BSTR* prevOrNext,
                                      const SWCharString& key1, BSTR* boundary1)
{
    // Without start values every key's start is null, so only the boundary path can apply.
    return PagingCondition(condition, order, descending, prevOrNext, {{key1, nullptr, boundary1}});
}

bool CBasicPage::BuildPagingCondition(SWCharString& condition, SWCharString& order, bool descending, BSTR* prevOrNext,
                                      const SWCharString& key1, BSTR* boundary1, const SWCharString& key2,
                                      BSTR* boundary2)
{
    return PagingCondition(condition, order, descending, prevOrNext,
                           {{key1, nullptr, boundary1}, {key2, nullptr, boundary2}});
}

bool CBasicPage::BuildPagingCondition(SWCharString& condition, SWCharString& order, bool descending, BSTR* prevOrNext,
                                      const SWCharString& key1, BSTR* boundary1, const SWCharString& key2,
                                      BSTR* boundary2, const SWCharString& key3, BSTR* boundary3)
{
    return PagingCondition(condition, order, descending, prevOrNext,
                           {{key1, nullptr, boundary1}, {key2, nullptr, boundary2}, {key3, nullptr, boundary3}});
}

SWCharString CBasicPage::FormatPagingCondition(const SWCharString& key1, const SWCharString& value1, bool greater,
                                               bool inclusive)
{
    // E.g. key SI_NAME, value 'M', greater and inclusive give " AND (SI_NAME >= 'M')"; the leading
    // AND lets the text be appended to an existing WHERE.
    SResString text(u" AND (%1 %2 '%3')");
    text << key1 << Operator(greater, inclusive) << Escaped(value1);
    return text.getString();
}

SWCharString CBasicPage::FormatPagingCondition(const SWCharString& key1, const SWCharString& value1,
                                               const SWCharString& key2, const SWCharString& value2, bool greater,
                                               bool inclusive)
{
    // Keyset test on two keys: strictly past the first key, or equal on it and past the second.
    // Only the last key takes inclusive, e.g. ascending and inclusive from ('B', '5') gives " AND
    // (K1 > 'B' OR (K1 = 'B' AND (K2 >= '5')))".
    SResString inner(u"%1 %2 '%3'");
    inner << key2 << Operator(greater, inclusive) << Escaped(value2);
    SResString text(u" AND (%1 %2 '%3' OR (%1 = '%3' AND (%4)))");
    text << key1 << Operator(greater, false) << Escaped(value1) << inner.getString();
    return text.getString();
}

SWCharString CBasicPage::FormatPagingCondition(const SWCharString& key1, const SWCharString& value1,
                                               const SWCharString& key2, const SWCharString& value2,
                                               const SWCharString& key3, const SWCharString& value3, bool greater,
                                               bool inclusive)
{
    // The same nesting with three keys: the first two keys are compared strictly and only the
    // third takes inclusive. Every value is quoted as a string.
    SResString inner(u"%1 %2 '%3' OR (%1 = '%3' AND %4 %5 '%6')");
    inner << key2 << Operator(greater, false) << Escaped(value2) << key3 << Operator(greater, inclusive)
          << Escaped(value3);
    SResString text(u" AND (%1 %2 '%3' OR (%1 = '%3' AND (%4)))");
    text << key1 << Operator(greater, false) << Escaped(value1) << inner.getString();
    return text.getString();
}

SWCharString CBasicPage::BuildOrderByClause(const SWCharString& key1, const SWCharString& key2,
                                            const SWCharString& key3, const SWCharString& order)
{
    // Every key gets the same direction. key1 is dropped when it equals key2 without case, e.g.
    // (SI_NAME, SI_NAME, SI_ID, "desc") gives " ORDER BY SI_NAME DESC, SI_ID DESC"; key2 and key3
    // are always written.
    const SWCharString suffix = order.compareNoCase(u"DESC") == 0 ? SWCharString(u" DESC") : SWCharString();
    SWCharString clause(u" ORDER BY ");
    if (key1.compareNoCase(key2) != 0) clause << key1 << suffix << u", ";
    clause << key2 << suffix << u", " << key3 << suffix;
    return clause;
}

// ---------------------------------------------------------------------------
// Count

bool CBasicPage::GetAggregateCount(const CComBSTR& text, IDepotix* repository, ErrorLog* errorLog, LONG* count,
                                   SWCharString& error)
{
    // The caller's text follows "SELECT COUNT(SI_ID) " directly. The count is read from the first
    // result object's SI_AGGREGATE_COUNT bag, property SI_ID, and the repository is held by a
    // smart pointer for the whole call.
    const CComPtr<IDepotix> held(repository);
    auto fail = [&](HRESULT hr, int line) {
        CBasicPage::ReportCOMError(errorLog, hr, kThisFile, line, "CBasicPage::GetAggregateCount", error);
        // ReportCOMError fills error first; it is then replaced with the text for the HRESULT.
        error = QorLib301::GetCOMError(hr);
        return false;
    };
    if (!held) return fail(E_POINTER, __LINE__);

    SWCharString query(u"SELECT COUNT(SI_ID) ");
    query += static_cast<const OLECHAR*>(text.m_str);
    CComPtr<ISInfoObjects> result;
    HRESULT hr = held->Query(CComBSTR(query.c_str()), &result);
    if (SUCCEEDED(hr) && !result) hr = E_POINTER;
    if (FAILED(hr)) return fail(hr, __LINE__);

    LONG objects = 0;
    // An unreadable count or an empty result returns false without a report, leaving count and
    // error unchanged.
    if (FAILED(result->get_Count(&objects)) || objects < 1) return false;

    CComPtr<ISInfoObject> first;
    hr = result->get_Item(CComVariant(static_cast<LONG>(1)), &first);
    if (SUCCEEDED(hr) && !first) hr = E_POINTER;
    if (FAILED(hr)) return fail(hr, __LINE__);

    CComPtr<ISProperties> bag;
    hr = GetPropertyBag(first, CComVariant(u"SI_AGGREGATE_COUNT"), &bag);
    if (SUCCEEDED(hr) && !bag) hr = E_POINTER;
    if (FAILED(hr)) return fail(hr, __LINE__);
    CComVariant value;
    hr = GetPropValue(bag, SWCharString(u"SI_ID"), &value);
    if (FAILED(hr)) return fail(hr, __LINE__);
    if (value.vt != VT_I4) {
        QorLib301::SAssert(__FILE__, __LINE__, "value.vt == VT_I4");
        hr = value.ChangeType(VT_I4);
        if (FAILED(hr)) return fail(hr, __LINE__);
    }
    // count may be null when the caller only needs to know whether the query worked.
    if (count) *count = value.lVal;
    return true;
}

// ---------------------------------------------------------------------------
// Page index

bool CBasicPage::BuildPageIndex(ISZelmontSession* session, ErrorLog* errorLog, ISInfoObjects* collection,
                                bool reversed, SIArray<SWCharString>& names, const SWCharString& nameProperty,
                                SIArray<SWCharString>& ids, const SWCharString& idProperty,
                                SIArray<SWCharString>& sortValues, const SWCharString& sortProperty)
{
    // Stores the first and last object of page p at entries 2(p-1) and 2(p-1)+1. E.g. 250 objects
    // at 100 per page read positions 1,100, 101,200 and 201,250; reversed, they read 250,151,
    // 150,51 and 50,1.
    const CComPtr<ISInfoObjects> held(collection);
    // No session gives false before the arrays are touched; an empty or unreadable collection
    // gives true and leaves them as they were.
    if (!session) return false;
    LONG count = 0;
    if (!held || FAILED(held->get_Count(&count))) {
        QorLib301::SAssert(__FILE__, __LINE__, "collection->get_Count");
        count = 0;
    }
    if (count <= 0) return true;

    int perPage = 0;
    const int pages = GetPageCount(session, count, &perPage);
    const bool useSort = !sortProperty.isEmpty() && sortProperty != nameProperty && sortProperty != idProperty;
    // Two entries per page; sortValues keeps its old size when no sort value is read.
    names.setSize(2 * static_cast<std::size_t>(pages));
    ids.setSize(2 * static_cast<std::size_t>(pages));
    if (useSort) sortValues.setSize(2 * static_cast<std::size_t>(pages));

    // The session's zone is looked up only for timestamp names, the only ones formatted with it.
    const QorLib301::STimeZone zone =
        nameProperty == u"SI_UPDATE_TS" ? SessionTimeZone(session) : QorLib301::STimeZone::TZ_Local;
    PageIndexReader reader(errorLog, held, nameProperty, idProperty, sortProperty, useSort, zone);

    // Indexes in 64 bits, kept within 1 .. count.
    std::int64_t start = reversed ? count : 1;
    for (int page = 1; page <= pages; ++page) {
        const std::int64_t firstIndex = start;
        std::int64_t lastIndex = 0;
        // A setting below 1 makes GetPageCount return 1, so the single page spans the whole
        // collection.
        if (perPage < 1) {
            lastIndex = reversed ? 1 : count;  // one page from the first object to the last
        } else if (!reversed) {
            start = std::min<std::int64_t>(start + perPage, static_cast<std::int64_t>(count) + 1);
            lastIndex = start - 1;
        } else {
            start = std::max<std::int64_t>(start - perPage, 0);
            lastIndex = start + 1;
        }
        IndexValues first;
        IndexValues last;
        // A failed read returns false, and the pages before it stay filled in.
        if (!reader.Read(static_cast<LONG>(firstIndex), first)) return false;
        if (!reader.Read(static_cast<LONG>(lastIndex), last)) return false;

        const std::size_t entry = 2 * static_cast<std::size_t>(page - 1);
        names[entry] = first.name;
        names[entry + 1] = last.name;
        ids[entry] = first.id;
        ids[entry + 1] = last.id;
        if (useSort) {
            sortValues[entry] = first.sortValue;
            sortValues[entry + 1] = last.sortValue;
        }
    }
    return true;
}

int CBasicPage::BuildPageIndexHTML(ISZelmontSession* session, const SWCharString& currentKey,
                                   const SIArray<SWCharString>& names, const SIArray<SWCharString>& ids,
                                   std::int64_t numberOffset, SWCharString& html,
                                   const SIArray<SWCharString>& sortValues)
{
    // Appends one link per page to html and returns 0; returns 1 with nothing appended when there
    // is no session or the arrays differ in size. A numberOffset of 0 or more numbers the pages
    // offset + 1, offset + 2, and so on; a negative one labels them with the start of their first
    // names. The page whose first id equals currentKey gets its own template and only its number
    // or label.
    if (!session) return 1;
    if (names.size() != ids.size() || (!sortValues.isEmpty() && sortValues.size() != names.size())) {
        QorLib301::SAssert(__FILE__, __LINE__, "page index arrays of the same size");
        return 1;
    }
    // Read once for all pages of this index.
    const int maxChars = GetMaxPageIndexChars(session);
    const std::size_t pages = names.size() / 2;
    for (std::size_t i = 1; i <= pages; ++i) {
        const std::size_t firstEntry = 2 * i - 2;
        const SWCharString& firstName = names[firstEntry];
        const SWCharString& firstId = ids[firstEntry];
        // An empty sortValues gives the empty text for every page.
        const SWCharString& sortValue = EntryOr(sortValues, firstEntry);
        const bool current = firstId.compare(currentKey) == 0;
        if (numberOffset >= 0) {
            const std::int64_t number = numberOffset + static_cast<std::int64_t>(i);
            SResString piece = LoadHTMLTemplate(current ? 11608 : 11604);
            if (current)
                piece << number;
            else
                piece << pages::ScriptInAttribute(firstName) << pages::ScriptInAttribute(firstId) << number
                      << pages::ScriptInAttribute(sortValue);
            html += piece.getString();
            continue;
        }
        // The previous page's last name sits just before this page's first entry, e.g. page 2
        // reads entry 1.
        const SWCharString* previousLast = i > 1 ? &names[firstEntry - 1] : nullptr;
        const SWCharString label =
            SWebEncode::HTMLNonBreakableSpace(SWebEncode::HTMLEncode(IndexLabel(firstName, previousLast, maxChars)));
        SResString piece = LoadHTMLTemplate(current ? 11608 : 11660);
        if (current) {
            piece << label;
        } else {
            // The tip names the page's first and last objects, each HTML-encoded, and as a whole
            // it is then script-encoded for the attribute.
            SResString tip = LoadHTMLTemplate(11662);
            tip << SWebEncode::HTMLEncode(firstName) << SWebEncode::HTMLEncode(names[firstEntry + 1]);
            piece << pages::ScriptInAttribute(firstName) << pages::ScriptInAttribute(firstId) << label
                  << pages::ScriptInAttribute(tip.getString()) << pages::ScriptInAttribute(sortValue);
        }
        html += piece.getString();
    }
    return 0;
}

void CBasicPage::BuildPrevNextLinks(const SIArray<SWCharString>& names, const SIArray<SWCharString>& ids,
                                    const SWCharString& prevOrNext, LONG total, LONG count,
                                    SWCharString& previousLink, SWCharString& nextLink,
                                    const SIArray<SWCharString>& sortValues)
{
    // The previous link starts from the first entry and the next link from the last. A next link
    // is written when more rows exist than were shown, or after a step back; a previous link after
    // a step forward, or after a step back when more rows exist. Links are only assigned, so when
    // there is none the caller's text is left as it was.
    const bool afterNext = prevOrNext == u"next";
    const bool afterPrev = prevOrNext == u"prev";
    const bool more = total > count;
    const bool haveEntries = !names.isEmpty() && !ids.isEmpty();
    auto link = [](UINT templateId, const SWCharString& name, const SWCharString& id, const SWCharString& sort) {
        SResString piece = LoadHTMLTemplate(templateId);
        piece << pages::ScriptInAttribute(name) << pages::ScriptInAttribute(id) << pages::ScriptInAttribute(sort);
        return piece.getString();
    };
    if ((afterNext || (afterPrev && more)) && haveEntries)
        previousLink = link(11788, names[0], ids[0], EntryOr(sortValues, 0));
    // The last sort value is used only when sortValues has entries; otherwise the link gets the
    // empty text.
    if ((more || afterPrev) && haveEntries)
        nextLink = link(11787, names[names.size() - 1], ids[ids.size() - 1],
                        sortValues.isEmpty() ? SWCharString() : sortValues[sortValues.size() - 1]);
}

void CBasicPage::BuildPagingText(const SWCharString& scriptDirectory, bool noPreviousPage, bool noNextPage,
                                 const SWCharString& nextLink, const SWCharString& previousLink, SWCharString& text)
{
    // With no link in either direction, text is cleared. Otherwise one of three templates is
    // chosen, e.g. noPreviousPage alone picks the one that takes only the next link.
    if (noPreviousPage && noNextPage) {
        text = SWCharString();
        return;
    }
    const UINT templateId = noPreviousPage ? 11784 : (noNextPage ? 11785 : 11786);
    SResString piece = LoadHTMLTemplate(templateId);
    // The directory and then whichever links are used are HTML-encoded and passed in the order
    // directory, previous, next.
    piece << SWebEncode::HTMLEncode(scriptDirectory);
    if (!noPreviousPage) piece << SWebEncode::HTMLEncode(previousLink);
    if (!noNextPage) piece << SWebEncode::HTMLEncode(nextLink);
    text = piece.getString();
}

// ---------------------------------------------------------------------------
// Small helpers

SWCharString FormatUtcTimestamp(const DATE* date, const QorLib301::STimeZone& zone)
{
    // The DATE is read as a time in zone and written in UTC with milliseconds; a null date or a
    // failed conversion gives the empty text.
    if (!date) return SWCharString();
    QorLib301::SDateTime moment;
    if (!QorLib301::sicDATEToSDateTime(*date, moment, zone)) return SWCharString();
    return moment.Format(u"yyyy-MM-dd HH:mm:ss.SSS", QorLib301::STimeZone::TZ_UTC);
}

int FirstMismatchPosition(SWCharString a, SWCharString b, int n)
{
    // Returns the 1-based position of the first differing character within the first n, or n when
    // they agree that far. A position past either text's end counts as a difference there; e.g.
    // "abc" and "abd" with n 3 give 3. An n below 1 is returned as it is.
    if (n < 1) return n;
    for (int i = 0; i < n; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (at >= a.getNChars() || at >= b.getNChars() || a.view()[at] != b.view()[at]) return i + 1;
    }
    return n;
}
