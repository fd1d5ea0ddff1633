// The page language: culture tags and Accept-Language texts, the languages
// file of the stylesheet directory, the stylesheet setting, and the user's
// locale through the platform session.
#include "server/PageLanguage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "server/ExtendedComError.h"
#include "com/activation.h"
#include "msxml/msxml.h"
#include "reportserver/request.h"
#include "reportserver/session.h"
#include "win/paths.h"
#include "win/registry.h"

namespace page_language_test {

// Takes ownership: copies the BSTR by its length, then frees it; a null BSTR gives an empty text,
// since SysStringLen of null is 0.
std::u16string Take(BSTR text)
{
    std::u16string value(text ? text : u"", SysStringLen(text));
    SysFreeString(text);
    return value;
}

// Allocates by length, so embedded NULs such as in u"d\0e" are kept; the caller frees the result.
BSTR Bstr(std::u16string_view text) { return SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); }

// ------------------------------------------------------- culture tag mapping

struct TagCase {
    std::u16string tag;
    std::u16string language;
};

TEST(MapCultureToLanguage, GivesTheFirstTwoLowerCasedLettersOrAChineseVariant)
{
    // The rows show the rule. A zh tag whose second part starts with tw, hk or mo gives cht in any
    // case. Any other tag starting with zh gives chs. Any other tag is cut to its first two
    // characters, lower-cased, even a whole Accept-Language list or an x- tag.
    const TagCase cases[] = {
        {u"ZH-TW", u"cht"},         {u"zh-HK", u"cht"},          {u"zh-mo", u"cht"},         {u"zh-tw-x", u"cht"},
        {u"zh-cn", u"chs"},         {u"zh-sg", u"chs"},          {u"zh", u"chs"},            {u"ZH", u"chs"},
        {u"zh-h", u"chs"},          {u"zhx", u"chs"},            {u"pt-br", u"pt"},          {u"PT-BR", u"pt"},
        {u"D", u"d"},               {u"de-de,en;q=0.5", u"de"},  {u"en-us,zh-tw", u"en"},    {u"", u""},
        {u"fr", u"fr"},             {u"x-klingon", u"x-"},
    };
    for (const TagCase& c : cases) {
        SCOPED_TRACE(std::string(c.tag.begin(), c.tag.end()));
        BSTR tag = Bstr(c.tag);
        EXPECT_EQ(Take(MapCultureToLanguage(tag)), c.language);
        // The input BSTR is left as it was, so any lower-casing works on a copy.
        EXPECT_EQ(std::u16string(tag, SysStringLen(tag)), c.tag) << "the caller's tag is not changed";
        SysFreeString(tag);
    }
    // A null tag behaves like an empty one.
    EXPECT_EQ(Take(MapCultureToLanguage(nullptr)), u"");
}

TEST(ChooseChineseVariant, TraditionalForTaiwanHongKongAndMacauOnly)
{
    // Unlike MapCultureToLanguage, this takes the tag as given: upper-case ZH-TW, the short zh-t
    // and an empty tag all give chs; only tags starting zh-tw, zh-hk or zh-mo, with any suffix,
    // give cht.
    const TagCase cases[] = {
        {u"zh-tw", u"cht"}, {u"zh-hk", u"cht"}, {u"zh-mo", u"cht"}, {u"zh-hk-x", u"cht"}, {u"zh-cn", u"chs"},
        {u"zh-sg", u"chs"}, {u"zh", u"chs"},    {u"zh-t", u"chs"},  {u"ZH-TW", u"chs"},   {u"", u"chs"},
    };
    for (const TagCase& c : cases) {
        SCOPED_TRACE(std::string(c.tag.begin(), c.tag.end()));
        BSTR tag = Bstr(c.tag);
        EXPECT_EQ(Take(ChooseChineseVariant(tag)), c.language);
        SysFreeString(tag);
    }
}

// ---------------------------------------------------- browser's languages

