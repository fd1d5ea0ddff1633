// The page request object and the web session.
#include "reportserver/webrequest.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "com/dispatch.h"
#include "internal.h"
#include "win/codepage.h"

namespace reportserver {

namespace {

// Value of one hexadecimal digit in either case, or -1 for any other character, which callers use
// to reject an escape.
int HexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// A query-string component: '+' is a blank, %XX a byte of UTF-8 text; a '%'
// that introduces no escape stays as it is.
std::u16string UrlDecode(std::u16string_view text)
{
    // Decoded text is built in out; bytes collects a run of consecutive %XX escapes so that a
    // multi-byte UTF-8 character spread over several escapes is converted as one sequence.
    std::u16string out;
    std::string bytes;
    auto flush = [&] {
        if (!bytes.empty()) out += win::FromUtf8(bytes);
        bytes.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // An escape needs two hex digits after the '%' within the text, so "%4" at the end or
        // "%zz" is copied literally, character by character.
        if (c == u'%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            // Two digits combine high then low, so "%C3" gives byte 12*16 + 3 = 195.
            bytes.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
            continue;
        }
        // Any plain character ends the byte run. For "a%C3%A9+b" the two escaped bytes are flushed
        // together as "é" and '+' becomes a blank, giving "aé b".
        flush();
        out.push_back(c == u'+' ? u' ' : c);
    }
    flush();
    return out;
}

// Converts to UTF-8 and keeps only letters, digits and "-_.~"; every other byte, a blank included,
// becomes %XX with upper-case hex, so "a b/é" becomes "a%20b%2F%C3%A9", which UrlDecode turns
// back.
std::u16string UrlEncode(std::u16string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::u16string out;
    for (unsigned char b : win::ToUtf8(text)) {
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '_' ||
            b == '.' || b == '~') {
            out.push_back(b);
        } else {
            out.push_back(u'%');
            out.push_back(static_cast<char16_t>(kHex[b >> 4]));
            out.push_back(static_cast<char16_t>(kHex[b & 15]));
        }
    }
    return out;
}

// True when the text contains a carriage return or a line feed anywhere.
bool HasLineBreak(std::u16string_view text)
{
    return text.find_first_of(u"\r\n") != std::u16string_view::npos;
}

// Names keyed by their folded form.
using NamedTexts = std::map<std::u16string, std::u16string>;

}  // namespace

// ---------------------------------------------------------------------------
// The session.

struct WebSessionState {
    // Guards values only; id is written just in the constructors and read without the lock.
    mutable std::mutex mutex;
    std::u16string id;
    // By the name with ASCII letters in lower case: the name as last set, and the value.
    std::map<std::u16string, std::pair<std::u16string, CComVariant>> values;
};

// Default sessions are told apart by a process-wide atomic counter starting at 1, so ids stay
// distinct even when sessions are created on several threads.
WebSession::WebSession()
{
    static std::atomic<long long> next{1};
    state_ = std::make_shared<WebSessionState>();
    state_->id = u"WS" + Decimal(next++);
}

// Takes the caller's id as given; nothing checks it against ids already handed out.
WebSession::WebSession(std::u16string id) : state_(std::make_shared<WebSessionState>())
{
    state_->id = std::move(id);
}

const std::u16string& WebSession::Id() const { return state_->id; }

void WebSession::SetValue(std::u16string_view name, const VARIANT& value)
{
    // The VARIANT is copied before the lock is taken, so the copy's work is done outside the
    // critical section.
    CComVariant copy(value);
    std::lock_guard lock(state_->mutex);
    // Setting a name again in any letter case replaces the one entry: "Color" then "COLOR" leaves
    // a single value spelled "COLOR".
    state_->values[FoldCase(name)] = {std::u16string(name), std::move(copy)};
}

std::optional<CComVariant> WebSession::Value(std::u16string_view name) const
{
    std::lock_guard lock(state_->mutex);
    auto found = state_->values.find(FoldCase(name));
    if (found == state_->values.end()) return std::nullopt;
    // Returns a copy made under the lock, so the caller's value is unaffected by later SetValue or
    // RemoveValue calls.
    return found->second.second;
}

