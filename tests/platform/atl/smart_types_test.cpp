// CComPtr, CComQIPtr, CComBSTR and CComVariant: who owns what, and copies.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "atl/atl.h"
#include "counting_fake.h"

using atltest::CountingBar;
using atltest::CountingFake;
using atltest::ITestBar;
using atltest::ITestFoo;

namespace {

TEST(CComPtrTest, HoldsOneReferencePerOwner)
{
    CountingFake fake;
    {
        // Taking a raw pointer adds one reference; the fake starts at zero.
        CComPtr<ITestFoo> a(&fake);
        EXPECT_EQ(1, fake.refs);
        CComPtr<ITestFoo> b(a);
        EXPECT_EQ(2, fake.refs);
        // A move hands b's reference to c without adding one, which is why the count stays at 2
        // and b ends up null.
        CComPtr<ITestFoo> c(std::move(b));
        EXPECT_EQ(2, fake.refs);
        EXPECT_EQ(nullptr, b.p);
        // c already holds the same object, so the new reference and the released old one cancel
        // out.
        c = a;  // the same object again
        EXPECT_EQ(2, fake.refs);
        CComPtr<ITestFoo>& alias = c;
        // Self-assignment must not let the object go: the count stays at 2.
        c = alias;  // assigned to itself
        EXPECT_EQ(2, fake.refs);
        c = nullptr;
        EXPECT_EQ(1, fake.refs);
        EXPECT_TRUE(!c);
        // c is null here, so it takes a's reference as it is and the count stays at 1.
        c = std::move(a);
        EXPECT_EQ(1, fake.refs);
        EXPECT_EQ(&fake, static_cast<ITestFoo*>(c));
    }
    // Leaving the scope releases the last owner.
    EXPECT_EQ(0, fake.refs);
}

TEST(CComPtrTest, AttachDetachAndCopyToMoveReferencesExactly)
{
    CountingFake first, second;
    first.AddRef();  // a reference handed over by a caller
    CComPtr<ITestFoo> p;
    // Attach takes over a reference the caller already added instead of adding its own.
    p.Attach(&first);
    EXPECT_EQ(1, first.refs);
    second.AddRef();
    p.Attach(&second);  // the first one's reference is given back
    EXPECT_EQ(0, first.refs);
    EXPECT_EQ(1, second.refs);

    ITestFoo* out = nullptr;
    // CopyTo hands out a new reference, which the caller must release.
    EXPECT_EQ(S_OK, p.CopyTo(&out));
    EXPECT_EQ(2, second.refs);
    out->Release();
    EXPECT_EQ(E_POINTER, p.CopyTo(nullptr));

    // Detach hands the reference over without releasing it, so the caller releases it.
    ITestFoo* raw = p.Detach();
    EXPECT_EQ(nullptr, p.p);
    EXPECT_EQ(1, second.refs);
    raw->Release();
}

TEST(CComPtrTest, OutParameterAndQueryInterface)
{
    CountingFake fake;
    CComPtr<IUnknown> unk;
    // The address of the smart pointer is used as the out slot, so the reference QueryInterface
    // adds belongs to unk.
    EXPECT_EQ(S_OK, fake.QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)));
    EXPECT_EQ(1, fake.refs);
    CComPtr<ITestFoo> foo;
    EXPECT_EQ(S_OK, unk.QueryInterface(&foo));
    EXPECT_EQ(2, fake.refs);
    CComPtr<ITestBar> bar;
    // A refused interface adds no reference and leaves the count at 2.
    EXPECT_EQ(E_NOINTERFACE, unk.QueryInterface(&bar));
    EXPECT_EQ(2, fake.refs);
    EXPECT_TRUE(foo.IsEqualObject(unk));
    unk.Release();
    foo.Release();
    EXPECT_EQ(0, fake.refs);
}

TEST(CComQIPtrTest, AsksForItsInterfaceAndHoldsOnlyWhatItGot)
{
    CountingBar bar;
    CountingFake withBar(true);
    withBar.SetBar(&bar);
    CountingFake withoutBar(false);
    {
        // The fake with a bar answers ITestBar with the separate CountingBar, so the reference
        // lands on bar and withBar stays at zero.
        CComQIPtr<ITestBar> a(static_cast<IUnknown*>(&withBar));
        ASSERT_TRUE(a != nullptr);
        EXPECT_EQ(2, a->Bar());
        EXPECT_EQ(1, bar.refs);
        EXPECT_EQ(0, withBar.refs);

        CComQIPtr<ITestBar> b(static_cast<IUnknown*>(&withoutBar));
        EXPECT_TRUE(b == nullptr);
        EXPECT_EQ(0, withoutBar.refs);

        b = static_cast<IUnknown*>(&withBar);
        EXPECT_EQ(2, bar.refs);
        // A refused query over a held pointer still releases the old one, so bar drops back to 1.
        b = static_cast<IUnknown*>(&withoutBar);  // refused: the old one is let go, nothing held
        EXPECT_TRUE(b == nullptr);
        EXPECT_EQ(1, bar.refs);
    }
    EXPECT_EQ(0, bar.refs);
}

