// The rename and delete forms, the view URL they post to, the logon token of a
// request and the line of script that sends the browser to the logon form.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DesktopFixture.h"
#include "NarrowText.h"

namespace desktop_forms_test {

using desktop_fixture::Text;
using desktop_fixture::kToken;
using desktop_fixture::kReportXml;
using desktop_fixture::kReloadAndClose;

// A title and an id that try to break out of every place they land.
constexpr const char16_t* kHostileName =
    u"Q\"uo'te <b>&amp; &action=-4001 <% Response.End() %> </script><script>alert(1)</script> #+%";
// The id carries a quote, an apostrophe, angle brackets, an "&action=" pair and a server-script
// opener, so it tests both attribute escaping and query-parameter injection wherever the id is
// written.
constexpr const char16_t* kHostileId = u"42\"'<>&action=-4001<%</script>";

using testsupport::Narrow;

// The characters of an HTML attribute value or text as the browser reads them.
std::u16string HtmlDecode(const std::u16string& text)
{
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'&') {
            out += text[i];
            continue;
        }
        const std::size_t end = text.find(u';', i);
        // A raw '&' with no ';' after it fails the test: the page must encode every ampersand it
        // writes. The rest of the text is then returned undecoded.
        EXPECT_NE(end, std::u16string::npos) << "a bare & in " << Narrow(text);
        if (end == std::u16string::npos) return out + text.substr(i);
        const std::u16string entity = text.substr(i + 1, end - i - 1);
        if (entity == u"amp") out += u'&';
        else if (entity == u"lt") out += u'<';
        else if (entity == u"gt") out += u'>';
        else if (entity == u"quot") out += u'"';
        else if (entity == u"apos") out += u'\'';
        else if (!entity.empty() && entity[0] == u'#') {
            // Numeric references take decimal or hexadecimal digits: "&#10;" gives a line feed and
            // "&#x41;" gives 'A'. The value is cast to one UTF-16 unit.
            const bool hex = entity.size() > 1 && (entity[1] == u'x' || entity[1] == u'X');
            out += static_cast<char16_t>(std::stoul(Narrow(entity.substr(hex ? 2 : 1)), nullptr, hex ? 16 : 10));
        } else {
            // Only the five named entities and numeric references are accepted. Any other entity
            // fails the test instead of passing through.
            ADD_FAILURE() << "unknown entity &" << Narrow(entity) << ";";
        }
        // This moves i onto the ';', and the loop's ++i then steps past the whole entity.
        i = end;
    }
    return out;
}