void WebSession::RemoveValue(std::u16string_view name)
{
    std::lock_guard lock(state_->mutex);
    // Removing a name that is not stored does nothing.
    state_->values.erase(FoldCase(name));
}

std::vector<std::pair<std::u16string, CComVariant>> WebSession::Values() const
{
    std::lock_guard lock(state_->mutex);
    std::vector<std::pair<std::u16string, CComVariant>> values;
    // Entries come out in the order of their folded names, each with its name as last set.
    for (const auto& [folded, value] : state_->values) values.push_back(value);
    return values;
}

// ---------------------------------------------------------------------------
// The request's state.

struct WebRequestState {
    // Seeds defaults under lower-case keys, the folded form that lookups use, so a request with
    // nothing set still reports localhost, port 80 and http.
    explicit WebRequestState(WebSession s) : session(std::move(s))
    {
        variables[u"server_name"] = u"localhost";
        variables[u"server_port"] = u"80";
        variables[u"https"] = u"off";
    }

    // Consulted by every COM method before its own work, without taking mutex.
    Faults faults;
    WebSession session;
    // Guards every field below; the session has its own lock.
    mutable std::mutex mutex;
    // Input.
    NamedTexts posted;
    NamedTexts cookies;
    NamedTexts variables;
    // -1 means no code page was set, and GetCodePage hands it out as is.
    LONG codePage = -1;
    std::vector<BYTE> body;
    // Output.
    std::vector<OutputPart> output;
    std::optional<std::u16string> mimeType;
    std::optional<DATE> dataDate;
    std::optional<DATE> dataExpiry;
    std::vector<std::u16string> headerLines;
    std::vector<ErrorLogEntry> errorLog;

    // Caller holds mutex. A missing variable yields an empty string, so an absent and an empty
    // variable look the same.
    std::u16string Variable(std::u16string_view name) const
    {
        auto found = variables.find(FoldCase(name));
        return found == variables.end() ? std::u16string() : found->second;
    }

    // Caller holds mutex. A posted value wins; otherwise the query string is scanned and the first
    // pair whose decoded name matches, ignoring case, is returned. With query "a=1&B=x%20y&c", "b"
    // gives "x y", "c" gives an empty string (name without '='), and "d" gives no value.
    std::optional<std::u16string> Field(std::u16string_view name) const
    {
        const std::u16string key = FoldCase(name);
        if (auto found = posted.find(key); found != posted.end()) return found->second;
        const std::u16string query = Variable(u"QUERY_STRING");
        std::size_t start = 0;
        // The bound is inclusive so the segment after a final '&' is still visited; an empty query
        // yields one empty pair, which is skipped.
        while (start <= query.size()) {
            std::size_t end = query.find(u'&', start);
            if (end == std::u16string::npos) end = query.size();
            const std::u16string_view pair(query.data() + start, end - start);
            const std::size_t eq = pair.find(u'=');
            const std::u16string_view rawName = pair.substr(0, eq);
            if (!pair.empty() && FoldCase(UrlDecode(rawName)) == key)
                return eq == std::u16string_view::npos ? std::u16string() : UrlDecode(pair.substr(eq + 1));
            // After the last segment end equals the size, so start becomes size + 1 and the loop
            // ends.
            start = end + 1;
        }
        return std::nullopt;
    }
};

// ---------------------------------------------------------------------------
// The request object.

