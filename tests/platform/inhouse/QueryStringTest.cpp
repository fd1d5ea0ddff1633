/*
 * Checks two escapes used when a filter value goes into a query. ValidateAStringValue doubles each
 * single quote in place and reports whether it changed anything. WrapWildCardCharsFromString
 * returns a copy in which each %, _ and [ is wrapped in brackets. The two escapes touch different
 * characters, so pages may apply them in either order. GetCOMError must give the same message text
 * as _com_error.
 */
#include <gtest/gtest.h>

#include "com/comerror.h"
#include "qorlib/GetCOMError.h"
#include "qorlib/SQueryString.h"
#include "win/codepage.h"

using QorLib301::SInfoQueryString;
using QorLib301::SQueryString;
using QorLib301::SWCharString;

TEST(SInfoQueryString, ValidateAStringValueDoublesEverySingleQuote)
{
    struct Case {
        const char16_t* in;
        const char16_t* out;
        bool changed;
    };
    const Case cases[] = {
        {u"O'Brien", u"O''Brien", true},
        {u"''", u"''''", true},  // already doubled quotes are doubled again
        {u"'", u"''", true},
        {u"x' OR '1'='1", u"x'' OR ''1''=''1", true},
        {u"plain", u"plain", false},
        {u"", u"", false},
        {u"\"double\"", u"\"double\"", false},
    };
    for (const Case& c : cases) {
        SWCharString text(c.in);
        // Returns true only when at least one quote was doubled; empty, quote-free and
        // double-quoted input give false.
        EXPECT_EQ(SInfoQueryString::ValidateAStringValue(text), c.changed);
        EXPECT_EQ(text, c.out);
        // Between single quotes the value is one literal: every quote in it is part of a pair.
        const std::u16string& s = text.str();
        // Walks the result and steps over each quote's partner, so a lone quote at the end fails
        // ASSERT_LT.
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] != u'\'') continue;
            ASSERT_LT(i + 1, s.size());
            EXPECT_EQ(s[i + 1], u'\'');
            ++i;
        }
    }
}

TEST(SQueryString, WrapWildCardCharsMakesThemLiteral)
{
    struct Case {
        const char16_t* in;
        const char16_t* out;
    };
    const Case cases[] = {
        {u"50%", u"50[%]"},
        {u"a_b", u"a[_]b"},
        {u"[x]", u"[[]x]"},
        {u"%_[", u"[%][_][[]"},
        {u"plain", u"plain"},
        {u"", u""},
        {u"O'Brien", u"O'Brien"},  // quotes are left for ValidateAStringValue
    };
    // For example "%_[" becomes "[%][_][[]": each special character becomes a one-character
    // bracket set.
    for (const Case& c : cases) EXPECT_EQ(SQueryString::WrapWildCardCharsFromString(SWCharString(c.in)), c.out);
}

TEST(SQueryString, WrappingAndValidatingCommuteOnTheFilter)
{
    // The pages call the two in either order; the query text must be the same.
    for (const char16_t* in : {u"O'Brien 100%", u"'_'", u"[%']"}) {
        SWCharString validatedFirst(in);
        SInfoQueryString::ValidateAStringValue(validatedFirst);
        // Both orders give the same text because brackets are never doubled and quotes are never
        // wrapped. For example "'_'" becomes "''[_]''" either way.
        validatedFirst = SQueryString::WrapWildCardCharsFromString(validatedFirst);
        SWCharString wrappedFirst = SQueryString::WrapWildCardCharsFromString(SWCharString(in));
        SInfoQueryString::ValidateAStringValue(wrappedFirst);
        EXPECT_EQ(validatedFirst, wrappedFirst);
    }
}

TEST(GetCOMError, GivesTheMessageOfTheCode)
{
    EXPECT_EQ(QorLib301::GetCOMError(E_FAIL), u"Unspecified error");
    EXPECT_EQ(QorLib301::GetCOMError(E_FAIL), _com_error(E_FAIL).ErrorMessage());
    // An uncommon code is compared with _com_error's text, not a fixed string.
    EXPECT_EQ(QorLib301::GetCOMError(static_cast<HRESULT>(0x80041E01)), _com_error(static_cast<HRESULT>(0x80041E01)).ErrorMessage());
    EXPECT_NE(QorLib301::GetCOMError(E_POINTER), QorLib301::GetCOMError(E_FAIL));
}
