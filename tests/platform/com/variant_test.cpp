// VARIANT ownership: VariantClear frees what a VARIANT owns, VariantCopy duplicates it, a by-reference VARIANT owns nothing.
#include <gtest/gtest.h>

#include "test_objects.h"

using comtest::Bstr;
using comtest::CountedDispatch;
using comtest::CountedUnknown;
using comtest::Variant;

namespace {

TEST(Variant, InitMakesItEmpty)
{
    // The type is set to something other than VT_EMPTY first, so the check shows that VariantInit
    // wrote VT_EMPTY rather than that the uninitialized memory happened to hold it.
    VARIANT v;
    v.vt = VT_I4;
    VariantInit(&v);
    EXPECT_EQ(v.vt, VT_EMPTY);
}

TEST(VariantClear, FreesTheTextAndEmpties)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    // VariantClear must free the string with SysFreeString; the test can see only that the type
    // went back to VT_EMPTY.
    v.bstrVal = SysAllocString(u"owned");  // a leak here would fail the sanitized run
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
}

TEST(VariantClear, ReleasesInterfaces)
{
    CountedUnknown unknown;
    CountedDispatch dispatch;
    Variant a, b;
    a.v.vt = VT_UNKNOWN;
    a.v.punkVal = &unknown;
    // The AddRef gives the variant its own reference on top of the object's starting one. Clearing
    // must release exactly that reference, taking 2 back to 1.
    unknown.AddRef();
    b.v.vt = VT_DISPATCH;
    b.v.pdispVal = &dispatch;
    dispatch.AddRef();

    EXPECT_EQ(VariantClear(&a.v), S_OK);
    EXPECT_EQ(VariantClear(&b.v), S_OK);
    EXPECT_EQ(unknown.refs(), 1u);
    EXPECT_EQ(dispatch.refs(), 1u);
    EXPECT_EQ(a.v.vt, VT_EMPTY);
}

TEST(VariantClear, NullInterfaceIsFine)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UNKNOWN;
    v.punkVal = nullptr;
    EXPECT_EQ(VariantClear(&v), S_OK);
}

// A VT_BYREF variant points at storage the caller owns, so clearing it must neither release the
// interface nor free the string.
TEST(VariantClear, LeavesWhatAReferenceVariantPointsAt)
{
    CountedUnknown unknown;
    IUnknown* pointer = &unknown;
    Bstr text(SysAllocString(u"kept"));
    VARIANT byUnknown, byText;
    VariantInit(&byUnknown);
    VariantInit(&byText);
    byUnknown.vt = VT_BYREF | VT_UNKNOWN;
    byUnknown.ppunkVal = &pointer;
    byText.vt = VT_BYREF | VT_BSTR;
    byText.pbstrVal = &text.b;

    EXPECT_EQ(VariantClear(&byUnknown), S_OK);
    EXPECT_EQ(VariantClear(&byText), S_OK);
    EXPECT_EQ(unknown.refs(), 1u);
    EXPECT_EQ(text.str(), u"kept");
}

TEST(VariantClear, DestroysArraysButNotLockedOnes)
{
    Variant v;
    v.v.vt = VT_ARRAY | VT_BSTR;
    v.v.parray = SafeArrayCreateVector(VT_BSTR, 0, 2);
    static_cast<BSTR*>(v.v.parray->pvData)[1] = SysAllocString(u"element");  // freed with the array, or the run leaks

    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(v.v.parray, &data), S_OK);
    // While SafeArrayAccessData holds the lock, VariantClear refuses and leaves the type as it
    // was. Once unlocked, the same call frees the array and its element string.
    EXPECT_EQ(VariantClear(&v.v), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(v.v.vt, VT_ARRAY | VT_BSTR);
    ASSERT_EQ(SafeArrayUnaccessData(v.v.parray), S_OK);
    EXPECT_EQ(VariantClear(&v.v), S_OK);
    EXPECT_EQ(v.v.vt, VT_EMPTY);
}

TEST(VariantClear, RefusesAnInvalidType)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = 15;
    // These three types are all refused: BYREF with EMPTY, and a bare VT_VARIANT that is not by
    // reference, have no content to clear. A null VARIANT pointer gets E_INVALIDARG instead.
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
    v.vt = VT_BYREF | VT_EMPTY;
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
    v.vt = VT_VARIANT;
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

TEST(VariantCopy, CopiesTextWithItsWholeLength)
{
    Variant source, copy;
    source.v.vt = VT_BSTR;
    // The string holds an embedded null, so a copy must go by SysStringLen. A copy that stopped at
    // the first null would give length 1 instead of 3.
    source.v.bstrVal = SysAllocStringLen(u"a\0b", 3);
    ASSERT_EQ(VariantCopy(&copy.v, &source.v), S_OK);
    ASSERT_EQ(copy.v.vt, VT_BSTR);
    EXPECT_NE(copy.v.bstrVal, source.v.bstrVal);
    EXPECT_EQ(SysStringLen(copy.v.bstrVal), 3u);
    EXPECT_EQ(std::u16string(copy.v.bstrVal, 3), std::u16string(u"a\0b", 3));
}

TEST(VariantCopy, CopiesANullTextAsNull)
{
    Variant source, copy;
    source.v.vt = VT_BSTR;
    source.v.bstrVal = nullptr;
    ASSERT_EQ(VariantCopy(&copy.v, &source.v), S_OK);
    EXPECT_EQ(copy.v.vt, VT_BSTR);
    // A null BSTR copies as null, not as a newly allocated empty string.
    EXPECT_EQ(copy.v.bstrVal, nullptr);
}