namespace {

// ClientData and ClientDataEx both have GetPostValue at the same position;
// these bridges give each its own record.
struct ClientDataBridge : ClientData {
    // This final override forwards to a pure virtual of its own name, so RequestObject can
    // implement the ClientData version separately from the ClientDataEx one and label faults by
    // facet.
    HRESULT GetPostValue(BSTR name, BSTR* value) final { return DataGetPostValue(name, value); }
    virtual HRESULT DataGetPostValue(BSTR name, BSTR* value) = 0;

protected:
    // Protected and non-virtual, so nothing deletes the object through a bridge pointer.
    ~ClientDataBridge() = default;
};

struct ClientDataExBridge : ClientDataEx {
    HRESULT GetPostValue(BSTR name, BSTR* value) final { return ExGetPostValue(name, value); }
    virtual HRESULT ExGetPostValue(BSTR name, BSTR* value) = 0;

protected:
    ~ClientDataExBridge() = default;
};

// Asks the fault hooks whether this facet and method should fail; any result other than S_OK is
// returned at once, before argument checks, so an injected failure wins over E_POINTER or
// E_INVALIDARG.
#define WR_ENTER(facet, method)                                                                     \
    if (HRESULT injected_ = state_->faults.Enter(facet, method); injected_ != S_OK) return injected_

// One object serves every facet over the shared WebRequestState: COM callers write output and read
// input there, and the owning WebRequest sets and reads the same fields.
class RequestObject final : public WithoutTypeInfo<HookedObject<PageRequest, PageOutput, ClientDataBridge,
                                                                ClientDataExBridge, HttpHeader, ErrorLog, SessionData,
                                                                CookieData, ServerVariables, IDispatch>> {
public:
    explicit RequestObject(std::shared_ptr<WebRequestState> state) : state_(std::move(state)) {}

    // PageOutput
    HRESULT WriteText(BSTR text) override
    {
        WR_ENTER("PageOutput", "WriteText");
        // Each write becomes its own part, so Output keeps text and byte writes in the order they
        // were made.
        OutputPart part;
        part.text = FromBstr(text);
        std::lock_guard lock(state_->mutex);
        state_->output.push_back(std::move(part));
        return S_OK;
    }
    HRESULT WriteBytes(SAFEARRAY* bytes) override
    {
        WR_ENTER("PageOutput", "WriteBytes");
        // Only one-dimensional arrays of unsigned bytes are accepted; anything else fails before
        // output is touched.
        if (!bytes) return E_POINTER;
        VARTYPE vt = VT_EMPTY;
        if (FAILED(SafeArrayGetVartype(bytes, &vt)) || vt != VT_UI1 || SafeArrayGetDim(bytes) != 1)
            return E_INVALIDARG;
        LONG lower = 0, upper = -1;
        if (FAILED(SafeArrayGetLBound(bytes, 1, &lower)) || FAILED(SafeArrayGetUBound(bytes, 1, &upper)))
            return E_INVALIDARG;
        OutputPart part;
        part.isText = false;
        // Bounds are inclusive: lower 0 and upper 3 give 4 bytes. An empty array (upper = lower -
        // 1) gives 0, and an empty byte part is still appended.
        const LONG count = upper - lower + 1;
        if (count > 0) {
            void* data = nullptr;
            // If the data cannot be accessed, nothing is appended and the failure is returned.
            if (HRESULT hr = SafeArrayAccessData(bytes, &data); FAILED(hr)) return hr;
            part.bytes.assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + count);
            SafeArrayUnaccessData(bytes);
        }
        std::lock_guard lock(state_->mutex);
        state_->output.push_back(std::move(part));
        return S_OK;
    }

