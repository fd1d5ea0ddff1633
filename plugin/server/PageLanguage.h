// The page language of a desktop request: the stylesheet directory setting, the
// set of languages that the stylesheet directory serves (its languages file),
// and the ways of finding a user's language (the user's locale in the platform
// session, the browser's Accept-Language header).
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "com/oleauto.h"

struct ISSession;

// Where the stylesheet directory is set: HKEY_LOCAL_MACHINE, string value "Path".
inline constexpr const OLECHAR* kStylesheetKeyPath = u"SOFTWARE\\Tarrowin\\Suite 11.5\\Quenvari\\Marrowgate\\Stylesheet";
inline constexpr const OLECHAR* kStylesheetValueName = u"Path";
// The languages file of the stylesheet directory, appended to the directory as it is set.
inline constexpr const OLECHAR* kLanguagesFileName = u"\\languageconfig.xml";
// The page language when nothing else decides it.
inline constexpr const OLECHAR* kDefaultPageLanguage = u"en";
// The web-session value that carries a user's page language.
inline constexpr const OLECHAR* kBrowserLanguageValueName = u"BrowserLanguage";

// The stylesheet directory as a new BSTR (the caller frees it). E_INVALIDARG for
// a null out pointer; a key that does not open or a value that cannot be read as
// a string gives the registry's error as an HRESULT (HRESULT_FROM_WIN32;
// ERROR_INVALID_DATA for a value of another type). There is no default.
HRESULT GetStylesheetPath(BSTR* path);

// The languages that the stylesheet directory serves, read once from its
// languages file: each "language" element's "code" attribute, taken as written
// (no lower-casing), each code held once. A missing or unparsable file gives an
// empty set. After construction the set is only read, so any number of threads
// may ask at once.
class SupportedLanguageHelper {
public:
    // Takes over directory (freed here, also when this throws). Reads the file
    // directory + "\languageconfig.xml" (a directory that ends in a backslash
    // so gets a doubled one). A failure of the DOM throws an ExtendedComError
    // with the text "SupportedLanguageHelper: Error at line: " and a line.
    explicit SupportedLanguageHelper(BSTR directory);
    virtual ~SupportedLanguageHelper();
    SupportedLanguageHelper(const SupportedLanguageHelper&) = delete;
    SupportedLanguageHelper& operator=(const SupportedLanguageHelper&) = delete;

    // True when the set holds a code equal to code (neither orders before the
    // other under BstrLess). Takes over code and frees it.
    bool IsSupportedLanguage(BSTR code) const;

    // The codes in the set's order.
    std::vector<std::u16string> GetLanguages() const;

private:
    struct FreeBstr {
        void operator()(OLECHAR* text) const noexcept { SysFreeString(text); }
    };
    using OwnedBstr = std::unique_ptr<OLECHAR, FreeBstr>;
    struct Less {
        bool operator()(const OwnedBstr& a, const OwnedBstr& b) const;
    };

    void Load(BSTR directory);

    std::set<OwnedBstr, Less> m_languages;
};

// The page language of a culture tag or a whole Accept-Language text, as a new
// BSTR: the first two characters of the lower-cased tag (fewer for a shorter
// one), or for a tag beginning with "zh" its Chinese variant. A list is not
// split: "de-de,en;q=0.5" gives "de". A null tag gives an empty BSTR.
BSTR MapCultureToLanguage(BSTR tag);
// "cht" for a lower-cased tag beginning with "zh-hk", "zh-mo" or "zh-tw"; "chs"
// otherwise. A new BSTR.
BSTR ChooseChineseVariant(BSTR loweredTag);

// The page language that the browser asks for (the request's ClientDataEx
// facet, GetAcceptLanguage, through MapCultureToLanguage), as a new BSTR; null
// (the empty text) when the request has no such facet, the header is missing or
// empty, or the result is not a language code: only two ASCII letters, "chs"
// or "cht" are taken, so that nothing else from the browser reaches a page.
BSTR LanguageFromAcceptLanguage(IUnknown* request);

// The page language of the session user's locale (QorLib301::SLocale::
// LCIDToLanguageId) as a new BSTR in *language; S_OK (the text may be empty for
// a locale of unknown language). E_POINTER for a null out pointer; E_FAIL when
// there is no session or it gives no user information; the failure of
// get_Locale when the locale cannot be read. On a failure *language is null.
HRESULT GetUserLanguage(ISSession* session, BSTR* language);
