/*
 * Checks the BSTR helpers: the HTML, JavaScript and URL encoders, equality and ordering, in-place
 * lowercasing, searching and substring copies. Bstr owns a BSTR, so each test frees whatever a
 * helper allocated. Holder copies an assigned string the way CComBSTR does, so the tests can see
 * what CopySubstring leaves in its output, both after a copy and after a refused range.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "server/StringUtils.h"
#include "com/comerror.h"

namespace string_utils_test {

// An owned BSTR for the tests.
struct Bstr {
    BSTR b = nullptr;
    Bstr() = default;
    // The BSTR is allocated by explicit length, so embedded NULs survive into it.
    explicit Bstr(const std::u16string& s) : b(SysAllocStringLen(s.data(), static_cast<UINT>(s.size()))) {}
    struct Take {};
    // Adopts a BSTR a helper returned, so the destructor frees it.
    Bstr(Take, BSTR taken) : b(taken) {}
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(b); }
    // Reads the stored length rather than stopping at the first NUL, so tests can see embedded
    // NULs.
    std::u16string str() const { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }
};

// Takes an assignment from const OLECHAR* the way CComBSTR does: a copy, the old one released.
struct Holder {
    BSTR m_str = nullptr;
    Holder() = default;
    Holder(const Holder&) = delete;
    ~Holder() { SysFreeString(m_str); }
    Holder& operator=(const OLECHAR* p)
    {
        // The copy is made before the old string is freed, so a pointer into m_str itself still
        // reads live memory. A null pointer leaves m_str null, which the tests use to recognize an
        // empty copy.
        BSTR copy = p ? SysAllocString(p) : nullptr;
        SysFreeString(m_str);
        m_str = copy;
        return *this;
    }
};

TEST(StringUtils, EncodersGiveTheLibraryResultAndANewBstr)
{
    struct Case {
        std::u16string in;
        std::u16string html;
        std::u16string js;
        std::u16string url;
    };
    // Each row lists the input, then its HTML, JavaScript and URL forms. Quotes become entities in
    // HTML, backslash escapes in JavaScript and percent escapes in URLs. Only JavaScript escapes
    // U+2028 and U+2029. URL encoding uses UTF-8, so é becomes %C3%A9, and a lone surrogate D800
    // becomes EF BF BD, the UTF-8 of the replacement character.
    const Case cases[] = {
        {u"", u"", u"", u""},
        {u"a\"b'c", u"a&quot;b&#39;c", u"a\\\"b\\'c", u"a%22b%27c"},
        {u"</script>", u"&lt;/script&gt;", u"\\x3C/script\\x3E", u"%3C%2Fscript%3E"},
        {u"<%x%>&", u"&lt;%x%&gt;&amp;", u"\\x3C%x%\\x3E\\x26", u"%3C%25x%25%3E%26"},
        {u"a\\b\r\n", u"a\\b\r\n", u"a\\\\b\\r\\n", u"a%5Cb%0D%0A"},
        {u"\u2028\u2029", u"\u2028\u2029", u"\\u2028\\u2029", u"%E2%80%A8%E2%80%A9"},
        {u"\u00e9\U0001F600", u"\u00e9\U0001F600", u"\u00e9\U0001F600", u"%C3%A9%F0%9F%98%80"},
        {std::u16string(u"\xD800x"), std::u16string(u"\xD800x"), u"\\uD800x", u"%EF%BF%BDx"},
        // Input is read up to its first NUL.
        {std::u16string(u"a\0<b", 4), u"a", u"a", u"a"},
    };
    for (const Case& c : cases) {
        Bstr in(c.in);
        Bstr html(Bstr::Take{}, EncodeForHTML(in.b));
        Bstr js(Bstr::Take{}, EncodeForJavaScript(in.b));
        Bstr url(Bstr::Take{}, EncodeForURL(in.b));
        EXPECT_EQ(html.str(), c.html);
        EXPECT_EQ(js.str(), c.js);
        EXPECT_EQ(url.str(), c.url);
        // Each encoder returns a fresh BSTR even when the text is unchanged, so the caller always
        // owns and frees the result.
        EXPECT_NE(html.b, in.b);
        EXPECT_EQ(in.str(), c.in);  // the input is not changed
    }
    // A null BSTR is the empty text; the result is a real (empty) BSTR.
    Bstr fromNull(Bstr::Take{}, EncodeForHTML(nullptr));
    ASSERT_NE(fromNull.b, nullptr);
    EXPECT_EQ(SysStringLen(fromNull.b), 0u);
}

TEST(StringUtils, BstrEquals)
{
    Bstr empty(u"");
    Bstr abc(u"abc");
    Bstr abc2(u"abc");
    Bstr ABC(u"ABC");
    Bstr ab(u"ab");
    Bstr nulA(std::u16string(u"a\0x", 3));
    Bstr nulB(std::u16string(u"a\0y", 3));
    Bstr nulC(std::u16string(u"a\0", 2));
    // Null and the empty BSTR are equal, and case matters. Comparison ends at the first NUL, so
    // a\0x equals a\0y, while a\0 differs from ab.
    EXPECT_TRUE(BstrEquals(nullptr, nullptr));
    EXPECT_TRUE(BstrEquals(nullptr, empty.b));
    EXPECT_TRUE(BstrEquals(empty.b, nullptr));
    EXPECT_FALSE(BstrEquals(nullptr, abc.b));
    EXPECT_TRUE(BstrEquals(abc.b, abc2.b));
    EXPECT_FALSE(BstrEquals(abc.b, ABC.b));
    EXPECT_FALSE(BstrEquals(ab.b, abc.b));
    EXPECT_FALSE(BstrEquals(abc.b, ab.b));
    EXPECT_TRUE(BstrEquals(nulA.b, nulB.b));  // the comparison stops at a NUL in both
    EXPECT_FALSE(BstrEquals(nulC.b, ab.b));
}

TEST(StringUtils, BstrLessIsAStrictCaseSensitiveOrder)
{
    std::vector<std::u16string> texts = {u"en-US", u"de", u"", u"EN", u"en", u"fr", u"b", u"B", u"a\u00e9", u"ab"};
    std::vector<std::unique_ptr<Bstr>> bstrs;
    for (const auto& t : texts) bstrs.push_back(std::make_unique<Bstr>(t));
    // std::sort needs a strict weak order. The loops below check that nothing is less than itself
    // and that exactly one of each distinct pair compares less.
    std::sort(bstrs.begin(), bstrs.end(), [](const auto& a, const auto& b) { return BstrLess(a->b, b->b); });
    std::vector<std::u16string> sorted;
    for (const auto& b : bstrs) sorted.push_back(b->str());
    // Letters decide first, and lowercase comes before uppercase only to break a tie: b then B, en
    // then EN then en-US. Plain code-unit order would put B and EN before every lowercase word.
    EXPECT_EQ(sorted, (std::vector<std::u16string>{u"", u"ab", u"a\u00e9", u"b", u"B", u"de", u"en", u"EN", u"en-US", u"fr"}));
    for (const auto& a : bstrs) {
        EXPECT_FALSE(BstrLess(a->b, a->b));
        for (const auto& b : bstrs) {
            if (a != b) {
                EXPECT_NE(BstrLess(a->b, b->b), BstrLess(b->b, a->b));
            }
        }
    }
    Bstr empty(u"");
    Bstr x(u"x");
    // In this order, null equals the empty text as well, so neither is less than the other.
    EXPECT_FALSE(BstrLess(nullptr, empty.b));  // null sorts as the empty text
    EXPECT_FALSE(BstrLess(empty.b, nullptr));
    EXPECT_TRUE(BstrLess(nullptr, x.b));
}

TEST(StringUtils, LowerCaseInPlaceCoversTheWholeStoredLength)
{
    // Seven units with a NUL at index 2. Lowercasing continues past the NUL and also covers the
    // non-ASCII É and Ж.
    Bstr b(std::u16string(u"AB\0CD\u00c9\u0416", 7));
    const BSTR before = b.b;
    EXPECT_EQ(LowerCaseInPlace(b.b), S_OK);
    // The buffer is changed where it lies; no new BSTR is allocated.
    EXPECT_EQ(b.b, before);
    EXPECT_EQ(b.str(), std::u16string(u"ab\0cd\u00e9\u0436", 7));
    EXPECT_EQ(LowerCaseInPlace(nullptr), S_OK);
}

TEST(StringUtils, FindCharFromAndFindSubstring)
{
    Bstr text(u"a&b&c");
    struct CharCase {
        int start;
        int expected;
    };
    // In a&b&c the ampersands sit at 1 and 3. A start on a match finds it, while a start at 4 or
    // beyond finds none. A negative start gives -1 rather than an error.
    for (const CharCase& c : {CharCase{0, 1}, CharCase{1, 1}, CharCase{2, 3}, CharCase{4, -1}, CharCase{5, -1},
                              CharCase{99, -1}, CharCase{-1, -1}})
        EXPECT_EQ(FindCharFrom(text.b, u'&', c.start), c.expected) << c.start;
    EXPECT_EQ(FindCharFrom(nullptr, u'&', 0), -1);
    Bstr withNul(std::u16string(u"a\0&", 3));
    EXPECT_EQ(FindCharFrom(withNul.b, u'&', 0), 2);  // searches the stored length

    Bstr url(u"page.zpg?id=1&action=view&x=2");
    Bstr action(u"&action=");
    Bstr abc(u"abc");
    Bstr ab(u"ab");
    Bstr empty(u"");
    // The & that begins the pattern sits at index 13 of the URL text.
    EXPECT_EQ(FindSubstring(url.b, action.b), 13);
    EXPECT_EQ(FindSubstring(ab.b, abc.b), -1);
    // An empty or null pattern is found at 0, even in a null text. A pattern longer than the text
    // is never found.
    EXPECT_EQ(FindSubstring(abc.b, empty.b), 0);
    EXPECT_EQ(FindSubstring(abc.b, nullptr), 0);
    EXPECT_EQ(FindSubstring(nullptr, nullptr), 0);
    EXPECT_EQ(FindSubstring(abc.b, action.b), -1);
    Bstr absent(u"bd");
    EXPECT_EQ(FindSubstring(abc.b, absent.b), -1);
}

TEST(StringUtils, CopySubstring)
{
    Bstr text(u"abcdef");
    Holder out;
    // A count of -1 copies to the end. A count of 0, like a copy from the end position, leaves out
    // null.
    CopySubstring(text.b, 2, -1, out);
    EXPECT_EQ(std::u16string(out.m_str), u"cdef");
    CopySubstring(text.b, 1, 2, out);
    EXPECT_EQ(std::u16string(out.m_str), u"bc");
    CopySubstring(text.b, 2, 0, out);
    EXPECT_EQ(out.m_str, nullptr);
    CopySubstringToEnd(text.b, 4, out);
    EXPECT_EQ(std::u16string(out.m_str), u"ef");
    CopySubstringToEnd(text.b, 6, out);
    EXPECT_EQ(out.m_str, nullptr);

    // A run outside the text is refused and out keeps what it held.
    CopySubstring(text.b, 0, 1, out);
    // Each of these is refused with E_INVALIDARG: a start past the end, a negative start, a run
    // past the end (4 + 3 > 6) and a count below -1. In every case out keeps the "a" copied just
    // before.
    for (auto [start, count] : {std::pair{7, -1}, std::pair{-1, 2}, std::pair{4, 3}, std::pair{0, -2}}) {
        try {
            CopySubstring(text.b, start, count, out);
            ADD_FAILURE() << "no error for " << start << "," << count;
        } catch (const _com_error& e) {
            EXPECT_EQ(e.Error(), E_INVALIDARG);
        }
        EXPECT_EQ(std::u16string(out.m_str), u"a");
    }

    // AllocSubstring returns a new BSTR that the caller owns; here it holds all six units.
    Bstr direct(Bstr::Take{}, AllocSubstring(text.b, 0, 6));
    EXPECT_EQ(direct.str(), u"abcdef");
}

}  // namespace string_utils_test