TEST(CComBSTRTest, CopiesOwnTheirTextAndKeepEmbeddedNuls)
{
    const char16_t raw[] = {u'a', u'\0', u'b'};
    // The length comes from the count, not from a terminator, so the embedded NUL is kept: 3
    // units, 6 bytes.
    CComBSTR a(3, raw);
    EXPECT_EQ(3u, a.Length());
    EXPECT_EQ(6u, a.ByteLength());
    CComBSTR b(a);
    // The copy has its own buffer, and it compares equal by content.
    EXPECT_NE(a.m_str, b.m_str);
    EXPECT_EQ(3u, b.Length());
    EXPECT_TRUE(a == b);

    BSTR copied = nullptr;
    EXPECT_EQ(S_OK, a.CopyTo(&copied));
    EXPECT_NE(a.m_str, copied);
    EXPECT_EQ(3u, SysStringLen(copied));
    SysFreeString(copied);
    EXPECT_EQ(E_POINTER, a.CopyTo(static_cast<BSTR*>(nullptr)));

    CComBSTR n;
    // A non-null marker shows that copying a null string writes nullptr rather than leaving the
    // slot alone.
    BSTR none = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(S_OK, n.CopyTo(&none));
    EXPECT_EQ(nullptr, none);
}

TEST(CComBSTRTest, AppendGrowsTheTextInEveryForm)
{
    CComBSTR s;
    EXPECT_EQ(S_OK, s.Append(u"ab"));
    EXPECT_EQ(S_OK, s.Append(u'c'));
    EXPECT_EQ(S_OK, s.Append(CComBSTR(u"de")));
    EXPECT_EQ(S_OK, s.Append(u"fgh", 1));
    const char16_t withNul[] = {u'x', u'\0', u'y'};
    CComBSTR nul(3, withNul);
    EXPECT_EQ(S_OK, s.AppendBSTR(nul));
    s += u"!";
    // Traced: "ab" + 'c' + "de" + "f" (only 1 of "fgh") + "x\0y" + "!" is 2 + 1 + 2 + 1 + 3 + 1 =
    // 10 units.
    EXPECT_EQ(10u, s.Length());
    // The expected view is built with an explicit length so that its embedded NUL is compared too.
    EXPECT_EQ(std::u16string_view(u"abcdefx\0y!", 10), s.View());

    CComBSTR empty;
    EXPECT_EQ(S_OK, empty.Append(u""));
    EXPECT_NE(nullptr, empty.m_str);  // appending nothing to null gives an empty text
    EXPECT_EQ(0u, empty.Length());
    // A negative length with real text is refused, while the same length with a null text is
    // accepted.
    EXPECT_EQ(E_INVALIDARG, empty.Append(u"x", -1));
}

// As in ATL: a size of 0 and appending a null text leave the string NULL (which callers test with !s), while
// every copy keeps all the bytes of a string of odd byte length.
TEST(CComBSTRTest, NothingKeepsNullAndCopiesKeepAnOddByte)
{
    EXPECT_EQ(nullptr, CComBSTR(0).m_str);
    EXPECT_EQ(nullptr, CComBSTR(0, u"abc").m_str);
    EXPECT_EQ(nullptr, CComBSTR(0, nullptr).m_str);
    // A null source with a non-zero size still makes a string of that many units.
    EXPECT_EQ(2u, CComBSTR(2, nullptr).Length());

    CComBSTR s;
    EXPECT_EQ(S_OK, s.Append(nullptr));
    EXPECT_EQ(S_OK, s.Append(nullptr, 3));
    EXPECT_EQ(S_OK, s.Append(nullptr, -1));
    EXPECT_TRUE(!s);
    EXPECT_EQ(S_OK, s.Append(u"ab"));
    // A length of 0 appends nothing to text that is already there.
    EXPECT_EQ(S_OK, s.Append(u"cd", 0));
    EXPECT_EQ(u"ab", s.View());

    CComBSTR odd;
    // Three bytes make a string whose length in units rounds down to 1, so a copy sized by units
    // would lose the last byte.
    odd.Attach(SysAllocStringByteLen("abc", 3));
    // Both the copy constructor and copy assignment are checked.
    const CComBSTR copies[] = {CComBSTR(odd), [&] {
                                   CComBSTR assigned;
                                   assigned = odd;
                                   return assigned;
                               }()};
    for (const CComBSTR& copy : copies) {
        ASSERT_NE(nullptr, copy.m_str);
        EXPECT_EQ(3u, copy.ByteLength());
        EXPECT_EQ(0, std::memcmp(copy.m_str, "abc", 3));
    }
    BSTR out = nullptr;
    ASSERT_EQ(S_OK, odd.CopyTo(&out));
    EXPECT_EQ(3u, SysStringByteLen(out));
    SysFreeString(out);
}

