/*
 * CompanyRegistry builds a key path from SOFTWARE\Tarrowin, a company-level name and any appended
 * keys. It reads from HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER depending on the machine-wide flag.
 * ReadValue returns strings as they are, DWORDs as unsigned decimal text, and the given default
 * for anything else. The fixture writes values straight through the Win32 registry calls, then
 * TearDown removes the test keys under both roots.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qorlib/Registry.h"
#include "win/registry.h"

using namespace QorLib301;

namespace {

constexpr const char16_t* kPaging = u"SOFTWARE\\Tarrowin\\QorLibTest\\Admin Plugins\\VantorZelmont.KSRAdmin";

class CompanyRegistryTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Keys are deleted deepest first because RegDeleteKeyW cannot remove a key that still has
        // subkeys. Results are ignored, since a test may never have created them.
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            RegDeleteKeyW(root, kPaging);
            RegDeleteKeyW(root, u"SOFTWARE\\Tarrowin\\QorLibTest\\Admin Plugins");
            RegDeleteKeyW(root, u"SOFTWARE\\Tarrowin\\QorLibTest");
        }
    }

    static void SetString(HKEY root, const char16_t* name, const std::u16string& value, DWORD type = REG_SZ)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(root, kPaging, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
        // The byte size includes the terminating NUL; for "25" that is (2 + 1) * 2 = 6 bytes.
        ASSERT_EQ(RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>((value.size() + 1) * sizeof(char16_t))),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // Writes raw bytes of any type. This is used for DWORDs, binary data and a REG_SZ with no
    // terminator.
    static void SetBytes(HKEY root, const char16_t* name, DWORD type, const void* data, DWORD size)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(root, kPaging, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // The key of the paging settings, built the way the admin pages build it.
    static CompanyRegistry Paging(bool machineWide = true)
    {
        // Builds the same path as kPaging, so values written through SetString are the ones
        // ReadValue finds.
        CompanyRegistry registry(SWCharString(u"QorLibTest"), machineWide);
        registry.appendKey(SWCharString(u"Admin Plugins"));
        registry.appendKey(SWCharString(u"VantorZelmont.KSRAdmin"));
        return registry;
    }
};

}  // namespace

TEST_F(CompanyRegistryTest, KeyPathBelowTheCompanyKey)
{
    const CompanyRegistry machine = Paging(true);
    EXPECT_EQ(machine.getRoot(), HKEY_LOCAL_MACHINE);
    EXPECT_EQ(machine.getKeyPath().str(), kPaging);
    EXPECT_EQ(Paging(false).getRoot(), HKEY_CURRENT_USER);

    // An empty company name gives just SOFTWARE\Tarrowin. An empty appended key adds nothing, and
    // surrounding backslashes are trimmed so separators are never doubled.
    CompanyRegistry plain(SWCharString(u""), true);
    EXPECT_EQ(plain.getKeyPath().str(), u"SOFTWARE\\Tarrowin");
    plain.appendKey(SWCharString(u""));
    plain.appendKey(SWCharString(u"\\Zelmont\\"));
    EXPECT_EQ(plain.getKeyPath().str(), u"SOFTWARE\\Tarrowin\\Zelmont");
}

TEST_F(CompanyRegistryTest, ReadValueGivesTextDecimalOrTheDefault)
{
    const CompanyRegistry registry = Paging();
    // No key at all.
    EXPECT_EQ(registry.ReadValue(u"ObjectsPerPage", u"100").str(), u"100");

    SetString(HKEY_LOCAL_MACHINE, u"ObjectsPerPage", u"25");
    DWORD fifty = 50;
    SetBytes(HKEY_LOCAL_MACHINE, u"MaxPageIndexChars", REG_DWORD, &fifty, sizeof fifty);
    // 0xFFFFFFFF must read as 4294967295, so the DWORD is formatted as unsigned.
    DWORD big = 0xFFFFFFFFu;
    SetBytes(HKEY_LOCAL_MACHINE, u"Big", REG_DWORD, &big, sizeof big);
    // REG_EXPAND_SZ is returned unexpanded, with %TEMP% kept literally.
    SetString(HKEY_LOCAL_MACHINE, u"Expand", u"%TEMP%\\x", REG_EXPAND_SZ);
    SetString(HKEY_LOCAL_MACHINE, u"Empty", u"");
    SetString(HKEY_LOCAL_MACHINE, u"Text", u"abc");
    const BYTE binary[] = {1, 2, 3};
    // REG_BINARY is not text, so ReadValue falls back to the default.
    SetBytes(HKEY_LOCAL_MACHINE, u"Binary", REG_BINARY, binary, sizeof binary);
    const char16_t noNul[] = {u'4', u'2'};
    // Four bytes with no NUL must still read as "42", so the value length bounds the read.
    SetBytes(HKEY_LOCAL_MACHINE, u"NoNul", REG_SZ, noNul, sizeof noNul);

    struct Case {
        const char16_t* name;
        const char16_t* expected;
    } const cases[] = {
        {u"ObjectsPerPage", u"25"}, {u"MaxPageIndexChars", u"50"}, {u"Big", u"4294967295"},
        {u"Expand", u"%TEMP%\\x"},  {u"Empty", u""},               {u"Text", u"abc"},
        {u"Binary", u"dflt"},       {u"Missing", u"dflt"},         {u"NoNul", u"42"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(registry.ReadValue(c.name, u"dflt").str(), c.expected) << std::u16string(c.name).size();

    // The other root is another key.
    EXPECT_EQ(Paging(false).ReadValue(u"ObjectsPerPage", u"100").str(), u"100");
    // HKEY_CURRENT_USER holds a separate value; the machine-wide key still reads 25.
    SetString(HKEY_CURRENT_USER, u"ObjectsPerPage", u"7");
    EXPECT_EQ(Paging(false).ReadValue(u"ObjectsPerPage", u"100").str(), u"7");
    EXPECT_EQ(registry.ReadValue(u"ObjectsPerPage", u"100").str(), u"25");
}

TEST_F(CompanyRegistryTest, AValueWrittenAfterTheKeyObjectWasMadeIsRead)
{
    const CompanyRegistry registry = Paging();
    EXPECT_EQ(registry.ReadValue(u"ObjectsPerPage", u"100").str(), u"100");
    SetString(HKEY_LOCAL_MACHINE, u"ObjectsPerPage", u"30");
    // The value is looked up on every ReadValue call, so a value written after construction is
    // seen.
    EXPECT_EQ(registry.ReadValue(u"ObjectsPerPage", u"100").str(), u"30");
}
