// Reading admin pages as a browser does: decoding the texts that a page puts
// into markup, attributes and script strings, and finding the calls and
// assignments of its script.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// The text of HTML-encoded markup or an attribute value (the entities the
// in-house encoder writes, and numeric ones).
inline std::u16string HtmlDecode(std::u16string_view text)
{
    static const std::pair<std::u16string_view, char16_t> kNamed[] = {
        {u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}, {u"&#39;", u'\''}, {u"&nbsp;", u' '}};
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        bool matched = false;
        if (text[i] == u'&') {
            for (const auto& [entity, c] : kNamed)
                if (text.substr(i, entity.size()) == entity) {
                    out += c;
                    i += entity.size();
                    matched = true;
                    break;
                }
        }
        if (!matched) out += text[i++];
    }
    return out;
}

// The value of a script string literal's inside (backslash escapes).
inline std::u16string ScriptDecode(std::u16string_view text)
{
    auto hex = [](std::u16string_view digits) {
        unsigned value = 0;
        for (const char16_t c : digits) {
            value *= 16;
            if (c >= u'0' && c <= u'9') value += c - u'0';
            else if (c >= u'a' && c <= u'f') value += c - u'a' + 10;
            else if (c >= u'A' && c <= u'F') value += c - u'A' + 10;
        }
        return static_cast<char16_t>(value);
    };
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char16_t c = text[++i];
        if (c == u'n') out += u'\n';
        else if (c == u'r') out += u'\r';
        else if (c == u't') out += u'\t';
        else if (c == u'x' && i + 2 < text.size()) {
            out += hex(text.substr(i + 1, 2));
            i += 2;
        } else if (c == u'u' && i + 4 < text.size()) {
            out += hex(text.substr(i + 1, 4));
            i += 4;
        } else {
            out += c;
        }
    }
    return out;
}

// The arguments of every call "name(...)" in the text, split at the commas
// outside quotes; quoted arguments keep their quotes off and stay undecoded.
inline std::vector<std::vector<std::u16string>> Calls(std::u16string_view text, std::u16string_view name)
{
    std::vector<std::vector<std::u16string>> calls;
    const std::u16string opening = std::u16string(name) + u"(";
    for (std::size_t at = text.find(opening); at != std::u16string_view::npos; at = text.find(opening, at + 1)) {
        if (at > 0) {
            const char16_t before = text[at - 1];
            if ((before >= u'a' && before <= u'z') || (before >= u'A' && before <= u'Z') || before == u'_') continue;
        }
        std::vector<std::u16string> args;
        std::u16string current;
        char16_t quote = 0;
        std::size_t i = at + opening.size();
        bool quoted = false;
        for (; i < text.size(); ++i) {
            const char16_t c = text[i];
            if (quote) {
                if (c == u'\\' && i + 1 < text.size()) {
                    current += c;
                    current += text[++i];
                } else if (c == quote) {
                    quote = 0;
                } else {
                    current += c;
                }
                continue;
            }
            if (c == u'\'' || c == u'"') {
                quote = c;
                quoted = true;
                current.clear();  // the blanks before the quote
            } else if (c == u',' || c == u')') {
                // Unquoted arguments lose their blanks.
                if (!quoted) {
                    while (!current.empty() && current.front() == u' ') current.erase(current.begin());
                    while (!current.empty() && current.back() == u' ') current.pop_back();
                }
                args.push_back(current);
                current.clear();
                quoted = false;
                if (c == u')') break;
            } else {
                current += c;
            }
        }
        calls.push_back(std::move(args));
    }
    return calls;
}

// The value attribute of the input with that name ("<input ... name="N" ... value="V">"), HTML-decoded.
inline std::optional<std::u16string> InputValue(std::u16string_view page, std::u16string_view name)
{
    const std::u16string key = u"name=\"" + std::u16string(name) + u"\"";
    const std::size_t at = page.find(key);
    if (at == std::u16string_view::npos) return std::nullopt;
    const std::size_t value = page.find(u"value=\"", at);
    if (value == std::u16string_view::npos || value > page.find(u'>', at)) return std::nullopt;
    const std::size_t start = value + 7;
    const std::size_t end = page.find(u'"', start);
    return HtmlDecode(page.substr(start, end - start));
}

// The text of a script assignment "var name = ...;" up to its semicolon.
inline std::optional<std::u16string> ScriptVariable(std::u16string_view page, std::u16string_view name)
{
    const std::u16string key = u"var " + std::u16string(name) + u" = ";
    const std::size_t at = page.find(key);
    if (at == std::u16string_view::npos) return std::nullopt;
    const std::size_t start = at + key.size();
    const std::size_t end = page.find(u";\n", start);
    std::u16string value(page.substr(start, end - start));
    if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"') return ScriptDecode(value.substr(1, value.size() - 2));
    return value;
}

inline std::u16string Widen(std::string_view text) { return std::u16string(text.begin(), text.end()); }

inline std::size_t Count(std::u16string_view text, std::u16string_view part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::u16string_view::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace testsupport
