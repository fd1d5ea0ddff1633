// CComEnum over VARIANTs: Next, Skip, Reset and Clone in Windows semantics,
// copies and the owner object.
#include <gtest/gtest.h>

#include <vector>

#include "atl/atl.h"
#include "counting_fake.h"

using atltest::CountingFake;

namespace {

using EnumVariant = CComEnum<IEnumVARIANT, &IID_IEnumVARIANT, VARIANT, _Copy<VARIANT>, CComMultiThreadModel>;

// Each test builds enumerators over the same three-element source (string, integer, string) and
// checks results by index against it, so the order in SetUp matters.
class EnumTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        source.emplace_back(u"one");
        source.emplace_back(2);
        source.emplace_back(u"three");
    }

    // Creates the object, initializes it over the whole source and hands back an IEnumVARIANT
    // reference. With the default AtlFlagCopy the enumerator takes its own copies, and owner stays
    // null.
    CComPtr<IEnumVARIANT> Make(CComEnumFlags flags = AtlFlagCopy, IUnknown* owner = nullptr)
    {
        CComObject<EnumVariant>* e = nullptr;
        EXPECT_EQ(S_OK, CComObject<EnumVariant>::CreateInstance(&e));
        CComPtr<IEnumVARIANT> result;
        // keep holds a reference across Init and the query. When keep goes out of scope, result's
        // reference is the one left.
        CComPtr<IUnknown> keep(e->GetUnknown());
        // source.data() yields CComVariant*, which converts to VARIANT* because CComVariant
        // derives from VARIANT. The range is [begin, begin + size).
        VARIANT* begin = source.data();
        EXPECT_EQ(S_OK, e->Init(begin, begin + source.size(), owner, flags));
        EXPECT_EQ(S_OK, keep->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&result)));
        return result;
    }

    // Reads n elements with Next; returns the HRESULT and appends what came.
    HRESULT Read(IEnumVARIANT* e, ULONG n, std::vector<CComVariant>& out, ULONG* fetched)
    {
        // The buffer is one longer than n and is fully VT_EMPTY first, so buf[got] always exists
        // as a sentinel, even when all n come back.
        std::vector<VARIANT> buf(n + 1);
        for (auto& v : buf) VariantInit(&v);
        HRESULT hr = e->Next(n, buf.data(), fetched);
        // Without a fetched pointer the count can only come from the result: S_OK means all n were
        // written, anything else means none. For example, n = 1 with S_OK gives got = 1.
        ULONG got = fetched ? *fetched : (hr == S_OK ? n : 0);
        for (ULONG i = 0; i < got; ++i) {
            CComVariant v;
            // Attach takes over the VARIANT's contents without copying, so each returned BSTR is
            // freed exactly once by the CComVariant.
            v.Attach(&buf[i]);
            out.push_back(std::move(v));
        }
        EXPECT_EQ(VT_EMPTY, buf[got].vt);  // nothing written past what was fetched
        return hr;
    }

    std::vector<CComVariant> source;
};

// Traces the end-of-sequence rule over the three elements: asking for 2 at index 0 gives 2 with
// S_OK, asking for 2 at index 2 gives only 1 with S_FALSE, and asking for 1 at the end gives 0
// with S_FALSE. fetched starts at 99 so each call is seen to overwrite it.
TEST_F(EnumTest, NextGivesFewerThanAskedAtTheEndWithSFalse)
{
    CComPtr<IEnumVARIANT> e = Make();
    std::vector<CComVariant> got;
    ULONG fetched = 99;
    EXPECT_EQ(S_OK, Read(e, 2, got, &fetched));
    EXPECT_EQ(2u, fetched);
    EXPECT_EQ(S_FALSE, Read(e, 2, got, &fetched));
    EXPECT_EQ(1u, fetched);
    EXPECT_EQ(S_FALSE, Read(e, 1, got, &fetched));
    EXPECT_EQ(0u, fetched);
    ASSERT_EQ(3u, got.size());
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(got[i] == source[i]) << i;
    // The caller owns its copies: they are not the enumerator's BSTRs.
    EXPECT_NE(source[0].bstrVal, got[0].bstrVal);
}

// A null array is refused, and so is a count above one without pcFetched. Neither refusal moves
// the position.
TEST_F(EnumTest, NextChecksItsPointers)
{
    CComPtr<IEnumVARIANT> e = Make();
    VARIANT v[2];
    VariantInit(&v[0]);
    VariantInit(&v[1]);
    EXPECT_EQ(E_POINTER, e->Next(1, nullptr, nullptr));
    EXPECT_EQ(E_POINTER, e->Next(2, v, nullptr));
    // One element may be asked for without a count; nothing moved before.
    EXPECT_EQ(S_OK, e->Next(1, v, nullptr));
    CComVariant first;
    // Attaching hands the fetched BSTR to first so it is freed when the test ends.
    first.Attach(&v[0]);
    EXPECT_TRUE(first == source[0]);
}

