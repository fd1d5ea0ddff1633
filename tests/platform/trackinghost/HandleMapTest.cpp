// Handle maps: numbering from the first value, freed handles not handed out
// again until the numbering has gone round, the wrap past the highest signed
// handle, and -1 never handed out.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "general/QMGenHandleMap.h"

namespace {

using Map = QMGenHmHandleMap<LONG, std::string>;

TEST(HandleMap, NumbersFromZeroAndDoesNotReuseAFreedHandleAtOnce)
{
    Map map;
    EXPECT_EQ(map.Add("a"), 0);
    EXPECT_EQ(map.Add("b"), 1);
    EXPECT_EQ(map.Add("c"), 2);
    EXPECT_TRUE(map.Remove(1));
    EXPECT_FALSE(map.Remove(1));
    EXPECT_EQ(map.Add("d"), 3);
    EXPECT_EQ(map.GetHandles(), (std::vector<LONG>{0, 2, 3}));
    EXPECT_EQ(map.GetValues(), (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_EQ(map.Get(1), "");
    EXPECT_EQ(map.GetFirstHandle(), 0);
}

TEST(HandleMap, SkipsHandlesInUse)
{
    Map map;
    ASSERT_TRUE(map.Insert(0, "x"));
    ASSERT_TRUE(map.Insert(1, "y"));
    ASSERT_TRUE(map.Insert(3, "z"));
    EXPECT_FALSE(map.Insert(3, "again"));
    EXPECT_EQ(map.NewHandle(), 2);
    EXPECT_EQ(map.NewHandle(), 4);
}

TEST(HandleMap, WrapsPastTheHighestSignedHandleAndNeverHandsOutMinusOne)
{
    Map map;
    map.GetGenerator().SetCurrent(INT_MAX - 1);
    EXPECT_EQ(map.Add("last positive"), INT_MAX);
    // The unsigned step goes on into the negative handles...
    EXPECT_EQ(map.Add("first negative"), INT_MIN);
    // ...and after -2 numbering starts again at 0, skipping -1.
    map.GetGenerator().SetCurrent(-3);
    EXPECT_EQ(map.Add("x"), -2);
    EXPECT_EQ(map.Add("y"), 0);
    EXPECT_EQ(map.Add("z"), 1);
    EXPECT_FALSE(map.Contains(-1));
}

TEST(HandleMap, AfterTheWrapSkipsHandlesStillInUse)
{
    Map map;
    ASSERT_TRUE(map.Insert(0, "kept"));
    ASSERT_TRUE(map.Insert(1, "kept too"));
    map.GetGenerator().SetCurrent(-2);
    EXPECT_EQ(map.NewHandle(), 2);
}

TEST(HandleMap, SharedGeneratorNumbersAcrossMaps)
{
    Map first;
    Map second;
    second.SetHandleGenerator(first);
    EXPECT_EQ(first.Add("a"), 0);
    EXPECT_EQ(second.Add("b"), 1);
    EXPECT_EQ(first.Add("c"), 2);
}

TEST(HandleMap, TidyIntervalRestartsNumbering)
{
    using Tidy = QMGenHmHandleGeneratorTidy<LONG>;
    Map map(std::string(), boost::make_shared<Tidy>(-1, 0, 3));
    EXPECT_EQ(map.Add("a"), 0);
    EXPECT_EQ(map.Add("b"), 1);
    EXPECT_TRUE(map.Remove(0));
    // The third request tidies: numbering starts again and finds 0 free.
    EXPECT_EQ(map.Add("c"), 0);
}

struct Counted {
    static int alive;
    Counted() { ++alive; }
    ~Counted() { --alive; }
};
int Counted::alive = 0;

TEST(HandleMap, DeletesPointerValuesThatLeaveIt)
{
    {
        QMGenHmHandleMap<LONG, Counted*> map(nullptr);
        const LONG a = map.Add(new Counted);
        map.Add(new Counted);
        const LONG c = map.Add(new Counted);
        EXPECT_EQ(Counted::alive, 3);
        map.Remove(a);
        EXPECT_EQ(Counted::alive, 2);
        map.Set(c, new Counted);  // the replaced value goes
        EXPECT_EQ(Counted::alive, 2);
        EXPECT_EQ(map.Get(99), nullptr);
    }
    EXPECT_EQ(Counted::alive, 0);
}

}  // namespace
