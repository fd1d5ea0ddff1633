// The OLAP client's connection URI class: parses a data-source URI into a
// provider name and named parameter items, lets a caller read, set and reset
// the items, rebuilds the URI from them, lists them as XML, and "opens" the
// connection for a test.
//
// The URI grammar, the item vocabulary and the XML are described in
// platform/olapclient/URI-GRAMMAR.md. In short:
//
//     sap://SERVER=bw1;SYSNR=00;USER=alice;PWD="p;w=d";USESAPLOGON
//
// Activation: the class is an installed system class (win/registry.h):
// CoCreateInstance(CLSID_ConnectionUriHelper, ...) finds this library through
// the registry, loads it when the process has not loaded it yet and asks its
// DllGetClassObject, in every program, whatever it is linked with.
//
// Data sources: there is no network. A deterministic fake server stands behind
// the class: the process-wide list olapclient::DataSources(), which a host or
// test fills (by hand or from a file). Open records the URI and consults the
// list; GetState then answers 1 when the URI's provider and SERVER item name a
// listed data source that is not down (and, for an entry with credentials,
// USER and PWD or PASSWD agree with them), else 0. GetParametersXml lists the
// cubes of such a source in place of the CUBE item. With an empty list nothing
// answers.
//
// Test hooks (olapclient::Faults(), a com::TestHooks): every method of the
// connection objects passes "Interface::Method" to the hooks first, which
// record it while a test records (StartRecording) and answer an injected
// failure (FailCall); a switched-off interface is refused by QueryInterface.
// Off until a test turns them on. A test API only.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "com/dispatch.h"
#include "com/testhooks.h"

// One parameter item of a connection URI. Methods are only ever appended.
struct IConnectionParameter : IDispatch {
    static constexpr IID kIID = MakeGuid("5B0E7C31-94A6-4D1E-8F2B-3C7A9E1D0B41");  // ours
    // 7: gives the item a value (a null BSTR is the empty value). A value that
    // no URI can hold (a control character other than tab, a lone surrogate,
    // U+FFFE/U+FFFF) fails with OLAPCLIENT_E_BADVALUE and changes nothing.
    virtual HRESULT PutValue(BSTR value) = 0;
    // 8: takes the item's value away; the item stays, without a value.
    virtual HRESULT ResetValue() = 0;
    // 9: the item's name, upper-case.
    virtual HRESULT get_Name(BSTR* name) = 0;
    // 10: the value as VT_BSTR, or VT_NULL (S_FALSE) when the item has none.
    virtual HRESULT get_Value(VARIANT* value) = 0;

protected:
    ~IConnectionParameter() = default;
};

// The parameter items of one connection. The collection and its items are live
// views of the connection: a change through an item shows in the URI.
struct IConnectionParameters : IDispatch {
    static constexpr IID kIID = MakeGuid("5B0E7C32-94A6-4D1E-8F2B-3C7A9E1D0B41");  // ours
    // 7: the item of that name (VT_BSTR, compared without regard to ASCII case);
    // OLAPCLIENT_E_NOSUCHPARAMETER and null when the URI has none,
    // E_INVALIDARG for a name that is not a VT_BSTR.
    virtual HRESULT GetParameter(VARIANT name, IConnectionParameter** item) = 0;
    // 8: the items as a Properties document (URI-GRAMMAR.md); an empty text
    // when the connection holds no URI.
    virtual HRESULT GetParametersXml(BSTR* xml) = 0;
    // 9: the number of items.
    virtual HRESULT get_Count(LONG* count) = 0;
    // 10: the item at a 0-based position; E_INVALIDARG outside the range.
    virtual HRESULT get_Item(LONG index, IConnectionParameter** item) = 0;

protected:
    ~IConnectionParameters() = default;
};

// The connection URI class.
struct IConnectionUriHelper : IDispatch {
    static constexpr IID kIID = MakeGuid("20483FA8-0816-4D7F-BFCC-86BB343A2338");
    // 7: the URI rebuilt from the provider and the current items, in canonical
    // form; an empty text before a URI was set.
    virtual HRESULT GetUri(BSTR* uri) = 0;
    // 8: parses the URI and replaces provider and items. An unparsable URI fails
    // with OLAPCLIENT_E_BADURI (error information says where and why) and keeps
    // what the object held; a null URI is the empty text and fails too.
    virtual HRESULT SetUri(BSTR uri) = 0;
    // 9: opens the connection with its current items. options must be empty
    // (VT_EMPTY, VT_NULL or VT_ERROR "missing"), mode 1 (connect with the items
    // as they stand); else E_INVALIDARG. OLAPCLIENT_E_NOURI without a URI.
    // Opening does not fail for an unreachable data source: GetState tells.
    virtual HRESULT Open(VARIANT options, LONG mode) = 0;
    // 10: closes the connection (also when it is not open). S_OK.
    virtual HRESULT Close() = 0;
    // 11: 1 when the connection is open and its data source answered, else 0.
    virtual HRESULT GetState(LONG* state) = 0;
    // 12: the parameter collection (a new collection object on every call).
    virtual HRESULT GetParameters(IConnectionParameters** parameters) = 0;
    // 13: the provider name as written in the URI (case kept); empty before a
    // URI was set.
    virtual HRESULT GetProviderName(BSTR* provider) = 0;

protected:
    ~IConnectionUriHelper() = default;
};

inline constexpr CLSID CLSID_ConnectionUriHelper = MakeGuid("F64E83BF-A17D-4FB1-9103-008E3504A80C");
inline constexpr const IID& IID_IConnectionUriHelper = IConnectionUriHelper::kIID;
inline constexpr const IID& IID_IConnectionParameters = IConnectionParameters::kIID;
inline constexpr const IID& IID_IConnectionParameter = IConnectionParameter::kIID;

