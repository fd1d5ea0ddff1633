// The report server's type libraries: registered from this library's resources, and describing each interface
// of the object model with its IID and its method table as the headers declare them.
#include <gtest/gtest.h>

#include <string>

#include "atl/atl.h"
#include "com/typeinfo.h"
#include "reportserver/categories.h"
#include "reportserver/objectmodel.h"
#include "reportserver/typelibs.h"
#include "win/registry.h"

using ATL::CComBSTR;
using ATL::CComPtr;

namespace {

struct Described {
    const char* name;
    IID iid;
    int slots;  // the whole method table, IUnknown's and IDispatch's methods included
};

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

const Described kAppPluginMgr[] = {
    {"IDesktopActionDefinition", uuidof<IDesktopActionDefinition>(), 12},
    {"IDesktopActionDefinitions", uuidof<IDesktopActionDefinitions>(), 9},
    {"IDesktopAction", uuidof<IDesktopAction>(), 12},
    {"IDesktopActionCollection", uuidof<IDesktopActionCollection>(), 10},
    {"IDesktopPluginHelper", uuidof<IDesktopPluginHelper>(), 11},
};

std::u16string Wide(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

class ReportServerTypeLibs : public ::testing::Test {
protected:
    void SetUp() override
    {
        win::registry::Clear();
        ASSERT_EQ(S_OK, reportserver::RegisterTypeLibraries());
    }
    void TearDown() override { win::registry::Clear(); }

    // Each interface of the table is in the library with its name, and its methods fill the table exactly:
    // consecutive offsets from its base's end, every referenced interface found.
    static void ExpectDescribes(REFGUID libid, const char* libName, const Described* table, std::size_t count)
    {
        CComPtr<ITypeLib> lib;
        ASSERT_EQ(S_OK, LoadRegTypeLib(libid, 1, 0, 0, &lib)) << libName;
        CComBSTR name;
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
            EXPECT_EQ(static_cast<WORD>(d.slots * sizeof(void*)), attr->cbSizeVft) << d.name;
            const SHORT first = static_cast<SHORT>(attr->cbSizeVft - attr->cFuncs * sizeof(void*));
            for (UINT f = 0; f < attr->cFuncs; ++f) {
                FUNCDESC* desc = nullptr;
                ASSERT_EQ(S_OK, info->GetFuncDesc(f, &desc));
                EXPECT_EQ(static_cast<SHORT>(first + f * sizeof(void*)), desc->oVft) << d.name << " " << f;
                for (SHORT p = 0; p < desc->cParams; ++p) {
                    const TYPEDESC* type = &desc->lprgelemdescParam[p].tdesc;
                    while (type->vt == VT_PTR) type = type->lptdesc;
                    if (type->vt != VT_USERDEFINED) continue;
                    CComPtr<ITypeInfo> referenced;
                    EXPECT_EQ(S_OK, info->GetRefTypeInfo(type->hreftype, &referenced)) << d.name << " " << f;
                }
            }
            info->ReleaseTypeAttr(attr);
        }
    }
};

TEST_F(ReportServerTypeLibs, DescribeTheObjectModelAsDeclared)
{
    ExpectDescribes(LIBID_VantorDepotixLib, "VantorDepotixLib", kDepotix, std::size(kDepotix));
    ExpectDescribes(LIBID_APPPLUGINMGRLib, "APPPLUGINMGRLib", kAppPluginMgr, std::size(kAppPluginMgr));
}

TEST_F(ReportServerTypeLibs, RegistrationWritesBothLibrariesAndTheirAutomationInterfaces)
{
    HKEY key = nullptr;
    for (const char16_t* path : {u"TypeLib\\{B29391CA-B4FA-4F82-A617-228AE1113825}\\1.0\\0\\win32",
                                 u"TypeLib\\{41B308E1-24FB-41CB-BC21-D0CAF1365E4F}\\1.0\\0\\win32",
                                 u"Interface\\{69F6797B-F862-4189-BE62-105235FF72EB}\\TypeLib"}) {
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key)) << "key missing";
        RegCloseKey(key);
    }
    ASSERT_EQ(S_OK, reportserver::UnregisterTypeLibraries());
    CComPtr<ITypeLib> lib;
    EXPECT_EQ(TYPE_E_LIBNOTREGISTERED, LoadRegTypeLib(LIBID_VantorDepotixLib, 1, 0, 0, &lib));
    EXPECT_EQ(TYPE_E_LIBNOTREGISTERED, LoadRegTypeLib(LIBID_APPPLUGINMGRLib, 1, 0, 0, &lib));
    EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Interface\\{69F6797B-F862-4189-BE62-105235FF72EB}",
                                           0, KEY_READ, &key));
}

}  // namespace
