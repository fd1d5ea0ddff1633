// Resource collections of the in-house resource manager over a library with
// embedded resources, loaded the way a host loads a plug-in.
#include <gtest/gtest.h>

#include <barrier>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qorlib/SResManager.h"
#include "qorlib/SSimpleBuffer.h"
#include "win/loader.h"
#include "win/resource.h"

using QorLib301::SResCollection;
using QorLib301::SResManager;
using QorLib301::SSimpleBuffer;
using QorLib301::SWCharString;

namespace {

const std::string kThumbnail("GIF89a\0\x01\0\xff\0;", 12);
constexpr const char16_t* kDirectory = u"C:\\Program Files\\Analysis\\";

std::string Bytes(const SSimpleBuffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.getSize());
}

void Fill(SSimpleBuffer& buffer, const std::string& bytes)
{
    std::memcpy(buffer.getBuffer(bytes.size()), bytes.data(), bytes.size());
    buffer.releaseBuffer(bytes.size());
}

// Every collection handed out in a test is released through this holder.
struct Held {
    SResCollection* p = nullptr;
    explicit Held(SResCollection* c) : p(c) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held()
    {
        if (p) p->release();
    }
    SResCollection* operator->() const { return p; }
};

class ResCollectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SResManager::Initialize();
        const std::string path = INHOUSE_FIXTURE_ANALYSIS;
        const std::u16string widePath(path.begin(), path.end());
        m_module = LoadLibraryW(widePath.c_str());
        ASSERT_NE(m_module, nullptr);
    }
    void TearDown() override
    {
        // The last Terminate lets go of the collections before the library goes.
        SResManager::Terminate();
        if (m_module) FreeLibrary(m_module);
    }

    SResCollection* Open(const char16_t* name = u"Analysis")
    {
        return SResManager::GetCollection(name, kDirectory, m_module);
    }

    HMODULE m_module = nullptr;
};

}  // namespace

TEST_F(ResCollectionTest, NameIsLowerCasedSoBothSpellingsReachOneCollection)
{
    Held first(Open(u"Analysis"));
    ASSERT_NE(first.p, nullptr);
    Held second(SResManager::GetCollection(u"analysis", u"", nullptr));
    Held third(Open(u"ANALYSIS"));
    EXPECT_EQ(second.p, first.p);
    EXPECT_EQ(third.p, first.p);

    EXPECT_EQ(first->GetName(), u"analysis");
    EXPECT_EQ(first->GetModuleDirectory(), kDirectory);  // kept from the call that opened it
    EXPECT_EQ(first->GetModule(), m_module);
    EXPECT_EQ(first->getRefCount(), 4);  // the manager's and the three callers'
}