    // ClientData
    HRESULT DataGetPostValue(BSTR name, BSTR* value) override
    {
        WR_ENTER("ClientData", "GetPostValue");
        // Both GetPostValue facets end in PostValue; only the fault label differs.
        return PostValue(name, value);
    }
    HRESULT GetProtocol(BSTR* protocol) override
    {
        WR_ENTER("ClientData", "GetProtocol");
        std::lock_guard lock(state_->mutex);
        // HTTPS is compared ignoring case, so "ON" also gives "https"; the seeded "off", or any
        // other text, gives "http".
        return GiveText(FoldCase(state_->Variable(u"HTTPS")) == u"on" ? u"https" : u"http", protocol);
    }
    HRESULT GetServerName(BSTR* name) override
    {
        WR_ENTER("ClientData", "GetServerName");
        return GiveVariable(u"SERVER_NAME", name);
    }
    HRESULT GetServerPort(LONG* port) override
    {
        WR_ENTER("ClientData", "GetServerPort");
        if (!port) return E_POINTER;
        // The variable is copied under the lock and parsed after releasing it.
        std::u16string text;
        {
            std::lock_guard lock(state_->mutex);
            text = state_->Variable(u"SERVER_PORT");
        }
        long long n = 0;
        // At most nine digits keeps the value within LONG, since 999999999 is below 2^31. "",
        // "80a", "-1" or a ten-digit port give E_FAIL and leave *port unchanged; "8080" gives
        // 8080.
        if (text.empty() || text.size() > 9) return E_FAIL;
        for (char16_t c : text) {
            if (c < u'0' || c > u'9') return E_FAIL;
            n = n * 10 + (c - u'0');
        }
        *port = static_cast<LONG>(n);
        return S_OK;
    }
    HRESULT GetScriptName(BSTR* name) override
    {
        WR_ENTER("ClientData", "GetScriptName");
        return GiveVariable(u"SCRIPT_NAME", name);
    }
    HRESULT GetQueryString(BSTR* query) override
    {
        WR_ENTER("ClientData", "GetQueryString");
        return GiveVariable(u"QUERY_STRING", query);
    }
    HRESULT GetPathInfo(BSTR* pathInfo) override
    {
        WR_ENTER("ClientData", "GetPathInfo");
        return GiveVariable(u"PATH_INFO", pathInfo);
    }

