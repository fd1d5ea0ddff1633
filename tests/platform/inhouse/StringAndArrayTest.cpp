/*
 * Tests the basic QorLib301 value types. These are the UTF-16 string SWCharString with its
 * case-insensitive variants and number conversion, the byte string SAnsiString, the tokenizer
 * SStrTok, the containers SIArray, SIMap and SISet, and the reference-counting base CRefCount. The
 * tests pin down edge cases that callers rely on: null input gives an empty string, and an
 * out-of-range index throws and leaves the array unchanged. A failed number parse leaves its
 * target unchanged, and reference counts stay right across threads.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include "com/oleauto.h"
#include "qorlib/CRefCount.h"
#include "qorlib/SIArray.h"
#include "qorlib/SIMap.h"
#include "qorlib/SISet.h"
#include "qorlib/SStrTok.h"
#include "qorlib/SWCharString.h"

using QorLib301::CRefCount;
using QorLib301::SAnsiString;
using QorLib301::SIArray;
using QorLib301::SIMap;
using QorLib301::SISet;
using QorLib301::SStrTok;
using QorLib301::SWCharMapStringCI;
using QorLib301::SWCharString;
using QorLib301::SWCharStringCI;
using QorLib301::SWCharStringConv;

TEST(SWCharString, NullAndDefaultAreEmpty)
{
    EXPECT_TRUE(SWCharString().isEmpty());
    // Null pointers of both the wide C string type and BSTR give an empty string rather than
    // failing.
    EXPECT_TRUE(SWCharString(static_cast<const OLECHAR*>(nullptr)).isEmpty());
    EXPECT_TRUE(SWCharString(static_cast<BSTR>(nullptr)).isEmpty());
    // Even an empty string gives a valid, zero-terminated c_str.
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
    // compare is case-sensitive, and a prefix sorts before the longer string.
    EXPECT_NE(s.compare(SWCharString(u"abc")), 0);
    EXPECT_LT(SWCharString(u"Ab").compare(s), 0);

    s += u"-1";
    EXPECT_EQ(s + SWCharString(u"!"), u"Abc-1!");
}

TEST(SWCharString, FromBstrTakesTheCharacters)
{
    BSTR b = SysAllocString(u"bstr text");
    ASSERT_NE(b, nullptr);
    // SysAllocString and SysFreeString make the BSTR, so it is built as COM expects.
    EXPECT_EQ(SWCharString(b), u"bstr text");
    SysFreeString(b);
}

TEST(SIArray, AddsAndReadsInOrder)
{
    SIArray<SWCharString> array;
    EXPECT_TRUE(array.isEmpty());
    // add returns the index of the new element.
    EXPECT_EQ(array.add(SWCharString(u"a")), 0u);
    EXPECT_EQ(array.add(SWCharString(u"b")), 1u);
    ASSERT_EQ(array.size(), 2u);
    EXPECT_EQ(array[0], u"a");
    EXPECT_EQ(array.getAt(1), u"b");
    array.setAt(0, SWCharString(u"c"));
    EXPECT_EQ(array[0], u"c");

    // Removing from the copy leaves the original with both elements.
    SIArray<SWCharString> copy = array;  // a copy is independent
    copy.removeAt(0);
    EXPECT_EQ(array.size(), 2u);
    EXPECT_EQ(copy.size(), 1u);
    EXPECT_EQ(copy[0], u"b");
}

TEST(SIArray, IndexOutsideTheArrayThrowsAndChangesNothing)
{
    SIArray<int> array{1, 2};
    // An index equal to size is already out of range, for operator[] as for getAt.
    EXPECT_THROW(array[2], std::out_of_range);
    EXPECT_THROW(array.getAt(5), std::out_of_range);
    EXPECT_THROW(array.setAt(2, 9), std::out_of_range);
    EXPECT_THROW(array.removeAt(2), std::out_of_range);
    ASSERT_EQ(array.size(), 2u);
    EXPECT_EQ(array[0], 1);
    EXPECT_EQ(array[1], 2);
}

TEST(SWCharString, AppendsTextAndDecimalNumbers)
{
    SWCharString s(u"id=");
    // Numbers are written in decimal without separators. INT32_MIN as LONG and the largest
    // unsigned long long therefore run together in the expected text.
    s << 42 << u"," << -7L << u',' << SWCharString(u"x") << static_cast<LONG>(INT32_MIN) << 18446744073709551615ULL;
    EXPECT_EQ(s, u"id=42,-7,x-214748364818446744073709551615");
    EXPECT_EQ(SWCharString(u"a") + u"b", u"ab");
    EXPECT_EQ(u"a" + SWCharString(u"b"), u"ab");
    // The string converts implicitly to a const OLECHAR pointer with the same text.
    const OLECHAR* raw = s;  // conversion to the wide C string
    EXPECT_EQ(std::u16string(raw), s.str());
}

TEST(SWCharString, CaseOperations)
{
    // Lowering covers Latin, Greek and Cyrillic capitals, not just ASCII.
    EXPECT_EQ(SWCharString(u"ÄbC Ωmega Жук").toLower(), u"äbc ωmega жук");
    EXPECT_EQ(SWCharString(u"ABC").compareNoCase(SWCharString(u"abc")), 0);
    EXPECT_LT(SWCharString(u"abc").compareNoCase(SWCharString(u"ABD")), 0);
    EXPECT_GT(SWCharString(u"b").compareNoCase(SWCharString(u"A")), 0);
    EXPECT_NE(SWCharString(u"ABC").compare(SWCharString(u"abc")), 0);
    // Surrogates are not case-mapped, and lowering leaves them paired.
    const std::u16string emoji = u"\U0001F600";
    // The emoji is a surrogate pair. toLower must return it unchanged rather than mapping its
    // halves one by one.
    EXPECT_EQ(SWCharString(emoji).toLower(), emoji);
}

TEST(SWCharString, FindGivesPositionsThatTestAsFound)
{
    const SWCharString s(u"a/b/c");
    // find returns a result that tests as true when found and gives the position through
    // getPosition.
    EXPECT_TRUE(s.find(u"/"));
    EXPECT_EQ(s.find(u"/").getPosition(), 1u);
    EXPECT_EQ(s.find(u"/", 2).getPosition(), 3u);
    EXPECT_EQ(s.findFirst(SWCharString(u"b/")).getPosition(), 2u);
    EXPECT_FALSE(s.find(u"x"));
    EXPECT_FALSE(s.find(SWCharString(u"B")));
    // A start position past the end means not found rather than an error.
    EXPECT_FALSE(s.find(u"/", 99));

    const SWCharStringCI ci(u"Path\\To\\FILE.ZQT");
    // SWCharStringCI finds "file" in "FILE.ZQT" at index 8, counting from P at 0.
    EXPECT_EQ(ci.find(SWCharString(u"file")).getPosition(), 8u);
    EXPECT_EQ(ci.find(u"t").getPosition(), 2u);
    EXPECT_FALSE(ci.find(SWCharString(u"zqtx")));
}

TEST(SWCharString, CutsClampToTheString)
{
    const SWCharString s(u"abcdef");
    struct Case {
        SWCharString got;
        const char16_t* expected;
    };
    const Case cases[] = {
        {s.left(2), u"ab"},   {s.left(0), u""},       {s.left(99), u"abcdef"}, {s.right(2), u"ef"},
        {s.right(99), u"abcdef"}, {s.mid(2), u"cdef"}, {s.mid(2, 2), u"cd"},   {s.mid(5, 99), u"f"},
        {s.mid(6), u""},      {s.mid(99, 1), u""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(SWCharMapStringCI, KeysIgnoreCaseAndOrderShorterFirst)
{
    std::map<SWCharMapStringCI, long> map;
    // The later "BETA" finds the same key: the value becomes 2, and the key keeps its first
    // spelling, "Beta".
    map[SWCharMapStringCI(u"Beta")] = 1;
    map[SWCharMapStringCI(u"BETA")] = 2;  // the same key
    map[SWCharMapStringCI(u"zz")] = 3;
    map[SWCharMapStringCI(u"alpha")] = 4;
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map.at(SWCharMapStringCI(u"beta")), 2);
    std::vector<std::u16string> order;
    for (const auto& [key, value] : map) order.push_back(key.str());
    // Keys sort by length first and then without regard to case, so "zz" (2) comes before "Beta"
    // (4) and then "alpha" (5).
    EXPECT_EQ(order, (std::vector<std::u16string>{u"zz", u"Beta", u"alpha"}));
}

TEST(SAnsiString, HoldsBytesAndNumbers)
{
    SAnsiString s(".\\AnalysisAdminPage");
    // SAnsiString appends numbers in decimal just as the wide string does.
    s << "(" << 1813 << ")";
    EXPECT_EQ(s, ".\\AnalysisAdminPage(1813)");
    EXPECT_EQ(s.toWide(), u".\\AnalysisAdminPage(1813)");
    // A null char pointer gives an empty string.
    EXPECT_TRUE(SAnsiString(static_cast<const char*>(nullptr)).isEmpty());
}

TEST(SWCharStringConv, ToStringInBase10AndOthers)
{
    EXPECT_EQ(SWCharStringConv::ToString(0, 10), u"0");
    EXPECT_EQ(SWCharStringConv::ToString(-7, 10), u"-7");
    EXPECT_EQ(SWCharStringConv::ToString(LLONG_MIN, 10), u"-9223372036854775808");
    // Bases other than 10 use lower-case digits.
    EXPECT_EQ(SWCharStringConv::ToString(255u, 16), u"ff");
    // Base 1 is refused and gives an empty string.
    EXPECT_EQ(SWCharStringConv::ToString(5, 1), u"");
}

TEST(SWCharStringConv, FromStringAcceptsOnlyAWholeNumber)
{
    struct Case {
        const char16_t* text;
        bool ok;
        int32_t value;  // when ok
    };
    const Case cases[] = {
        {u"25", true, 25},          {u"-7", true, -7},           {u"+7", true, 7},
        {u"0", true, 0},            {u"007", true, 7},           {u"2147483647", true, INT32_MAX},
        {u"-2147483648", true, INT32_MIN},
        {u"", false, 0},            {u"abc", false, 0},          {u"25abc", false, 0},
        {u" 25", false, 0},         {u"25 ", false, 0},          {u"-", false, 0},
        {u"+", false, 0},           {u"--1", false, 0},          {u"2147483648", false, 0},
        {u"-2147483649", false, 0}, {u"99999999999999999999999", false, 0}, {u"1.5", false, 0},
        {u"\uFF11", false, 0},  // a full-width digit is no digit
    };
    for (const Case& c : cases) {
        int32_t number = 12345;
        // The message keeps only the low byte of each character, which is enough to identify the
        // case.
        EXPECT_EQ(SWCharStringConv::FromString(SWCharString(c.text), number, 10), c.ok) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        EXPECT_EQ(number, c.ok ? c.value : 12345);  // a failure leaves the number unchanged
    }
}

TEST(SWCharStringConv, FromStringChecksTheRangeOfTheTarget)
{
    short s = 1;
    // The range is that of the target type: 32768 is one past the largest short.
    EXPECT_FALSE(SWCharStringConv::FromString(SWCharString(u"32768"), s, 10));
    long long ll = 0;
    EXPECT_TRUE(SWCharStringConv::FromString(SWCharString(u"-9223372036854775808"), ll, 10));
    EXPECT_EQ(ll, LLONG_MIN);
    EXPECT_FALSE(SWCharStringConv::FromString(SWCharString(u"9223372036854775808"), ll, 10));
    int hex = 0;
    // Hex digits are accepted in either case.
    EXPECT_TRUE(SWCharStringConv::FromString(SWCharString(u"Ff"), hex, 16));
    EXPECT_EQ(hex, 255);
    // A base of 37 is refused, and the target keeps its old value.
    EXPECT_FALSE(SWCharStringConv::FromString(SWCharString(u"12"), hex, 37));
    EXPECT_EQ(hex, 255);
}

TEST(SStrTok, GivesPiecesThenEmpty)
{
    struct Case {
        const char16_t* text;
        std::vector<std::u16string> pieces;
    };
    const Case cases[] = {
        {u"a,b,c", {u"a", u"b", u"c"}},
        {u",,a,,b,", {u"a", u"b"}},  // runs and ends give no empty pieces
        {u"", {}},
        {u",,,", {}},
        {u"whole", {u"whole"}},
    };
    for (const Case& c : cases) {
        SStrTok tok(SWCharString(c.text), u',');
        std::vector<std::u16string> got;
        // An empty piece ends this loop. That works because the tokenizer never returns empty
        // pieces, only an empty string at the end.
        for (SWCharString piece = tok.Next(); !piece.isEmpty(); piece = tok.Next()) got.push_back(piece.str());
        EXPECT_EQ(got, c.pieces);
        // Once exhausted, every further call gives an empty string.
        EXPECT_TRUE(tok.Next().isEmpty());
        EXPECT_TRUE(tok.Next().isEmpty());
    }
    SStrTok byChar(SWCharString(u"1|2"), u'|');
    EXPECT_EQ(byChar.Next(), u"1");
    EXPECT_EQ(byChar.Next(), u"2");
    EXPECT_EQ(byChar.Next(), u"");
}

TEST(SIArray, SetSizeRemoveRunsAndInsert)
{
    SIArray<int> array{1, 2, 3, 4, 5};
    // removeAt(index, count) removes a run: from index 1, two elements, so 2 and 3 go.
    array.removeAt(1, 2);
    EXPECT_EQ(std::vector<int>(array.begin(), array.end()), (std::vector<int>{1, 4, 5}));
    // The run 2 to 3 passes the last index 2. It throws as a whole and removes nothing.
    EXPECT_THROW(array.removeAt(2, 2), std::out_of_range);
    EXPECT_EQ(array.size(), 3u);
    array.insertAt(0, 0);
    // Inserting at index size appends, while an index past size throws.
    array.insertAt(4, 9);
    EXPECT_THROW(array.insertAt(9, 1), std::out_of_range);
    EXPECT_EQ(std::vector<int>(array.begin(), array.end()), (std::vector<int>{0, 1, 4, 5, 9}));
    // find returns the index of the value, or -1 when it is absent.
    EXPECT_EQ(array.find(5), 3);
    EXPECT_EQ(array.find(7), -1);

    array.setSize(2);
    EXPECT_EQ(std::vector<int>(array.begin(), array.end()), (std::vector<int>{0, 1}));
    array.setSize(4);
    // Growing fills the new elements with zero.
    EXPECT_EQ(std::vector<int>(array.begin(), array.end()), (std::vector<int>{0, 1, 0, 0}));
    const std::size_t capacity = array.getCapacity();
    array.setSize(0);
    EXPECT_TRUE(array.isEmpty());
    EXPECT_EQ(array.getCapacity(), capacity);  // emptying keeps the capacity

    SIArray<int> grown;
    grown.setSize(1);
    // Growing an empty array reserves room for at least 4 elements.
    EXPECT_GE(grown.getCapacity(), 4u);  // default growth is at least 4
    SIArray<int> big;
    big.setSize(100, 0);
    big.setSize(101);
    // The check only requires a capacity of at least 104 after growing past 100.
    EXPECT_GE(big.getCapacity(), 104u);  // 100 / 8 = 12 more
    EXPECT_EQ(big.size(), 101u);
}

TEST(SIMap, InsertLookupAndOverwrite)
{
    SIMap<unsigned long, SWCharString> map;
    EXPECT_TRUE(map.insert(7, SWCharString(u"ISA")));
    // insert returns false for a key that is already present and keeps the old value.
    EXPECT_FALSE(map.insert(7, SWCharString(u"other")));  // present: unchanged
    SWCharString value(u"untouched");
    // A failed lookup leaves the output value unchanged.
    EXPECT_FALSE(map.lookup(8, value));
    EXPECT_EQ(value, u"untouched");
    ASSERT_TRUE(map.lookup(7, value));
    EXPECT_EQ(value, u"ISA");
    map.setAt(7, SWCharString(u"ISB"));
    map[3] = SWCharString(u"first");
    EXPECT_EQ(map.size(), 2u);
    // Entries iterate in ascending key order, so the key 3 added later comes first.
    EXPECT_EQ(map.begin()->first, 3u);
    EXPECT_TRUE(map.remove(7));
    // remove reports whether the key was there, so a second removal returns false.
    EXPECT_FALSE(map.remove(7));
    EXPECT_FALSE(map.contains(7));
}

TEST(SISet, AscendingAndInsertFalseWhenPresent)
{
    SISet<long> set;
    EXPECT_TRUE(set.insert(5));
    EXPECT_TRUE(set.insert(-2));
    EXPECT_TRUE(set.insert(18));
    EXPECT_FALSE(set.insert(5));
    // Iteration is in ascending order whatever the insertion order.
    EXPECT_EQ(std::vector<long>(set.begin(), set.end()), (std::vector<long>{-2, 5, 18}));
    EXPECT_TRUE(set.contains(18));
    EXPECT_TRUE(set.remove(18));
    EXPECT_FALSE(set.contains(18));
    EXPECT_EQ(set.size(), 2u);
}

namespace {

// Counts its destruction in an outside int, so a test can see when release deleted it.
struct Counted : CRefCount {
    explicit Counted(int* destroyed) : destroyed(destroyed) {}
    ~Counted() override { ++*destroyed; }
    int* destroyed;
};

}  // namespace

TEST(CRefCount, StartsAtOneAndDeletesAtZero)
{
    int destroyed = 0;
    auto* object = new Counted(&destroyed);
    // A new object starts with one reference, and addRef and release return the new count.
    EXPECT_EQ(object->getRefCount(), 1);
    EXPECT_EQ(object->addRef(), 2);
    EXPECT_EQ(object->release(), 1);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(object->release(), 0);  // deleted through the virtual destructor
    EXPECT_EQ(destroyed, 1);
}

TEST(CRefCount, CountsAcrossThreads)
{
    int destroyed = 0;
    auto* object = new Counted(&destroyed);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([object] {
            for (int i = 0; i < 10000; ++i) {
                object->addRef();
                object->release();
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(object->getRefCount(), 1);
    // The last release takes the count to zero and deletes the object exactly once.
    object->release();
    EXPECT_EQ(destroyed, 1);
}
