// The registry answers as the Windows registry does, and a host can keep it in a file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <atomic>
#include <vector>

#include "win/windows.h"
#include "../../../platform/windows/src/writerfirstlock.h"

namespace {

// A registry path of this test, under HKEY_LOCAL_MACHINE.
constexpr const char16_t* kBase = u"SOFTWARE\\Analysis Tests";

// Wraps RegCreateKeyExW for a non-volatile key. A failure is recorded with a non-fatal
// expectation, so the test goes on with a null key. The caller owns the returned handle and must
// close it.
HKEY Create(HKEY parent, std::u16string_view path, REGSAM access = KEY_ALL_ACCESS, DWORD* disposition = nullptr)
{
    HKEY key = nullptr;
    // The view is copied into a std::u16string because the API needs a NUL-terminated name, which
    // a view does not promise.
    const LONG status = RegCreateKeyExW(parent, std::u16string(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        access, nullptr, &key, disposition);
    EXPECT_EQ(status, ERROR_SUCCESS) << "creating a key";
    return key;
}

// Opens an existing key with the given rights. As with Create, a failure is recorded without
// aborting, and the key comes back null.
HKEY Open(HKEY parent, std::u16string_view path, REGSAM access)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(parent, std::u16string(path).c_str(), 0, access, &key), ERROR_SUCCESS) << "opening a key";
    return key;
}

// Stores text as REG_SZ, with the size in bytes and counting the NUL. "C:\\x" is 4 characters, so
// (4 + 1) * 2 = 10 bytes. The size covers one character past the view, so the view must be
// followed by its NUL, as literals and std::u16string are.
LONG SetString(HKEY key, const char16_t* name, std::u16string_view text)
{
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

// Stores the four bytes of the number in host order. Elsewhere the test expects 0xDEADBEEF to read
// back as EF BE AD DE.
LONG SetDword(HKEY key, const char16_t* name, DWORD number)
{
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
}

// Writes raw bytes under any type number. This covers sizes that do not match the type, numeric
// types, and empty data (size 0).
LONG SetBytes(HKEY key, const char16_t* name, DWORD type, const std::vector<BYTE>& bytes)
{
    return RegSetValueExW(key, name, 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
}

// A value's type and bytes; status ERROR_SUCCESS when it was read.
struct Read {
    // Stays ERROR_SUCCESS only if both queries in Query succeed.
    LONG status = ERROR_SUCCESS;
    DWORD type = REG_NONE;
    std::vector<BYTE> bytes;
};

// Reads a value in two calls. The first passes no buffer and learns the size. The second fills a
// buffer of that size and may report fewer bytes, so the second resize trims to what was actually
// written. If the size query fails, the bytes stay empty and only the status is set.
Read Query(HKEY key, const char16_t* name)
{
    Read read;
    DWORD size = 0;
    read.status = RegQueryValueExW(key, name, nullptr, &read.type, nullptr, &size);
    if (read.status != ERROR_SUCCESS) return read;
    read.bytes.resize(size);
    read.status = RegQueryValueExW(key, name, nullptr, &read.type, read.bytes.data(), &size);
    read.bytes.resize(size);
    return read;
}

// Decodes the bytes as UTF-16: 10 bytes give 5 characters. It then checks that the last one is the
// NUL and drops it, leaving 4. An empty result means not even a NUL came back, which counts as a
// failure.
std::u16string QueryString(HKEY key, const char16_t* name)
{
    const Read read = Query(key, name);
    EXPECT_EQ(read.status, ERROR_SUCCESS);
    EXPECT_TRUE(read.type == REG_SZ || read.type == REG_EXPAND_SZ);
    std::u16string text(read.bytes.size() / 2, u'\0');
    std::memcpy(text.data(), read.bytes.data(), text.size() * 2);
    EXPECT_FALSE(text.empty());
    if (!text.empty()) {
        EXPECT_EQ(text.back(), u'\0') << "a string is read with its NUL";
        text.pop_back();
    }
    return text;
}

// Lists subkeys by asking for index 0, 1, 2 and so on until ERROR_NO_MORE_ITEMS. Any other status
// fails the test and stops the loop, so an error cannot make it spin. The length returned excludes
// the NUL and sizes each name.
std::vector<std::u16string> SubKeys(HKEY key)
{
    std::vector<std::u16string> names;
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        DWORD length = 256;
        const LONG status = RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) break;
        EXPECT_EQ(status, ERROR_SUCCESS);
        if (status != ERROR_SUCCESS) break;
        names.emplace_back(name, length);
    }
    return names;
}