    // ClientDataEx
    HRESULT ExGetPostValue(BSTR name, BSTR* value) override
    {
        WR_ENTER("ClientDataEx", "GetPostValue");
        return PostValue(name, value);
    }
    HRESULT GetAcceptLanguage(BSTR* languages) override
    {
        WR_ENTER("ClientDataEx", "GetAcceptLanguage");
        return GiveVariable(u"HTTP_ACCEPT_LANGUAGE", languages);
    }
    HRESULT GetPostData(SAFEARRAY** data) override
    {
        WR_ENTER("ClientDataEx", "GetPostData");
        if (!data) return E_POINTER;
        *data = nullptr;
        std::vector<BYTE> body;
        {
            std::lock_guard lock(state_->mutex);
            // The body is copied under the lock so the SAFEARRAY is built without holding it.
            body = state_->body;
        }
        // A zero-based vector; an empty body gives an empty array, not a null one.
        SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(body.size()));
        if (!array) return E_OUTOFMEMORY;
        if (!body.empty()) {
            void* p = nullptr;
            if (HRESULT hr = SafeArrayAccessData(array, &p); FAILED(hr)) {
                // The array is destroyed on failure so nothing leaks and *data stays null.
                SafeArrayDestroy(array);
                return hr;
            }
            std::memcpy(p, body.data(), body.size());
            SafeArrayUnaccessData(array);
        }
        *data = array;
        return S_OK;
    }
    HRESULT GetCodePage(LONG* codePage) override
    {
        WR_ENTER("ClientDataEx", "GetCodePage");
        if (!codePage) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *codePage = state_->codePage;
        return S_OK;
    }

    // HttpHeader: a value that would break the header block is refused.
    HRESULT SetMimeType(BSTR mimeType) override
    {
        WR_ENTER("HttpHeader", "SetMimeType");
        std::u16string text = FromBstr(mimeType);
        // An empty type or one with CR or LF is refused, and the previous type, if any, is kept.
        if (text.empty() || HasLineBreak(text)) return E_INVALIDARG;
        std::lock_guard lock(state_->mutex);
        state_->mimeType = std::move(text);
        return S_OK;
    }
    HRESULT SetDataDate(DATE date) override
    {
        WR_ENTER("HttpHeader", "SetDataDate");
        std::lock_guard lock(state_->mutex);
        state_->dataDate = date;
        return S_OK;
    }
    HRESULT SetDataExpiry(DATE expiry) override
    {
        WR_ENTER("HttpHeader", "SetDataExpiry");
        std::lock_guard lock(state_->mutex);
        state_->dataExpiry = expiry;
        return S_OK;
    }
    HRESULT AddHeader(BSTR line) override
    {
        WR_ENTER("HttpHeader", "AddHeader");
        std::u16string text = FromBstr(line);
        const std::size_t colon = text.find(u':');
        // The name before the colon must be non-empty: "X-Tag: 1" is kept, while ": 1" and
        // "NoColon" are refused. Lines are kept in order, duplicates included.
        if (colon == std::u16string::npos || colon == 0 || HasLineBreak(text)) return E_INVALIDARG;
        std::lock_guard lock(state_->mutex);
        state_->headerLines.push_back(std::move(text));
        return S_OK;
    }

    // ErrorLog
    HRESULT LogMessage(LONG level, BSTR text) override
    {
        WR_ENTER("ErrorLog", "LogMessage");
        ErrorLogEntry entry;
        entry.kind = ErrorLogEntry::Kind::Message;
        // The level is stored as given, without a range check.
        entry.level = level;
        entry.text = FromBstr(text);
        std::lock_guard lock(state_->mutex);
        state_->errorLog.push_back(std::move(entry));
        return S_OK;
    }
    HRESULT ReportError(BSTR location, BSTR function, BSTR message) override
    {
        WR_ENTER("ErrorLog", "ReportError");
        ErrorLogEntry entry;
        entry.kind = ErrorLogEntry::Kind::Error;
        entry.location = FromBstr(location);
        entry.function = FromBstr(function);
        entry.text = FromBstr(message);
        std::lock_guard lock(state_->mutex);
        state_->errorLog.push_back(std::move(entry));
        return S_OK;
    }

    // SessionData: the values live in the web session, shared with its other requests.
    HRESULT SetValue(BSTR name, VARIANT value) override
    {
        WR_ENTER("SessionData", "SetValue");
        // SysStringLen of a null BSTR is 0, so a null name is refused along with an empty one.
        if (SysStringLen(name) == 0) return E_INVALIDARG;
        CComVariant copy;
        // Copied with VariantCopy so that a failing copy is reported instead of stored.
        if (HRESULT hr = VariantCopy(&copy, &value); FAILED(hr)) return hr;
        state_->session.SetValue(FromBstr(name), copy);
        return S_OK;
    }
    HRESULT GetValue(BSTR name, VARIANT* value) override
    {
        WR_ENTER("SessionData", "GetValue");
        if (!value) return E_POINTER;
        std::optional<CComVariant> found = state_->session.Value(FromBstr(name));
        // An unknown name fails with E_FAIL and leaves *value untouched.
        if (!found) return E_FAIL;
        // Initialised first so VariantCopy does not clear whatever the caller's VARIANT held.
        VariantInit(value);
        return VariantCopy(value, &*found);
    }
    HRESULT RemoveValue(BSTR name) override
    {
        WR_ENTER("SessionData", "RemoveValue");
        // Removing an unknown name still succeeds.
        state_->session.RemoveValue(FromBstr(name));
        return S_OK;
    }
    HRESULT GetSessionId(BSTR* id) override
    {
        WR_ENTER("SessionData", "GetSessionId");
        return GiveText(state_->session.Id(), id);
    }

    // CookieData
    HRESULT GetCookie(BSTR name, BSTR* value) override
    {
        WR_ENTER("CookieData", "GetCookie");
        if (!value) return E_POINTER;
        *value = nullptr;
        std::lock_guard lock(state_->mutex);
        // Cookie names match ignoring case, since both SetCookie and this lookup fold them.
        auto found = state_->cookies.find(FoldCase(FromBstr(name)));
        // A missing cookie fails with E_FAIL and *value null.
        if (found == state_->cookies.end()) return E_FAIL;
        return GiveText(found->second, value);
    }

    // ServerVariables
    HRESULT GetVariable(BSTR name, BSTR* value) override
    {
        WR_ENTER("ServerVariables", "GetVariable");
        // Any name reaches the same map as the named getters, so "server_port" here and
        // GetServerPort read the same entry.
        return GiveVariable(FromBstr(name), value);
    }

