// The registrar run on script texts: writing, ForceRemove/NoRemove/Delete in
// both modes, replacements, and malformed scripts.
#include <gtest/gtest.h>

#include "atl/atl.h"
#include "registry_probe.h"

using atltest::KeyExists;
using atltest::ReadDword;
using atltest::ReadText;
using atltest::SubKeyCount;

namespace {

// Every test starts and ends with the registry as win::registry::Clear leaves it, so runs do not
// see each other's keys.
class RegistrarTest : public ::testing::Test {
protected:
    void SetUp() override { win::registry::Clear(); }
    void TearDown() override { win::registry::Clear(); }

    HRESULT Register(const char16_t* script) { return reg.StringRegister(script); }
    HRESULT Unregister(const char16_t* script) { return reg.StringUnregister(script); }

    // reg keeps its replacements across calls within one test; ReplacementsFill… depends on that.
    CRegObject reg;
};

// The script covers keys with default values and nested keys; named values with val in s, d
// (decimal and hex) and b (hex bytes) forms; a quoted 'val' used as a key name; and
// NoRemove/ForceRemove keys under two roots.
constexpr char16_t kServerScript[] = uR"(HKCR
{
    Thing.Object.1 = s 'Thing Object'
    {
        CLSID = s '{11111111-2222-3333-4444-555555555555}'
    }
    NoRemove CLSID
    {
        ForceRemove {11111111-2222-3333-4444-555555555555} = s 'Thing Object'
        {
            ForceRemove 'Programmable'
            InprocServer32 = s 'C:\lib\thing.dll'
            {
                val ThreadingModel = s 'Both'
            }
            'val' = s 'a key named like a keyword'
            val Flags = d '42'
            val Mask = d '0x1F'
            val Blob = b '00FF10'
        }
    }
}
HKLM
{
    NoRemove Software
    {
        'Thing Vendor'
        {
            val Installed = s 'yes'
        }
    }
}
)";

// This is the ForceRemove key that several tests check.
const std::u16string kClsidKey = u"CLSID\\{11111111-2222-3333-4444-555555555555}";

TEST_F(RegistrarTest, RegisterWritesKeysDefaultAndNamedValues)
{
    ASSERT_EQ(S_OK, Register(kServerScript));
    EXPECT_EQ(u"Thing Object", ReadText(HKEY_CLASSES_ROOT, u"Thing.Object.1"));
    EXPECT_EQ(u"{11111111-2222-3333-4444-555555555555}", ReadText(HKEY_CLASSES_ROOT, u"Thing.Object.1\\CLSID"));
    EXPECT_EQ(u"Thing Object", ReadText(HKEY_CLASSES_ROOT, kClsidKey));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kClsidKey + u"\\Programmable"));
    EXPECT_EQ(u"C:\\lib\\thing.dll", ReadText(HKEY_CLASSES_ROOT, kClsidKey + u"\\InprocServer32"));
    EXPECT_EQ(u"Both", ReadText(HKEY_CLASSES_ROOT, kClsidKey + u"\\InprocServer32", u"ThreadingModel"));
    // The quoted 'val' is read as a key name, not as the keyword, so it makes a subkey.
    EXPECT_EQ(u"a key named like a keyword", ReadText(HKEY_CLASSES_ROOT, kClsidKey + u"\\val"));
    EXPECT_EQ(42u, ReadDword(HKEY_CLASSES_ROOT, kClsidKey, u"Flags"));
    EXPECT_EQ(0x1Fu, ReadDword(HKEY_CLASSES_ROOT, kClsidKey, u"Mask"));
    EXPECT_EQ(u"yes", ReadText(HKEY_LOCAL_MACHINE, u"Software\\Thing Vendor", u"Installed"));

    // The blob is read directly to check the REG_BINARY type and size. b '00FF10' becomes 3 bytes:
    // 0x00, 0xFF, 0x10.
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CLASSES_ROOT, kClsidKey.c_str(), 0, KEY_READ, &key));
    BYTE blob[8] = {};
    DWORD type = 0, cb = sizeof(blob);
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, u"Blob", nullptr, &type, blob, &cb));
    RegCloseKey(key);
    EXPECT_EQ(REG_BINARY, type);
    ASSERT_EQ(3u, cb);
    EXPECT_EQ(0x00, blob[0]);
    EXPECT_EQ(0xFF, blob[1]);
    EXPECT_EQ(0x10, blob[2]);
}