TEST(CComBSTRTest, AttachDetachEmptyAndOutParameter)
{
    CComBSTR s(u"first");
    s.Attach(SysAllocString(u"second"));  // the first text is freed (the sanitizer sees a leak otherwise)
    EXPECT_TRUE(s == u"second");
    BSTR taken = s.Detach();
    EXPECT_EQ(nullptr, s.m_str);
    EXPECT_EQ(u"second", std::u16string(taken));
    SysFreeString(taken);

    CComBSTR out;
    *(&out) = SysAllocString(u"filled");
    EXPECT_TRUE(out == u"filled");
    out.Empty();
    EXPECT_TRUE(!out);

    CComBSTR moved(u"moved");
    CComBSTR target(u"old");
    target = std::move(moved);
    EXPECT_TRUE(target == u"moved");
    // The moved-from string is left null.
    EXPECT_EQ(nullptr, moved.m_str);
}

TEST(CComBSTRTest, ComparisonTreatsNullAsEmptyAndIsExact)
{
    CComBSTR null;
    CComBSTR empty(u"");
    EXPECT_TRUE(null == empty);
    // Comparing with nullptr looks at the pointer itself, so the empty string, equal to null
    // above, is not equal to nullptr.
    EXPECT_TRUE(null == nullptr);
    EXPECT_FALSE(empty == nullptr);
    EXPECT_TRUE(CComBSTR(u"abc") != CComBSTR(u"ABC"));
    // A prefix orders before the longer text.
    EXPECT_TRUE(CComBSTR(u"ab") < CComBSTR(u"abc"));
    const char16_t withNul[] = {u'a', u'\0', u'b'};
    // The length is part of the comparison, so text after an embedded NUL still counts.
    EXPECT_FALSE(CComBSTR(3, withNul) == CComBSTR(u"a"));
}

TEST(CComVariantTest, ConstructorsPickTheWindowsTypes)
{
    EXPECT_EQ(VT_EMPTY, CComVariant().vt);
    CComVariant i(42);
    EXPECT_EQ(VT_I4, i.vt);
    EXPECT_EQ(42, i.lVal);
    // int and long both give VT_I4.
    CComVariant l(7L);
    EXPECT_EQ(VT_I4, l.vt);
    EXPECT_EQ(7, l.lVal);
    CComVariant t(true);
    EXPECT_EQ(VT_BOOL, t.vt);
    EXPECT_EQ(VARIANT_TRUE, t.boolVal);
    CComVariant f(false);
    EXPECT_EQ(VARIANT_FALSE, f.boolVal);
    CComVariant d(2.5);
    EXPECT_EQ(VT_R8, d.vt);
    EXPECT_EQ(2.5, d.dblVal);
    CComVariant s(u"text");
    ASSERT_EQ(VT_BSTR, s.vt);
    EXPECT_EQ(4u, SysStringLen(s.bstrVal));
    CComBSTR b(u"bstr");
    CComVariant sb(b);
    ASSERT_EQ(VT_BSTR, sb.vt);
    EXPECT_NE(b.m_str, sb.bstrVal);
    CComVariant nullText(static_cast<LPCOLESTR>(nullptr));
    ASSERT_EQ(VT_BSTR, nullText.vt);
    // SysStringLen reads 0 whether the text is an empty string or null.
    EXPECT_EQ(0u, SysStringLen(nullText.bstrVal));
}

TEST(CComVariantTest, CopiesAreDeepAndInterfacesCounted)
{
    CountingFake fake;
    {
        // Holding an interface adds a reference, and a copy adds another.
        CComVariant u(static_cast<IUnknown*>(&fake));
        EXPECT_EQ(VT_UNKNOWN, u.vt);
        EXPECT_EQ(1, fake.refs);
        CComVariant copy(u);
        EXPECT_EQ(2, fake.refs);
        EXPECT_TRUE(copy == u);
        copy = 5;  // replacing the value lets the interface go
        EXPECT_EQ(1, fake.refs);
        u.Clear();
        EXPECT_EQ(0, fake.refs);
        EXPECT_EQ(VT_EMPTY, u.vt);
    }
    CComVariant s(u"deep");
    CComVariant t;
    // Copy makes a new BSTR rather than sharing the pointer.
    EXPECT_EQ(S_OK, t.Copy(&s));
    ASSERT_EQ(VT_BSTR, t.vt);
    EXPECT_NE(s.bstrVal, t.bstrVal);
    EXPECT_TRUE(s == t);
    t = s;  // a copy over a BSTR frees the old one
    EXPECT_TRUE(s == t);
    // Copy from a null source is refused.
    EXPECT_EQ(E_POINTER, t.Copy(nullptr));
}

