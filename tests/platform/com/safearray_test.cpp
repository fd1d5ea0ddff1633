// One-dimensional SAFEARRAY: bounds, element sizes, locking, and the ownership of BSTR, interface and VARIANT elements.
#include <gtest/gtest.h>

#include <cstring>

#include "test_objects.h"

using comtest::Bstr;
using comtest::CountedUnknown;
using comtest::Variant;

namespace {

// Destroys the array when the test ends (after unlocking it).
struct Array {
    SAFEARRAY* psa;
    explicit Array(SAFEARRAY* array) : psa(array) {}
    ~Array()
    {
        while (psa && psa->cLocks) SafeArrayUnaccessData(psa);
        EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    }
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;
};

TEST(SafeArray, VectorHasItsBounds)
{
    Array a(SafeArrayCreateVector(VT_I4, 1, 3));
    ASSERT_NE(a.psa, nullptr);
    LONG lower = 0, upper = 0;
    ASSERT_EQ(SafeArrayGetLBound(a.psa, 1, &lower), S_OK);
    ASSERT_EQ(SafeArrayGetUBound(a.psa, 1, &upper), S_OK);
    EXPECT_EQ(lower, 1);
    EXPECT_EQ(upper, 3);
    EXPECT_EQ(SafeArrayGetDim(a.psa), 1u);
    VARTYPE vt = VT_EMPTY;
    ASSERT_EQ(SafeArrayGetVartype(a.psa, &vt), S_OK);
    EXPECT_EQ(vt, VT_I4);
}

TEST(SafeArray, CreateTakesOneDimension)
{
    SAFEARRAYBOUND bound{4, -2};
    Array a(SafeArrayCreate(VT_UI1, 1, &bound));
    LONG lower = 0, upper = 0;
    ASSERT_EQ(SafeArrayGetLBound(a.psa, 1, &lower), S_OK);
    ASSERT_EQ(SafeArrayGetUBound(a.psa, 1, &upper), S_OK);
    EXPECT_EQ(lower, -2);
    EXPECT_EQ(upper, 1);

    SAFEARRAYBOUND two[2] = {{2, 0}, {2, 0}};
    EXPECT_EQ(SafeArrayCreate(VT_I4, 2, two), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_I4, 0, two), nullptr);
}

TEST(SafeArray, AskingForAnotherDimensionIsABadIndex)
{
    Array a(SafeArrayCreateVector(VT_I4, 0, 1));
    LONG bound = 0;
    EXPECT_EQ(SafeArrayGetLBound(a.psa, 2, &bound), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetUBound(a.psa, 0, &bound), DISP_E_BADINDEX);
}

TEST(SafeArray, EmptyVectorEndsBelowItsStart)
{
    Array a(SafeArrayCreateVector(VT_BSTR, 0, 0));
    ASSERT_NE(a.psa, nullptr);
    LONG upper = 0;
    ASSERT_EQ(SafeArrayGetUBound(a.psa, 1, &upper), S_OK);
    EXPECT_EQ(upper, -1);
    LONG index = 0;
    EXPECT_EQ(SafeArrayPutElement(a.psa, &index, nullptr), DISP_E_BADINDEX);
}

TEST(SafeArray, ElementSizesFollowTheType)
{
    struct Size {
        VARTYPE vt;
        UINT size;
    };
    const Size sizes[] = {{VT_I1, 1},  {VT_UI1, 1},  {VT_I2, 2},   {VT_UI2, 2},   {VT_BOOL, 2},
                          {VT_I4, 4},  {VT_UI4, 4},  {VT_INT, 4},  {VT_UINT, 4},  {VT_R4, 4},
                          {VT_ERROR, 4}, {VT_I8, 8}, {VT_UI8, 8},  {VT_R8, 8},    {VT_DATE, 8},
                          {VT_CY, 8},  {VT_BSTR, sizeof(BSTR)}, {VT_UNKNOWN, sizeof(IUnknown*)},
                          {VT_DISPATCH, sizeof(IDispatch*)}, {VT_VARIANT, sizeof(VARIANT)}};
    for (const Size& s : sizes) {
        Array a(SafeArrayCreateVector(s.vt, 0, 1));
        ASSERT_NE(a.psa, nullptr) << s.vt;
        EXPECT_EQ(SafeArrayGetElemsize(a.psa), s.size) << s.vt;
    }
}

TEST(SafeArray, TypesThatArraysDoNotHoldAreRefused)
{
    for (VARTYPE vt : std::initializer_list<VARTYPE>{VT_EMPTY, VT_NULL, VT_DECIMAL, 15, VT_BYREF | VT_I4})
        EXPECT_EQ(SafeArrayCreateVector(vt, 0, 1), nullptr) << vt;
}