TEST_F(RegistrarTest, ForceRemoveRewritesTheKeyFromScratchSoTwoRegistrationsLeaveOneSet)
{
    const int installed = SubKeyCount(HKEY_CLASSES_ROOT, u"CLSID");  // the installed system classes
    ASSERT_EQ(S_OK, Register(kServerScript));
    // Leftovers of an older version below the ForceRemove key, and beside it.
    atltest::WriteText(HKEY_CLASSES_ROOT, kClsidKey + u"\\LocalServer32", u"", u"old.exe");
    atltest::WriteText(HKEY_CLASSES_ROOT, kClsidKey, u"Stale", u"x");
    atltest::WriteText(HKEY_CLASSES_ROOT, u"Thing.Object.1\\Extra", u"", u"kept");

    // On the second run ForceRemove deletes the CLSID key with all it holds before writing again.
    // The leftovers below it go, while Thing.Object.1, which has no modifier, keeps Extra.
    ASSERT_EQ(S_OK, Register(kServerScript));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClsidKey + u"\\LocalServer32"));
    EXPECT_EQ(std::nullopt, ReadText(HKEY_CLASSES_ROOT, kClsidKey, u"Stale"));
    // The subkey count is exactly the script's three, with LocalServer32 gone.
    EXPECT_EQ(3, SubKeyCount(HKEY_CLASSES_ROOT, kClsidKey));  // Programmable, InprocServer32, val, and nothing else
    // One new key was added under CLSID, because the second registration replaced the first.
    EXPECT_EQ(installed + 1, SubKeyCount(HKEY_CLASSES_ROOT, u"CLSID"));
    // A key without ForceRemove is written over, not cleared.
    EXPECT_EQ(u"kept", ReadText(HKEY_CLASSES_ROOT, u"Thing.Object.1\\Extra"));
}

TEST_F(RegistrarTest, UnregisterRemovesWrittenKeysWithContentsAndKeepsNoRemoveKeys)
{
    // Keys written before registration, beside the script's keys, must survive unregistering.
    atltest::WriteText(HKEY_CLASSES_ROOT, u"CLSID\\{99999999-0000-0000-0000-000000000000}", u"", u"another server");
    atltest::WriteText(HKEY_LOCAL_MACHINE, u"Software\\Other Vendor", u"", u"other");
    ASSERT_EQ(S_OK, Register(kServerScript));
    // A key added later under a key the script wrote is removed together with its parent.
    atltest::WriteText(HKEY_CLASSES_ROOT, u"Thing.Object.1\\Added\\Deeper", u"", u"removed with its parent");

    ASSERT_EQ(S_OK, Unregister(kServerScript));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"Thing.Object.1"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClsidKey));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID"));
    EXPECT_EQ(u"another server", ReadText(HKEY_CLASSES_ROOT, u"CLSID\\{99999999-0000-0000-0000-000000000000}"));
    // NoRemove keys stay, but keys the script wrote under them go.
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, u"Software"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\Thing Vendor"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\Other Vendor"));

    // Nothing left to remove is no failure.
    EXPECT_EQ(S_OK, Unregister(kServerScript));
}

