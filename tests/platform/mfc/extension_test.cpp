// Extension modules: initialisation, the process's list of extension
// libraries, termination, and a failing initialisation.
#include <gtest/gtest.h>

#include "afxwin.h"
#include "mfc/ui.h"

namespace {

// Turns a number into a distinct module handle; the tests only compare these handles.
HMODULE Module(ULONG_PTR n) { return reinterpret_cast<HMODULE>(n); }

TEST(ExtensionModuleTest, InitialiseListAndTerminate)
{
    AFX_EXTENSION_MODULE first;
    AFX_EXTENSION_MODULE second;
    // The library list is process-wide, so counts are taken relative to its size before the test.
    const size_t before = mfc::DynLinkLibraries().size();
    ASSERT_TRUE(AfxInitExtensionModule(first, Module(0x1000)));
    ASSERT_TRUE(AfxInitExtensionModule(second, Module(0x2000)));
    EXPECT_EQ(first.hModule, Module(0x1000));
    EXPECT_EQ(first.hResource, Module(0x1000));
    // Each new CDynLinkLibrary joins the list at the front.
    auto* a = new CDynLinkLibrary(first);
    auto* b = new CDynLinkLibrary(second);
    EXPECT_EQ(mfc::DynLinkLibraries().size(), before + 2);
    EXPECT_EQ(mfc::DynLinkLibraries().front(), b);  // newest first
    EXPECT_EQ(a->m_hModule, Module(0x1000));

    AfxTermExtensionModule(first);  // deletes only the first module's library
    ASSERT_EQ(mfc::DynLinkLibraries().size(), before + 1);
    EXPECT_EQ(mfc::DynLinkLibraries().front(), b);
    AfxTermExtensionModule(second);
    EXPECT_EQ(mfc::DynLinkLibraries().size(), before);
}

TEST(ExtensionModuleTest, AFailedInitialisationAddsNothingAndTerminationIsHarmless)
{
    AFX_EXTENSION_MODULE state;
    const size_t before = mfc::DynLinkLibraries().size();
    // Forces the next initialisation to fail, and is switched off right after so it cannot leak
    // into later calls.
    mfc::SetExtensionModuleInitFailure(true);
    EXPECT_FALSE(AfxInitExtensionModule(state, Module(0x3000)));
    mfc::SetExtensionModuleInitFailure(false);
    EXPECT_FALSE(state.bInitialized);
    EXPECT_EQ(state.hModule, nullptr);
    // Termination of a module that never initialised must leave the list as it was.
    AfxTermExtensionModule(state);  // the detach after a refused attach
    EXPECT_EQ(mfc::DynLinkLibraries().size(), before);

    EXPECT_TRUE(AfxInitExtensionModule(state, Module(0x3000)));
    EXPECT_TRUE(AfxInitExtensionModule(state, Module(0x4000)));  // once only
    EXPECT_EQ(state.hModule, Module(0x3000));
    AfxTermExtensionModule(state);
}

}  // namespace