// A URL query value back to its text (UTF-8 escapes).
std::u16string UrlDecode(const std::u16string& text)
{
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "%26" becomes the byte 0x26 ('&'). A '%' with fewer than two characters after it falls
        // to the plain-character branch.
        if (text[i] == u'%' && i + 2 < text.size()) {
            bytes += static_cast<char>(std::stoi(Narrow(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else if (text[i] == u'+') {
            bytes += ' ';
        } else {
            // An unencoded non-ASCII character in the query value fails the test, because the
            // encoder must escape those.
            EXPECT_LT(text[i], 0x80);
            bytes += static_cast<char>(text[i]);
        }
    }
    // The collected bytes are read as UTF-8.
    std::u16string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            ++i;
        } else if ((b & 0xE0) == 0xC0 && i + 1 < bytes.size()) {
            out += static_cast<char16_t>(((b & 0x1F) << 6) | (bytes[i + 1] & 0x3F));
            i += 2;
        } else {
            // Three-byte form: E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
            out += static_cast<char16_t>(((b & 0x0F) << 12) | ((bytes[i + 1] & 0x3F) << 6) | (bytes[i + 2] & 0x3F));
            i += 3;
        }
    }
    return out;
}

// The text of a JavaScript string literal's inside.
std::u16string JavaScriptDecode(const std::u16string& text)
{
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end of the text is kept as it stands.
        if (text[i] != u'\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char16_t next = text[++i];
        if ((next == u'x' && i + 2 < text.size()) || (next == u'u' && i + 4 < text.size())) {
            const std::size_t digits = next == u'x' ? 2 : 4;
            out += static_cast<char16_t>(std::stoul(Narrow(text.substr(i + 1, digits)), nullptr, 16));
            i += digits;
        } else if (next == u'n') {
            out += u'\n';
        } else if (next == u'r') {
            out += u'\r';
        } else if (next == u't') {
            out += u'\t';
        } else {
            out += next;
        }
    }
    return out;
}

// The query parameters of a URL in order: name and (still encoded) value.
std::vector<std::pair<std::u16string, std::u16string>> QueryOf(const std::u16string& url)
{
    std::vector<std::pair<std::u16string, std::u16string>> out;
    const std::size_t question = url.find(u'?');
    // A URL without '?' has no parameters at all.
    if (question == std::u16string::npos) return out;
    std::size_t start = question + 1;
    // The loop uses <= so that a trailing '&', or an empty query after '?', still yields one empty
    // name and value pair. Splitting is on a literal '&', so "%26" inside a value keeps that value
    // whole.
    while (start <= url.size()) {
        std::size_t end = url.find(u'&', start);
        if (end == std::u16string::npos) end = url.size();
        const std::u16string part = url.substr(start, end - start);
        const std::size_t equals = part.find(u'=');
        // A part without '=' is taken whole as the name, with an empty value.
        out.emplace_back(part.substr(0, equals), equals == std::u16string::npos ? u"" : part.substr(equals + 1));
        start = end + 1;
    }
    return out;
}

std::size_t Count(const std::u16string& text, std::u16string_view what)
{
    std::size_t n = 0;
    // Each search restarts one character after the last match, so matches may overlap:
    // Count(u"aaa", u"aa") is 2.
    for (std::size_t at = text.find(what); at != std::u16string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::u16string Lower(std::u16string text)
{
    // Only ASCII A–Z are lowered. That is enough to compare tag names such as <SCRIPT and <script.
    for (auto& c : text)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return text;
}

// The raw (still HTML-encoded) value of the first attribute `name="…"` after `from`.
std::u16string RawAttribute(const std::u16string& page, std::u16string_view name, std::size_t from = 0)
{
    // The marker needs a leading space and a double quote, so "name" does not match inside
    // "data-name=\"".
    const std::u16string marker = std::u16string(u" ") + std::u16string(name) + u"=\"";
    const std::size_t at = page.find(marker, from);
    if (at == std::u16string::npos) {
        ADD_FAILURE() << "no attribute " << Narrow(std::u16string(name)) << " in " << Narrow(page);
        return {};
    }
    const std::size_t start = at + marker.size();
    // The value ends at the next double quote. It is therefore whole only if the page encoded
    // every quote inside it.
    const std::size_t end = page.find(u'"', start);
    return page.substr(start, end - start);
}

// The action URL of the form nameForm as the browser reads it.
std::u16string FormAction(const std::u16string& page)
{
    // The search for "action" begins at the form's own start tag, so text in the scripts before it
    // cannot match.
    const std::size_t form = page.find(u"<FORM id=\"nameForm\" method=\"Post\"");
    EXPECT_NE(form, std::u16string::npos) << Narrow(page);
    return HtmlDecode(RawAttribute(page, u"action", form));
}

// The element (start tag) of the control with id="…".
std::u16string ElementWithId(const std::u16string& page, std::u16string_view id)
{
    // The element runs from the '<' before the id attribute to the first '>' after it. An empty
    // result means no element has that id.
    const std::size_t at = page.find(std::u16string(u"id=\"") + std::u16string(id) + u"\"");
    if (at == std::u16string::npos) return {};
    const std::size_t start = page.rfind(u'<', at);
    return page.substr(start, page.find(u'>', at) - start + 1);
}

// Page code -4 renders the rename form and -1 renders the delete form. The first test shows them
// posting actions -4004 and -4001.
class DesktopFormsTest : public DesktopFixture {
protected:
    // A request of a new web session of its own, posting id and token.
    std::unique_ptr<reportserver::WebRequest> RequestWith(std::u16string_view id, std::u16string_view token)
    {
        // Each request gets a new web session of its own. The token must then come from this
        // request rather than from one already stored in a session.
        auto request = std::make_unique<reportserver::WebRequest>(reportserver::WebSession());
        request->SetPostValue(u"id", id);
        request->SetPostValue(u"PXNLOGONTOKEN", token);
        return request;
    }

    std::u16string RenamePage(std::u16string_view title, std::u16string_view id = u"42",
                              std::u16string_view token = u"T")
    {
        const LONG object = AddReport(title, kReportXml);
        auto plugin = NewPlugin(object);
        auto request = RequestWith(id, token);
        // The rendered form is read back from the request's written text.
        EXPECT_EQ(plugin->DispatchDesktopPage(request->Object(), -4, 0), S_OK);
        return request->Text();
    }

    std::u16string DeletePage(std::u16string_view title, std::u16string_view id = u"42",
                              std::u16string_view token = u"T")
    {
        const LONG object = AddReport(title, kReportXml);
        auto plugin = NewPlugin(object);
        auto request = RequestWith(id, token);
        EXPECT_EQ(plugin->DispatchDesktopPage(request->Object(), -1, 0), S_OK);
        return request->Text();
    }
};

// ---------------------------------------------------------------------------
// The forms.

TEST_F(DesktopFormsTest, FormsPostToTheViewUrlWithTheirActionInPlace)
{
    // Both forms post to the view URL with the posted id and token, and only the action value is
    // replaced.
    EXPECT_EQ(FormAction(RenamePage(u"Sales")), u"infoobject.zpg?action=-4004&id=42&PXNLOGONTOKEN=T");
    EXPECT_EQ(FormAction(DeletePage(u"Sales")), u"infoobject.zpg?action=-4001&id=42&PXNLOGONTOKEN=T");
}

TEST_F(DesktopFormsTest, RenameFormOffersTheCurrentNameAndItsButtons)
{
    // The é characters check that non-ASCII text comes back unchanged through the attribute's HTML
    // encoding.
    const std::u16string page = RenamePage(u"Sales 2024 \u00e9t\u00e9");
    // The page's own scripts come first: the new name is URL-encoded before it joins the action.
    EXPECT_EQ(page.rfind(u"<SCRIPT>function doScript(){nameForm.action += \"&name=\"; nameForm.action += "
                         u"encodeURIComponent(document.all.newName.value); }</SCRIPT>"
                         u"<SCRIPT>function cancel(){window.close();}</SCRIPT>"
                         u"<FORM id=\"nameForm\" method=\"Post\" action=\"",
                         0),
              0u)
        << Narrow(page);
    // Nothing may follow the closing form tag.
    EXPECT_EQ(page.substr(page.size() - 7), u"</FORM>");

    const std::u16string input = ElementWithId(page, u"newName");
    ASSERT_FALSE(input.empty()) << Narrow(page);
    // Lower lets the tag be written in either case.
    EXPECT_EQ(Lower(input.substr(0, 6)), u"<input");
    EXPECT_EQ(RawAttribute(input, u"name"), u"newName");
    // The input's value, once HTML-decoded, is the report's current title.
    EXPECT_EQ(HtmlDecode(RawAttribute(input, u"value")), u"Sales 2024 \u00e9t\u00e9");

    EXPECT_NE(page.find(u"onclick=\"doScript();nameForm.submit();\""), std::u16string::npos) << Narrow(page);
    EXPECT_NE(page.find(u"onclick=\"cancel();\""), std::u16string::npos) << Narrow(page);
}

TEST_F(DesktopFormsTest, DeleteFormNamesTheObjectAndOffersSubmitAndCancel)
{
    // The '&' in this title must appear as "&amp;" in the page.
    const std::u16string page = DeletePage(u"Sales & Costs");
    EXPECT_EQ(page.rfind(u"<SCRIPT>function cancel(){window.close();}</SCRIPT>"
                         u"<FORM id=\"nameForm\" method=\"Post\" action=\"",
                         0),
              0u)
        << Narrow(page);
    EXPECT_EQ(page.substr(page.size() - 7), u"</FORM>");
    EXPECT_NE(page.find(u"Sales &amp; Costs"), std::u16string::npos) << Narrow(page);
    EXPECT_NE(page.find(u"type=\"submit\""), std::u16string::npos) << Narrow(page);
    EXPECT_NE(page.find(u"onclick=\"cancel();\""), std::u16string::npos) << Narrow(page);
    // The delete form has only the cancel script; the doScript function belongs to the rename form
    // alone.
    EXPECT_EQ(Count(page, u"<SCRIPT"), 1u);
}

TEST_F(DesktopFormsTest, HostileIdAndTitleStayInert)
{
    for (const bool rename : {true, false}) {
        SCOPED_TRACE(rename ? "rename form" : "delete form");
        // The token also holds a quote, '<', '&', '%' and '>', so it must survive both the URL
        // encoding and the HTML encoding.
        const std::u16string page = rename ? RenamePage(kHostileName, kHostileId, u"T\"<&%>")
                                           : DeletePage(kHostileName, kHostileId, u"T\"<&%>");
        // No server-script opener, and only the page's own script elements.
        EXPECT_EQ(page.find(u"<%"), std::u16string::npos) << Narrow(page);
        EXPECT_EQ(page.find(u"%>"), std::u16string::npos) << Narrow(page);
        // Counting on the lowered page catches the title's "</script><script>" in any case. Rename
        // has two scripts of its own (doScript and cancel); delete has one.
        EXPECT_EQ(Count(Lower(page), u"<script"), rename ? 2u : 1u) << Narrow(page);
        EXPECT_EQ(Count(Lower(page), u"</script"), rename ? 2u : 1u) << Narrow(page);
        // Rename puts the title only in an attribute value, so it writes no <b>. Delete writes the
        // title inside one bold element, so the title's own "<b>" must have been encoded.
        EXPECT_EQ(Count(page, u"<b>"), rename ? 0u : 1u) << Narrow(page);

        // The action keeps its parameters, each once, with id and token intact.
        const auto query = QueryOf(FormAction(page));
        // Exactly three parameters shows that the id's "&action=-4001" was URL-encoded rather than
        // added as a second action.
        ASSERT_EQ(query.size(), 3u) << Narrow(FormAction(page));
        EXPECT_EQ(query[0], std::make_pair(std::u16string(u"action"), std::u16string(rename ? u"-4004" : u"-4001")));
        EXPECT_EQ(query[1].first, u"id");
        // FormAction has already HTML-decoded the URL. URL-decoding the value then gives back the
        // posted id exactly.
        EXPECT_EQ(UrlDecode(query[1].second), kHostileId);
        EXPECT_EQ(query[2].first, u"PXNLOGONTOKEN");
        EXPECT_EQ(UrlDecode(query[2].second), u"T\"<&%>");

        if (rename) {
            const std::u16string input = ElementWithId(page, u"newName");
            EXPECT_EQ(HtmlDecode(RawAttribute(input, u"value")), kHostileName);
        } else {
            const std::size_t bold = page.find(u"<b>");
            ASSERT_NE(bold, std::u16string::npos);
            const std::size_t end = page.find(u"</b>", bold);
            // bold + 3 skips the "<b>" tag, so only the element's text is decoded.
            EXPECT_EQ(HtmlDecode(page.substr(bold + 3, end - bold - 3)), kHostileName);
        }
    }
}

TEST_F(DesktopFormsTest, MissingFormStylesheetIsAFailure)
{
    const LONG id = AddReport(u"Sales", kReportXml);
    auto plugin = NewPlugin(id);
    ATL::CComPtr<IXMLDOMDocument> params;
    // The parameter document is built first, so the only thing missing when the transforms run is
    // the stylesheet.
    plugin->BuildObjectParamsDocument(&params);
    ASSERT_TRUE(params);
    const std::filesystem::path empty = std::filesystem::temp_directory_path() / "desktop-forms-no-stylesheets";
    std::filesystem::create_directories(empty);
    // The stylesheet directory now points at an empty folder. Both transforms must throw and leave
    // the body empty.
    desktop_fixture::SetStylesheetDirectory(win::paths::FromNative(empty.string()));
    ATL::CComBSTR body;
    EXPECT_ANY_THROW(plugin->TransformRenameForm(params, &body));
    EXPECT_ANY_THROW(plugin->TransformDeleteForm(params, &body));
    EXPECT_EQ(Text(body), u"");
    std::filesystem::remove_all(empty);
}

// ---------------------------------------------------------------------------
// The view URL.

TEST_F(DesktopFormsTest, ReplaceUrlActionSetsTheActionOnce)
{
    struct Case {
        const char16_t* url;
        const char16_t* expected;
    };
    // An existing action is replaced in place. An empty or missing action is filled in or
    // appended. Only the first of several actions is kept, and later ones are dropped. A URL
    // without '?' still gets "&action=" appended.
    const Case cases[] = {
        {u"infoobject.zpg?action=0&id=42&PXNLOGONTOKEN=T", u"infoobject.zpg?action=-4004&id=42&PXNLOGONTOKEN=T"},
        {u"infoobject.zpg?id=42&action=0", u"infoobject.zpg?id=42&action=-4004"},
        {u"infoobject.zpg?id=42&action=", u"infoobject.zpg?id=42&action=-4004"},
        {u"infoobject.zpg?id=42", u"infoobject.zpg?id=42&action=-4004"},
        {u"infoobject.zpg?action=1&id=42&action=2&x=3", u"infoobject.zpg?action=-4004&id=42&x=3"},
        // Only a parameter named exactly "action" is the action.
        {u"infoobject.zpg?subaction=1&id=42&actions=2", u"infoobject.zpg?subaction=1&id=42&actions=2&action=-4004"},
        {u"infoobject.zpg?id=1%26action%3D5&action=0", u"infoobject.zpg?id=1%26action%3D5&action=-4004"},
        {u"infoobject.zpg", u"infoobject.zpg&action=-4004"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.url));
        ATL::CComBSTR result;
        CAnalysisPlugin::ReplaceUrlAction(ATL::CComBSTR(c.url), ATL::CComBSTR(u"-4004"), &result);
        EXPECT_EQ(Text(result), c.expected);
    }
}

TEST_F(DesktopFormsTest, ViewUrlCarriesIdTokenAndSavedViewsFlag)
{
    const LONG id = AddReport(u"Sales", kReportXml);
    auto plugin = NewPlugin(id);
    struct Case {
        const char16_t* saveviews;  // null: not posted
        const char16_t* expected;
    };
    // Any posted saveviews value, including "false", empty or injected text, adds only
    // "saveviews=true"; nothing of the posted text itself is copied in.
    const Case cases[] = {
        {nullptr, u"infoobject.zpg?action=0&id=42&PXNLOGONTOKEN=T"},
        {u"true", u"infoobject.zpg?action=0&id=42&PXNLOGONTOKEN=T&saveviews=true"},
        {u"false", u"infoobject.zpg?action=0&id=42&PXNLOGONTOKEN=T&saveviews=true"},
        {u"", u"infoobject.zpg?action=0&id=42&PXNLOGONTOKEN=T&saveviews=true"},
        {u"&action=5", u"infoobject.zpg?action=0&id=42&PXNLOGONTOKEN=T&saveviews=true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saveviews ? Narrow(c.saveviews) : "not posted");
        auto request = RequestWith(u"42", u"T");
        if (c.saveviews) request->SetPostValue(u"saveviews", c.saveviews);
        ATL::CComBSTR url;
        plugin->BuildViewUrl(request->Object(), &url);
        EXPECT_EQ(Text(url), c.expected);
    }

    // Without an id the URL has an empty one; without a token there is no URL.
    auto noId = std::make_unique<reportserver::WebRequest>(session);
    noId->SetPostValue(u"PXNLOGONTOKEN", u"T");
    ATL::CComBSTR url;
    plugin->BuildViewUrl(noId->Object(), &url);
    EXPECT_EQ(Text(url), u"infoobject.zpg?action=0&id=&PXNLOGONTOKEN=T");

    // The token is taken out of the fixture's session as well before the no-token case. Building a
    // URL without any token throws.
    session.RemoveValue(u"PXNLOGONTOKEN");
    reportserver::WebRequest noToken{reportserver::WebSession()};
    noToken.SetPostValue(u"id", u"42");
    ATL::CComBSTR none;
    EXPECT_ANY_THROW(plugin->BuildViewUrl(noToken.Object(), &none));
}

TEST_F(DesktopFormsTest, FormPageWithoutATokenWritesNothing)
{
    const LONG id = AddReport(u"Sales", kReportXml);
    auto plugin = NewPlugin(id);
    reportserver::WebRequest request{reportserver::WebSession()};
    // The real object id is posted, so the missing token is the only reason both dispatches return
    // E_FAIL.
    request.SetPostValue(u"id", ToText(id));
    EXPECT_EQ(plugin->DispatchDesktopPage(request.Object(), -4, 0), E_FAIL);
    EXPECT_EQ(plugin->DispatchDesktopPage(request.Object(), -1, 0), E_FAIL);
    // A failed dispatch writes nothing to the response.
    EXPECT_EQ(request.Text(), u"");
}

// ---------------------------------------------------------------------------
// The logon token.

TEST_F(DesktopFormsTest, LogonTokenComesFromNamedValueSessionOrPostedField)
{
    const LONG id = AddReport(u"Sales", kReportXml);
    auto plugin = NewPlugin(id);
    struct Case {
        const char* name;
        const char16_t* named;     // the request's named value (null: none)
        const char16_t* inSession; // the session's token before (null: none)
        bool namedLookupFails;     // the named-value lookup fails; the posted field stays readable
        HRESULT result;
        const char16_t* token;
        const char16_t* sessionAfter;  // null: not set
    };
    // The rows show the lookup order. A non-empty named value wins and replaces the session's
    // token. Next comes the session's token, then the posted field. Only a named value is stored
    // in the session, and an empty named value counts as none.
    const Case cases[] = {
        {"named value", u"N1", nullptr, false, S_OK, u"N1", u"N1"},
        {"named value replaces the session's", u"N2", u"S", false, S_OK, u"N2", u"N2"},
        {"session only", nullptr, u"S", false, S_OK, u"S", u"S"},
        {"posted only", u"P", nullptr, true, S_OK, u"P", nullptr},
        {"session before posted", u"P", u"S", true, S_OK, u"S", u"S"},
        {"none", nullptr, nullptr, false, E_FAIL, u"", nullptr},
        {"empty named value, session's token", u"", u"S", false, S_OK, u"S", u"S"},
        {"empty named value alone", u"", nullptr, false, E_FAIL, u"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reportserver::WebSession webSession;
        if (c.inSession) webSession.SetValue(u"PXNLOGONTOKEN", ATL::CComVariant(c.inSession));
        reportserver::WebRequest request(webSession);
        if (c.named) request.SetPostValue(u"PXNLOGONTOKEN", c.named);
        // The named lookup is made to fail while the value stays posted, so only the posted-field
        // path can read it.
        if (c.namedLookupFails) request.faults().FailCall("ClientDataEx::GetPostValue", E_FAIL, -1);
        ATL::CComBSTR token;
        EXPECT_EQ(plugin->GetLogonToken(request.Object(), &token), c.result);
        EXPECT_EQ(Text(token), c.token);
        const auto stored = webSession.Value(u"PXNLOGONTOKEN");
        if (c.sessionAfter) {
            ASSERT_TRUE(stored.has_value());
            // The stored token must be a BSTR variant.
            EXPECT_EQ(stored->vt, VT_BSTR);
            EXPECT_EQ(Text(stored->bstrVal), c.sessionAfter);
        } else {
            EXPECT_FALSE(stored.has_value());
        }
    }
}

TEST_F(DesktopFormsTest, LogonTokenOnceNamedServesTheWholeSession)
{
    const LONG id = AddReport(u"Sales", kReportXml);
    auto plugin = NewPlugin(id);
    reportserver::WebSession webSession;
    reportserver::WebRequest first(webSession);
    first.SetPostValue(u"PXNLOGONTOKEN", u"N");
    ATL::CComBSTR token;
    ASSERT_EQ(plugin->GetLogonToken(first.Object(), &token), S_OK);
    // The later request posts nothing. Its token can only come from the session, where the first
    // request's named value was stored.
    reportserver::WebRequest later(webSession);
    ATL::CComBSTR again;
    EXPECT_EQ(plugin->GetLogonToken(later.Object(), &again), S_OK);
    EXPECT_EQ(Text(again), u"N");
}

TEST_F(DesktopFormsTest, LogonTokenFailuresAreResults)
{
    const LONG id = AddReport(u"Sales", kReportXml);
    auto plugin = NewPlugin(id);
    {
        // The session refuses the token: the failure is the result.
        reportserver::WebRequest request{reportserver::WebSession()};
        request.SetPostValue(u"PXNLOGONTOKEN", u"N");
        // The session rejects the store, and GetLogonToken returns a failure instead of throwing.
        request.faults().FailCall("SessionData::SetValue", E_ACCESSDENIED);
        ATL::CComBSTR token;
        EXPECT_TRUE(FAILED(plugin->GetLogonToken(request.Object(), &token)));
    }
    {
        reportserver::WebRequest request{reportserver::WebSession()};
        request.SetPostValue(u"PXNLOGONTOKEN", u"N");
        // A request whose session interface cannot be obtained also yields a failed result.
        request.faults().DisableInterface(IID_SessionData);
        ATL::CComBSTR token;
        EXPECT_TRUE(FAILED(plugin->GetLogonToken(request.Object(), &token)));
    }
    reportserver::WebRequest request{reportserver::WebSession()};
    // A null output pointer gives E_POINTER.
    EXPECT_EQ(plugin->GetLogonToken(request.Object(), nullptr), E_POINTER);
}

// ---------------------------------------------------------------------------
// The logon redirect.

TEST_F(DesktopFormsTest, LogonRedirectEncodesIdAndTokenForUrlThenScript)
{
    const LONG id = AddReport(u"Sales", kReportXml);
    auto plugin = NewPlugin(id);
    {
        auto request = RequestWith(u"42", u"T");
        ATL::CComBSTR line;
        plugin->BuildLogonRedirect(request->Object(), request->Facet<ClientData>(), &line);
        // The URL stands JavaScript-encoded in the string ("&" is "\x26").
        EXPECT_EQ(Text(line), u"Response.Redirect(\"seclogonform.tkp?id=42\\x26PXNLOGONTOKEN=T\" );");
    }
    // The token holds a quote, an apostrophe, a backslash, a closing script tag, a server block
    // and "&id=1". Each of these could end the string, the script or the parameter.
    const std::u16string hostileToken = u"t\"';\\</script><%=x%>&id=1";
    auto request = RequestWith(kHostileId, hostileToken);
    ATL::CComBSTR line;
    plugin->BuildLogonRedirect(request->Object(), request->Facet<ClientData>(), &line);
    const std::u16string text = Text(line);
    const std::u16string head = u"Response.Redirect(\"seclogonform.tkp?id=";
    const std::u16string tail = u"\" );";
    ASSERT_EQ(text.rfind(head, 0), 0u) << Narrow(text);
    ASSERT_EQ(text.substr(text.size() - tail.size()), tail) << Narrow(text);
    // Inside the string: nothing that ends it, the script or the server block.
    const std::size_t open = std::u16string_view(u"Response.Redirect(\"").size();
    const std::u16string inside = text.substr(open, text.size() - tail.size() - open);
    // "\\\\" here is two backslash characters. A doubled backslash would mean an escape that ends
    // early.
    for (const char16_t* bad : {u"\"", u"'", u"<", u">", u"%>", u"<%", u"\\\\"})
        EXPECT_EQ(inside.find(bad), std::u16string::npos) << Narrow(bad) << " in " << Narrow(text);
    // Decoding runs in reverse order. JavaScript escapes are read first, because they hide the
    // '&'. The query is split next, and each value is then URL-decoded.
    const auto query = QueryOf(JavaScriptDecode(inside));
    // Two parameters shows that the token's "&id=1" stayed inside its own value.
    ASSERT_EQ(query.size(), 2u) << Narrow(inside);
    EXPECT_EQ(query[0].first, u"id");
    EXPECT_EQ(UrlDecode(query[0].second), kHostileId);
    EXPECT_EQ(query[1].first, u"PXNLOGONTOKEN");
    EXPECT_EQ(UrlDecode(query[1].second), hostileToken);
}

TEST_F(DesktopFormsTest, LogonRedirectNeedsTokenAndId)
{
    const LONG id = AddReport(u"Sales", kReportXml);
    auto plugin = NewPlugin(id);
    {
        reportserver::WebRequest request{reportserver::WebSession()};
        request.SetPostValue(u"id", u"42");
        ATL::CComBSTR line;
        // Without a token the redirect throws and writes no line. The case below shows the same
        // for a missing id.
        EXPECT_ANY_THROW(plugin->BuildLogonRedirect(request.Object(), request.Facet<ClientData>(), &line));
        EXPECT_EQ(Text(line), u"");
    }
    reportserver::WebRequest request{reportserver::WebSession()};
    request.SetPostValue(u"PXNLOGONTOKEN", u"T");
    ATL::CComBSTR line;
    EXPECT_ANY_THROW(plugin->BuildLogonRedirect(request.Object(), request.Facet<ClientData>(), &line));
    EXPECT_EQ(Text(line), u"");
}

}  // namespace desktop_forms_test