TEST_F(ResCollectionTest, NoCollectionWithoutAModuleThatCarriesResources)
{
    struct Case {
        const char* what;
        const char16_t* name;
        HMODULE module;
    };
    const Case cases[] = {
        {"no module and no collection of that name", u"unknown", nullptr},
        {"a module without embedded resources (the program)", u"plain", GetModuleHandleW(nullptr)},
        {"the refused name asked again without a module", u"plain", nullptr},
        {"an empty name without a module", u"", nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(SResManager::GetCollection(c.name, kDirectory, c.module), nullptr) << c.what;

    // A failed open leaves other names alone.
    Held analysis(Open());
    EXPECT_NE(analysis.p, nullptr);
}

TEST_F(ResCollectionTest, StringsComeFromTheModuleThenFromTheInHouseLibrary)
{
    Held c(Open());
    ASSERT_NE(c.p, nullptr);
    const SWCharString inHouse42254 = SResManager::LoadStringW(42254, 0);
    ASSERT_FALSE(inHouse42254.isEmpty());

    struct Case {
        UINT id;
        std::u16string expected;
    };
    const Case cases[] = {
        {1300, u"Delete"},
        {1310, u"Saved Views"},
        {47326, u"Reports"},  // the module's own text wins inside the in-house range
        {42254, inHouse42254.str()},
        {47369, SResManager::LoadStringW(47369).str()},
        {42256, SResManager::LoadStringW(42256).str()},
        {1311, u""},    // missing, below the in-house range: no fallback
        {13999, u""},   // missing in both
        {2014, u""},    // a template, not a string
        {0, u""},
        {70000, u""},   // beyond what a resource id can be
    };
    for (const auto& k : cases) {
        EXPECT_EQ(c->LoadStringW(k.id, 0), k.expected) << k.id;
        EXPECT_EQ(c->LoadStringW(k.id, 0x0407), k.expected) << k.id << " (one language for every locale)";
    }
    EXPECT_FALSE(SResManager::LoadStringW(47369).isEmpty());
    EXPECT_TRUE(SResManager::LoadStringW(1300).isEmpty());  // the in-house library has no plug-in strings
}

TEST_F(ResCollectionTest, TemplatesAreUtf8FilesGivenAsUtf16)
{
    Held c(Open());
    ASSERT_NE(c.p, nullptr);
    EXPECT_EQ(c->LoadHTML(2014, 0), u"<p align=\"center\"><b>%1</b></p>\n");
    // The byte-order mark stays; letters beyond ASCII and beyond the BMP convert.
    EXPECT_EQ(c->LoadHTML(2038, 0), u"\uFEFF<title>%1</title><p>Gr\u00F6\u00DFe \u20AC \U0001F4CA</p>");
    // A byte that starts no well-formed sequence (cut short, overlong, a surrogate, beyond U+10FFFF, a
    // stray continuation byte) becomes one U+FFFD, and the text goes on after it.
    EXPECT_EQ(c->LoadHTML(2039, 0), u"a\uFFFDb\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDc\uFFFD\uFFFD");

    const SWCharString common = SResManager::LoadHTML(11245, 0);
    ASSERT_FALSE(common.isEmpty());
    EXPECT_EQ(c->LoadHTML(11245, 0), common);  // falls back to the in-house template
    EXPECT_TRUE(c->LoadHTML(1300, 0).isEmpty());  // a string, not a template
    EXPECT_TRUE(c->LoadHTML(2099, 0).isEmpty());
    EXPECT_TRUE(SResManager::LoadHTML(2014, 0).isEmpty());
}

TEST_F(ResCollectionTest, BinaryLoadsKeepEveryByteAndLeaveTheBufferAloneWhenMissing)
{
    Held c(Open());
    ASSERT_NE(c.p, nullptr);

    SSimpleBuffer buffer;
    ASSERT_TRUE(c->LoadResource(2034, u"GIF", buffer, nullptr));
    EXPECT_EQ(Bytes(buffer), kThumbnail);
    ASSERT_TRUE(c->LoadResource(2034, u"gif", buffer, m_module));  // type names ignore case
    EXPECT_EQ(Bytes(buffer), kThumbnail);

    struct Case {
        const char* what;
        UINT id;
        const char16_t* type;
    };
    const Case missing[] = {
        {"an id that is not there", 2010, u"GIF"},
        {"another type", 2034, u"PNG"},
        {"no type", 2034, nullptr},
        {"a string asked as bytes", 1300, u"GIF"},
    };
    for (const auto& m : missing) {
        SSimpleBuffer kept;
        Fill(kept, "before");
        EXPECT_FALSE(c->LoadResource(m.id, m.type, kept, nullptr)) << m.what;
        EXPECT_EQ(Bytes(kept), "before") << m.what;
    }

    SSimpleBuffer empty;
    Fill(empty, "old");
    EXPECT_TRUE(c->LoadResource(5, RT_RCDATA, empty, nullptr));  // an empty resource is found and empties the buffer
    EXPECT_EQ(empty.getSize(), 0u);
}

TEST_F(ResCollectionTest, ACollectionLivesUntilItsLastReferenceIsReleased)
{
    SResCollection* c = Open();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->release(), 1);  // the caller's reference goes; the manager keeps its own
    Held again(SResManager::GetCollection(u"analysis", u"", nullptr));
    EXPECT_EQ(again.p, c);

    // The last Terminate lets go of the manager's reference; the caller's
    // reference keeps the collection usable, and its release destroys it.
    SResCollection* kept = again.p;
    kept->addRef();
    SResManager::Terminate();
    EXPECT_EQ(kept->getRefCount(), 2);
    EXPECT_EQ(kept->LoadStringW(1300), u"Delete");
    EXPECT_EQ(kept->release(), 1);
    again.p = nullptr;
    EXPECT_EQ(kept->release(), 0);

    // The name is free again: without a module nothing is found; with one a
    // new collection is opened.
    EXPECT_EQ(SResManager::GetCollection(u"analysis", u"", nullptr), nullptr);
    SResManager::Initialize();  // for TearDown
    Held reopened(Open());
    ASSERT_NE(reopened.p, nullptr);
    EXPECT_EQ(reopened->LoadStringW(1300), u"Delete");
}

TEST_F(ResCollectionTest, AnotherModuleOpensANewCollectionInThePlaceOfTheOld)
{
    const std::string path = INHOUSE_FIXTURE_ANALYSIS_OTHER;
    const std::u16string widePath(path.begin(), path.end());
    HMODULE other = LoadLibraryW(widePath.c_str());
    ASSERT_NE(other, nullptr);
    ASSERT_NE(other, m_module);
    {
        Held old(Open());
        Held replacing(SResManager::GetCollection(u"Analysis", u"D:\\Other\\", other));
        ASSERT_NE(replacing.p, nullptr);
        EXPECT_NE(replacing.p, old.p);
        EXPECT_EQ(replacing->GetModule(), other);
        EXPECT_EQ(replacing->GetModuleDirectory(), u"D:\\Other\\");
        EXPECT_EQ(old->getRefCount(), 1);  // only its holder keeps the old one
        EXPECT_EQ(old->LoadStringW(1300), u"Delete");

        Held later(SResManager::GetCollection(u"analysis", u"", nullptr));
        EXPECT_EQ(later.p, replacing.p);
    }
    // Let go of the collection over the other library before it is unloaded.
    SResManager::Terminate();
    SResManager::Initialize();
    FreeLibrary(other);
}

TEST_F(ResCollectionTest, ManyThreadsOpenAndLoadAtOnce)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    std::barrier start(kThreads);
    std::vector<SResCollection*> seen(kThreads, nullptr);
    std::vector<int> wrong(kThreads, 0);
    const SWCharString inHouse = SResManager::LoadStringW(42254);
    const SWCharString common = SResManager::LoadHTML(11233);

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int r = 0; r < kRounds; ++r) {
                SResCollection* c = SResManager::GetCollection(t % 2 ? u"Analysis" : u"analysis", kDirectory, m_module);
                if (!c) {
                    ++wrong[t];
                    continue;
                }
                if (!seen[t]) seen[t] = c;
                if (seen[t] != c) ++wrong[t];
                SSimpleBuffer buffer;
                if (c->LoadStringW(1300) != u"Delete" || c->LoadStringW(42254) != inHouse ||
                    c->LoadHTML(2014).isEmpty() || SResManager::LoadHTML(11233) != common ||
                    !c->LoadResource(2034, u"GIF", buffer) || Bytes(buffer) != kThumbnail)
                    ++wrong[t];
                c->release();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
        EXPECT_EQ(seen[t], seen[0]) << "thread " << t;
    }
    Held c(Open());
    EXPECT_EQ(c->getRefCount(), 2);  // every thread released what it took
}