// A request that has (or lacks) the ClientDataEx facet and answers a chosen
// Accept-Language text or failure; it records what it is asked.
class FakeRequest final : public ClientDataEx {
public:
    // Fields set before a call choose the answer; asked and acceptCalls record what the code under
    // test did.
    bool hasClientDataEx = true;
    HRESULT acceptResult = S_OK;
    std::u16string accept;
    bool acceptIsNull = false;
    std::vector<IID> asked;
    int acceptCalls = 0;

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // Records every interface asked for, refused ones too, so a test can check that only
        // ClientDataEx was requested.
        asked.push_back(riid);
        if (riid == IID_IUnknown || (hasClientDataEx && riid == IID_ClientDataEx)) {
            *ppv = static_cast<ClientDataEx*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    // Only counts; each object lives on the stack, so refs back at 1 shows every AddRef was
    // matched by a Release.
    ULONG Release() override { return --refs; }

    HRESULT GetPostValue(BSTR, BSTR* value) override
    {
        *value = nullptr;
        return E_FAIL;
    }
    HRESULT GetAcceptLanguage(BSTR* languages) override
    {
        ++acceptCalls;
        *languages = nullptr;
        // A failing result returns with the out value null, before any text is made.
        if (FAILED(acceptResult)) return acceptResult;
        // acceptIsNull models a successful call with no header text.
        if (!acceptIsNull) *languages = Bstr(accept);
        return acceptResult;
    }
    HRESULT GetPostData(SAFEARRAY** data) override
    {
        *data = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetCodePage(LONG* codePage) override
    {
        *codePage = -1;
        return S_OK;
    }

    // Starts at 1 for the reference held by the stack owner.
    std::atomic<ULONG> refs{1};
};

struct AcceptCase {
    std::u16string accept;
    std::u16string language;
};

TEST(LanguageFromAcceptLanguage, MapsTheWholeHeaderToALanguageCode)
{
    // The whole header is mapped, so only its first tag counts: de-de,en;q=0.5 gives de and
    // zh-TW,en;q=0.8 gives cht.
    const AcceptCase cases[] = {
        {u"de-de,en;q=0.5", u"de"}, {u"fr", u"fr"},   {u"EN-GB", u"en"},       {u"zh-TW,en;q=0.8", u"cht"},
        {u"zh-cn", u"chs"},         {u"zh", u"chs"},  {u"ja-JP", u"ja"},
    };
    for (const AcceptCase& c : cases) {
        SCOPED_TRACE(std::string(c.accept.begin(), c.accept.end()));
        FakeRequest request;
        request.accept = c.accept;
        EXPECT_EQ(Take(LanguageFromAcceptLanguage(&request)), c.language);
        EXPECT_EQ(request.refs, 1u) << "every reference taken is given back";
    }
}

TEST(LanguageFromAcceptLanguage, HostileOrUselessHeadersGiveNothing)
{
    // Headers that are too short, start with a non-letter, or hold markup, quotes, percent signs,
    // path parts, control characters, non-ASCII letters or an embedded NUL; none may give a code.
    const std::u16string cases[] = {
        u"",           u"d",        u"*",         u"<script>alert(1)</script>", u"\"><img src=x>", u"'x",
        u"e'",         u"%3cs",     u"..\\..",    u"d\"",                       u"1-2",            u"\u00e9-fr",
        u"a\u00ff",    u"-en",      u"; q=1",     u"<%",                        std::u16string(u"d\0e", 3),
        u"\r\nX: y",   u" en",
    };
    for (const std::u16string& accept : cases) {
        // Only the length is traced; some cases hold control characters and an embedded NUL.
        SCOPED_TRACE(testing::Message() << "case of length " << accept.size());
        FakeRequest request;
        request.accept = accept;
        BSTR language = LanguageFromAcceptLanguage(&request);
        // SysStringLen also takes a null result, so either null or an empty BSTR passes.
        EXPECT_EQ(SysStringLen(language), 0u);
        SysFreeString(language);
        EXPECT_EQ(request.refs, 1u);
    }
}

TEST(LanguageFromAcceptLanguage, RequestWithoutTheFacetOrAHeaderGivesNothing)
{
    FakeRequest noFacet;
    noFacet.hasClientDataEx = false;
    noFacet.accept = u"de";
    EXPECT_EQ(Take(LanguageFromAcceptLanguage(&noFacet)), u"");
    // Exactly one query, for IID_ClientDataEx; a refused query ends the lookup before
    // GetAcceptLanguage is called.
    ASSERT_EQ(noFacet.asked.size(), 1u);
    EXPECT_EQ(noFacet.asked[0], IID_ClientDataEx) << "only ClientDataEx is asked for";
    EXPECT_EQ(noFacet.acceptCalls, 0);

    FakeRequest failing;
    failing.accept = u"de";
    failing.acceptResult = E_FAIL;
    EXPECT_EQ(Take(LanguageFromAcceptLanguage(&failing)), u"");
    // The header is asked for once, and its failure gives an empty code with all references given
    // back.
    EXPECT_EQ(failing.acceptCalls, 1);
    EXPECT_EQ(failing.refs, 1u);

    FakeRequest nullHeader;
    nullHeader.acceptIsNull = true;
    EXPECT_EQ(Take(LanguageFromAcceptLanguage(&nullHeader)), u"");

    // A null request gives an empty code rather than an error.
    EXPECT_EQ(Take(LanguageFromAcceptLanguage(nullptr)), u"");
}

// ------------------------------------------------------------ user's locale

class FakeUserInfo final : public ISUserInfo {
public:
    LCID locale = 0x0409;
    HRESULT localeResult = S_OK;

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_ISUserInfo) {
            *ppv = static_cast<ISUserInfo*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT get_Locale(LCID* value) override
    {
        if (FAILED(localeResult)) return localeResult;
        *value = locale;
        return S_OK;
    }

    std::atomic<ULONG> refs{1};
};

class FakeSession final : public ISSession {
public:
    // Not owned; get_UserInfo AddRefs it before handing it out, and returns S_FALSE with a null
    // out value when it is unset, modelling a session without user information.
    FakeUserInfo* user = nullptr;
    HRESULT userResult = S_OK;

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_ISSession) {
            *ppv = static_cast<ISSession*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT get_UserInfo(ISUserInfo** info) override
    {
        *info = nullptr;
        if (FAILED(userResult)) return userResult;
        if (!user) return S_FALSE;
        user->AddRef();
        *info = user;
        return S_OK;
    }

    std::atomic<ULONG> refs{1};
};

struct LocaleCase {
    LCID locale;
    std::u16string language;
};

TEST(GetUserLanguage, GivesThePageLanguageOfTheUsersLocale)
{
    // Each LCID is paired with the page language expected for it; the last four rows show that
    // some locales give cht or chs rather than a two-letter code.
    const LocaleCase cases[] = {
        {0x0409, u"en"}, {0x0407, u"de"},  {0x040C, u"fr"},  {0x0411, u"ja"},
        {0x0404, u"cht"}, {0x0C04, u"cht"}, {0x0804, u"chs"}, {0x1004, u"chs"},
    };
    for (const LocaleCase& c : cases) {
        SCOPED_TRACE(c.locale);
        FakeUserInfo user;
        user.locale = c.locale;
        FakeSession session;
        session.user = &user;
        BSTR language = nullptr;
        ASSERT_EQ(GetUserLanguage(&session, &language), S_OK);
        EXPECT_EQ(Take(language), c.language);
        // Both counts back at 1 show GetUserLanguage releases the user information and keeps no
        // session reference.
        EXPECT_EQ(user.refs, 1u) << "the user information is released";
        EXPECT_EQ(session.refs, 1u);
    }
}

TEST(GetUserLanguage, FailsWithoutUserInformationAndPassesOnALocaleFailure)
{
    FakeSession noUser;
    // The out value starts non-null to show that a failure sets it to null rather than leaving it;
    // the original BSTR is kept in stale and freed here.
    BSTR language = Bstr(u"stale");
    BSTR stale = language;
    // S_FALSE with no user information becomes E_FAIL.
    EXPECT_EQ(GetUserLanguage(&noUser, &language), E_FAIL);
    EXPECT_EQ(language, nullptr);
    SysFreeString(stale);

    FakeSession refusing;
    refusing.userResult = E_ACCESSDENIED;
    // A session failure is not passed on: E_ACCESSDENIED becomes E_FAIL.
    EXPECT_EQ(GetUserLanguage(&refusing, &language), E_FAIL);
    EXPECT_EQ(language, nullptr);

    FakeUserInfo user;
    user.localeResult = E_ACCESSDENIED;
    FakeSession session;
    session.user = &user;
    // A locale failure, by contrast, is returned as it is.
    EXPECT_EQ(GetUserLanguage(&session, &language), E_ACCESSDENIED);
    EXPECT_EQ(language, nullptr);
    EXPECT_EQ(user.refs, 1u);

    // A null session gives E_FAIL, and a null out pointer gives E_POINTER.
    EXPECT_EQ(GetUserLanguage(nullptr, &language), E_FAIL);
    EXPECT_EQ(GetUserLanguage(&session, nullptr), E_POINTER);
}

TEST(GetUserLanguage, LocaleOfUnknownLanguageGivesAnEmptyText)
{
    FakeUserInfo user;
    // A locale with no known language still succeeds, with an empty text.
    user.locale = 0x7F7F;
    FakeSession session;
    session.user = &user;
    BSTR language = nullptr;
    ASSERT_EQ(GetUserLanguage(&session, &language), S_OK);
    EXPECT_EQ(Take(language), u"");
}

// ------------------------------------------------------- the languages file

class LanguagesFile : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id and a per-process serial keep each test's folder apart from others and
        // from other runs; TearDown removes it.
        static int serial = 0;
        m_folder = std::filesystem::temp_directory_path() /
                   ("page-language-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    void Write(const std::string& text)
    {
        // Binary mode writes the bytes unchanged, so the bad-encoding case reaches the parser as
        // given.
        std::ofstream out(m_folder / "languageconfig.xml", std::ios::binary);
        out << text;
    }

    // The folder as the registry setting names it: a Windows path without a trailing backslash.
    std::u16string Directory() const { return win::paths::FromNative(m_folder.string()); }

    std::vector<std::u16string> Read(const std::u16string& directory)
    {
        // A fresh helper per call, so each read sees the file as the last Write left it.
        SupportedLanguageHelper helper(Bstr(directory));
        return helper.GetLanguages();
    }

    std::filesystem::path m_folder;
};

TEST_F(LanguagesFile, EachCodeIsHeldOnceAsWrittenAndElementsWithoutCodeAddNothing)
{
    // Shows that a repeated code is held once, a language element without code adds nothing, a
    // nested language element still counts, and other element names are ignored.
    Write("<?xml version=\"1.0\"?>\n<languages>\n"
          "  <language code=\"en\"/>\n  <language code=\"de\" name=\"Deutsch\"/>\n"
          "  <language name=\"no code\"/>\n  <language code=\"en\"/>\n"
          "  <group><language code=\"EN\"/></group>\n  <other code=\"xx\"/>\n"
          "</languages>\n");
    // Ordered case-sensitively in the user locale: lower case before upper case of the same letters.
    const std::vector<std::u16string> expected = {u"de", u"en", u"EN"};
    EXPECT_EQ(Read(Directory()), expected);
}

TEST_F(LanguagesFile, SupportedLanguagesAreFoundExactly)
{
    Write("<languages><language code=\"en\"/><language code=\"chs\"/><language code=\"de\"/></languages>");
    const SupportedLanguageHelper helper(Bstr(Directory()));
    EXPECT_TRUE(helper.IsSupportedLanguage(Bstr(u"en")));
    EXPECT_TRUE(helper.IsSupportedLanguage(Bstr(u"chs")));
    EXPECT_FALSE(helper.IsSupportedLanguage(Bstr(u"DE"))) << "codes are compared with their case";
    EXPECT_FALSE(helper.IsSupportedLanguage(Bstr(u"fr")));
    // Empty and null codes are never reported as supported.
    EXPECT_FALSE(helper.IsSupportedLanguage(Bstr(u"")));
    EXPECT_FALSE(helper.IsSupportedLanguage(nullptr));
}

TEST_F(LanguagesFile, MissingOrBrokenFileGivesAnEmptySetWithoutError)
{
    // Seeded with a value, so an empty result proves Read replaced it.
    std::vector<std::u16string> languages{u"x"};
    EXPECT_NO_THROW(languages = Read(Directory())) << "no file yet";
    EXPECT_TRUE(languages.empty());

    // Unclosed, non-XML, empty, wrongly encoded and mismatched-tag files each give an empty list
    // without throwing.
    for (const char* broken : {"<languages><language code=\"en\"/>", "not xml at all", "", "\xff\xfe<",
                               "<languages><language code=\"en\"></languages>"}) {
        SCOPED_TRACE(broken);
        Write(broken);
        languages = {u"x"};
        EXPECT_NO_THROW(languages = Read(Directory()));
        EXPECT_TRUE(languages.empty());
    }
    EXPECT_TRUE(Read(u"").empty()) << "an empty setting names no readable file";
    // A directory that cannot be read also gives an empty list.
    EXPECT_TRUE(Read(u"Q:\\not\\mapped").empty());
}

TEST_F(LanguagesFile, ExternalDocumentTypeIsNeverFetched)
{
    // The file still parses to en with an external document type declared in it.
    Write("<!DOCTYPE languages SYSTEM \"http://example.invalid/languages.dtd\">"
          "<languages><language code=\"en\"/></languages>");
    EXPECT_EQ(Read(Directory()), std::vector<std::u16string>{u"en"});
}

TEST_F(LanguagesFile, DirectoryEndingInABackslashStillNamesTheFileInIt)
{
    Write("<languages><language code=\"fr\"/></languages>");
    // With a trailing backslash the file in the folder is still found.
    EXPECT_EQ(Read(Directory() + u"\\"), std::vector<std::u16string>{u"fr"});
}

TEST_F(LanguagesFile, TheSampleStylesheetDirectoryServesSixLanguages)
{
    const std::filesystem::path sample =
        std::filesystem::path(ANALYSIS_SOURCE_DIR) / "platform" / "reportserver" / "stylesheets";
    // Asserted first, so a missing sample fails here rather than as an empty list.
    ASSERT_TRUE(std::filesystem::exists(sample / "languageconfig.xml"));
    const std::vector<std::u16string> expected = {u"chs", u"cht", u"de", u"en", u"fr", u"ja"};
    EXPECT_EQ(Read(win::paths::FromNative(sample.string())), expected);
}

// ---------------------------------------------------- stylesheet setting

class StylesheetSetting : public testing::Test {
protected:
    // Removes the key so the next test starts with no stylesheet setting.
    void TearDown() override { RegDeleteKeyW(HKEY_LOCAL_MACHINE, kStylesheetKeyPath); }

    static void Set(const OLECHAR* name, DWORD type, const void* data, DWORD size)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kStylesheetKeyPath, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static void SetText(const OLECHAR* name, std::u16string_view text)
    {
        const std::u16string withNul(text);
        // A REG_SZ size counts the terminating NUL, in bytes: u"C:\\styles" has 9 characters,
        // giving (9 + 1) * 2 = 20.
        Set(name, REG_SZ, withNul.c_str(), static_cast<DWORD>((withNul.size() + 1) * sizeof(OLECHAR)));
    }
};

TEST_F(StylesheetSetting, GivesThePathValueAsItIsWritten)
{
    SetText(u"Path", u"C:\\Program Files\\Styles");
    BSTR path = nullptr;
    ASSERT_EQ(GetStylesheetPath(&path), S_OK);
    EXPECT_EQ(Take(path), u"C:\\Program Files\\Styles");

    // An empty value still succeeds, with an empty text.
    SetText(u"Path", u"");
    ASSERT_EQ(GetStylesheetPath(&path), S_OK);
    EXPECT_EQ(Take(path), u"");
}

TEST_F(StylesheetSetting, MissingKeyOrValueFailsAndLeavesTheOutPointerAlone)
{
    // path stays null across each failure: no key, a key without Path, and a Path that is a
    // REG_DWORD.
    BSTR path = nullptr;
    EXPECT_TRUE(FAILED(GetStylesheetPath(&path))) << "no key";
    EXPECT_EQ(path, nullptr);

    SetText(u"Other", u"C:\\styles");
    EXPECT_TRUE(FAILED(GetStylesheetPath(&path))) << "no value";
    EXPECT_EQ(path, nullptr);

    const DWORD number = 7;
    Set(u"Path", REG_DWORD, &number, sizeof number);
    EXPECT_TRUE(FAILED(GetStylesheetPath(&path))) << "not a text";
    EXPECT_EQ(path, nullptr);
}

TEST_F(StylesheetSetting, NullOutPointerIsAnInvalidArgument)
{
    SetText(u"Path", u"C:\\styles");
    EXPECT_EQ(GetStylesheetPath(nullptr), E_INVALIDARG);
}

// A DOM class that cannot create a document, standing in front of the real one while it is registered.
class RefusingDomFactory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = (riid == IID_IUnknown || riid == IID_IClassFactory) ? static_cast<IClassFactory*>(this) : nullptr;
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override { return --m_refs; }
    // Every creation fails, so any code creating a DOM document through this class gets
    // E_OUTOFMEMORY.
    HRESULT CreateInstance(IUnknown*, REFIID, void** ppv) override
    {
        if (ppv) *ppv = nullptr;
        return E_OUTOFMEMORY;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    std::atomic<ULONG> m_refs{1};
};

TEST_F(LanguagesFile, NoDomDocumentFailsAtItsLine)
{
    Write("<languages><language code=\"en\"/></languages>");
    RefusingDomFactory factory;
    DWORD cookie = 0;
    // While registered in this process, this factory answers for CLSID_DOMDocument40 in place of
    // the real class.
    ASSERT_EQ(CoRegisterClassObject(CLSID_DOMDocument40, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    try {
        Read(Directory());
        ADD_FAILURE() << "a helper without a DOM document was built";
    } catch (const ExtendedComError& error) {
        // The helper reports E_INVALIDARG with its own line text, not the factory's E_OUTOFMEMORY.
        EXPECT_EQ(error.Error(), E_INVALIDARG);
        EXPECT_EQ(std::u16string(error.GetDescription()), u"SupportedLanguageHelper: Error at line: 81");
    }
    // Revoked before the last read and before factory leaves scope, so the real class serves that
    // read.
    ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(Read(Directory()), std::vector<std::u16string>{u"en"}) << "the real DOM class is back";
}

}  // namespace page_language_test
