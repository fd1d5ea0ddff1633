// The one rule by which every page asks a request (or any platform object) for
// an interface, in its three forms: the HRESULT, the pointer or null, thrown.
#include "server/RequestHelpers.h"

#include <gtest/gtest.h>

#include <optional>

#include "reportserver/request.h"

namespace {

// An object whose QueryInterface answers as a case says, whatever is asked.
class AnsweringObject final : public IUnknown {
public:
    // answer is the HRESULT every QueryInterface returns, and givesPointer decides whether the
    // object also hands out itself. A case can therefore pair a failure code with a pointer, or
    // success with no pointer.
    AnsweringObject(HRESULT answer, bool givesPointer) : m_answer(answer), m_givesPointer(givesPointer) {}

    // The IID is ignored, so the case alone decides the outcome whatever the helper asks for. Each
    // pointer handed out adds a reference that the helper must release again.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        if (m_givesPointer) {
            *object = this;
            AddRef();
        }
        return m_answer;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    // Release never deletes, because the object lives on the test's stack. The count alone shows
    // whether every reference handed out was returned.
    ULONG STDMETHODCALLTYPE Release() override { return --m_references; }

    ULONG References() const { return m_references; }

private:
    HRESULT m_answer;
    bool m_givesPointer;
    // The count starts at 1 for the test's own hold, so a count of 1 after a call means nothing
    // was kept.
    ULONG m_references = 1;
};

// A failure code other than E_NOINTERFACE, to show that a refusal's own code is passed through
// rather than replaced.
constexpr HRESULT kOwnRefusal = static_cast<HRESULT>(0x80040155u);

struct Case {
    const char* name;
    bool object;
    HRESULT answer;
    bool givesPointer;
    HRESULT expected;
};

// Reading the expected column: a null object gives E_POINTER, and S_OK without a pointer counts as
// E_NOINTERFACE. E_FAIL with a pointer keeps E_FAIL and yields no facet, so the stray pointer must
// be released.
const Case kCases[] = {
    {"no object", false, S_OK, false, E_POINTER},
    {"refused", true, E_NOINTERFACE, false, E_NOINTERFACE},
    {"refused with its own code", true, kOwnRefusal, false, kOwnRefusal},
    {"refused, yet a pointer given", true, E_FAIL, true, E_FAIL},
    {"succeeded without a pointer", true, S_OK, false, E_NOINTERFACE},
    {"given", true, S_OK, true, S_OK},
    {"given with S_FALSE", true, S_FALSE, true, S_FALSE},
};

}  // namespace

TEST(QueryFacet, OneRuleForTheCodeThePointerAndTheThrow)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        AnsweringObject object(c.answer, c.givesPointer);
        IUnknown* asked = c.object ? &object : nullptr;
        // A facet is held exactly when the expected code succeeds, S_FALSE included. One flag
        // checks all three forms.
        const bool given = SUCCEEDED(c.expected);
        {
            ATL::CComPtr<ClientData> facet;
            EXPECT_EQ(server::QueryFacet(asked, facet), c.expected);
            EXPECT_EQ(facet.p != nullptr, given);
        }
        // The temporary CComPtr from AskFacet is released at the end of this statement, before the
        // reference count is checked below.
        EXPECT_EQ(server::AskFacet<ClientData>(asked).p != nullptr, given);

        std::optional<long> thrown;
        try {
            const ATL::CComPtr<ClientData> facet = server::RequireFacet<ClientData>(asked);
            EXPECT_NE(facet.p, nullptr);
        } catch (long hr) {
            thrown = hr;
        }
        if (given) {
            EXPECT_FALSE(thrown.has_value());
        } else {
            ASSERT_TRUE(thrown.has_value());
            EXPECT_EQ(static_cast<HRESULT>(*thrown), c.expected);
        }
        // Whatever was handed over, failure or not, has been released again.
        EXPECT_EQ(object.References(), 1u);
    }
}

TEST(QueryFacet, AFacetHeldBeforeIsReleasedFirst)
{
    AnsweringObject held(S_OK, true);
    AnsweringObject refusing(E_NOINTERFACE, false);
    ATL::CComPtr<ClientData> facet;
    ASSERT_EQ(server::QueryFacet(&held, facet), S_OK);
    EXPECT_EQ(held.References(), 2u);
    // A query into a CComPtr that already holds a facet releases the old one even when the new
    // query fails. Here held goes back from 2 references to 1, and facet ends null.
    EXPECT_EQ(server::QueryFacet(&refusing, facet), E_NOINTERFACE);
    EXPECT_EQ(facet.p, nullptr);
    EXPECT_EQ(held.References(), 1u);
}