TEST(SSimpleBufferTest, ContentChangesOnlyWhenTheProducerReleasesTheBuffer)
{
    SSimpleBuffer buffer;
    EXPECT_TRUE(buffer.isEmpty());
    EXPECT_NE(buffer.getBuffer(0), nullptr);
    buffer.releaseBuffer(0);
    EXPECT_EQ(buffer.getSize(), 0u);

    Fill(buffer, std::string("ab\0cd", 5));
    EXPECT_EQ(Bytes(buffer), std::string("ab\0cd", 5));

    // The room starts with the content, cut to its size; until release the
    // content stays as it was.
    BYTE* room = buffer.getBuffer(3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(room), 3), std::string("ab\0", 3));
    room[0] = 'X';
    EXPECT_EQ(Bytes(buffer), std::string("ab\0cd", 5));
    buffer.releaseBuffer(10);  // beyond the room: cut to 3
    EXPECT_EQ(Bytes(buffer), std::string("Xb\0", 3));

    buffer.releaseBuffer(1);  // no room handed out: nothing changes
    EXPECT_EQ(buffer.getSize(), 3u);

    buffer.getBuffer(8);
    buffer.releaseBuffer(2);
    EXPECT_EQ(Bytes(buffer), "Xb");
    buffer.clear();
    EXPECT_TRUE(buffer.isEmpty());
}