// The process id in the name keeps two runs of the test binary at the same time from sharing a
// file.
std::string TempFile(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("analysis-registry-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

// Reads in binary mode, so saved files compare byte for byte. A file that cannot be opened reads
// as an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Binary and truncating, so "\r\n" in a test's text reaches the file unchanged and no older
// contents remain.
void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Clears the registry before and after each test, so every test starts from the same tree and
// leaves none of its keys for the next one.
class Registry : public ::testing::Test {
protected:
    void SetUp() override { win::registry::Clear(); }
    void TearDown() override { win::registry::Clear(); }
};

}  // namespace

// ---- Windows error codes, one operation at a time ----

namespace {

// The tree every case starts from:
//   HKLM\SOFTWARE\Analysis Tests\Parent\Child  with "Name" = "value" on Parent
// and handles to Parent opened with different rights.
struct Tree {
    HKEY full = nullptr;       // KEY_ALL_ACCESS
    HKEY readOnly = nullptr;   // KEY_READ
    HKEY writeOnly = nullptr;  // KEY_SET_VALUE
    HKEY deleted = nullptr;    // to a key deleted since it was opened
};

// The operation makes the one call under test and returns its status. A case that closes a handle
// itself sets it to null, so the test's cleanup skips it.
struct ErrorCase {
    const char* name;
    std::function<LONG(Tree&)> operation;
    LONG expected;
};

// Names the case in test output.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// Joins the clearing fixture with one error case per test.
class RegistryErrors : public Registry, public ::testing::WithParamInterface<ErrorCase> {};

// The data of Parent's "Name". With its NUL it takes 12 bytes, which does not fit the 4-byte
// buffer of QuerySmallBuffer.
const WCHAR kValue[] = u"value";

// The cases rely on the tree built by the test. Parent has exactly one subkey, Child, so
// EnumPastEnd uses index 1 and deleting Parent is denied. Names compare without case, so "NAME"
// and "name" reach "Name". "Child" needs six characters with its NUL, more than EnumSmallBuffer's
// 5. CloseTwice and CloseDeletedKey null their handle after closing it.
const ErrorCase kErrorCases[] = {
    {"OpenExisting", [](Tree&) { HKEY k; LONG s = RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\analysis tests\\PARENT", 0, KEY_READ, &k); RegCloseKey(k); return s; }, ERROR_SUCCESS},
    {"OpenMissing", [](Tree&) { HKEY k; return RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Nowhere", 0, KEY_READ, &k); }, ERROR_FILE_NOT_FOUND},
    {"OpenBelowMissing", [](Tree& t) { HKEY k; return RegOpenKeyExW(t.full, u"Missing\\Child", 0, KEY_READ, &k); }, ERROR_FILE_NOT_FOUND},
    {"OpenWithoutResult", [](Tree&) { return RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, nullptr); }, ERROR_INVALID_PARAMETER},
    {"OpenOnNullHandle", [](Tree&) { HKEY k; return RegOpenKeyExW(nullptr, u"SOFTWARE", 0, KEY_READ, &k); }, ERROR_INVALID_HANDLE},
    {"OpenOnBogusHandle", [](Tree&) { HKEY k; return RegOpenKeyExW(reinterpret_cast<HKEY>(0x4321), u"x", 0, KEY_READ, &k); }, ERROR_INVALID_HANDLE},
    {"OpenOnUnknownRoot", [](Tree&) { HKEY k; return RegOpenKeyExW(reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003u)), u"x", 0, KEY_READ, &k); }, ERROR_INVALID_HANDLE},
    {"OpenBelowDeletedKey", [](Tree& t) { HKEY k; return RegOpenKeyExW(t.deleted, u"", 0, KEY_READ, &k); }, ERROR_KEY_DELETED},
    {"CreateWithoutName", [](Tree& t) { HKEY k; return RegCreateKeyExW(t.full, nullptr, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr); }, ERROR_INVALID_PARAMETER},
    {"CreateBelowDeletedKey", [](Tree& t) { HKEY k; return RegCreateKeyExW(t.deleted, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr); }, ERROR_KEY_DELETED},
    {"QueryExisting", [](Tree& t) { return RegQueryValueExW(t.readOnly, u"name", nullptr, nullptr, nullptr, nullptr); }, ERROR_SUCCESS},
    {"QueryMissing", [](Tree& t) { DWORD size = 0; return RegQueryValueExW(t.full, u"Missing", nullptr, nullptr, nullptr, &size); }, ERROR_FILE_NOT_FOUND},
    {"QueryMissingDefault", [](Tree& t) { DWORD size = 0; return RegQueryValueExW(t.full, nullptr, nullptr, nullptr, nullptr, &size); }, ERROR_FILE_NOT_FOUND},
    {"QueryWithoutQueryRight", [](Tree& t) { DWORD size = 0; return RegQueryValueExW(t.writeOnly, u"Name", nullptr, nullptr, nullptr, &size); }, ERROR_ACCESS_DENIED},
    {"QueryWithReserved", [](Tree& t) { DWORD reserved = 0, size = 0; return RegQueryValueExW(t.full, u"Name", &reserved, nullptr, nullptr, &size); }, ERROR_INVALID_PARAMETER},
    {"QueryDataWithoutSize", [](Tree& t) { BYTE data[64]; return RegQueryValueExW(t.full, u"Name", nullptr, nullptr, data, nullptr); }, ERROR_INVALID_PARAMETER},
    {"QuerySmallBuffer", [](Tree& t) { BYTE data[4]; DWORD size = 4; return RegQueryValueExW(t.full, u"Name", nullptr, nullptr, data, &size); }, ERROR_MORE_DATA},
    {"QueryDeletedKey", [](Tree& t) { DWORD size = 0; return RegQueryValueExW(t.deleted, u"Name", nullptr, nullptr, nullptr, &size); }, ERROR_KEY_DELETED},
    {"QueryBogusHandle", [](Tree&) { DWORD size = 0; return RegQueryValueExW(reinterpret_cast<HKEY>(0x4321), u"Name", nullptr, nullptr, nullptr, &size); }, ERROR_INVALID_HANDLE},
    {"SetWithWriteRight", [](Tree& t) { return SetString(t.writeOnly, u"Other", u"x"); }, ERROR_SUCCESS},
    {"SetWithoutSetRight", [](Tree& t) { return SetString(t.readOnly, u"Other", u"x"); }, ERROR_ACCESS_DENIED},
    {"SetOnRoot", [](Tree&) { return SetString(HKEY_CURRENT_USER, u"Other", u"x"); }, ERROR_SUCCESS},
    {"SetOnDeletedKey", [](Tree& t) { return SetString(t.deleted, u"Other", u"x"); }, ERROR_KEY_DELETED},
    {"SetNullDataWithSize", [](Tree& t) { return RegSetValueExW(t.full, u"Other", 0, REG_BINARY, nullptr, 4); }, ERROR_INVALID_PARAMETER},
    {"SetBogusHandle", [](Tree&) { return SetString(reinterpret_cast<HKEY>(0x4321), u"Other", u"x"); }, ERROR_INVALID_HANDLE},
    {"DeleteValueExisting", [](Tree& t) { return RegDeleteValueW(t.full, u"NAME"); }, ERROR_SUCCESS},
    {"DeleteValueMissing", [](Tree& t) { return RegDeleteValueW(t.full, u"Missing"); }, ERROR_FILE_NOT_FOUND},
    {"DeleteValueWithoutSetRight", [](Tree& t) { return RegDeleteValueW(t.readOnly, u"Name"); }, ERROR_ACCESS_DENIED},
    {"DeleteKeyWithSubKeys", [](Tree&) { return RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Analysis Tests\\Parent"); }, ERROR_ACCESS_DENIED},
    {"DeleteKeyLeaf", [](Tree& t) { return RegDeleteKeyW(t.full, u"Child"); }, ERROR_SUCCESS},
    {"DeleteKeyMissing", [](Tree& t) { return RegDeleteKeyW(t.full, u"Missing"); }, ERROR_FILE_NOT_FOUND},
    {"DeleteKeyWithoutName", [](Tree& t) { return RegDeleteKeyW(t.full, nullptr); }, ERROR_INVALID_PARAMETER},
    {"DeleteRoot", [](Tree&) { return RegDeleteKeyW(HKEY_CLASSES_ROOT, u""); }, ERROR_ACCESS_DENIED},
    {"DeleteBelowDeletedKey", [](Tree& t) { return RegDeleteKeyW(t.deleted, u"x"); }, ERROR_KEY_DELETED},
    {"EnumFirst", [](Tree& t) { WCHAR n[16]; DWORD l = 16; return RegEnumKeyExW(t.readOnly, 0, n, &l, nullptr, nullptr, nullptr, nullptr); }, ERROR_SUCCESS},
    {"EnumPastEnd", [](Tree& t) { WCHAR n[16]; DWORD l = 16; return RegEnumKeyExW(t.full, 1, n, &l, nullptr, nullptr, nullptr, nullptr); }, ERROR_NO_MORE_ITEMS},
    {"EnumSmallBuffer", [](Tree& t) { WCHAR n[5]; DWORD l = 5; return RegEnumKeyExW(t.full, 0, n, &l, nullptr, nullptr, nullptr, nullptr); }, ERROR_MORE_DATA},
    {"EnumWithoutName", [](Tree& t) { DWORD l = 16; return RegEnumKeyExW(t.full, 0, nullptr, &l, nullptr, nullptr, nullptr, nullptr); }, ERROR_INVALID_PARAMETER},
    {"EnumWithoutEnumerateRight", [](Tree& t) { WCHAR n[16]; DWORD l = 16; return RegEnumKeyExW(t.writeOnly, 0, n, &l, nullptr, nullptr, nullptr, nullptr); }, ERROR_ACCESS_DENIED},
    {"EnumDeletedKey", [](Tree& t) { WCHAR n[16]; DWORD l = 16; return RegEnumKeyExW(t.deleted, 0, n, &l, nullptr, nullptr, nullptr, nullptr); }, ERROR_KEY_DELETED},
    {"CloseDeletedKey", [](Tree& t) { LONG s = RegCloseKey(t.deleted); t.deleted = nullptr; return s; }, ERROR_SUCCESS},
    {"CloseRoot", [](Tree&) { return RegCloseKey(HKEY_LOCAL_MACHINE); }, ERROR_SUCCESS},
    {"CloseBogus", [](Tree&) { return RegCloseKey(reinterpret_cast<HKEY>(0x4321)); }, ERROR_INVALID_HANDLE},
    {"CloseTwice", [](Tree& t) { RegCloseKey(t.full); LONG s = RegCloseKey(t.full); t.full = nullptr; return s; }, ERROR_INVALID_HANDLE},
};

}  // namespace

// Builds a fresh tree for each case: a base key, Parent with a subkey and one value, three handles
// to Parent with different rights, and a handle to a deleted key.
TEST_P(RegistryErrors, AnswerTheWindowsCode)
{
    Tree tree;
    HKEY base = Create(HKEY_LOCAL_MACHINE, kBase);
    tree.full = Create(base, u"Parent");
    // Child is closed at once; it only has to exist so that Parent has a subkey.
    RegCloseKey(Create(tree.full, u"Child"));
    ASSERT_EQ(SetString(tree.full, u"Name", kValue), ERROR_SUCCESS);
    tree.readOnly = Open(base, u"Parent", KEY_READ);
    tree.writeOnly = Open(base, u"Parent", KEY_SET_VALUE);
    // Doomed is created and then deleted through base while its own handle stays open. That gives
    // a handle whose key no longer exists.
    tree.deleted = Create(base, u"Doomed");
    ASSERT_EQ(RegDeleteKeyW(base, u"Doomed"), ERROR_SUCCESS);
    // Closing base does not affect the other handles, which were opened separately.
    RegCloseKey(base);

    EXPECT_EQ(GetParam().operation(tree), GetParam().expected);

    // Every handle still set must close without error. Cases that closed one themselves left it
    // null, so no handle is closed twice.
    for (HKEY key : {tree.full, tree.readOnly, tree.writeOnly, tree.deleted}) {
        if (key) {
            EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RegistryErrors, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- values ----

TEST_F(Registry, AStringIsStoredWithItsNulAndSizedInBytes)
{
    HKEY key = Create(HKEY_LOCAL_MACHINE, kBase);
    ASSERT_EQ(SetString(key, u"Path", u"C:\\x"), ERROR_SUCCESS);

    DWORD type = 0, size = 0;
    ASSERT_EQ(RegQueryValueExW(key, u"Path", nullptr, &type, nullptr, &size), ERROR_SUCCESS) << "a size query";
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 10u) << "four characters and the NUL, two bytes each";

    // Six bytes are fewer than the 10 needed. The call answers ERROR_MORE_DATA and still writes
    // the needed size.
    BYTE small[6];
    DWORD smallSize = sizeof small;
    EXPECT_EQ(RegQueryValueExW(key, u"Path", nullptr, &type, small, &smallSize), ERROR_MORE_DATA);
    EXPECT_EQ(smallSize, 10u) << "the size needed";

    // Five WCHARs are exactly 10 bytes, so the read fits and includes the NUL, where the
    // std::u16string constructor then stops.
    WCHAR text[5];
    DWORD exact = sizeof text;
    ASSERT_EQ(RegQueryValueExW(key, u"Path", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &exact), ERROR_SUCCESS);
    EXPECT_EQ(exact, 10u);
    EXPECT_EQ(std::u16string(text), u"C:\\x");

    // Written without its NUL, or with text after one: read back with exactly one NUL.
    const std::u16string bare = u"abc";
    // Six bytes are "abc" with no NUL.
    ASSERT_EQ(RegSetValueExW(key, u"Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>(bare.data()), 6), ERROR_SUCCESS);
    EXPECT_EQ(QueryString(key, u"Bare"), u"abc");
    // The size here is 12 bytes: "ab", a NUL, "cd" and the literal's own NUL. The read expects
    // only "ab", so the stored text ends at the first NUL.
    const char16_t embedded[] = u"ab\0cd";
    ASSERT_EQ(RegSetValueExW(key, u"Embedded", 0, REG_SZ, reinterpret_cast<const BYTE*>(embedded), sizeof embedded),
              ERROR_SUCCESS);
    EXPECT_EQ(QueryString(key, u"Embedded"), u"ab");
    // Null data with size 0 stores an empty string, which reads back as a single NUL.
    ASSERT_EQ(RegSetValueExW(key, u"Empty", 0, REG_SZ, nullptr, 0), ERROR_SUCCESS);
    EXPECT_EQ(QueryString(key, u"Empty"), u"");
    RegCloseKey(key);
}

TEST_F(Registry, DwordBinaryAndOtherTypesKeepTheirBytes)
{
    HKEY key = Create(HKEY_LOCAL_MACHINE, kBase);
    ASSERT_EQ(SetDword(key, u"Logging", 0x12345678), ERROR_SUCCESS);
    ASSERT_EQ(SetBytes(key, u"Blob", REG_BINARY, {0, 1, 0xFF, 0}), ERROR_SUCCESS);
    // The type is given only by its number. Its bytes must come back unchanged, whatever the
    // number.
    ASSERT_EQ(SetBytes(key, u"Multi", 7, {'a', 0, 0, 0, 0, 0}), ERROR_SUCCESS);

    // The name is queried in lower case to show that value names match without case.
    Read read = Query(key, u"logging");
    EXPECT_EQ(read.type, REG_DWORD);
    ASSERT_EQ(read.bytes.size(), 4u);
    DWORD number = 0;
    // Copies into a DWORD rather than reading through a cast pointer, so the alignment of the
    // vector's buffer does not matter.
    std::memcpy(&number, read.bytes.data(), 4);
    EXPECT_EQ(number, 0x12345678u);

    read = Query(key, u"Blob");
    EXPECT_EQ(read.type, REG_BINARY);
    EXPECT_EQ(read.bytes, (std::vector<BYTE>{0, 1, 0xFF, 0}));
    read = Query(key, u"Multi");
    EXPECT_EQ(read.type, 7u);
    EXPECT_EQ(read.bytes, (std::vector<BYTE>{'a', 0, 0, 0, 0, 0}));

    ASSERT_EQ(SetString(key, u"Blob", u"now a string"), ERROR_SUCCESS) << "a value may change its type";
    EXPECT_EQ(QueryString(key, u"Blob"), u"now a string");
    RegCloseKey(key);
}

TEST_F(Registry, TheDefaultValueHasANullOrEmptyName)
{
    // The default value is tried under HKEY_CLASSES_ROOT; the other roots are used elsewhere in
    // the file.
    HKEY key = Create(HKEY_CLASSES_ROOT, u"Analysis.Test");
    ASSERT_EQ(SetString(key, nullptr, u"by null"), ERROR_SUCCESS);
    EXPECT_EQ(QueryString(key, u""), u"by null");
    ASSERT_EQ(SetString(key, u"", u"by empty"), ERROR_SUCCESS);
    EXPECT_EQ(QueryString(key, nullptr), u"by empty");
    // Deleting under the null name removes the value that the empty name then fails to find, so
    // both names address one value.
    EXPECT_EQ(RegDeleteValueW(key, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(Query(key, u"").status, ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

// ---- keys ----

TEST_F(Registry, NamesCompareWithoutCase)
{
    // The last part is an upper-case non-ASCII letter, and it is opened below by its lower-case
    // form. That shows case is ignored beyond ASCII as well.
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\MixedCase\\\u00C4pfel");
    ASSERT_EQ(SetString(key, u"ValueName", u"1"), ERROR_SUCCESS);
    RegCloseKey(key);

    key = Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\mixedcase\\\u00E4PFEL", KEY_ALL_ACCESS);
    EXPECT_EQ(QueryString(key, u"VALUENAME"), u"1");
    // Writing under a differently cased name replaces the value; it does not add a second one,
    // since "ValueName" then reads "2".
    ASSERT_EQ(SetString(key, u"valuename", u"2"), ERROR_SUCCESS);
    EXPECT_EQ(QueryString(key, u"ValueName"), u"2");
    RegCloseKey(key);

    DWORD disposition = 0;
    // Create on an existing path opens it, and reports that through the disposition.
    key = Create(HKEY_LOCAL_MACHINE, u"software\\MIXEDCASE", KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(SubKeys(key), std::vector<std::u16string>{u"\u00C4pfel"}) << "a key keeps the case it was created with";
    RegCloseKey(key);
}

TEST_F(Registry, CreateMakesEveryKeyOnThePath)
{
    DWORD disposition = 0;
    // One call creates CLSID, {1} and InprocServer32. The disposition describes only the last key.
    HKEY key = Create(HKEY_CLASSES_ROOT, u"CLSID\\{1}\\InprocServer32", KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(key);
    // Creating the same path again opens the existing key.
    key = Create(HKEY_CLASSES_ROOT, u"CLSID\\{1}\\InprocServer32", KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(key);
    // The intermediate key exists too, and has exactly one subkey.
    key = Create(HKEY_CLASSES_ROOT, u"CLSID\\{1}", KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(SubKeys(key), std::vector<std::u16string>{u"InprocServer32"});
    RegCloseKey(key);

    HKEY other = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"CLSID", 0, KEY_READ, &other), ERROR_FILE_NOT_FOUND)
        << "the roots are separate trees";
}

TEST_F(Registry, SubKeysAreListedInOrderOfTheirUpperCaseNames)
{
    // The five names differ in case and in first character, so the listed order shows how names
    // are compared.
    HKEY key = Create(HKEY_CURRENT_USER, kBase);
    for (const char16_t* name : {u"beta", u"Alpha", u"GAMMA", u"_under", u"1one"}) RegCloseKey(Create(key, name));
    // The expected order compares upper-case names: "1ONE" < "ALPHA" < "BETA" < "GAMMA" <
    // "_UNDER". In ASCII, '_' comes after 'Z' but before 'a', so comparing in lower case would put
    // "_under" first.
    EXPECT_EQ(SubKeys(key), (std::vector<std::u16string>{u"1one", u"Alpha", u"beta", u"GAMMA", u"_under"}));

    WCHAR name[8];
    DWORD length = 5;  // "Alpha" needs six characters with the NUL
    EXPECT_EQ(RegEnumKeyExW(key, 1, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    // Six characters fit the name and its NUL, so the same index now succeeds.
    length = 6;
    EXPECT_EQ(RegEnumKeyExW(key, 1, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(length, 5u) << "the length without the NUL";
    EXPECT_EQ(std::u16string(name), u"Alpha");
    RegCloseKey(key);
}

TEST_F(Registry, DeletingKeysGoesLeavesFirst)
{
    // Creating the leaf also creates Tree and Branch. The value makes it possible to see the
    // leaf's handle fail once the key is deleted.
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree\\Branch\\Leaf");
    ASSERT_EQ(SetString(key, u"Name", u"x"), ERROR_SUCCESS);
    HKEY branch = Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree\\Branch", KEY_READ);

    // Tree still has a subkey, so it cannot be deleted.
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree"), ERROR_ACCESS_DENIED);
    // Deleting through the Branch handle, with the name in another case, removes the leaf even
    // though a handle to it is still open.
    EXPECT_EQ(RegDeleteKeyW(branch, u"LEAF"), ERROR_SUCCESS);
    EXPECT_EQ(Query(key, u"Name").status, ERROR_KEY_DELETED) << "a handle to a deleted key";
    EXPECT_EQ(SetString(key, u"Name", u"y"), ERROR_KEY_DELETED);
    // Closing a handle to a deleted key still succeeds.
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    // The keys are deleted bottom up, each one once it has no subkeys left.
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree\\Branch"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree"), ERROR_SUCCESS);
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
    // The Branch handle outlived its key and still closes without error.
    EXPECT_EQ(RegCloseKey(branch), ERROR_SUCCESS);

    // Created again under the same name, it is a new, empty key.
    key = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree\\Branch\\Leaf");
    EXPECT_EQ(Query(key, u"Name").status, ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(Registry, AnEmptySubKeyOpensTheKeyItself)
{
    HKEY key = Create(HKEY_LOCAL_MACHINE, kBase);
    ASSERT_EQ(SetString(key, u"Name", u"x"), ERROR_SUCCESS);
    // An empty subkey name gives a second, separate handle to the same key.
    HKEY again = Open(key, u"", KEY_READ);
    EXPECT_NE(again, key);
    EXPECT_EQ(QueryString(again, u"Name"), u"x");
    RegCloseKey(again);
    // On a root, an empty name answers with the root handle itself.
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"", KEY_READ), HKEY_LOCAL_MACHINE);
    EXPECT_EQ(RegDeleteKeyW(key, u""), ERROR_SUCCESS) << "deletes the key of the handle";
    EXPECT_EQ(Query(key, u"Name").status, ERROR_KEY_DELETED);
    RegCloseKey(key);
}

// ---- the registry file ----

namespace {

// Names and values that a careless file format would lose.
const std::u16string kAwkward[] = {
    u"plain",
    u"with space and \"quotes\"",
    u"line\nbreak and\r\nwindows break",
    u"tab\there",
    u"back\\slash at the end\\",
    u"\\u0041 is not an escape here",
    u"# not a comment",
    u"key \"x\" value",
    u"]=[@",
    u"\u00E9t\u00E9 \u20AC \u65E5\u672C",
    u"emoji \U0001F600",
    std::u16string(u"lone \xD800 high and \xDC00 low"),
    std::u16string(u"controls \x01\x1F\x7F\x80\x9F"),
    std::u16string(u"\xFFFF\xFFFE\xFEFF"),
    u" leading and trailing ",
};

}  // namespace

TEST_F(Registry, SaveAndLoadKeepEveryNameAndValue)
{
    // Holds every byte value from 0 to 255 once, so the file format must carry any byte.
    std::vector<BYTE> allBytes(256);
    for (int i = 0; i < 256; ++i) allBytes[static_cast<std::size_t>(i)] = static_cast<BYTE>(i);

    HKEY base = Create(HKEY_LOCAL_MACHINE, kBase);
    for (std::size_t i = 0; i < std::size(kAwkward); ++i) {
        const std::u16string& text = kAwkward[i];
        if (text.find(u'\\') == std::u16string::npos) RegCloseKey(Create(base, text));  // a key name has no backslash
        // Each awkward text is both a value name and its data, so names and data are tested with
        // the same characters.
        ASSERT_EQ(SetString(base, text.c_str(), text), ERROR_SUCCESS);
        const std::u16string expand = u"expand " + text;
        // The same text again under REG_EXPAND_SZ, with a prefixed name; its size includes the
        // NUL, two bytes per character.
        ASSERT_EQ(RegSetValueExW(base, expand.c_str(), 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expand.c_str()),
                                 static_cast<DWORD>((expand.size() + 1) * 2)),
                  ERROR_SUCCESS);
    }
    ASSERT_EQ(SetString(base, nullptr, u"default"), ERROR_SUCCESS);
    ASSERT_EQ(SetString(base, u"empty", u""), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(base, u"dword", 0xDEADBEEF), ERROR_SUCCESS);
    ASSERT_EQ(SetBytes(base, u"binary", REG_BINARY, allBytes), ERROR_SUCCESS);
    ASSERT_EQ(SetBytes(base, u"no bytes", REG_BINARY, {}), ERROR_SUCCESS);
    // Three bytes under REG_DWORD must stay three bytes: loading must not pad or refuse them.
    ASSERT_EQ(SetBytes(base, u"short dword", REG_DWORD, {1, 2, 3}), ERROR_SUCCESS);
    ASSERT_EQ(SetBytes(base, u"multi", 7, {'a', 0, 'b', 0, 0, 0, 0, 0}), ERROR_SUCCESS);
    // The largest DWORD as a type number must survive as it is.
    ASSERT_EQ(SetBytes(base, u"big type", 0xFFFFFFFF, {9}), ERROR_SUCCESS);
    // Keys with no values must survive a save and load.
    RegCloseKey(Create(HKEY_CLASSES_ROOT, u"Empty\\Keys\\Survive"));
    // A value set directly on a root.
    ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"on the root", 1), ERROR_SUCCESS);
    RegCloseKey(base);

    const std::string file = TempFile("roundtrip.txt");
    ASSERT_TRUE(win::registry::Save(file));
    // The first file is kept so that the second save can be compared with it.
    const std::string saved = ReadFile(file);
    // Clearing first proves the values come from the file and not from the old tree.
    win::registry::Clear();
    EXPECT_EQ(Query(HKEY_CURRENT_USER, u"on the root").status, ERROR_FILE_NOT_FOUND);
    ASSERT_TRUE(win::registry::Load(file));

    base = Open(HKEY_LOCAL_MACHINE, kBase, KEY_READ);
    for (const std::u16string& text : kAwkward) {
        SCOPED_TRACE(win::ToUtf8(text));
        EXPECT_EQ(QueryString(base, text.c_str()), text);
        const std::u16string expand = u"expand " + text;
        EXPECT_EQ(QueryString(base, expand.c_str()), expand);
        EXPECT_EQ(Query(base, expand.c_str()).type, REG_EXPAND_SZ);
        // Only texts without a backslash were made into keys, so only those are opened.
        if (text.find(u'\\') == std::u16string::npos) {
            HKEY sub = nullptr;
            EXPECT_EQ(RegOpenKeyExW(base, text.c_str(), 0, KEY_READ, &sub), ERROR_SUCCESS);
            RegCloseKey(sub);
        }
    }
    EXPECT_EQ(QueryString(base, nullptr), u"default");
    EXPECT_EQ(QueryString(base, u"empty"), u"");
    Read read = Query(base, u"dword");
    EXPECT_EQ(read.type, REG_DWORD);
    // The DWORD's bytes come back in the order they were stored, lowest byte first.
    EXPECT_EQ(read.bytes, (std::vector<BYTE>{0xEF, 0xBE, 0xAD, 0xDE}));
    read = Query(base, u"binary");
    EXPECT_EQ(read.type, REG_BINARY);
    EXPECT_EQ(read.bytes, allBytes);
    read = Query(base, u"no bytes");
    EXPECT_EQ(read.type, REG_BINARY);
    EXPECT_TRUE(read.bytes.empty());
    read = Query(base, u"short dword");
    EXPECT_EQ(read.type, REG_DWORD);
    EXPECT_EQ(read.bytes, (std::vector<BYTE>{1, 2, 3}));
    read = Query(base, u"multi");
    EXPECT_EQ(read.type, 7u);
    EXPECT_EQ(read.bytes, (std::vector<BYTE>{'a', 0, 'b', 0, 0, 0, 0, 0}));
    EXPECT_EQ(Query(base, u"big type").type, 0xFFFFFFFFu);
    RegCloseKey(base);
    HKEY empty = Open(HKEY_CLASSES_ROOT, u"Empty\\Keys\\Survive", KEY_READ);
    RegCloseKey(empty);
    EXPECT_EQ(Query(HKEY_CURRENT_USER, u"on the root").status, ERROR_SUCCESS);

    // Saving what was loaded writes the same file.
    ASSERT_TRUE(win::registry::Save(file));
    // Saving twice gives the same bytes, so the file's order does not depend on how the tree was
    // built.
    EXPECT_EQ(ReadFile(file), saved);
    std::remove(file.c_str());
}

TEST_F(Registry, TheFileIsReadableText)
{
    // A cleared registry holds only the installed system classes, all below HKEY_CLASSES_ROOT: the file
    // ends with the other two roots.
    const std::string file = TempFile("readable.txt");
    ASSERT_TRUE(win::registry::Save(file));
    const std::string cleared = ReadFile(file);
    const std::string roots = "key HKEY_CURRENT_USER\n"
                              "key HKEY_LOCAL_MACHINE\n";
    // The file starts with the header "analysis-registry 1". After it comes each root's key line,
    // with the class keys below HKEY_CLASSES_ROOT listed before the other two roots.
    ASSERT_TRUE(cleared.starts_with("analysis-registry 1\nkey HKEY_CLASSES_ROOT\n")) << cleared;
    ASSERT_TRUE(cleared.ends_with(roots)) << cleared;

    HKEY key = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Maker");
    ASSERT_EQ(SetString(key, u"Path", u"C:\\Program Files\\\"x\"\n"), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, u"Logging", 42), ERROR_SUCCESS);
    ASSERT_EQ(SetBytes(key, u"Blob", REG_BINARY, {0x00, 0xFF, 0x7F}), ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_TRUE(win::registry::Save(file));
    // Each key line repeats the root and every name on the path, quoted, and a parent gets its own
    // line before its child. Values are listed by name, not in the order they were set: Blob,
    // Logging, Path. A DWORD is 8 hex digits of its number (42 gives "0000002a"), binary is
    // lower-case hex pairs, and in strings the backslash, quote and newline are escaped.
    EXPECT_EQ(ReadFile(file),
              cleared +
              "key HKEY_LOCAL_MACHINE \"SOFTWARE\"\n"
              "key HKEY_LOCAL_MACHINE \"SOFTWARE\" \"Maker\"\n"
              "value \"Blob\" binary 00ff7f\n"
              "value \"Logging\" dword 0000002a\n"
              "value \"Path\" sz \"C:\\\\Program Files\\\\\\\"x\\\"\\n\"\n");
    std::remove(file.c_str());
}

TEST_F(Registry, AHandWrittenFileLoads)
{
    const std::string file = TempFile("hand.txt");
    // The hand-written text uses CRLF line ends, a comment, a blank line and indented value lines,
    // and all of these must load. The three key names also create the keys above the last one.
    WriteFile(file,
              "analysis-registry 1\r\n"
              "# comments and blank lines are skipped\r\n"
              "\r\n"
              "key HKEY_LOCAL_MACHINE \"SOFTWARE\" \"Deep\" \"Key\"\r\n"
              "  value \"\" sz \"x\\u20ACy\"\r\n"
              "\tvalue \"N\" dword 0000FFFF\r\n"
              "value \"T\" type(1) 41004200\r\n");
    ASSERT_TRUE(win::registry::Load(file));
    HKEY key = Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Deep\\Key", KEY_READ);
    EXPECT_EQ(QueryString(key, nullptr), u"x\u20ACy");
    // "0000FFFF" is read as the number 0xFFFF, so its bytes are stored lowest first: FF FF 00 00.
    EXPECT_EQ(Query(key, u"N").bytes, (std::vector<BYTE>{0xFF, 0xFF, 0, 0}));
    // The four bytes 41 00 42 00 hold two UTF-16 characters with no NUL.
    EXPECT_EQ(QueryString(key, u"T"), u"AB") << "a string given as bytes gets its NUL";
    RegCloseKey(key);
    std::remove(file.c_str());
}

TEST_F(Registry, AMissingFileGivesAnEmptyRegistry)
{
    HKEY key = Create(HKEY_LOCAL_MACHINE, kBase);
    // A missing file counts as success, and replaces the whole tree with an empty one.
    EXPECT_TRUE(win::registry::Load(TempFile("does-not-exist.txt")));
    // The handle outlives the cleared tree and now answers as a deleted key.
    EXPECT_EQ(Query(key, u"x").status, ERROR_KEY_DELETED) << "the old tree is gone";
    RegCloseKey(key);
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kBase, 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, AFileThatCannotBeWrittenIsReported)
{
    // The folder does not exist, so the file cannot be created and Save returns false.
    EXPECT_FALSE(win::registry::Save(TempFile("no-such-folder") + "/registry.txt"));
}

namespace {

struct MalformedCase {
    const char* name;
    std::string text;
};

// Names the case in test output.
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class RegistryMalformed : public Registry, public ::testing::WithParamInterface<MalformedCase> {};

// A valid header and key line go first, so each row's bad line comes after content that parsed
// well. Because that key, "New", must not appear afterwards, Load cannot keep partial results.
const std::string kHead = "analysis-registry 1\nkey HKEY_LOCAL_MACHINE \"New\"\n";

// Each row breaks one rule of the format. A DWORD needs exactly 8 hex digits ("2a" is refused,
// "0000002a" is not). Binary needs an even number of hex digits. type(4294967296) is one more than
// the largest DWORD. A key name may be neither empty nor contain a backslash. Only
// HKEY_CLASSES_ROOT, HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE are roots.
const MalformedCase kMalformed[] = {
    {"Empty", ""},
    {"NoHeader", "key HKEY_LOCAL_MACHINE \"New\"\n"},
    {"OtherVersion", "analysis-registry 2\nkey HKEY_LOCAL_MACHINE \"New\"\n"},
    {"UnknownStatement", kHead + "delete \"x\"\n"},
    {"ValueBeforeKey", "analysis-registry 1\nvalue \"x\" sz \"y\"\n"},
    {"UnknownRoot", "analysis-registry 1\nkey HKEY_USERS \"New\"\n"},
    {"UnquotedKeyName", "analysis-registry 1\nkey HKEY_LOCAL_MACHINE New\n"},
    {"EmptyKeyName", "analysis-registry 1\nkey HKEY_LOCAL_MACHINE \"\"\n"},
    {"BackslashInKeyName", "analysis-registry 1\nkey HKEY_LOCAL_MACHINE \"a\\\\b\"\n"},
    {"UnterminatedString", kHead + "value \"x\" sz \"y\n"},
    {"UnknownEscape", kHead + "value \"x\" sz \"\\q\"\n"},
    {"ShortUnicodeEscape", kHead + "value \"x\" sz \"\\u12\"\n"},
    {"BadUnicodeEscape", kHead + "value \"x\" sz \"\\u12g4\"\n"},
    {"InvalidUtf8", kHead + "value \"x\" sz \"\xC3\x28\"\n"},
    {"UnknownType", kHead + "value \"x\" qword 00\n"},
    {"MissingType", kHead + "value \"x\"\n"},
    {"DwordTooShort", kHead + "value \"x\" dword 2a\n"},
    {"DwordNotHex", kHead + "value \"x\" dword 0000002g\n"},
    {"OddHex", kHead + "value \"x\" binary 0f0\n"},
    {"NotHex", kHead + "value \"x\" binary zz\n"},
    {"TypeWithoutNumber", kHead + "value \"x\" type() 00\n"},
    {"TypeTooLarge", kHead + "value \"x\" type(4294967296) 00\n"},
    {"TrailingText", kHead + "value \"x\" sz \"y\" z\n"},
    {"StringWithoutQuotes", kHead + "value x sz \"y\"\n"},
};

}  // namespace

// A refused load must leave the tree as it was. Both the value written before the load and the
// open handle to it must still work.
TEST_P(RegistryMalformed, IsRefusedAndChangesNothing)
{
    HKEY key = Create(HKEY_LOCAL_MACHINE, kBase);
    ASSERT_EQ(SetString(key, u"Marker", u"kept"), ERROR_SUCCESS);
    const std::string file = TempFile(std::string("malformed-") + GetParam().name);
    WriteFile(file, GetParam().text);

    EXPECT_FALSE(win::registry::Load(file));

    EXPECT_EQ(QueryString(key, u"Marker"), u"kept") << "open handles still work";
    HKEY added = nullptr;
    // The key on the file's second line must not have been added.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"New", 0, KEY_READ, &added), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
    std::remove(file.c_str());
}

INSTANTIATE_TEST_SUITE_P(Table, RegistryMalformed, ::testing::ValuesIn(kMalformed),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- many threads ----

TEST_F(Registry, ConcurrentWritersDoNotCorruptTheTree)
{
    // Eight threads each write 200 values to their own key. Each also adds one DWORD per thread to
    // the shared keys K0 to K199, which all threads create, and creates and deletes a Transient
    // key under its own key every round.
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            const std::u16string own = std::u16string(kBase) + u"\\Thread" + win::FromUtf8(std::to_string(t));
            for (int i = 0; i < kRounds; ++i) {
                const std::u16string number = win::FromUtf8(std::to_string(i));
                HKEY key = nullptr;
                if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, own.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                    nullptr) != ERROR_SUCCESS)
                    continue;
                SetString(key, (u"v" + number).c_str(), number);
                HKEY shared = nullptr;
                if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::u16string(kBase) + u"\\Shared\\K" + number).c_str(), 0,
                                    nullptr, 0, KEY_ALL_ACCESS, nullptr, &shared, nullptr) == ERROR_SUCCESS) {
                    // The value name carries the thread number, so threads write to the same
                    // shared key but never to the same value.
                    SetDword(shared, (u"t" + win::FromUtf8(std::to_string(t))).c_str(), static_cast<DWORD>(i));
                    RegCloseKey(shared);
                }
                // A key that comes and goes while others enumerate.
                HKEY transient = nullptr;
                const std::u16string transientPath = own + u"\\Transient";
                if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, transientPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    &transient, nullptr) == ERROR_SUCCESS) {
                    RegCloseKey(transient);
                    // The transient key is deleted right after it is closed, so each thread's key
                    // ends with no subkeys.
                    RegDeleteKeyW(HKEY_LOCAL_MACHINE, transientPath.c_str());
                }
                WCHAR name[64];
                DWORD length = 64;
                // The result is not checked; the call is only there to enumerate while other
                // threads add and delete keys.
                RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
                RegCloseKey(key);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    HKEY base = Open(HKEY_LOCAL_MACHINE, kBase, KEY_READ);
    for (int t = 0; t < kThreads; ++t) {
        HKEY own = Open(base, u"Thread" + win::FromUtf8(std::to_string(t)), KEY_READ);
        for (int i = 0; i < kRounds; ++i) {
            const std::u16string number = win::FromUtf8(std::to_string(i));
            EXPECT_EQ(QueryString(own, (u"v" + number).c_str()), number);
        }
        EXPECT_TRUE(SubKeys(own).empty());
        RegCloseKey(own);
    }
    HKEY shared = Open(base, u"Shared", KEY_READ);
    // All threads create the same 200 shared keys, so there must be exactly 200, not one set per
    // thread.
    EXPECT_EQ(SubKeys(shared).size(), static_cast<std::size_t>(kRounds));
    // In the last round i is 199, so each thread's value there must be the DWORD 199, whose bytes
    // are {199, 0, 0, 0}.
    HKEY last = Open(shared, u"K" + win::FromUtf8(std::to_string(kRounds - 1)), KEY_READ);
    for (int t = 0; t < kThreads; ++t) {
        const Read read = Query(last, (u"t" + win::FromUtf8(std::to_string(t))).c_str());
        EXPECT_EQ(read.type, REG_DWORD);
        EXPECT_EQ(read.bytes, (std::vector<BYTE>{kRounds - 1, 0, 0, 0}));
    }
    RegCloseKey(last);
    RegCloseKey(shared);
    RegCloseKey(base);
}

// Readers share the registry while one thread changes, deletes and creates again the key they read, and handles
// open and close all the time: a read gets a whole value or a clear status, and a handle to a deleted key stays
// deleted.
TEST_F(Registry, ReadersSeeWholeValuesWhileTheirKeyChangesAndGoes)
{
    constexpr int kReaders = 6;
    constexpr int kRounds = 120;
    const std::u16string watched = std::u16string(kBase) + u"\\Watched";
    HKEY first = Create(HKEY_LOCAL_MACHINE, watched);
    ASSERT_EQ(SetDword(first, u"n", 0), ERROR_SUCCESS);
    RegCloseKey(first);

    // done stops the readers once the writer has finished. faults counts every unexpected status
    // from any thread, and is checked once after the join.
    std::atomic<bool> done{false};
    std::atomic<int> faults{0};
    std::vector<HKEY> early(kReaders);  // opened before the key first goes
    for (HKEY& key : early) key = Open(HKEY_LOCAL_MACHINE, watched, KEY_READ);
    std::vector<std::thread> threads;
    for (int r = 0; r < kReaders; ++r) {
        // Each reader gets its own early handle by value, and the other locals by reference.
        threads.emplace_back([&, early = early[r]] {
            bool earlyDeleted = false;
            while (!done) {
                HKEY key = nullptr;
                // Between a delete and the next create, the key is missing, so
                // ERROR_FILE_NOT_FOUND is an expected answer.
                const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, watched.c_str(), 0, KEY_READ, &key);
                if (opened == ERROR_SUCCESS) {
                    const Read read = Query(key, u"n");
                    // A read is whole when it returns a four-byte DWORD. It is cleanly gone when
                    // the key was deleted after the open, or was recreated and does not have its
                    // value yet. Anything else is a fault.
                    const bool whole = read.status == ERROR_SUCCESS && read.type == REG_DWORD && read.bytes.size() == 4;
                    const bool gone = read.status == ERROR_KEY_DELETED || read.status == ERROR_FILE_NOT_FOUND;
                    if (!whole && !gone) ++faults;
                    if (RegCloseKey(key) != ERROR_SUCCESS) ++faults;
                } else if (opened != ERROR_FILE_NOT_FOUND) {
                    ++faults;
                }
                // The early handle reads its value until the first delete, in round 10. After that
                // it must answer ERROR_KEY_DELETED, even once the key is created again, because a
                // recreated key is a new key.
                if (early != nullptr) {
                    const Read read = Query(early, u"n");
                    if (read.status == ERROR_KEY_DELETED) earlyDeleted = true;
                    else if (earlyDeleted || read.status != ERROR_SUCCESS) ++faults;  // deleted stays deleted
                }
            }
            if (early != nullptr && RegCloseKey(early) != ERROR_SUCCESS) ++faults;
        });
    }
    threads.emplace_back([&] {
        for (int i = 1; i <= kRounds; ++i) {
            HKEY key = nullptr;
            if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, watched.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                nullptr) != ERROR_SUCCESS) {
                ++faults;
                continue;
            }
            if (SetDword(key, u"n", static_cast<DWORD>(i)) != ERROR_SUCCESS) ++faults;
            RegCloseKey(key);
            // The key is deleted every tenth round. Round 120 deletes it too, so the key is gone
            // when the writer ends.
            if (i % 10 == 0 && RegDeleteKeyW(HKEY_LOCAL_MACHINE, watched.c_str()) != ERROR_SUCCESS) ++faults;
        }
        // Set only after the last round, so the readers keep reading through every delete.
        done = true;
    });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(faults.load(), 0);

    HKEY last = nullptr;
    // The writer's last round deleted the key, so it must not exist.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, watched.c_str(), 0, KEY_READ, &last), ERROR_FILE_NOT_FOUND);
}

// The tree's lock lets a waiting change in before any read that comes after it, so that the reads of many threads,
// which can keep it shared without a pause, never hold a change off (the readers above would otherwise starve the
// writer for as long as they read).
TEST(RegistryLock, AReadThatComesWhileAChangeWaitsWaitsBehindIt)
{
    // This is the lock type from the registry's sources; std::unique_lock below takes it directly.
    win::detail::WriterFirstLock lock;
    lock.lock_shared();  // a read under way
    std::atomic<bool> changed{false};
    // The change blocks, because the first read still holds the lock in shared mode.
    std::thread change([&] {
        std::unique_lock guard(lock);
        changed = true;
    });
    // Until the change waits, a new read still gets in; once it waits, none does.
    bool heldOff = false;
    // The 20-second limit makes the test fail, rather than hang, if new reads are never held off.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!heldOff && std::chrono::steady_clock::now() < end) {
        // A read that gets in is released at once. The 1 ms pause gives the change thread time to
        // start waiting.
        if (lock.try_lock_shared()) {
            lock.unlock_shared();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else {
            heldOff = true;
        }
    }
    EXPECT_TRUE(heldOff);
    // The change cannot have run yet, because the first read still holds the lock.
    EXPECT_FALSE(changed);
    // Releasing the first read lets the waiting change through, and the join then sees it done.
    lock.unlock_shared();
    change.join();
    EXPECT_TRUE(changed);
}
