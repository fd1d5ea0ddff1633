// What the plug-in keeps beside a report document that a web session caches
// (LoadReportXml), and how a request's copy of that document reaches it.
//
// The lookups of the viewer in a report document (FindComponent,
// FindLinkSource, FindPagePositionByTitle, FindPageByPosition and the stored
// connection of ReadStoredConnectionUri) each name their candidates with a
// fixed path and compare an attribute's exact text: no text of a document or a
// request ever enters an XPath expression. On any document they walk the
// candidates. On a request's copy of a cached document they answer from an
// index of that document instead, made by one walk of the cached document
// through its published interfaces and kept beside it in the web session: the
// index gives the answer itself where it is a text or a number, and for an
// element the place where the element stands, which the copy is asked for by a
// path of numbers alone.
//
//   LoadReportXml      keeps a CCachedReport in the session next to the cached
//                      document (a new one whenever the document is replaced)
//                      and adds each copy it hands out to the request's
//                      RequestReports;
//   DispatchDesktopPage opens a RequestReports for each request; the copies
//                      added to it live until the request ends;
//   the lookups        ask RequestReports::Find whether the document they are
//                      given is such a copy.
//
// A copy answers from the index while it holds what it was loaded with. The
// pages read their copies; the one way the plug-in changes a document that
// LoadReportXml handed out is RequestReports::Change, which takes the copy out
// of the request's copies before the change runs, so that every lookup in it
// walks what it holds from then on.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "atl/atlcom.h"
#include "atl/atlcomcli.h"
#include "desktop/KeptFragments.h"
#include "msxml/msxml.h"

namespace desktop {

// The candidates of a lookup: the elements that `candidates` selects under
// each node that `parents` selects from the document, and the attribute whose
// exact text is looked for. The first candidate in document order wins.
struct ElementKey {
    const OLECHAR* parents;
    const OLECHAR* candidates;
    const OLECHAR* attribute;
};
inline constexpr ElementKey kComponentByName{u"/OLAPApplication/Components", u"*", u"Name"};
inline constexpr ElementKey kLinkByDestination{u"OLAPApplication/Links", u"*", u"DestinationName"};
inline constexpr ElementKey kPageByTitle{u"OLAPApplication/Pages", u"*", u"Title"};
inline constexpr ElementKey kPageByPosition{u"OLAPApplication/Pages", u"Page", u"Position"};

// The first candidate of the key whose attribute is exactly value, by a walk
// over the candidates; null when none is. A failed selection is thrown.
ATL::CComPtr<IXMLDOMElement> WalkForElement(IXMLDOMDocument* document, const ElementKey& key,
                                            std::u16string_view value);

// What a transition button reads of the link and of the page it found: the
// link's SourceName (no link: E_NOINTERFACE) and the page's Position as a
// number (no page: E_POINTER); a missing attribute or a failed conversion is
// thrown.
ATL::CComBSTR LinkSourceOf(IXMLDOMElement* link);
LONG PagePositionOf(IXMLDOMElement* page);

// A failure as a lookup throws it: a COM error (ThrowIfFailed) or an HRESULT
// thrown as a long (Throw); none when hr is S_OK.
struct Failure {
    HRESULT hr = S_OK;
    bool comError = false;

    explicit operator bool() const { return hr != S_OK; }
    // Throws it again, as it was thrown.
    [[noreturn]] void Raise() const;
};

// The answer of a lookup that is a text or a number: the value, or the
// failure that the lookup throws.
template <class T>
struct Answer {
    Failure failure;
    T value{};
};

// The stored connection of a report document: the attribute EncryptedURI of
// its first CubeWrapper element. `returned` is a failure that the reader
// returns (no CubeWrapper: E_FAIL), `thrown` one that it throws.
struct StoredConnection {
    HRESULT returned = S_OK;
    Failure thrown;
    std::u16string scrambled;
};
StoredConnection StoredConnectionOf(IXMLDOMDocument* document);

// Where an element stands: the parent of its key (0-based, in document order)
// and the element among that parent's candidates (0-based).
struct Place {
    LONG parent = 0;
    LONG position = 0;
};

// The index of a report document's lookups, made by one walk of it.
struct ReportIndex {
    explicit ReportIndex(IXMLDOMDocument* document);

