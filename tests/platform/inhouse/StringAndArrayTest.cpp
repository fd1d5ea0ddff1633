#include <gtest/gtest.h>

#include <stdexcept>

#include "com/oleauto.h"
#include "qorlib/SIArray.h"
#include "qorlib/SWCharString.h"

using QorLib301::SIArray;
using QorLib301::SWCharString;

TEST(SWCharString, NullAndDefaultAreEmpty)
{
    EXPECT_TRUE(SWCharString().isEmpty());
    EXPECT_TRUE(SWCharString(static_cast<const OLECHAR*>(nullptr)).isEmpty());
    EXPECT_TRUE(SWCharString(static_cast<BSTR>(nullptr)).isEmpty());
    EXPECT_EQ(SWCharString().c_str()[0], u'\0');
}

TEST(SWCharString, CopiesItsTextAndComparesExactly)
{
    std::u16string source = u"Abc";
    SWCharString s(source.c_str());
    source[0] = u'X';  // the string owns a copy
    EXPECT_EQ(s, u"Abc");
    EXPECT_EQ(s.getNChars(), 3u);
    EXPECT_EQ(s.compare(SWCharString(u"Abc")), 0);
    EXPECT_NE(s.compare(SWCharString(u"abc")), 0);
    EXPECT_LT(SWCharString(u"Ab").compare(s), 0);

    s += u"-1";
    EXPECT_EQ(s + SWCharString(u"!"), u"Abc-1!");
}

TEST(SWCharString, FromBstrTakesTheCharacters)
{
    BSTR b = SysAllocString(u"bstr text");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SWCharString(b), u"bstr text");
    SysFreeString(b);
}

TEST(SIArray, AddsAndReadsInOrder)
{
    SIArray<SWCharString> array;
    EXPECT_TRUE(array.isEmpty());
    EXPECT_EQ(array.add(SWCharString(u"a")), 0u);
    EXPECT_EQ(array.add(SWCharString(u"b")), 1u);
    ASSERT_EQ(array.size(), 2u);
    EXPECT_EQ(array[0], u"a");
    EXPECT_EQ(array.getAt(1), u"b");
    array.setAt(0, SWCharString(u"c"));
    EXPECT_EQ(array[0], u"c");

    SIArray<SWCharString> copy = array;  // a copy is independent
    copy.removeAt(0);
    EXPECT_EQ(array.size(), 2u);
    EXPECT_EQ(copy.size(), 1u);
    EXPECT_EQ(copy[0], u"b");
}

TEST(SIArray, IndexOutsideTheArrayThrowsAndChangesNothing)
{
    SIArray<int> array{1, 2};
    EXPECT_THROW(array[2], std::out_of_range);
    EXPECT_THROW(array.getAt(5), std::out_of_range);
    EXPECT_THROW(array.setAt(2, 9), std::out_of_range);
    EXPECT_THROW(array.removeAt(2), std::out_of_range);
    ASSERT_EQ(array.size(), 2u);
    EXPECT_EQ(array[0], 1);
    EXPECT_EQ(array[1], 2);
}
