// What the fuzz targets of the desktop pages share: one report server for the
// process (DesktopServer of the tests, with the source tree's stylesheet
// directory), a temp folder of its own, and the checks that hold for every
// page whatever the input.
//
// The pages are reached as the report server reaches them: a plug-in object on
// a stored object, DispatchDesktopPage with a request of a fresh web session.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DesktopServer.h"

namespace fuzzing {

inline void Check(bool condition)
{
    if (!condition) std::abort();
}

// The process's report server, started on first use, with TMPDIR pointed at
// a private folder (so that a temporary file left behind shows).
inline DesktopServer& Server()
{
    static DesktopServer* server = [] {
        const std::filesystem::path temp =
            std::filesystem::temp_directory_path() / ("desktop-page-fuzz-" + std::to_string(::getpid()));
        std::filesystem::remove_all(temp);
        std::filesystem::create_directories(temp);
        ::setenv("TMPDIR", temp.c_str(), 1);
        auto* started = new DesktopServer([](const char*, HRESULT) { std::abort(); });
        started->Start();
        return started;
    }();
    return *server;
}

inline bool TempFolderIsEmpty()
{
    const char* temp = std::getenv("TMPDIR");
    return temp && std::filesystem::is_empty(temp);
}

// A file of the source tree, as bytes.
inline std::string SourceFile(const std::string& relative)
{
    std::ifstream in(std::string(ANALYSIS_SOURCE_DIR) + "/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the stored object's first file.
inline void StoreFile(LONG objectId, const std::uint8_t* data, std::size_t size)
{
    DesktopServer& server = Server();
    reportserver::ObjectData object = *server.platform.Find(objectId);
    object.files.at(0).bytes.assign(data, data + size);
    server.platform.Store(object);
}

// A plug-in object on a working copy of the stored object; released with the holder.
inline ATL::CComPtr<IUnknown> NewPlugin(LONG objectId, CAnalysisPlugin*& plugin)
{
    ATL::CComPtr<ISInfoObject> info = Server().platform.GetInfoObject(desktop_fixture::kUserId, objectId);
    Check(info != nullptr);
    ATL::CComObject<CAnalysisPlugin>* object = nullptr;
    Check(SUCCEEDED(ATL::CComObject<CAnalysisPlugin>::CreateInstance(&object)));
    ATL::CComPtr<IUnknown> hold(object->GetUnknown());
    Check(SUCCEEDED(object->Initialize(info, VARIANT_FALSE)));
    plugin = object;
    return hold;
}

// The document that bytes make, or null when they are not well-formed XML.
inline ATL::CComPtr<IXMLDOMDocument> Parse(const std::vector<BYTE>& bytes)
{
    ATL::CComPtr<IXMLDOMDocument> document;
    Check(SUCCEEDED(CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                     reinterpret_cast<void**>(&document))));
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    Check(array != nullptr);
    if (!bytes.empty()) {
        void* data = nullptr;
        Check(SUCCEEDED(SafeArrayAccessData(array, &data)));
        std::copy(bytes.begin(), bytes.end(), static_cast<BYTE*>(data));
        SafeArrayUnaccessData(array);
    }
    ATL::CComVariant source;
    source.vt = VT_ARRAY | VT_UI1;
    source.parray = array;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    document->load(source, &loaded);
    return loaded == VARIANT_TRUE ? document : nullptr;
}

inline std::u16string RootName(IXMLDOMDocument* document)
{
    ATL::CComPtr<IXMLDOMElement> root;
    if (FAILED(document->get_documentElement(&root)) || !root) return {};
    ATL::CComBSTR name;
    root->get_tagName(&name);
    return desktop_fixture::Text(name);
}

// Runs one desktop page of the object and checks what holds for every page: a
// failed page writes nothing; an XML page (997, 998) that succeeds answers a
// well-formed document with the XML headers; any other page that succeeds
// writes text. The request, for the caller's own checks.
inline std::unique_ptr<reportserver::WebRequest> RunPage(LONG objectId, LONG page,
                                                         std::unique_ptr<reportserver::WebRequest> request = nullptr)
{
    if (!request) request = DesktopServer::NewRequest(reportserver::WebSession(), objectId);
    CAnalysisPlugin* plugin = nullptr;
    ATL::CComPtr<IUnknown> hold = NewPlugin(objectId, plugin);
    const HRESULT hr = plugin->DispatchDesktopPage(request->Object(), page, 0);
    if (FAILED(hr)) {
        Check(request->Output().empty());
    } else if (page == 997 || page == 998) {
        Check(request->Text().empty());
        Check(Parse(request->Bytes()) != nullptr);
        Check(request->HeaderLines().size() == 3);
    } else {
        Check(!request->Text().empty());
    }
    return request;
}

// The stored object's file made of the input, then its viewer page as HTML and as
// XML (on a page other than the first) and its connection document.
inline void RunStoredDocumentPages(LONG objectId, const std::uint8_t* data, std::size_t size)
{
    StoreFile(objectId, data, size);
    RunPage(objectId, 0);
    auto asXml = DesktopServer::NewRequest(reportserver::WebSession(), objectId);
    asXml->SetPostValue(u"xml", u"true");
    asXml->SetPostValue(u"Page", u"2");
    RunPage(objectId, 0, std::move(asXml));
    RunPage(objectId, 998);
}

}  // namespace fuzzing
