// A page request of the web page server, as hosts and tests build it: one COM
// object that answers every facet of request.h (and IDispatch, so that it can
// travel in a VT_DISPATCH VARIANT), over state that the C++ side fills in
// before the call and reads back after it.
//
//   reportserver::WebSession session;                  // shared by the requests of one user
//   reportserver::WebRequest request(session);
//   request.SetPostValue(u"id", u"42");
//   request.SetQueryString(u"action=0&id=42");
//   plugin->DispatchDesktopPage(request.Object(), 0, 0);
//   request.Text();                                    // what the page wrote
//
// Lookups of names (posted fields, query values, cookies, server variables,
// session values) ignore ASCII case, as the web server's collections do.
// ClientData::GetPostValue looks at the posted fields first, then at the
// values of the query string; an absent field fails (E_FAIL), and so do an
// absent cookie and an unset session value. An unset server variable reads as
// empty text.
//
// The URL parts are server variables: SERVER_NAME ("localhost"), SERVER_PORT
// ("80"), HTTPS ("off"; "on" makes the protocol "https"), SCRIPT_NAME,
// PATH_INFO, QUERY_STRING and HTTP_ACCEPT_LANGUAGE; the setters below write
// them.
//
// Test hooks (faults(), a com::TestHooks, off until a test turns them on):
// every facet method passes "Facet::Method" ("ClientData::GetPostValue",
// "ClientDataEx::GetPostValue", "PageOutput::WriteText", ...) to the hooks
// first, which record it while a test records (StartRecording) and answer an
// injected failure (FailCall); a switched-off facet (DisableInterface with its
// IID) is refused by QueryInterface with E_NOINTERFACE. Injected failures
// change nothing in the request's state.
//
// A request is used from one thread at a time, as the web server does; the
// session may be shared by requests on several threads.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "atl/atlcomcli.h"
#include "reportserver/platform.h"
#include "reportserver/request.h"

namespace reportserver {

struct WebSessionState;
struct WebRequestState;

// A user's web session. Copies are handles of the same session.
class WebSession {
public:
    // A session with a fresh id ("WS" followed by a number unique in the process).
    WebSession();
    explicit WebSession(std::u16string id);

    const std::u16string& Id() const;
    void SetValue(std::u16string_view name, const VARIANT& value);
    // A copy of the value, or nothing when it is not set.
    std::optional<CComVariant> Value(std::u16string_view name) const;
    void RemoveValue(std::u16string_view name);
    // Every value with the name it was last set under, ordered by the names
    // ignoring ASCII case.
    std::vector<std::pair<std::u16string, CComVariant>> Values() const;

    std::shared_ptr<WebSessionState> state() const { return state_; }

private:
    std::shared_ptr<WebSessionState> state_;
};

// One written part of the response body: text (WriteText) or bytes (WriteBytes).
struct OutputPart {
    bool isText = true;
    std::u16string text;
    std::vector<BYTE> bytes;
};

// What ErrorLog received: LogMessage (level, text) or ReportError (location, function, message).
struct ErrorLogEntry {
    enum class Kind { Message, Error };
    Kind kind = Kind::Message;
    LONG level = 0;             // Message
    std::u16string text;        // Message: the text; Error: the message
    std::u16string location;    // Error
    std::u16string function;    // Error
};

class WebRequest {
public:
    // A request of a new session of its own.
    WebRequest();
    explicit WebRequest(WebSession session);
    ~WebRequest();
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    // The request object (its PageRequest facet); the same object for the life of the request.
    IUnknown* Object() const;
    // The object's facet I, asked through QueryInterface (null when refused).
    template <class I>
    CComPtr<I> Facet() const
    {
        CComPtr<I> facet;
        Object()->QueryInterface(I::kIID, reinterpret_cast<void**>(&facet));
        return facet;
    }

    Faults& faults();
    WebSession& session();

    // --- what the request brings
    void SetPostValue(std::u16string_view name, std::u16string_view value);
    void RemovePostValue(std::u16string_view name);
    // The query string without "?"; its values are read through GetPostValue.
    void SetQueryString(std::u16string_view query);
    // Appends name=value, both URL-encoded (UTF-8), to the query string.
    void AddQueryValue(std::u16string_view name, std::u16string_view value);
    void SetCodePage(LONG codePage);  // -1 (the default): the user's default
    void SetCookie(std::u16string_view name, std::u16string_view value);
    void SetServerVariable(std::u16string_view name, std::u16string_view value);
    void SetServerName(std::u16string_view name);
    void SetServerPort(LONG port);
    void SetScriptName(std::u16string_view name);
    void SetPathInfo(std::u16string_view pathInfo);
    void SetBody(std::vector<BYTE> body);
    void SetBody(std::string_view body);

    // --- what the page did
    std::vector<OutputPart> Output() const;
    // All text parts in order; all byte parts in order.
    std::u16string Text() const;
    std::vector<BYTE> Bytes() const;
    std::optional<std::u16string> MimeType() const;
    std::optional<DATE> DataDate() const;
    std::optional<DATE> DataExpiry() const;
    std::vector<std::u16string> HeaderLines() const;
    std::vector<ErrorLogEntry> ErrorLogEntries() const;
    // Forgets the output, the headers and the error log (not the request's input).
    void ClearResponse();

private:
    std::shared_ptr<WebRequestState> state_;
    CComPtr<IUnknown> object_;
};

}  // namespace reportserver
