// The component library as the tracking application loads it: its entry
// point by reason, a failed initialisation, the document template its module
// registers, the view made from it, and its exports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ElfSymbols.h"
#include "StandInImports.h"
#include "framework/QMCfwDocViewManager.h"
#include "general/QMGenModule.h"
#include "gui/QMGuiSharedSECMultiDocTemplate.h"
#include "mfc/ui.h"
#include "win/codepage.h"
#include "win/loader.h"

namespace {

HMODULE Load() { return LoadLibraryW(win::FromUtf8(ANALYSIS_COMPONENT_LIBRARY).c_str()); }

class ComponentLibrary : public ::testing::Test {
protected:
    void TearDown() override
    {
        QMCfwDocViewManager::Instance()->RemoveDocTemplates();
        mfc::SetExtensionModuleInitFailure(false);
    }
};

TEST_F(ComponentLibrary, AttachAddsTheModuleAndDetachRemovesIt)
{
    const std::size_t modules = QMGenModuleManager::GetModuleCount();
    const std::size_t libraries = mfc::DynLinkLibraries().size();
    HMODULE module = Load();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(QMGenModuleManager::GetModuleCount(), modules + 1);
    EXPECT_EQ(mfc::DynLinkLibraries().size(), libraries + 1);

    // Thread notifications do nothing and answer TRUE.
    auto entry = reinterpret_cast<DllMainProc>(GetProcAddress(module, "DllMain"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry(module, DLL_THREAD_ATTACH, nullptr), TRUE);
    EXPECT_EQ(entry(module, DLL_THREAD_DETACH, nullptr), TRUE);
    EXPECT_EQ(entry(module, 42, nullptr), TRUE);
    EXPECT_EQ(QMGenModuleManager::GetModuleCount(), modules + 1);
    EXPECT_EQ(mfc::DynLinkLibraries().size(), libraries + 1);

    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(QMGenModuleManager::GetModuleCount(), modules);
    EXPECT_EQ(mfc::DynLinkLibraries().size(), libraries);
}

TEST_F(ComponentLibrary, AFailedInitialisationAddsNoModuleAndDetachIsHarmless)
{
    const std::size_t modules = QMGenModuleManager::GetModuleCount();
    const std::size_t libraries = mfc::DynLinkLibraries().size();
    mfc::SetExtensionModuleInitFailure(true);
    // The loader calls the refusing entry point with process detach before it gives up.
    EXPECT_EQ(Load(), nullptr);
    EXPECT_EQ(QMGenModuleManager::GetModuleCount(), modules);
    EXPECT_EQ(mfc::DynLinkLibraries().size(), libraries);
    mfc::SetExtensionModuleInitFailure(false);

    // A detach after a successful attach, then the loader's own one: the second finds nothing to do.
    HMODULE module = Load();
    ASSERT_NE(module, nullptr);
    auto entry = reinterpret_cast<DllMainProc>(GetProcAddress(module, "DllMain"));
    EXPECT_EQ(entry(module, DLL_PROCESS_DETACH, nullptr), TRUE);
    EXPECT_EQ(QMGenModuleManager::GetModuleCount(), modules);
    EXPECT_EQ(mfc::DynLinkLibraries().size(), libraries);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(QMGenModuleManager::GetModuleCount(), modules);
}

TEST_F(ComponentLibrary, TheModuleRegistersTheAnalysisTemplate)
{
    HMODULE module = Load();
    ASSERT_NE(module, nullptr);
    QMGenModuleManager::RegisterDocTemplates();
    CDocTemplate* found = QMCfwDocViewManager::Instance()->GetDocTemplate(14);
    ASSERT_NE(found, nullptr);
    ASSERT_TRUE(found->IsKindOf(RUNTIME_CLASS(QMGuiSharedSECMultiDocTemplate)));
    auto* docTemplate = static_cast<QMGuiSharedSECMultiDocTemplate*>(found);
    EXPECT_EQ(docTemplate->m_nIDResource, 14001u);
    EXPECT_EQ(docTemplate->m_pDocClass, RUNTIME_CLASS(CDocument));
    EXPECT_STREQ(docTemplate->m_pFrameClass->m_lpszClassName, "QMVZcfComponentFrameWnd");
    EXPECT_STREQ(docTemplate->m_pViewClass->m_lpszClassName, "QMVAnaGrid");
    EXPECT_EQ(docTemplate->GetSharedMenu(), QMVGuiSharedmenuManager::GetMenu());
    EXPECT_EQ(docTemplate->m_hMenuShared, QMVGuiSharedmenuManager::GetMenu());
    EXPECT_EQ(docTemplate->GetFloatingFrameClass(), nullptr);
    EXPECT_EQ(docTemplate->GetFloatingResource(), 14001u);
    std::string name;
    EXPECT_TRUE(docTemplate->GetDocString(name, CDocTemplate::docName));  // LoadTemplate ran
    EXPECT_EQ(name, "Analysis");

    // The view class is the library's and can be made from its name while it is loaded.
    EXPECT_EQ(CRuntimeClass::FromName("QMVAnaGrid"), docTemplate->m_pViewClass);
    std::unique_ptr<CObject> view(docTemplate->m_pViewClass->CreateObject());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->IsKindOf(RUNTIME_CLASS(CView)));
    view.reset();

    QMCfwDocViewManager::Instance()->RemoveDocTemplates();
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(CRuntimeClass::FromName("QMVAnaGrid"), nullptr);
}

using stand_in_imports::Demangled;

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

TEST(ComponentLibraryExports, TheEntryPointTheDocumentAndItsDecoratorOnly)
{
    const std::string document = "QMVAnaDoc::";
    const std::string decorator = "QMVZcfComponentRestrictionsDecoratorDoc<QMVAnaDoc>::";
    std::set<std::string> exported;
    for (const std::string& name : ExportedSymbols(ANALYSIS_COMPONENT_LIBRARY)) {
        const std::string text = Demangled(name);
        exported.insert(text);
        const bool tables = text == "vtable for QMVAnaDoc" || text == "typeinfo for QMVAnaDoc" ||
                            text == "typeinfo name for QMVAnaDoc" ||
                            text == "vtable for QMVZcfComponentRestrictionsDecoratorDoc<QMVAnaDoc>" ||
                            text == "typeinfo for QMVZcfComponentRestrictionsDecoratorDoc<QMVAnaDoc>" ||
                            text == "typeinfo name for QMVZcfComponentRestrictionsDecoratorDoc<QMVAnaDoc>";
        EXPECT_TRUE(name == "DllMain" || StartsWith(text, document) || StartsWith(text, decorator) || tables) << text;
    }
    // What the host calls, and the tables its virtual calls go through (with the type information they point to).
    for (const char* name :
         {"DllMain", "vtable for QMVAnaDoc", "vtable for QMVZcfComponentRestrictionsDecoratorDoc<QMVAnaDoc>",
          "QMVAnaDoc::QMVAnaDoc(QMVZcfInterface*, QMVExpAnaInterface*)", "QMVAnaDoc::~QMVAnaDoc()",
          "QMVAnaDoc::OnStartComponent()", "QMVAnaDoc::OnActivateComponent()", "QMVAnaDoc::OnDeactivateComponent()",
          "QMVAnaDoc::GetDataOutput(QMVAnaGridCell const&)", "QMVAnaDoc::GetBinCount() const",
          "QMVAnaDoc::GetTrackDuration(Zor::TrackId const&) const", "QMVAnaDoc::UpdateUnitManager()",
          "QMVAnaDoc::OnDataProfilesChange(int, Expbs::Hint)", "QMVAnaDoc::OnCalculateRequest()",
          "QMVAnaDoc::EditParameter(int, bool)", "QMVAnaDoc::GetMessageMap() const",
          "QMVZcfComponentRestrictionsDecoratorDoc<QMVAnaDoc>::QMVZcfComponentRestrictionsDecoratorDoc()",
          "QMVZcfComponentRestrictionsDecoratorDoc<QMVAnaDoc>::QMVZcfComponentRestrictionsDecoratorDoc("
          "QMVZcfComponentRestrictionsDecoratorDoc<QMVAnaDoc> const&)",
          "QMVZcfComponentRestrictionsDecoratorDoc<QMVAnaDoc>::operator=("
          "QMVZcfComponentRestrictionsDecoratorDoc<QMVAnaDoc> const&)",
          "QMVZcfComponentRestrictionsDecoratorDoc<QMVAnaDoc>::InitDecorator(QMVAnaDoc const*)",
          "QMVZcfComponentRestrictionsDecoratorDoc<QMVAnaDoc>::IsReadOnlyExperimentEx() const",
          "QMVZcfComponentRestrictionsDecoratorDoc<QMVAnaDoc>::IsReadOnlyLogical() const"})
        EXPECT_EQ(exported.count(name), 1u) << name;
}

TEST_F(ComponentLibrary, TheLoaderFindsTheEntryPointButNotTheLibrarysOtherFunctions)
{
    HMODULE module = Load();
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "DllMain"), nullptr);
    EXPECT_NE(GetProcAddress(module, "_ZN9QMVAnaDocC1EP15QMVZcfInterfaceP18QMVExpAnaInterface"), nullptr);
    for (const char* name : {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "ResourceTable",
                             "_ZN12QMVAnaModule20RegisterDocTemplatesEv", "_ZN10QMVAnaGrid12CreateObjectEv",
                             "_ZN21QMVAnaCmChangeManager4FireEN3Ana2CmEP9QMVAnaDoc",
                             "_ZN23QMVAnaGridHeaderManager6LayoutEv"})
        EXPECT_EQ(GetProcAddress(module, name), nullptr) << name;
    EXPECT_TRUE(FreeLibrary(module));
}

// The component runs on the libraries of the tracking application that loads
// it: its file names none of the libraries that stand in for them here.
TEST(ComponentLibraryFile, NamesNoLibraryOfTheTrackingApplication)
{
    const std::vector<std::string> needed = NeededLibraries(ANALYSIS_COMPONENT_LIBRARY);
    ASSERT_FALSE(needed.empty());
    for (const std::string& name : needed) EXPECT_NE(name.rfind("libplatform_", 0), 0u) << name;
}

// Nor does it call what only our stand-ins give: a function or datum of a
// namespace of their own (their helpers and test hooks, also those an inline
// function of a host header would compile into it) has no counterpart in the
// tracking application.
TEST(ComponentLibraryFile, CallsNothingOfTheStandInsOwnNamespaces)
{
    const std::vector<std::string> found = stand_in_imports::StandInImportsOf(ANALYSIS_COMPONENT_LIBRARY);
    EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
}

}  // namespace