TEST(SafeArray, ElementsOutsideTheBoundsAreABadIndex)
{
    Array a(SafeArrayCreateVector(VT_I4, 10, 2));
    LONG value = 5;
    for (LONG index : {9, 12, -10, 0x7FFFFFFF}) {
        EXPECT_EQ(SafeArrayPutElement(a.psa, &index, &value), DISP_E_BADINDEX) << index;
        EXPECT_EQ(SafeArrayGetElement(a.psa, &index, &value), DISP_E_BADINDEX) << index;
    }
    for (LONG index : {10, 11}) {
        value = index * 2;
        ASSERT_EQ(SafeArrayPutElement(a.psa, &index, &value), S_OK);
    }
    LONG index = 11, read = 0;
    ASSERT_EQ(SafeArrayGetElement(a.psa, &index, &read), S_OK);
    EXPECT_EQ(read, 22);
}

TEST(SafeArray, NewElementsAreZero)
{
    Array a(SafeArrayCreateVector(VT_R8, 0, 2));
    double value = 1;
    LONG index = 1;
    ASSERT_EQ(SafeArrayGetElement(a.psa, &index, &value), S_OK);
    EXPECT_EQ(value, 0.0);
}

TEST(SafeArray, AccessDataLocksTheArray)
{
    SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, 3);
    LONG index = 2, value = 99;
    ASSERT_EQ(SafeArrayPutElement(psa, &index, &value), S_OK);

    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
    EXPECT_EQ(static_cast<LONG*>(data)[2], 99);
    ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
    EXPECT_EQ(psa->cLocks, 2u);
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    ASSERT_EQ(SafeArrayUnaccessData(psa), S_OK);
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    ASSERT_EQ(SafeArrayUnaccessData(psa), S_OK);
    EXPECT_EQ(SafeArrayUnaccessData(psa), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, ElementsCanBePutWhileLocked)
{
    Array a(SafeArrayCreateVector(VT_I2, 0, 1));
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(a.psa, &data), S_OK);
    LONG index = 0;
    SHORT value = 7;
    EXPECT_EQ(SafeArrayPutElement(a.psa, &index, &value), S_OK);
    EXPECT_EQ(static_cast<SHORT*>(data)[0], 7);
}

TEST(SafeArray, DestroyOfNullIsFine) { EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK); }

TEST(SafeArrayBstr, PutCopiesTheText)
{
    Array a(SafeArrayCreateVector(VT_BSTR, 0, 1));
    LONG index = 0;
    {
        Bstr text(SysAllocStringLen(u"a\0b", 3));
        ASSERT_EQ(SafeArrayPutElement(a.psa, &index, text.b), S_OK);
        EXPECT_NE(static_cast<BSTR*>(a.psa->pvData)[0], text.b);
    }
    Bstr read;
    ASSERT_EQ(SafeArrayGetElement(a.psa, &index, &read.b), S_OK);
    EXPECT_EQ(read.str(), std::u16string(u"a\0b", 3));
    EXPECT_NE(read.b, static_cast<BSTR*>(a.psa->pvData)[0]);
}

TEST(SafeArrayBstr, PutReplacesAndFreesTheOldText)
{
    Array a(SafeArrayCreateVector(VT_BSTR, 0, 1));
    LONG index = 0;
    Bstr first(SysAllocString(u"first")), second(SysAllocString(u"second"));
    ASSERT_EQ(SafeArrayPutElement(a.psa, &index, first.b), S_OK);
    ASSERT_EQ(SafeArrayPutElement(a.psa, &index, second.b), S_OK);  // the first copy is freed, or the run leaks
    Bstr read;
    ASSERT_EQ(SafeArrayGetElement(a.psa, &index, &read.b), S_OK);
    EXPECT_EQ(read.str(), u"second");
    ASSERT_EQ(SafeArrayPutElement(a.psa, &index, nullptr), S_OK);
    EXPECT_EQ(static_cast<BSTR*>(a.psa->pvData)[0], nullptr);
}

TEST(SafeArrayUnknown, PutAndGetCountReferencesAndDestroyReleases)
{
    CountedUnknown first, second;
    {
        Array a(SafeArrayCreateVector(VT_UNKNOWN, 0, 2));
        LONG index = 0;
        ASSERT_EQ(SafeArrayPutElement(a.psa, &index, static_cast<IUnknown*>(&first)), S_OK);
        EXPECT_EQ(first.refs(), 2u);
        ASSERT_EQ(SafeArrayPutElement(a.psa, &index, static_cast<IUnknown*>(&second)), S_OK);
        EXPECT_EQ(first.refs(), 1u);
        EXPECT_EQ(second.refs(), 2u);

        IUnknown* read = nullptr;
        ASSERT_EQ(SafeArrayGetElement(a.psa, &index, &read), S_OK);
        EXPECT_EQ(read, &second);
        EXPECT_EQ(second.refs(), 3u);
        read->Release();

        LONG empty = 1;
        ASSERT_EQ(SafeArrayGetElement(a.psa, &empty, &read), S_OK);
        EXPECT_EQ(read, nullptr);
    }
    EXPECT_EQ(second.refs(), 1u);
}

