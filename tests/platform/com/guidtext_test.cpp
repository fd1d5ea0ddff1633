// GUIDs as text: the braced upper-case form out, the braced form in either case back.
#include <gtest/gtest.h>

#include "test_objects.h"

namespace {

// A fixed GUID that serves both as input and as the value that a failed parse must leave
// untouched.
constexpr CLSID kPlugin = MakeGuid("C912FADD-813D-4E12-BFC6-BD63FEAC062B");

// Holds text that StringFromCLSID allocates in task memory and frees it with CoTaskMemFree when
// the test ends; a null pointer is fine there.
struct TaskText {
    LPOLESTR text = nullptr;
    ~TaskText() { CoTaskMemFree(text); }
};

TEST(GuidText, StringFromClsidIsUpperCaseInBraces)
{
    TaskText t;
    ASSERT_EQ(StringFromCLSID(kPlugin, &t.text), S_OK);
    EXPECT_EQ(std::u16string(t.text), u"{C912FADD-813D-4E12-BFC6-BD63FEAC062B}");
}

// The braced form is 38 characters ("{" + 36 + "}") plus a NUL, which makes 39; a buffer of 38 is
// refused with 0, and a success returns the count including the NUL.
TEST(GuidText, StringFromGuid2NeedsRoomForTheNul)
{
    OLECHAR buffer[39];
    EXPECT_EQ(StringFromGUID2(kPlugin, buffer, 38), 0);
    ASSERT_EQ(StringFromGUID2(kPlugin, buffer, 39), 39);
    EXPECT_EQ(std::u16string(buffer), u"{C912FADD-813D-4E12-BFC6-BD63FEAC062B}");
}

TEST(GuidText, ReadsEitherCase)
{
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromString(u"{c912fadd-813d-4e12-bfc6-bd63feac062b}", &clsid), S_OK);
    EXPECT_EQ(clsid, kPlugin);
    ASSERT_EQ(CLSIDFromString(u"{00020400-0000-0000-C000-000000000046}", &clsid), S_OK);
    EXPECT_EQ(clsid, IID_IDispatch);
}

TEST(GuidText, NullOrEmptyTextIsTheNullGuid)
{
    // The value starts as kPlugin, so GUID_NULL afterwards shows that the call wrote it.
    CLSID clsid = kPlugin;
    ASSERT_EQ(CLSIDFromString(nullptr, &clsid), S_OK);
    EXPECT_EQ(clsid, GUID_NULL);
    clsid = kPlugin;
    ASSERT_EQ(CLSIDFromString(u"", &clsid), S_OK);
    EXPECT_EQ(clsid, GUID_NULL);
}

class MalformedGuid : public testing::TestWithParam<const char16_t*> {};

TEST_P(MalformedGuid, IsAClassStringError)
{
    CLSID clsid = kPlugin;
    EXPECT_EQ(CLSIDFromString(GetParam(), &clsid), CO_E_CLASSSTRING);
    // A failed parse leaves the output as it was, which is why it starts as kPlugin.
    EXPECT_EQ(clsid, kPlugin);
}

// The misplaced-dash text still has 38 characters, so only the positions of its dashes make it
// fail.
INSTANTIATE_TEST_SUITE_P(Texts, MalformedGuid,
                         testing::Values(u"C912FADD-813D-4E12-BFC6-BD63FEAC062B",     // no braces
                                         u"{C912FADD-813D-4E12-BFC6-BD63FEAC062B",    // no closing brace
                                         u"{C912FADD-813D-4E12-BFC6-BD63FEAC062B}x",  // trailing text
                                         u"{C912FADD813D-4E12-BFC6-BD63FEAC062B0}",   // misplaced dash
                                         u"{C912FADG-813D-4E12-BFC6-BD63FEAC062B}",   // not hexadecimal
                                         u"{C912FADD-813D-4E12-BFC6-BD63FEAC062}",    // too short
                                         u"{ C912FADD-813D-4E12-BFC6-BD63FEAC062B}",  // space
                                         u"VantorZelmont.Analysis",                   // a ProgID
                                         u"{}"));

TEST(GuidText, RoundTripsEveryByte)
{
    // The digits 0 to F all appear, so a round trip that swapped bytes or digits would compare
    // unequal.
    const GUID guid = MakeGuid("01234567-89AB-CDEF-0123-456789ABCDEF");
    TaskText t;
    ASSERT_EQ(StringFromCLSID(guid, &t.text), S_OK);
    GUID back{};
    ASSERT_EQ(CLSIDFromString(t.text, &back), S_OK);
    EXPECT_EQ(back, guid);
}

TEST(TaskMemory, AllocatesEvenNothing)
{
    // A request for zero bytes still returns a non-null block that must be freed, and freeing null
    // is allowed.
    void* p = CoTaskMemAlloc(0);
    EXPECT_NE(p, nullptr);
    CoTaskMemFree(p);
    CoTaskMemFree(nullptr);
}

}  // namespace