private:
    // Gives the hooking base the same Faults that WR_ENTER uses and that WebRequest::faults
    // exposes.
    Faults& Hooks() override { return state_->faults; }
    void* Find(REFIID iid) override
    {
        // IUnknown resolves to the PageRequest facet, the same pointer WebRequest holds as the
        // object's identity.
        if (iid == IID_IUnknown || iid == IID_PageRequest) return static_cast<PageRequest*>(this);
        if (iid == IID_PageOutput) return static_cast<PageOutput*>(this);
        if (iid == IID_ClientData) return static_cast<ClientData*>(this);
        if (iid == IID_ClientDataEx) return static_cast<ClientDataEx*>(this);
        if (iid == IID_HttpHeader) return static_cast<HttpHeader*>(this);
        if (iid == IID_ErrorLog) return static_cast<ErrorLog*>(this);
        if (iid == IID_SessionData) return static_cast<SessionData*>(this);
        if (iid == IID_CookieData) return static_cast<CookieData*>(this);
        if (iid == IID_ServerVariables) return static_cast<ServerVariables*>(this);
        if (iid == IID_IDispatch) return static_cast<IDispatch*>(this);
        return nullptr;
    }

    // Shared by both GetPostValue facets: a missing field gives E_FAIL with *value null.
    HRESULT PostValue(BSTR name, BSTR* value)
    {
        if (!value) return E_POINTER;
        *value = nullptr;
        std::optional<std::u16string> found;
        {
            std::lock_guard lock(state_->mutex);
            // Field reads posted and variables, so it runs under the lock.
            found = state_->Field(FromBstr(name));
        }
        if (!found) return E_FAIL;
        return GiveText(*found, value);
    }
    // A missing variable is handed out as empty text, not as a failure.
    HRESULT GiveVariable(std::u16string_view name, BSTR* value)
    {
        if (!value) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        return GiveText(state_->Variable(name), value);
    }

    // Shared with the WebRequest that created the object, so the state lives as long as either.
    std::shared_ptr<WebRequestState> state_;
};

#undef WR_ENTER

}  // namespace

// ---------------------------------------------------------------------------
// The C++ side of the request.

WebRequest::WebRequest() : WebRequest(WebSession()) {}

// The state is made first and passed to the object, so the setters below and the COM methods meet
// in one WebRequestState under its mutex.
WebRequest::WebRequest(WebSession session) : state_(std::make_shared<WebRequestState>(std::move(session)))
{
    // The request's identity is its PageRequest facet.
    object_.Attach(Make<PageRequest, RequestObject>(state_).Detach());
}

WebRequest::~WebRequest() = default;

IUnknown* WebRequest::Object() const { return object_; }
Faults& WebRequest::faults() { return state_->faults; }
WebSession& WebRequest::session() { return state_->session; }

// Posted values take precedence over query values of the same name when a field is read.
void WebRequest::SetPostValue(std::u16string_view name, std::u16string_view value)
{
    std::lock_guard lock(state_->mutex);
    state_->posted[FoldCase(name)] = std::u16string(value);
}

void WebRequest::RemovePostValue(std::u16string_view name)
{
    std::lock_guard lock(state_->mutex);
    state_->posted.erase(FoldCase(name));
}

// Replaces the whole query, including pairs added by AddQueryValue.
void WebRequest::SetQueryString(std::u16string_view query) { SetServerVariable(u"QUERY_STRING", query); }

void WebRequest::AddQueryValue(std::u16string_view name, std::u16string_view value)
{
    std::lock_guard lock(state_->mutex);
    // Writes the folded key directly, because SetServerVariable would lock the mutex again, which
    // a std::mutex does not allow.
    std::u16string& query = state_->variables[u"query_string"];
    if (!query.empty()) query += u'&';
    // On an empty query, ("a b", "é") gives "a%20b=%C3%A9", and then ("x", "1") makes it
    // "a%20b=%C3%A9&x=1".
    query += UrlEncode(name) + u'=' + UrlEncode(value);
}

