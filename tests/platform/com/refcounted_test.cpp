// The reference count that heap objects share: one count for all their interfaces, deletion on the last Release.
#include <gtest/gtest.h>

#include "com/com.h"

namespace {

// Two test interfaces with separate IIDs, so QueryInterface can hand out either one.
struct IFirst : IUnknown {
    static constexpr IID kIID = MakeGuid("3F0C6A21-8B4E-4D17-A2C5-7E91B04D6F38");
    virtual int First() = 0;
};

struct ISecond : IUnknown {
    static constexpr IID kIID = MakeGuid("3F0C6A22-8B4E-4D17-A2C5-7E91B04D6F38");
    virtual int Second() = 0;
};

// Both interfaces share the single count that RefCounted keeps for the object.
class Both final : public com::RefCounted<IFirst, ISecond> {
public:
    explicit Both(bool& destroyed) : destroyed_(destroyed) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        // IUnknown is answered through IFirst, so the object has one identity pointer whichever
        // interface is asked.
        if (riid == IID_IUnknown || riid == IFirst::kIID)
            *ppv = static_cast<IFirst*>(this);
        else if (riid == ISecond::kIID)
            *ppv = static_cast<ISecond*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    int First() override { return 1; }
    int Second() override { return 2; }

private:
    ~Both() override { destroyed_ = true; }
    // Refers to the caller's flag, which the destructor sets, so the test can see the deletion
    // after the object is gone.
    bool& destroyed_;
};

TEST(RefCounted, StartsWithTheCreatorsReferenceAndCountsEveryInterfaceOnce)
{
    bool destroyed = false;
    // The count is 1 from the creator, the query makes it 2 and the AddRef through second makes it
    // 3, which shows the count is shared.
    auto* object = new Both(destroyed);
    ISecond* second = nullptr;
    ASSERT_EQ(object->QueryInterface(ISecond::kIID, reinterpret_cast<void**>(&second)), S_OK);
    EXPECT_EQ(second->Second(), 2);
    EXPECT_EQ(second->AddRef(), 3u);
    // A Release through IFirst lowers the same count that second raised.
    EXPECT_EQ(static_cast<IFirst*>(object)->Release(), 2u);
    EXPECT_EQ(second->Release(), 1u);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(second->Release(), 0u);
    EXPECT_TRUE(destroyed);
}

TEST(RefCounted, TheLastReleaseThroughAnyInterfaceDeletesTheObject)
{
    bool destroyed = false;
    auto* object = new Both(destroyed);
    ISecond* second = nullptr;
    ASSERT_EQ(object->QueryInterface(ISecond::kIID, reinterpret_cast<void**>(&second)), S_OK);
    // Dropping the creator's reference through IFirst leaves 1, held through second; deletion
    // waits for that last Release.
    EXPECT_EQ(static_cast<IFirst*>(object)->Release(), 1u);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(second->Release(), 0u);
    EXPECT_TRUE(destroyed);
}

// An object that a cache finds without holding a reference of its own.
class Cached final : public com::RefCounted<IFirst> {
public:
    explicit Cached(bool& revivedWhileDying) : revivedWhileDying_(revivedWhileDying) {}
    HRESULT QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    int First() override { return 1; }
    // TryAddRef adds a reference only while the count is above zero, which lets a cache that holds
    // none of its own take one.
    bool Find() { return TryAddRef(); }

private:
    // The destructor runs after the count has reached zero, so TryAddRef there must fail; the flag
    // records the outcome.
    ~Cached() override { revivedWhileDying_ = TryAddRef(); }
    bool& revivedWhileDying_;
};

TEST(RefCounted, ACachedObjectIsFoundWhileItLivesAndNeverOnceItsLastReleaseBegan)
{
    // The flag starts as true, so false afterwards shows that the destructor ran and that
    // TryAddRef refused.
    bool revived = true;
    auto* object = new Cached(revived);
    ASSERT_TRUE(object->Find());
    // Find's reference plus the creator's makes 2, which falls to 1 and then to 0.
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_FALSE(revived);
}

}  // namespace