TEST(CComVariantTest, AttachAndDetachHandTheValueOver)
{
    VARIANT raw;
    VariantInit(&raw);
    raw.vt = VT_BSTR;
    raw.bstrVal = SysAllocString(u"owned");
    CComVariant v(1);
    // Attach first lets v's int go, then takes the raw value over and leaves raw empty, so raw
    // must not be cleared again.
    EXPECT_EQ(S_OK, v.Attach(&raw));
    EXPECT_EQ(VT_EMPTY, raw.vt);
    ASSERT_EQ(VT_BSTR, v.vt);

    VARIANT out;
    VariantInit(&out);
    out.vt = VT_BSTR;
    out.bstrVal = SysAllocString(u"cleared first");
    // Detach clears the BSTR already in out before moving v's value in; otherwise that string
    // would never be freed.
    EXPECT_EQ(S_OK, v.Detach(&out));
    EXPECT_EQ(VT_EMPTY, v.vt);
    ASSERT_EQ(VT_BSTR, out.vt);
    EXPECT_EQ(u"owned", std::u16string(out.bstrVal));
    VariantClear(&out);
    EXPECT_EQ(E_POINTER, v.Detach(nullptr));
}

TEST(CComVariantTest, ChangeTypeAndCopyToConvert)
{
    CComVariant v(42);
    EXPECT_EQ(S_OK, v.ChangeType(VT_BSTR));
    ASSERT_EQ(VT_BSTR, v.vt);
    EXPECT_EQ(u"42", std::u16string(v.bstrVal));

    CComVariant from(u"17");
    CComVariant to;
    // The two-argument form converts from another variant into this one; from keeps its text.
    EXPECT_EQ(S_OK, to.ChangeType(VT_I4, &from));
    EXPECT_EQ(VT_I4, to.vt);
    EXPECT_EQ(17, to.lVal);
    EXPECT_EQ(VT_BSTR, from.vt);

    CComVariant bad(u"not a number");
    // Text that is not a number makes the conversion fail.
    EXPECT_TRUE(FAILED(bad.ChangeType(VT_I4)));
    EXPECT_EQ(VT_BSTR, bad.vt);  // a failed conversion leaves the value

}

// CopyTo(BSTR*) copies a text and converts nothing, as ATL's does.
TEST(CComVariantTest, CopyToTextTakesOnlyText)
{
    BSTR text = reinterpret_cast<BSTR>(1);
    // A non-text value is refused and the slot is still set to nullptr, replacing the marker 1.
    EXPECT_EQ(DISP_E_TYPEMISMATCH, CComVariant(5).CopyTo(&text));
    EXPECT_EQ(nullptr, text);
    // An empty variant is not text either.
    EXPECT_EQ(DISP_E_TYPEMISMATCH, CComVariant().CopyTo(&text));
    EXPECT_EQ(E_POINTER, CComVariant(u"x").CopyTo(static_cast<BSTR*>(nullptr)));

    CComVariant odd;
    odd.vt = VT_BSTR;
    odd.bstrVal = SysAllocStringByteLen("abc", 3);
    // The copy keeps all three bytes of an odd-length string, not a unit count.
    ASSERT_EQ(S_OK, odd.CopyTo(&text));
    EXPECT_NE(odd.bstrVal, text);
    EXPECT_EQ(3u, SysStringByteLen(text));
    EXPECT_EQ(0, std::memcmp(text, "abc", 3));
    SysFreeString(text);
}

TEST(CComVariantTest, ValuesOfDifferentTypesAreNeverEqual)
{
    EXPECT_TRUE(CComVariant(1) == CComVariant(1));
    EXPECT_FALSE(CComVariant(1) == CComVariant(2));
    // 1 and 1.0 differ in type, so they are unequal even though they are numerically the same.
    EXPECT_FALSE(CComVariant(1) == CComVariant(1.0));
    EXPECT_FALSE(CComVariant(u"1") == CComVariant(1));
    EXPECT_TRUE(CComVariant(u"abc") == CComVariant(u"abc"));
    EXPECT_FALSE(CComVariant(u"abc") == CComVariant(u"abd"));
    EXPECT_TRUE(CComVariant(true) == CComVariant(true));
    // Two empty variants compare equal.
    EXPECT_TRUE(CComVariant() == CComVariant());
}

}  // namespace