    struct Elements {
        std::unordered_map<std::u16string, Place> first;  // by the attribute's text
        std::vector<LONG> candidates;                       // the number under each parent
    };
    Elements components;
    Elements pagesByPosition;
    std::unordered_map<std::u16string, Answer<std::u16string>> linkSources;  // by DestinationName
    std::unordered_map<std::u16string, Answer<LONG>> pagePositions;          // by Title
};

}  // namespace desktop

// The plug-in's own interface of what it keeps beside a cached report document:
// how the object is found again in a session value.
struct ICachedReport : IUnknown {
    static constexpr IID kIID = MakeGuid("740CB36A-268E-46DD-8C52-B013D25FEEEB");

protected:
    ~ICachedReport() = default;
};

// What the plug-in keeps beside one cached report document: the document
// itself (so that a replaced document is told from the one this was made for)
// and the index of its lookups, made on first use, and the fragments rendered
// from its definitions. Any number of requests of
// the web session use it at once. The object locks the COM module while it
// lives.
class CCachedReport : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public ICachedReport {
public:
    BEGIN_COM_MAP(CCachedReport)
    COM_INTERFACE_ENTRY(ICachedReport)
    END_COM_MAP()

    // A new object for the cached document (with a reference); failures are thrown.
    static ATL::CComPtr<CCachedReport> Make(IXMLDOMDocument* cached);
    // The object that the session value holds when it was made for that cached
    // document; null otherwise.
    static ATL::CComPtr<CCachedReport> Of(const VARIANT& value, IXMLDOMDocument* cached);

    // The index of the cached document, and its stored connection: each found
    // on the first call, kept after it. A failure of the index's walk is thrown
    // (and the next call walks again).
    const desktop::ReportIndex& Index();
    const desktop::StoredConnection& Connection();
    // The fragments rendered from this document's definitions.
    desktop::KeptFragments& Fragments() { return m_fragments; }

private:
    ATL::CComPtr<IXMLDOMDocument> m_source;
    ATL::CComPtr<IUnknown> m_identity;
    std::mutex m_mutex;
    std::unique_ptr<const desktop::ReportIndex> m_index;
    std::unique_ptr<const desktop::StoredConnection> m_connection;
    desktop::KeptFragments m_fragments;
};

namespace desktop {

// The copies of cached report documents that LoadReportXml handed out to the
// desktop request running on this thread. One is opened for each request (an
// inner one hides an outer one until it closes); without one nothing is kept
// and every lookup walks.
class RequestReports {
public:
    RequestReports();
    ~RequestReports();
    RequestReports(const RequestReports&) = delete;
    RequestReports& operator=(const RequestReports&) = delete;

    // A copy of the cached document that `report` was made for, just loaded.
    static void Add(IXMLDOMDocument* copy, CCachedReport* report);
    // Changes a report document: change(document) runs after the document has
    // left the copies of this request (and of every request open on this
    // thread), so that its lookups no longer answer from the index of what it
    // was loaded with. The plug-in changes a document that LoadReportXml
    // handed out through this alone; what change throws is thrown.
    template <class F>
    static void Change(IXMLDOMDocument* document, F&& change)
    {
        Forget(document);
        change(document);
    }

    // A copy of this request and what it found so far.
    class Copy {
    public:
        Copy(IXMLDOMDocument* document, CCachedReport* report) : m_document(document), m_report(report) {}
        CCachedReport& Report() { return *m_report; }
        // The element of the copy that the index places for the key's value
        // (null: the copy has none). Nothing when the copy does not hold that
        // element where the index places it (it was changed since): the caller
        // walks.
        std::optional<ATL::CComPtr<IXMLDOMElement>> Element(const ElementKey& key, std::u16string_view value);

    private:
        friend class RequestReports;
        ATL::CComPtr<IXMLDOMElement> Resolve(const ElementKey& key, const ReportIndex::Elements& elements,
                                             Place place);

        ATL::CComPtr<IXMLDOMDocument> m_document;
        ATL::CComPtr<CCachedReport> m_report;
        // The candidates found so far, by key and parent, by position.
        std::map<std::pair<const ElementKey*, LONG>, std::map<LONG, ATL::CComPtr<IXMLDOMElement>>> m_found;
    };
    // The copy of this request that document is; null when it is none.
    static Copy* Find(IXMLDOMDocument* document);

private:
    // Takes the document out of the copies of every request open on this thread.
    static void Forget(IXMLDOMDocument* document);

    RequestReports* m_outer;
    std::vector<std::unique_ptr<Copy>> m_copies;
};

}  // namespace desktop