// The class's own failure codes (FACILITY_ITF).
inline constexpr HRESULT OLAPCLIENT_E_BADURI = MAKE_HRESULT(1, 4, 0x0201);
inline constexpr HRESULT OLAPCLIENT_E_NOSUCHPARAMETER = MAKE_HRESULT(1, 4, 0x0202);
inline constexpr HRESULT OLAPCLIENT_E_BADVALUE = MAKE_HRESULT(1, 4, 0x0203);
inline constexpr HRESULT OLAPCLIENT_E_NOURI = MAKE_HRESULT(1, 4, 0x0204);

// The connection state GetState gives.
inline constexpr LONG OLAPCLIENT_STATE_CLOSED = 0;
inline constexpr LONG OLAPCLIENT_STATE_OPEN = 1;

namespace olapclient {

// ------------------------------------------------------------------ the grammar

// Limits of a URI: longer texts and more items are refused as unparsable.
inline constexpr std::size_t kMaxUriLength = 65536;
inline constexpr std::size_t kMaxItems = 1024;

struct UriItem {
    std::u16string name;                  // upper-case (ASCII)
    std::optional<std::u16string> value;  // no value: the item stands alone ("USESAPLOGON")
    friend bool operator==(const UriItem&, const UriItem&) = default;
};

struct ConnectionUri {
    std::u16string provider;  // as written
    std::vector<UriItem> items;
    friend bool operator==(const ConnectionUri&, const ConnectionUri&) = default;

    // The item of that name (ASCII case ignored), or null.
    UriItem* Find(std::u16string_view name);
    const UriItem* Find(std::u16string_view name) const;
};

// Parses text (its whole length, an embedded NUL included). S_OK and *out filled,
// or OLAPCLIENT_E_BADURI with *out untouched and, when error is given, a
// description ("position 12: unbalanced quote").
HRESULT ParseConnectionUri(std::u16string_view text, ConnectionUri* out, std::u16string* error = nullptr);
// The canonical text: parses back to the same ConnectionUri.
std::u16string WriteConnectionUri(const ConnectionUri& uri);
// Whether a text may be an item's value (see IConnectionParameter::PutValue).
bool IsValidValue(std::u16string_view value);
// The Properties document of the items (URI-GRAMMAR.md), escaped for XML.
std::u16string WriteParametersXml(const ConnectionUri& uri);
struct DataSource;
// The same with the cube list of a data-source connection: for a URI with a
// CUBE item, the cubes of the answering source as Choices in its place, or,
// without one (null), the CUBE item followed by an Action saying that the
// cubes cannot be listed.
std::u16string WriteParametersXml(const ConnectionUri& uri, const DataSource* answering);

// ------------------------------------------------------------------ activation

// A new connection object without going through class activation.
HRESULT CreateConnectionUriHelper(REFIID riid, void** ppv);

// ------------------------------------------------------------------ data sources

// What a connection test reaches and what the data-source page lists: the
// process-wide list of data sources that answer. Thread-safe.
struct Database {
    std::u16string name;                 // compared with the DATABASE item without regard to ASCII case
    std::vector<std::u16string> cubes;   // in file order
    friend bool operator==(const Database&, const Database&) = default;
};

struct DataSource {
    std::u16string provider;  // compared exactly
    std::u16string server;    // compared with the SERVER item without regard to ASCII case
    // When set, the connection must carry these credentials (USER exactly, and
    // PWD or PASSWD exactly).
    std::optional<std::u16string> user;
    std::optional<std::u16string> password;
    std::vector<Database> databases;
    // Listed but not answering: Open succeeds, GetState gives 0, no cubes are listed.
    bool down = false;
    friend bool operator==(const DataSource&, const DataSource&) = default;

    // The cubes a connection to this source lists: those of the URI's DATABASE
    // (all databases' when the URI has no DATABASE value), in file order.
    std::vector<std::u16string> CubesFor(const ConnectionUri& uri) const;
};

class DataSourceList {
public:
    void Add(DataSource source);
    // Forgets the data sources and the opened URIs.
    void Clear();
    // The first listed source that the URI names: the same provider (exactly),
    // server and, for a source with credentials, the same USER and PWD (or
    // PASSWD). Down sources are found too.
    std::optional<DataSource> Find(const ConnectionUri& uri) const;
    // Whether the URI names a listed source that is not down.
    bool Answers(const ConnectionUri& uri) const;
    // What Open does: records the URI (canonical text, as opened) and tells
    // whether it answers.
    bool Connect(const ConnectionUri& uri);
    // The URIs opened since the last Clear, in order (for tests).
    std::vector<std::u16string> Opened() const;
    std::vector<DataSource> Sources() const;

    // Adds the data sources of a file (a native path) to the list:
    //   <DataSources>
    //     <DataSource provider="odbo" server="olap1" [user="..." password="..."] [state="down"]>
    //       <Database name="Sales"><Cube name="Sales"/><Cube name="Returns"/></Database>
    //     </DataSource>
    //   </DataSources>
    // No document type (and so no entities) is allowed and nothing outside the
    // file is read. S_OK; or, for a file that cannot be read or breaks a rule,
    // E_FAIL with *error ("line 3, column 7: ...") and the list unchanged.
    HRESULT LoadFile(const std::string& path, std::u16string* error);

private:
    mutable std::mutex mutex_;
    std::vector<DataSource> sources_;
    std::vector<std::u16string> opened_;
};

DataSourceList& DataSources();

// ------------------------------------------------------------------ test hooks

// The hooks of every object of the OLAP client's classes (com/testhooks.h),
// process-wide: off until a test turns them on.
using FaultHooks = com::TestHooks;

FaultHooks& Faults();

}  // namespace olapclient
