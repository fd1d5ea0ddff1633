// One-dimensional SAFEARRAY: bounds, element sizes, locking, copies, and the ownership of BSTR, interface and VARIANT elements.
#include <gtest/gtest.h>

#include <cstring>

#include "test_objects.h"

using comtest::CountedUnknown;

namespace {

// Destroys the array when the test ends (after unlocking it).
struct Array {
    // May be null; SafeArrayDestroy returns S_OK for null.
    SAFEARRAY* psa;
    explicit Array(SAFEARRAY* array) : psa(array) {}
    // Every lock is dropped first, because destroying a locked array returns DISP_E_ARRAYISLOCKED
    // and would fail the check below.
    ~Array()
    {
        while (psa && psa->cLocks) SafeArrayUnaccessData(psa);
        EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    }
    // A copy would destroy the same array twice.
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;
};

TEST(SafeArray, VectorHasItsBounds)
{
    // The arguments are the lower bound and the count: 3 elements from 1 give an upper bound of 1
    // + 3 - 1 = 3.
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
    // The bound is {count, lower}: 4 elements from -2 give an upper bound of -2 + 4 - 1 = 1.
    SAFEARRAYBOUND bound{4, -2};
    Array a(SafeArrayCreate(VT_UI1, 1, &bound));
    LONG lower = 0, upper = 0;
    ASSERT_EQ(SafeArrayGetLBound(a.psa, 1, &lower), S_OK);
    ASSERT_EQ(SafeArrayGetUBound(a.psa, 1, &upper), S_OK);
    EXPECT_EQ(lower, -2);
    EXPECT_EQ(upper, 1);

    SAFEARRAYBOUND two[2] = {{2, 0}, {2, 0}};
    // Any number of dimensions other than one is refused with null.
    EXPECT_EQ(SafeArrayCreate(VT_I4, 2, two), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_I4, 0, two), nullptr);
}

TEST(SafeArray, AskingForAnotherDimensionIsABadIndex)
{
    Array a(SafeArrayCreateVector(VT_I4, 0, 1));
    LONG bound = 0;
    // Dimensions are numbered from 1, so 2 and 0 are both out of range.
    EXPECT_EQ(SafeArrayGetLBound(a.psa, 2, &bound), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetUBound(a.psa, 0, &bound), DISP_E_BADINDEX);
}

TEST(SafeArray, EmptyVectorEndsBelowItsStart)
{
    Array a(SafeArrayCreateVector(VT_BSTR, 0, 0));
    ASSERT_NE(a.psa, nullptr);
    LONG upper = 0;
    ASSERT_EQ(SafeArrayGetUBound(a.psa, 1, &upper), S_OK);
    // 0 elements from 0 give an upper bound of 0 + 0 - 1 = -1.
    EXPECT_EQ(upper, -1);
}

TEST(SafeArray, ElementSizesFollowTheType)
{
    struct Size {
        VARTYPE vt;
        UINT size;
    };
    // Pointer-holding types take the size of a pointer, and VARIANT the size of its struct.
    const Size sizes[] = {{VT_I1, 1},  {VT_UI1, 1},  {VT_I2, 2},   {VT_UI2, 2},   {VT_BOOL, 2},
                          {VT_I4, 4},  {VT_UI4, 4},  {VT_INT, 4},  {VT_UINT, 4},  {VT_R4, 4},
                          {VT_ERROR, 4}, {VT_I8, 8}, {VT_UI8, 8},  {VT_R8, 8},    {VT_DATE, 8},
                          {VT_CY, 8},  {VT_BSTR, sizeof(BSTR)}, {VT_UNKNOWN, sizeof(IUnknown*)},
                          {VT_DISPATCH, sizeof(IDispatch*)}, {VT_VARIANT, sizeof(VARIANT)}};
    for (const Size& s : sizes) {
        Array a(SafeArrayCreateVector(s.vt, 0, 1));
        ASSERT_NE(a.psa, nullptr) << s.vt;
        EXPECT_EQ(a.psa->cbElements, s.size) << s.vt;
    }
}

TEST(SafeArray, TypesThatArraysDoNotHoldAreRefused)
{
    // Each of these, including a by-reference type, is refused with null.
    for (VARTYPE vt : std::initializer_list<VARTYPE>{VT_EMPTY, VT_NULL, VT_DECIMAL, 15, VT_BYREF | VT_I4})
        EXPECT_EQ(SafeArrayCreateVector(vt, 0, 1), nullptr) << vt;
}

TEST(SafeArray, NewElementsAreZero)
{
    Array a(SafeArrayCreateVector(VT_R8, 0, 2));
    // Storage starts zero-filled, so 0.0 is read without ever being written.
    EXPECT_EQ(static_cast<double*>(a.psa->pvData)[1], 0.0);
}

TEST(SafeArray, AccessDataLocksTheArray)
{
    SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, 3);
    // pvData can be written directly without a lock; access below sees the value.
    static_cast<LONG*>(psa->pvData)[2] = 99;

    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
    EXPECT_EQ(static_cast<LONG*>(data)[2], 99);
    // Locks count up: two accesses make cLocks 2.
    ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
    EXPECT_EQ(psa->cLocks, 2u);
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    ASSERT_EQ(SafeArrayUnaccessData(psa), S_OK);
    // One lock still remains, so destroying is refused again.
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    ASSERT_EQ(SafeArrayUnaccessData(psa), S_OK);
    // Unlocking an array that holds no lock gives E_UNEXPECTED.
    EXPECT_EQ(SafeArrayUnaccessData(psa), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, DestroyOfNullIsFine) { EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK); }