TEST_F(RegistrarTest, NoRemoveKeyLosesItsNamedValuesOnUnregister)
{
    const char16_t script[] = uR"(HKCU
{
    NoRemove Shared
    {
        val Mine = s 'mine'
    }
})";
    // Shared is kept on unregister because of NoRemove. Only the named value the script wrote is
    // removed; a value added by someone else stays.
    ASSERT_EQ(S_OK, Register(script));
    atltest::WriteText(HKEY_CURRENT_USER, u"Shared", u"Theirs", u"theirs");
    ASSERT_EQ(S_OK, Unregister(script));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Shared"));
    EXPECT_EQ(std::nullopt, ReadText(HKEY_CURRENT_USER, u"Shared", u"Mine"));
    EXPECT_EQ(u"theirs", ReadText(HKEY_CURRENT_USER, u"Shared", u"Theirs"));
}

TEST_F(RegistrarTest, DeleteRemovesTheKeyOnRegisterAndIsLeftAloneOnUnregister)
{
    atltest::WriteText(HKEY_CLASSES_ROOT, u"Old.Name\\CLSID", u"", u"x");
    const char16_t script[] = uR"(HKCR
{
    Delete Old.Name
    New.Name = s 'new'
})";
    // On register, Delete removes Old.Name together with its subkey.
    ASSERT_EQ(S_OK, Register(script));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"Old.Name"));
    EXPECT_EQ(u"new", ReadText(HKEY_CLASSES_ROOT, u"New.Name"));

    atltest::WriteText(HKEY_CLASSES_ROOT, u"Old.Name", u"", u"back");
    // On unregister, a Delete line does nothing, so the re-created Old.Name survives while
    // New.Name, written by the script, is removed.
    ASSERT_EQ(S_OK, Unregister(script));
    EXPECT_EQ(u"back", ReadText(HKEY_CLASSES_ROOT, u"Old.Name"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"New.Name"));
}

TEST_F(RegistrarTest, ReplacementsFillNamesAndValuesIgnoringCase)
{
    ASSERT_EQ(S_OK, reg.AddReplacement(u"ProgID", u"Thing.Object.1"));
    // This value holds % and quotes. The test shows they are not parsed again when substituted.
    ASSERT_EQ(S_OK, reg.AddReplacement(u"Text", u"100% 'quoted' %ProgID%"));
    // %PROGID% and %text% match ProgID and Text regardless of case. In the literal, %% gives one
    // %, so '50%% off, %%ProgID%%' becomes '50% off, %ProgID%'.
    ASSERT_EQ(S_OK, Register(uR"(HKCR
{
    %PROGID% = s '%text%'
    {
        val Literal = s '50%% off, %%ProgID%%'
    }
})"));
    // A replacement value is inserted as it is and never read again.
    EXPECT_EQ(u"100% 'quoted' %ProgID%", ReadText(HKEY_CLASSES_ROOT, u"Thing.Object.1"));
    EXPECT_EQ(u"50% off, %ProgID%", ReadText(HKEY_CLASSES_ROOT, u"Thing.Object.1", u"Literal"));

    // A later value for the same name wins.
    ASSERT_EQ(S_OK, reg.AddReplacement(u"progid", u"Other.Object"));
    ASSERT_EQ(S_OK, Register(u"HKCR { %ProgID% }"));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"Other.Object"));

    // A registrar without the replacement fails the script.
    CRegObject fresh;
    // A new CRegObject has no replacements, so %ProgID% is unknown and the script fails.
    EXPECT_EQ(DISP_E_EXCEPTION, fresh.StringRegister(u"HKCR { %ProgID% }"));
}

TEST_F(RegistrarTest, QuotesInsideAQuotedTextAreDoubled)
{
    // In 'It''s' and 'say ''hi''', each doubled quote becomes one quote in the name or value.
    ASSERT_EQ(S_OK, Register(u"HKCR { 'It''s' = s 'say ''hi''' }"));
    EXPECT_EQ(u"say 'hi'", ReadText(HKEY_CLASSES_ROOT, u"It's"));
}

// what labels the case in failure output; script is the text to parse.
struct MalformedCase {
    const char* what;
    const char16_t* script;
};