TEST(VariantCopy, AddsAReferenceToInterfaces)
{
    CountedUnknown unknown;
    {
        Variant source, copy;
        source.v.vt = VT_UNKNOWN;
        source.v.punkVal = &unknown;
        unknown.AddRef();
        ASSERT_EQ(VariantCopy(&copy.v, &source.v), S_OK);
        EXPECT_EQ(copy.v.punkVal, &unknown);
        // The count is one for the test, one for the source and one for the copy. Leaving the
        // scope clears both wrappers, taking it back to 1.
        EXPECT_EQ(unknown.refs(), 3u);
    }
    EXPECT_EQ(unknown.refs(), 1u);
}

TEST(VariantCopy, ClearsTheDestinationFirst)
{
    CountedUnknown old, fresh;
    Variant source, destination;
    destination.v.vt = VT_UNKNOWN;
    destination.v.punkVal = &old;
    old.AddRef();
    source.v.vt = VT_UNKNOWN;
    source.v.punkVal = &fresh;
    fresh.AddRef();

    ASSERT_EQ(VariantCopy(&destination.v, &source.v), S_OK);
    // VariantCopy clears the destination, releasing old from 2 to 1, before it takes the new
    // reference.
    EXPECT_EQ(old.refs(), 1u);
    EXPECT_EQ(fresh.refs(), 3u);
}

TEST(VariantCopy, KeepsAnObjectThatOnlyTheDestinationHeld)
{
    // The copy must take its reference before the destination lets go of the only one.
    CountedUnknown unknown;
    Variant destination;
    destination.v.vt = VT_UNKNOWN;
    destination.v.punkVal = &unknown;  // takes over the test's reference
    VARIANT source = destination.v;    // the same object, not counted twice
    ASSERT_EQ(VariantCopy(&destination.v, &source), S_OK);
    EXPECT_FALSE(unknown.reachedZero());
    // The trace is one reference, raised to 2 by the copy and released to 1 by clearing the old
    // destination contents.
    EXPECT_EQ(unknown.refs(), 1u);
}

TEST(VariantCopy, CopiesArraysDeeply)
{
    Variant source, copy;
    source.v.vt = VT_ARRAY | VT_I4;
    // The lower bound is 5, so pvData index 1 is array index 6. The copy must have its own
    // descriptor and data holding the same value.
    source.v.parray = SafeArrayCreateVector(VT_I4, 5, 2);
    static_cast<LONG*>(source.v.parray->pvData)[1] = 42;

    ASSERT_EQ(VariantCopy(&copy.v, &source.v), S_OK);
    ASSERT_EQ(copy.v.vt, VT_ARRAY | VT_I4);
    EXPECT_NE(copy.v.parray, source.v.parray);
    EXPECT_NE(copy.v.parray->pvData, source.v.parray->pvData);
    EXPECT_EQ(static_cast<LONG*>(copy.v.parray->pvData)[1], 42);
}

TEST(VariantCopy, CopiesReferencesAsPointers)
{
    LONG target = 7;
    Variant source, copy;
    source.v.vt = VT_BYREF | VT_I4;
    source.v.plVal = &target;
    ASSERT_EQ(VariantCopy(&copy.v, &source.v), S_OK);
    EXPECT_EQ(copy.v.vt, VT_BYREF | VT_I4);
    // Only the pointer is copied; target itself is neither duplicated nor owned.
    EXPECT_EQ(copy.v.plVal, &target);
}

TEST(VariantCopy, OntoItselfChangesNothing)
{
    Variant v;
    v.v.vt = VT_BSTR;
    v.v.bstrVal = SysAllocString(u"same");
    BSTR before = v.v.bstrVal;
    // Copying onto itself must not clear first, or it would free the string it is about to copy
    // from.
    EXPECT_EQ(VariantCopy(&v.v, &v.v), S_OK);
    EXPECT_EQ(v.v.bstrVal, before);
}

TEST(VariantCopy, LeavesTheDestinationWhenTheSourceIsInvalid)
{
    Variant source, destination;
    source.v.vt = 15;
    destination.v.vt = VT_I4;
    destination.v.lVal = 3;
    EXPECT_EQ(VariantCopy(&destination.v, &source.v), DISP_E_BADVARTYPE);
    EXPECT_EQ(destination.v.vt, VT_I4);
    EXPECT_EQ(destination.v.lVal, 3);
    // The source is reset to VT_EMPTY so that clearing it later does not meet the invalid type.
    source.v.vt = VT_EMPTY;
}

TEST(VariantCopy, LeavesTheSourceWhenTheDestinationCannotBeCleared)
{
    CountedUnknown unknown;
    Variant source, destination;
    source.v.vt = VT_UNKNOWN;
    source.v.punkVal = &unknown;
    unknown.AddRef();
    destination.v.vt = VT_ARRAY | VT_I4;
    destination.v.parray = SafeArrayCreateVector(VT_I4, 0, 1);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(destination.v.parray, &data), S_OK);

    // The locked destination cannot be cleared, so the copy fails before adding a reference. The
    // count stays at 2 and the destination keeps its array.
    EXPECT_EQ(VariantCopy(&destination.v, &source.v), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(unknown.refs(), 2u);
    EXPECT_EQ(destination.v.vt, VT_ARRAY | VT_I4);
    // The array is unlocked so that the destination can be cleared when the test ends.
    SafeArrayUnaccessData(destination.v.parray);
}

}  // namespace