// Destroying an array gives up what its elements own: texts are freed (or the run leaks), interfaces released.
TEST(SafeArrayElements, DestroyFreesTextsAndReleasesInterfaces)
{
    // The object starts with its own single reference.
    CountedUnknown object;
    {
        Array texts(SafeArrayCreateVector(VT_BSTR, 0, 2));
        // Element 0 stays null next to a real text, so destroying has to cope with both.
        static_cast<BSTR*>(texts.psa->pvData)[1] = SysAllocString(u"element");
        Array objects(SafeArrayCreateVector(VT_UNKNOWN, 0, 2));
        // The element is written directly, so the test adds by hand the reference that the array
        // will release.
        object.AddRef();
        static_cast<IUnknown**>(objects.psa->pvData)[0] = &object;
        EXPECT_EQ(object.refs(), 2u);
    }
    // Destroying the arrays released the element's reference and freed the text.
    EXPECT_EQ(object.refs(), 1u);
}

TEST(SafeArrayElements, DestroyClearsVariants)
{
    CountedUnknown object;
    {
        Array a(SafeArrayCreateVector(VT_VARIANT, 0, 2));
        auto* elements = static_cast<VARIANT*>(a.psa->pvData);
        // Elements are cleared according to their vt: the BSTR is freed and the interface
        // released.
        elements[0].vt = VT_BSTR;
        elements[0].bstrVal = SysAllocString(u"inside");
        object.AddRef();
        elements[1].vt = VT_UNKNOWN;
        elements[1].punkVal = &object;
        EXPECT_EQ(object.refs(), 2u);
    }
    EXPECT_EQ(object.refs(), 1u);
}

TEST(SafeArrayCopy, CopiesDeeplyWithTheSameBounds)
{
    CountedUnknown object;
    // The copy outlives the scope, where both originals are destroyed.
    SAFEARRAY* copied = nullptr;
    {
        Array texts(SafeArrayCreateVector(VT_BSTR, 3, 2));
        Array objects(SafeArrayCreateVector(VT_UNKNOWN, 0, 1));
        static_cast<BSTR*>(texts.psa->pvData)[1] = SysAllocString(u"copied");  // the element of index 4
        object.AddRef();
        static_cast<IUnknown**>(objects.psa->pvData)[0] = &object;

        ASSERT_EQ(SafeArrayCopy(texts.psa, &copied), S_OK);
        SAFEARRAY* objectCopy = nullptr;
        ASSERT_EQ(SafeArrayCopy(objects.psa, &objectCopy), S_OK);
        // Copying added a reference for the copy's element: the starting 1, plus the original's,
        // plus the copy's, makes 3.
        EXPECT_EQ(object.refs(), 3u);
        EXPECT_EQ(SafeArrayDestroy(objectCopy), S_OK);
    }
    // Both interface arrays are gone, which leaves the starting 1.
    EXPECT_EQ(object.refs(), 1u);
    Array copy(copied);
    LONG lower = 0;
    ASSERT_EQ(SafeArrayGetLBound(copy.psa, 1, &lower), S_OK);
    EXPECT_EQ(lower, 3);
    // The original text was freed with its array at the end of the scope, so reading "copied" here
    // shows the copy holds a BSTR of its own.
    const BSTR read = static_cast<BSTR*>(copy.psa->pvData)[1];
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::u16string(read), u"copied");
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
        // Count times element size, e.g. 5 VT_I4 elements make 5 × 4 = 20 bytes.
        const std::size_t bytes = std::size_t{c.count} * original.psa->cbElements;
        auto* data = static_cast<unsigned char*>(original.psa->pvData);
        // Filling with i * 7 + 1 makes neighbouring bytes differ, so a shifted or partial copy
        // would not compare equal.
        for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<unsigned char>(i * 7 + 1);

        SAFEARRAY* copied = nullptr;
        ASSERT_EQ(SafeArrayCopy(original.psa, &copied), S_OK);
        Array copy(copied);
        LONG lower = 0, upper = 0;
        ASSERT_EQ(SafeArrayGetLBound(copy.psa, 1, &lower), S_OK);
        ASSERT_EQ(SafeArrayGetUBound(copy.psa, 1, &upper), S_OK);
        EXPECT_EQ(lower, c.lower);
        // Upper bound = lower + count - 1, e.g. -2 + 5 - 1 = 2, or 1 + 0 - 1 = 0 for the empty
        // case.
        EXPECT_EQ(upper, static_cast<LONG>(c.lower + static_cast<LONG>(c.count) - 1));
        VARTYPE vt = VT_EMPTY;
        ASSERT_EQ(SafeArrayGetVartype(copy.psa, &vt), S_OK);
        EXPECT_EQ(vt, c.vt);
        // An empty array has no bytes to compare, so the storage checks are skipped.
        if (bytes == 0) continue;
        ASSERT_NE(copy.psa->pvData, original.psa->pvData);
        EXPECT_EQ(0, std::memcmp(copy.psa->pvData, original.psa->pvData, bytes));
        data[bytes - 1] ^= 0xFF;  // the copy keeps its own bytes
        EXPECT_NE(static_cast<unsigned char*>(copy.psa->pvData)[bytes - 1], data[bytes - 1]);
    }
}

TEST(SafeArrayCopy, OfNullIsNull)
{
    // The pointer starts non-null, so null afterwards shows that the call wrote it.
    SAFEARRAY* copy = reinterpret_cast<SAFEARRAY*>(1);
    EXPECT_EQ(SafeArrayCopy(nullptr, &copy), S_OK);
    EXPECT_EQ(copy, nullptr);
}

}  // namespace