void WebRequest::SetCodePage(LONG codePage)
{
    std::lock_guard lock(state_->mutex);
    state_->codePage = codePage;
}

void WebRequest::SetCookie(std::u16string_view name, std::u16string_view value)
{
    std::lock_guard lock(state_->mutex);
    state_->cookies[FoldCase(name)] = std::u16string(value);
}

void WebRequest::SetServerVariable(std::u16string_view name, std::u16string_view value)
{
    std::lock_guard lock(state_->mutex);
    // Names are folded, so "Server_Name" replaces the seeded "server_name" entry.
    state_->variables[FoldCase(name)] = std::u16string(value);
}

void WebRequest::SetServerName(std::u16string_view name) { SetServerVariable(u"SERVER_NAME", name); }
// The port is stored as text; GetServerPort parses it back and fails on text longer than nine
// characters or with a non-digit.
void WebRequest::SetServerPort(LONG port) { SetServerVariable(u"SERVER_PORT", Decimal(port)); }
void WebRequest::SetScriptName(std::u16string_view name) { SetServerVariable(u"SCRIPT_NAME", name); }
void WebRequest::SetPathInfo(std::u16string_view pathInfo) { SetServerVariable(u"PATH_INFO", pathInfo); }

// Replaces any earlier body; GetPostData hands out a copy.
void WebRequest::SetBody(std::vector<BYTE> body)
{
    std::lock_guard lock(state_->mutex);
    state_->body = std::move(body);
}

// Each byte of the string is copied as is, with no encoding change.
void WebRequest::SetBody(std::string_view body) { SetBody(std::vector<BYTE>(body.begin(), body.end())); }

// Parts in write order, with text and bytes interleaved.
std::vector<OutputPart> WebRequest::Output() const
{
    std::lock_guard lock(state_->mutex);
    return state_->output;
}

// Joins only text parts: after WriteText("a"), WriteBytes of {1} and WriteText("b"), this gives
// "ab" and Bytes gives {1}.
std::u16string WebRequest::Text() const
{
    std::lock_guard lock(state_->mutex);
    std::u16string out;
    for (const OutputPart& part : state_->output)
        if (part.isText) out += part.text;
    return out;
}

std::vector<BYTE> WebRequest::Bytes() const
{
    std::lock_guard lock(state_->mutex);
    std::vector<BYTE> out;
    for (const OutputPart& part : state_->output)
        if (!part.isText) out.insert(out.end(), part.bytes.begin(), part.bytes.end());
    return out;
}

// Empty until SetMimeType succeeds, and again after ClearResponse.
std::optional<std::u16string> WebRequest::MimeType() const
{
    std::lock_guard lock(state_->mutex);
    return state_->mimeType;
}

std::optional<DATE> WebRequest::DataDate() const
{
    std::lock_guard lock(state_->mutex);
    return state_->dataDate;
}

std::optional<DATE> WebRequest::DataExpiry() const
{
    std::lock_guard lock(state_->mutex);
    return state_->dataExpiry;
}

std::vector<std::u16string> WebRequest::HeaderLines() const
{
    std::lock_guard lock(state_->mutex);
    return state_->headerLines;
}

std::vector<ErrorLogEntry> WebRequest::ErrorLogEntries() const
{
    std::lock_guard lock(state_->mutex);
    return state_->errorLog;
}

// Resets only what the page wrote; inputs, the session and faults stay, so the same request can be
// served again.
void WebRequest::ClearResponse()
{
    std::lock_guard lock(state_->mutex);
    state_->output.clear();
    state_->mimeType.reset();
    state_->dataDate.reset();
    state_->dataExpiry.reset();
    state_->headerLines.clear();
    state_->errorLog.clear();
}

}  // namespace reportserver