TEST(SafeArrayVariant, ElementsAreCopiedVariants)
{
    CountedUnknown object;
    {
        Array a(SafeArrayCreateVector(VT_VARIANT, 0, 2));
        LONG index = 0;
        Variant text, unknown;
        text.v.vt = VT_BSTR;
        text.v.bstrVal = SysAllocString(u"inside");
        unknown.v.vt = VT_UNKNOWN;
        unknown.v.punkVal = &object;
        object.AddRef();
        ASSERT_EQ(SafeArrayPutElement(a.psa, &index, &text.v), S_OK);
        index = 1;
        ASSERT_EQ(SafeArrayPutElement(a.psa, &index, &unknown.v), S_OK);
        EXPECT_EQ(object.refs(), 3u);

        index = 0;
        Variant read;
        ASSERT_EQ(SafeArrayGetElement(a.psa, &index, &read.v), S_OK);
        ASSERT_EQ(read.v.vt, VT_BSTR);
        EXPECT_NE(read.v.bstrVal, text.v.bstrVal);
        EXPECT_EQ(std::u16string(read.v.bstrVal), u"inside");
    }
    EXPECT_EQ(object.refs(), 1u);
}

TEST(SafeArrayCopy, CopiesDeeplyWithTheSameBounds)
{
    CountedUnknown object;
    SAFEARRAY* copied = nullptr;
    {
        Array texts(SafeArrayCreateVector(VT_BSTR, 3, 2));
        Array objects(SafeArrayCreateVector(VT_UNKNOWN, 0, 1));
        LONG index = 4;
        Bstr text(SysAllocString(u"copied"));
        ASSERT_EQ(SafeArrayPutElement(texts.psa, &index, text.b), S_OK);
        index = 0;
        ASSERT_EQ(SafeArrayPutElement(objects.psa, &index, static_cast<IUnknown*>(&object)), S_OK);

        ASSERT_EQ(SafeArrayCopy(texts.psa, &copied), S_OK);
        SAFEARRAY* objectCopy = nullptr;
        ASSERT_EQ(SafeArrayCopy(objects.psa, &objectCopy), S_OK);
        EXPECT_EQ(object.refs(), 3u);
        EXPECT_EQ(SafeArrayDestroy(objectCopy), S_OK);
    }
    EXPECT_EQ(object.refs(), 1u);
    Array copy(copied);
    LONG lower = 0, index = 4;
    ASSERT_EQ(SafeArrayGetLBound(copy.psa, 1, &lower), S_OK);
    EXPECT_EQ(lower, 3);
    Bstr read;
    ASSERT_EQ(SafeArrayGetElement(copy.psa, &index, &read.b), S_OK);
    EXPECT_EQ(read.str(), u"copied");
    VARTYPE vt = VT_EMPTY;
    ASSERT_EQ(SafeArrayGetVartype(copy.psa, &vt), S_OK);
    EXPECT_EQ(vt, VT_BSTR);
}

// Arrays of plain values (bytes, numbers) are copied as their bytes: every element, the bounds and the type,
// into storage of the copy's own; an empty one stays empty.
TEST(SafeArrayCopy, PlainValuesAreCopiedWhole)
{
    struct Case {
        VARTYPE vt;
        LONG lower;
        ULONG count;
    };
    for (const Case c : {Case{VT_UI1, 0, 4099}, Case{VT_I4, -2, 5}, Case{VT_R8, 7, 3}, Case{VT_UI1, 1, 0}}) {
        SCOPED_TRACE(c.vt);
        Array original(SafeArrayCreateVector(c.vt, c.lower, c.count));
        ASSERT_NE(original.psa, nullptr);
        const std::size_t bytes = std::size_t{c.count} * original.psa->cbElements;
        auto* data = static_cast<unsigned char*>(original.psa->pvData);
        for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<unsigned char>(i * 7 + 1);

        SAFEARRAY* copied = nullptr;
        ASSERT_EQ(SafeArrayCopy(original.psa, &copied), S_OK);
        Array copy(copied);
        LONG lower = 0, upper = 0;
        ASSERT_EQ(SafeArrayGetLBound(copy.psa, 1, &lower), S_OK);
        ASSERT_EQ(SafeArrayGetUBound(copy.psa, 1, &upper), S_OK);
        EXPECT_EQ(lower, c.lower);
        EXPECT_EQ(upper, static_cast<LONG>(c.lower + static_cast<LONG>(c.count) - 1));
        VARTYPE vt = VT_EMPTY;
        ASSERT_EQ(SafeArrayGetVartype(copy.psa, &vt), S_OK);
        EXPECT_EQ(vt, c.vt);
        if (bytes == 0) continue;
        ASSERT_NE(copy.psa->pvData, original.psa->pvData);
        EXPECT_EQ(0, std::memcmp(copy.psa->pvData, original.psa->pvData, bytes));
        data[bytes - 1] ^= 0xFF;  // the copy keeps its own bytes
        EXPECT_NE(static_cast<unsigned char*>(copy.psa->pvData)[bytes - 1], data[bytes - 1]);
    }
}

TEST(SafeArrayCopy, OfNullIsNull)
{
    SAFEARRAY* copy = reinterpret_cast<SAFEARRAY*>(1);
    EXPECT_EQ(SafeArrayCopy(nullptr, &copy), S_OK);
    EXPECT_EQ(copy, nullptr);
}

}  // namespace