class RegistrarMalformedTest : public RegistrarTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(RegistrarMalformedTest, IsRefusedBeforeAnythingIsWritten)
{
    // Known is defined so the lone-percent case fails for its syntax, not for an unknown name.
    reg.AddReplacement(u"Known", u"known");
    atltest::WriteText(HKEY_CLASSES_ROOT, u"Before", u"", u"untouched");
    // Several scripts put Written before the fault. A registrar that wrote while parsing would
    // leave it behind, so the script must be fully parsed first.
    EXPECT_EQ(DISP_E_EXCEPTION, Register(GetParam().script)) << GetParam().what;
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"Written"));
    EXPECT_EQ(u"untouched", ReadText(HKEY_CLASSES_ROOT, u"Before"));
    // Unregistering a malformed script removes nothing either.
    EXPECT_EQ(DISP_E_EXCEPTION, Unregister(GetParam().script)) << GetParam().what;
    EXPECT_EQ(u"untouched", ReadText(HKEY_CLASSES_ROOT, u"Before"));
}

// Each case is otherwise well formed up to one fault, such as a lone brace, an unclosed quote, a
// bad type or number, or misplaced val or modifiers.
INSTANTIATE_TEST_SUITE_P(
    Scripts, RegistrarMalformedTest,
    ::testing::Values(MalformedCase{"missing closing brace", u"HKCR { Written = s 'x' { Inner "},
                      MalformedCase{"unterminated quote", u"HKCR { Written = s 'x' Before = s 'y }"},
                      MalformedCase{"unknown root", u"HKCR { Written } HKXX { Before }"},
                      MalformedCase{"unknown value type", u"HKCR { Written = q 'x' }"},
                      MalformedCase{"value without a type", u"HKCR { Written = 'x' }"},
                      MalformedCase{"named value without =", u"HKCR { Written { val Name s 'x' } }"},
                      MalformedCase{"named value at the root", u"HKCR { Written val Name = s 'x' }"},
                      MalformedCase{"number that is no number", u"HKCR { Written { val N = d '12a' } }"},
                      MalformedCase{"number too large", u"HKCR { Written { val N = d '4294967296' } }"},
                      MalformedCase{"odd binary", u"HKCR { Written { val B = b 'ABC' } }"},
                      MalformedCase{"unknown replacement", u"HKCR { Written = s '%Unknown%' }"},
                      MalformedCase{"lone percent", u"HKCR { Written = s '%Known' }"},
                      MalformedCase{"two modifiers", u"HKCR { Written NoRemove ForceRemove Before }"},
                      MalformedCase{"stray closing brace", u"HKCR { Written } }"},
                      MalformedCase{"brace where a name belongs", u"HKCR { Written = s 'x' { { } } }"}));

// An empty text and an empty root block both succeed. A null script is refused with E_POINTER.
TEST_F(RegistrarTest, AnEmptyScriptDoesNothing)
{
    EXPECT_EQ(S_OK, Register(u""));
    EXPECT_EQ(S_OK, Register(u"HKCR { }"));
    EXPECT_EQ(E_POINTER, Register(nullptr));
}

TEST_F(RegistrarTest, RecurseDeleteKeyRemovesEverythingBelow)
{
    atltest::WriteText(HKEY_CURRENT_USER, u"Top\\A\\B\\C", u"", u"x");
    atltest::WriteText(HKEY_CURRENT_USER, u"Top\\D", u"v", u"y");
    // The key is deleted with every level below it. A second delete of the missing key still
    // returns ERROR_SUCCESS.
    EXPECT_EQ(ERROR_SUCCESS, AtlRecurseDeleteKey(HKEY_CURRENT_USER, u"Top"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Top"));
    EXPECT_EQ(ERROR_SUCCESS, AtlRecurseDeleteKey(HKEY_CURRENT_USER, u"Top"));
}

}  // namespace
