// The report server's type libraries: installed from this library's resources, and describing each interface
// of the object model with its IID and its method table as the headers declare them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "atl/atl.h"
#include "atl/atltypelib.h"
#include "com/typeinfo.h"
#include "reportserver/categories.h"
#include "reportserver/objectmodel.h"
#include "win/codepage.h"
#include "win/loader.h"
#include "win/registry.h"

using ATL::CComBSTR;
using ATL::CComPtr;

namespace {

// How one interface should appear in its type library: the name its type info gives, its IID and
// the size of its method table in slots.
struct Described {
    const char* name;
    IID iid;
    int slots;  // the whole method table, IUnknown's and IDispatch's methods included
};

// The interfaces of VantorDepotixLib, checked in table order.
const Described kDepotix[] = {
    {"PropertyBag", uuidof<PropertyBag>(), 11},
    {"Property", uuidof<Property>(), 13},
    {"BagCollection", uuidof<BagCollection>(), 14},
    {"ISInfoObject", uuidof<ISInfoObject>(), 49},
    {"ISVersionedInfoObject", uuidof<ISVersionedInfoObject>(), 8},
    {"ISFiles", uuidof<ISFiles>(), 16},
    {"ISInfoObjects", uuidof<ISInfoObjects>(), 16},
    {"ISPluginInfo", uuidof<ISPluginInfo>(), 9},
    {"ISPluginManager", uuidof<ISPluginManager>(), 8},
    {"ISZelmontSession", uuidof<ISZelmontSession>(), 7},
    {"ISZelmontUserInfo", uuidof<ISZelmontUserInfo>(), 7},
    {"ISSecurityInfo", uuidof<ISSecurityInfo>(), 9},
    {"IDepotix", uuidof<IDepotix>(), 12},
    {"ISObjectRelatives", uuidof<ISObjectRelatives>(), 7},
    {"ISObjectRelativeIDs", uuidof<ISObjectRelativeIDs>(), 17},
    {"ISCategoryContent", uuidof<ISCategoryContent>(), 9},
    {"CategoryObject", uuidof<CategoryObject>(), 8},
    {"PersonalCategoryObject", uuidof<PersonalCategoryObject>(), 8},
    {"ISDesktopPlugin", uuidof<ISDesktopPlugin>(), 17},
    {"ISDesktopPluginEx", uuidof<ISDesktopPluginEx>(), 17},
    {"ISDesktopPluginInfo", uuidof<ISDesktopPluginInfo>(), 11},
    {"ISEnumFileExtensions", uuidof<ISEnumFileExtensions>(), 14},
    {"ISDesktopActions", uuidof<ISDesktopActions>(), 17},
};

// The interfaces of APPPLUGINMGRLib, checked in table order.
const Described kAppPluginMgr[] = {
    {"IDesktopActionDefinition", uuidof<IDesktopActionDefinition>(), 12},
    {"IDesktopActionDefinitions", uuidof<IDesktopActionDefinitions>(), 9},
    {"IDesktopAction", uuidof<IDesktopAction>(), 12},
    {"IDesktopActionCollection", uuidof<IDesktopActionCollection>(), 10},
    {"IDesktopPluginHelper", uuidof<IDesktopPluginHelper>(), 11},
};

// Each char becomes one char16_t unchanged, so this widens ASCII names only.
std::u16string Wide(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

class ReportServerTypeLibs : public ::testing::Test {
protected:
    // The registry is cleared before and after each test, so registrations made by one test reach
    // no other.
    void SetUp() override { win::registry::Clear(); }
    void TearDown() override { win::registry::Clear(); }

    // Each interface of the table is in the library with its name, and its methods fill the table exactly:
    // consecutive offsets from its base's end, every referenced interface found.
    static void ExpectDescribes(REFGUID libid, const char* libName, const Described* table, std::size_t count)
    {
        CComPtr<ITypeLib> lib;
        // Version 1.0 with locale 0 is requested. The streamed libName names the library when
        // loading fails.
        ASSERT_EQ(S_OK, LoadRegTypeLib(libid, 1, 0, 0, &lib)) << libName;
        CComBSTR name;
        // Index -1 asks for the library's own documentation rather than that of one of its types.
        ASSERT_EQ(S_OK, lib->GetDocumentation(-1, &name, nullptr, nullptr, nullptr));
        EXPECT_EQ(Wide(libName), name.View());
        for (std::size_t i = 0; i < count; ++i) {
            const Described& d = table[i];
            CComPtr<ITypeInfo> info;
            ASSERT_EQ(S_OK, lib->GetTypeInfoOfGuid(d.iid, &info)) << d.name;
            CComBSTR typeName;
            ASSERT_EQ(S_OK, info->GetDocumentation(MEMBERID_NIL, &typeName, nullptr, nullptr, nullptr));
            EXPECT_EQ(Wide(d.name), typeName.View());
            TYPEATTR* attr = nullptr;
            ASSERT_EQ(S_OK, info->GetTypeAttr(&attr));
            // cbSizeVft is in bytes: with 8-byte pointers, 11 slots make 88.
            EXPECT_EQ(static_cast<WORD>(d.slots * sizeof(void*)), attr->cbSizeVft) << d.name;
            // The interface's own methods take the last cFuncs slots, so first is the byte offset
            // where they begin. For instance, 11 slots with 4 own functions give 88 - 32 = 56, the
            // eighth slot, just after IDispatch's seven.
            const SHORT first = static_cast<SHORT>(attr->cbSizeVft - attr->cFuncs * sizeof(void*));
            for (UINT f = 0; f < attr->cFuncs; ++f) {
                FUNCDESC* desc = nullptr;
                ASSERT_EQ(S_OK, info->GetFuncDesc(f, &desc));
                // Function f must sit f slots after first, so the offsets run consecutively with
                // no gap or overlap.
                EXPECT_EQ(static_cast<SHORT>(first + f * sizeof(void*)), desc->oVft) << d.name << " " << f;
                for (SHORT p = 0; p < desc->cParams; ++p) {
                    const TYPEDESC* type = &desc->lprgelemdescParam[p].tdesc;
                    while (type->vt == VT_PTR) type = type->lptdesc;
                    if (type->vt != VT_USERDEFINED) continue;
                    CComPtr<ITypeInfo> referenced;
                    // Each user-defined parameter type must resolve from this type info.
                    EXPECT_EQ(S_OK, info->GetRefTypeInfo(type->hreftype, &referenced)) << d.name << " " << f;
                }
            }
            // The attributes from GetTypeAttr are handed back before the next interface is
            // checked.
            info->ReleaseTypeAttr(attr);
        }
    }
};

TEST_F(ReportServerTypeLibs, DescribeTheObjectModelAsDeclared)
{
    // Each library is checked against its own table.
    ExpectDescribes(LIBID_VantorDepotixLib, "VantorDepotixLib", kDepotix, std::size(kDepotix));
    ExpectDescribes(LIBID_APPPLUGINMGRLib, "APPPLUGINMGRLib", kAppPluginMgr, std::size(kAppPluginMgr));
}

// Each installed type library (win/registry.h) is what its entry says: a fresh registry finds it by id, version
// and locale, in this library's TYPELIB resource of that number, with the help string written beside it.
TEST_F(ReportServerTypeLibs, AreInstalledInEveryRegistryAsTheirDescriptionsSay)
{
    std::vector<GUID> installed;
    // Each entry gives libid, version, locale, library file and resource number, and together they
    // must lead to the library registered under them.
    for (const win::registry::InstalledTypeLibrary& entry : win::registry::InstalledTypeLibraries()) {
        SCOPED_TRACE(win::ToUtf8(entry.description));
        GUID libid{};
        ASSERT_EQ(S_OK, CLSIDFromString(std::u16string(entry.libid).c_str(), &libid));
        installed.push_back(libid);
        const std::string version = win::ToUtf8(entry.version);
        // The version text is split at the dot and each part is read as hexadecimal: "1.0" gives 1
        // and 0, and "1.a" would give 1 and 10. The locale text is read as hexadecimal too.
        const WORD major = static_cast<WORD>(std::stoul(version.substr(0, version.find('.')), nullptr, 16));
        const WORD minor = static_cast<WORD>(std::stoul(version.substr(version.find('.') + 1), nullptr, 16));
        const LCID lcid = static_cast<LCID>(std::stoul(win::ToUtf8(entry.lcid), nullptr, 16));

        CComBSTR path;
        ASSERT_EQ(S_OK, QueryPathOfRegTypeLib(libid, major, minor, lcid, &path));
        // Resource 1 is found by the bare library path. Any other number is appended after a
        // backslash, so resource 2 gives the path followed by "\2".
        const std::u16string index = entry.resource == 1 ? u"" : u"\\" + Wide(std::to_string(entry.resource).c_str());
        EXPECT_EQ(win::registry::PlatformLibraryPath(entry.library) + index, path.View());
        CComPtr<ITypeLib> lib;
        ASSERT_EQ(S_OK, LoadRegTypeLib(libid, major, minor, lcid, &lib));
        TLIBATTR* attr = nullptr;
        ASSERT_EQ(S_OK, lib->GetLibAttr(&attr));
        // The loaded library must carry the id, version and locale it was found under.
        EXPECT_EQ(libid, attr->guid);
        EXPECT_EQ(major, attr->wMajorVerNum);
        EXPECT_EQ(minor, attr->wMinorVerNum);
        EXPECT_EQ(lcid, attr->lcid);
        lib->ReleaseTLibAttr(attr);
        CComBSTR help;
        ASSERT_EQ(S_OK, lib->GetDocumentation(-1, nullptr, &help, nullptr, nullptr));
        EXPECT_EQ(entry.description, help.View());
    }
    // Exactly these two libraries are installed, in this order.
    EXPECT_EQ((std::vector<GUID>{LIBID_VantorDepotixLib, LIBID_APPPLUGINMGRLib}), installed);
}

// What is installed is what registering the libraries from this library writes under TypeLib: a setup that
// registers them again over a fresh registry changes none of those keys.
TEST_F(ReportServerTypeLibs, AreInstalledAsTheirRegistrationWritesThem)
{
    // Keeps only the keys under HKEY_CLASSES_ROOT\TypeLib, in the order Snapshot gives them.
    const auto typeLibKeys = [] {
        std::vector<win::registry::KeyEntry> keys;
        for (win::registry::KeyEntry& key : win::registry::Snapshot())
            if (key.path.starts_with(u"HKEY_CLASSES_ROOT\\TypeLib")) keys.push_back(std::move(key));
        return keys;
    };
    const std::vector<win::registry::KeyEntry> fresh = typeLibKeys();
    // An empty fresh set would let the comparison below pass without checking anything.
    ASSERT_FALSE(fresh.empty());
    // The library is loaded from the platform path so that its TYPELIB resources can be registered
    // from it.
    const HMODULE module = LoadLibraryW(win::registry::PlatformLibraryPath("libplatform_reportserver.so").c_str());
    ASSERT_NE(nullptr, module);
    EXPECT_EQ(S_OK, ATL::AtlRegisterTypeLib(module, nullptr));  // VantorDepotixLib
    EXPECT_EQ(S_OK, ATL::AtlRegisterTypeLib(module, u"2"));     // APPPLUGINMGRLib
    FreeLibrary(module);
    const std::vector<win::registry::KeyEntry> registered = typeLibKeys();
    // The keys after registering must match the fresh ones one for one: the same paths in the same
    // order, with the same value names, types and data.
    ASSERT_EQ(fresh.size(), registered.size());
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        SCOPED_TRACE(win::ToUtf8(fresh[i].path));
        EXPECT_EQ(fresh[i].path, registered[i].path);
        ASSERT_EQ(fresh[i].values.size(), registered[i].values.size());
        for (std::size_t v = 0; v < fresh[i].values.size(); ++v) {
            EXPECT_EQ(fresh[i].values[v].name, registered[i].values[v].name);
            EXPECT_EQ(fresh[i].values[v].type, registered[i].values[v].type);
            EXPECT_EQ(fresh[i].values[v].data, registered[i].values[v].data);
        }
    }
}

}  // namespace