// Trace: Skip(2) moves to index 2 and Read yields source[2], leaving the position at the end.
// There Skip(0) still succeeds but Skip(1) gives S_FALSE. After Reset, Skip(4) over three elements
// gives S_FALSE and clamps at the end, so the next Read returns 0 items.
TEST_F(EnumTest, SkipAndReset)
{
    CComPtr<IEnumVARIANT> e = Make();
    std::vector<CComVariant> got;
    ULONG fetched = 0;
    EXPECT_EQ(S_OK, e->Skip(0));
    EXPECT_EQ(S_OK, e->Skip(2));
    EXPECT_EQ(S_OK, Read(e, 1, got, &fetched));
    EXPECT_TRUE(got.back() == source[2]);
    EXPECT_EQ(S_OK, e->Skip(0));  // at the end
    EXPECT_EQ(S_FALSE, e->Skip(1));
    EXPECT_EQ(S_OK, e->Reset());
    EXPECT_EQ(S_FALSE, e->Skip(4));  // past the end stops at the end
    EXPECT_EQ(S_FALSE, Read(e, 1, got, &fetched));
    EXPECT_EQ(0u, fetched);
    EXPECT_EQ(S_OK, e->Reset());
    EXPECT_EQ(S_OK, Read(e, 1, got, &fetched));
    EXPECT_TRUE(got.back() == source[0]);
}

// After Skip(1) both the source and the clone stand at index 1, and reading from one does not move
// the other. A null out pointer to Clone gives E_POINTER.
TEST_F(EnumTest, CloneStartsWhereTheSourceIsAndMovesOnItsOwn)
{
    CComPtr<IEnumVARIANT> e = Make();
    ASSERT_EQ(S_OK, e->Skip(1));
    CComPtr<IEnumVARIANT> clone;
    ASSERT_EQ(S_OK, e->Clone(&clone));
    EXPECT_EQ(E_POINTER, e->Clone(nullptr));
    std::vector<CComVariant> got;
    ULONG fetched = 0;
    EXPECT_EQ(S_OK, Read(clone, 1, got, &fetched));
    EXPECT_TRUE(got.back() == source[1]);
    EXPECT_EQ(S_OK, Read(e, 1, got, &fetched));  // the source did not move
    EXPECT_TRUE(got.back() == source[1]);

    // The clone reads the source's copy of the elements and keeps it alive.
    e.Release();
    EXPECT_EQ(S_OK, Read(clone, 1, got, &fetched));
    EXPECT_TRUE(got.back() == source[2]);
    CComPtr<IEnumVARIANT> second;
    ASSERT_EQ(S_OK, clone->Clone(&second));
    clone.Release();
    // second was cloned at the end of clone, so Reset is needed before it can return all three.
    // Asking for 5 then yields 3 with S_FALSE.
    EXPECT_EQ(S_OK, second->Reset());
    EXPECT_EQ(S_FALSE, Read(second, 5, got, &fetched));
    EXPECT_EQ(3u, fetched);
}

// The source is changed and then cleared after Init, which destroys its strings. The enumerator
// still returns "one", so it reads only its own copies.
TEST_F(EnumTest, CopiedElementsDoNotFollowTheSource)
{
    CComPtr<IEnumVARIANT> e = Make(AtlFlagCopy);
    source[0] = 100;
    source.clear();
    std::vector<CComVariant> got;
    ULONG fetched = 0;
    EXPECT_EQ(S_OK, Read(e, 1, got, &fetched));
    ASSERT_EQ(VT_BSTR, got[0].vt);
    EXPECT_EQ(u"one", std::u16string(got[0].bstrVal));
}

// With AtlFlagNoCopy the enumerator and each clone hold a reference on the owner, counted by refs:
// 1, then 2. Releasing both brings it back to 0.
TEST_F(EnumTest, OwnerIsKeptAliveByTheEnumeratorAndItsClones)
{
    CountingFake owner;
    CComPtr<IEnumVARIANT> e = Make(AtlFlagNoCopy, static_cast<IUnknown*>(&owner));
    EXPECT_EQ(1, owner.refs);
    CComPtr<IEnumVARIANT> clone;
    ASSERT_EQ(S_OK, e->Clone(&clone));
    EXPECT_EQ(2, owner.refs);
    // Without a copy the enumerator reads the owner's elements as they are now.
    source[1] = 20;
    std::vector<CComVariant> got;
    ULONG fetched = 0;
    ASSERT_EQ(S_OK, clone->Skip(1));
    EXPECT_EQ(S_OK, Read(clone, 1, got, &fetched));
    EXPECT_EQ(20, got.back().lVal);
    e.Release();
    clone.Release();
    EXPECT_EQ(0, owner.refs);
}

// An empty range given as two null pointers is accepted. Next then yields nothing with S_FALSE,
// Skip(0) succeeds and Skip(1) gives S_FALSE.
TEST(EnumEmptyTest, AnEmptyEnumeratorGivesNothing)
{
    CComObject<EnumVariant>* e = nullptr;
    ASSERT_EQ(S_OK, CComObject<EnumVariant>::CreateInstance(&e));
    CComPtr<IUnknown> keep(e->GetUnknown());
    ASSERT_EQ(S_OK, e->Init(nullptr, nullptr, nullptr, AtlFlagCopy));
    VARIANT v;
    VariantInit(&v);
    ULONG fetched = 7;
    EXPECT_EQ(S_FALSE, e->Next(1, &v, &fetched));
    EXPECT_EQ(0u, fetched);
    EXPECT_EQ(S_OK, e->Skip(0));
    EXPECT_EQ(S_FALSE, e->Skip(1));
    // v is still VT_EMPTY after the failed Next, so this passes a null begin with a non-null end,
    // and Init refuses that range.
    EXPECT_EQ(E_INVALIDARG, e->Init(v.vt == VT_EMPTY ? nullptr : &v, &v, nullptr, AtlFlagCopy));
}

}  // namespace
