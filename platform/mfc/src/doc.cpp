// Documents, views, frames, document templates and the application object.
#include <algorithm>

#include "afxwin.h"
#include "internal.h"
#include "mfc/resources.h"

namespace {

// Set by the first CWinApp constructed and read by AfxGetApp and AfxGetMainWnd.
CWinApp* g_app = nullptr;

// Positions are index plus one, so the first element still has a non-null POSITION and null can
// mean the end. Example: index 0 maps to 1, and IndexOf(1) gives 0.
POSITION PositionOf(size_t index) { return reinterpret_cast<POSITION>(static_cast<ULONG_PTR>(index + 1)); }
size_t IndexOf(POSITION position) { return static_cast<size_t>(reinterpret_cast<ULONG_PTR>(position) - 1); }

// The element at a position of a list, the position moved on (null after the last).
template <class T>
T* NextOf(const std::vector<T*>& list, POSITION& position)
{
    // For a null position the unsigned subtraction wraps to the largest value, which fails the
    // bounds check and returns null.
    const size_t index = IndexOf(position);
    if (index >= list.size()) {
        position = nullptr;
        return nullptr;
    }
    // Example: with 3 items and the position of index 2, list[2] is returned and the position
    // becomes null.
    position = index + 1 < list.size() ? PositionOf(index + 1) : nullptr;
    return list[index];
}

// The n-th field of a "\n"-separated resource string.
bool Field(const std::string& text, int n, std::string& out)
{
    // Skips n newlines, and the field runs to the next newline or to the end. Example: in
    // "A\nB\nC", n = 1 gives start 2 and "B"; n = 3 finds too few newlines and returns false.
    size_t start = 0;
    for (int i = 0; i < n; ++i) {
        start = text.find('\n', start);
        if (start == std::string::npos) return false;
        ++start;
    }
    out = text.substr(start, text.find('\n', start) - start);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CDocument, CCmdTarget)

BEGIN_MESSAGE_MAP(CDocument, CCmdTarget)
END_MESSAGE_MAP()

CDocument::~CDocument()
{
    // Views that outlive the document lose their back pointer, so their destructors do not call
    // RemoveView on a deleted document.
    for (CView* view : m_viewList) view->m_pDocument = nullptr;
    m_viewList.clear();
    if (m_pDocTemplate) m_pDocTemplate->RemoveDocument(this);
}

void CDocument::SetTitle(LPCTSTR lpszTitle) { m_strTitle = lpszTitle ? lpszTitle : ""; }

void CDocument::AddView(CView* pView)
{
    // A null or already listed view is ignored. A view held by another document is first removed
    // from it, so it ends up in just this list.
    if (!pView || std::find(m_viewList.begin(), m_viewList.end(), pView) != m_viewList.end()) return;
    if (pView->m_pDocument && pView->m_pDocument != this) pView->m_pDocument->RemoveView(pView);
    m_viewList.push_back(pView);
    pView->m_pDocument = this;
    OnChangedViewList();
}

void CDocument::RemoveView(CView* pView)
{
    // A view that is not in the list is ignored and leaves the hook uncalled.
    auto it = std::find(m_viewList.begin(), m_viewList.end(), pView);
    if (it == m_viewList.end()) return;
    m_viewList.erase(it);
    pView->m_pDocument = nullptr;
    OnChangedViewList();  // may delete the document
}

void CDocument::UpdateAllViews(CView* pSender, LPARAM lHint, CObject* pHint)
{
    const std::vector<CView*> views = m_viewList;  // a view may leave while it updates
    // Each copied view is checked against the live list, so views removed during the loop are
    // skipped, and pSender never receives its own update.
    for (CView* view : views)
        if (view != pSender && std::find(m_viewList.begin(), m_viewList.end(), view) != m_viewList.end())
            view->OnUpdate(pSender, lHint, pHint);
}

BOOL CDocument::OnNewDocument()
{
    // A new document starts empty and unmodified.
    DeleteContents();
    SetModifiedFlag(FALSE);
    return TRUE;
}

void CDocument::OnCloseDocument()
{
    const BOOL autoDelete = m_bAutoDelete;
    m_bAutoDelete = FALSE;  // the views' leaving must not close the document a second time
    // Each pass destroys the first view's frame, or the view itself if it has no frame. If that
    // did not remove the view from the list, it is removed directly, so every pass shortens the
    // list.
    while (!m_viewList.empty()) {
        CView* view = m_viewList.front();
        if (CFrameWnd* frame = view->GetParentFrame()) frame->DestroyWindow();
        else view->DestroyWindow();
        if (!m_viewList.empty() && m_viewList.front() == view) RemoveView(view);
    }
    // The flag is restored before DeleteContents so that an auto-delete document deletes itself
    // last. Callers must not use the object after this call.
    m_bAutoDelete = autoDelete;
    DeleteContents();
    if (m_bAutoDelete) delete this;
}

void CDocument::OnChangedViewList()
{
    // Runs after each change to the view list and closes an auto-delete document once its last
    // view has left.
    if (m_viewList.empty() && m_bAutoDelete) OnCloseDocument();
}

BOOL CDocument::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo)
{
    // Commands go to the document's own map first, then to its template if it has one.
    if (CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    return m_pDocTemplate && m_pDocTemplate->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// ---------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CView, CWnd)

BEGIN_MESSAGE_MAP(CView, CWnd)
    ON_WM_CREATE()
    ON_MESSAGE(WM_INITIALUPDATE, &CView::OnInitialUpdateMessage)
END_MESSAGE_MAP()

CView::~CView()
{
    if (m_pDocument) m_pDocument->RemoveView(this);
}

int CView::OnCreate(LPCREATESTRUCT lpCreateStruct)
{
    if (CWnd::OnCreate(lpCreateStruct) == -1) return -1;
    // The create context arrives through lpCreateParams, and a view created with a current
    // document joins that document's view list here.
    auto* context = static_cast<CCreateContext*>(lpCreateStruct->lpCreateParams);
    if (context && context->m_pCurrentDoc) context->m_pCurrentDoc->AddView(this);
    return 0;
}

LRESULT CView::OnInitialUpdateMessage(WPARAM, LPARAM)
{
    OnInitialUpdate();
    return 0;
}

// The default initial update is an update with no sender and no hint, which erases and invalidates
// the whole view.
void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }

void CView::OnUpdate(CView*, LPARAM, CObject*) { Invalidate(TRUE); }

// Views are heap objects deleted with their window, so code that destroys a view's window must not
// use the pointer afterwards.
void CView::PostNcDestroy() { delete this; }

BOOL CView::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo)
{
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    // A command not handled by the view's own map goes to its document, which in turn falls back
    // to its template.
    return m_pDocument && m_pDocument->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// ---------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
    ON_WM_CREATE()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

BOOL CFrameWnd::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext)
{
    // The title is field 0 of the string resource with the frame's id; without that resource the
    // title is empty.
    m_nIDHelp = nIDResource;
    std::string title;
    if (const auto strings = mfc::FindString(nIDResource)) Field(*strings, 0, title);
    // A top-level frame gets 800 by 600, and a child frame fills its parent's client area.
    CRect rect(0, 0, 800, 600);
    if (pParentWnd && (dwDefaultStyle & WS_CHILD)) pParentWnd->GetClientRect(&rect);
    return CreateEx(0, "AfxFrameOrView", title.c_str(), dwDefaultStyle, rect, pParentWnd, 0, pContext);
}

int CFrameWnd::OnCreate(LPCREATESTRUCT lpCreateStruct)
{
    auto* context = static_cast<CCreateContext*>(lpCreateStruct->lpCreateParams);
    // A FALSE from OnCreateClient returns -1, which makes CreateEx fail.
    return OnCreateClient(lpCreateStruct, context) ? 0 : -1;
}

BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* pContext)
{
    // With no view class the frame is created without a view and still succeeds.
    if (pContext && pContext->m_pNewViewClass) return CreateView(pContext, AFX_IDW_PANE_FIRST) != nullptr;
    return TRUE;
}

CWnd* CFrameWnd::CreateView(CCreateContext* pContext, UINT nID)
{
    if (!pContext || !pContext->m_pNewViewClass) return nullptr;
    CObject* object = pContext->m_pNewViewClass->CreateObject();
    if (!object) return nullptr;
    // An object that is not a window is deleted and nullptr is returned.
    if (!object->IsKindOf(RUNTIME_CLASS(CWnd))) {
        delete object;
        return nullptr;
    }
    auto* view = static_cast<CWnd*>(object);
    CRect client;
    GetClientRect(&client);
    // A view whose window fails in WM_CREATE is deleted by its PostNcDestroy, as in MFC.
    if (!view->Create(nullptr, nullptr, AFX_WS_DEFAULT_VIEW, client, this, nID, pContext)) return nullptr;
    return view;
}

void CFrameWnd::SetActiveView(CView* pViewNew, BOOL bNotify)
{
    CView* old = m_pViewActive;
    // Setting the same view does nothing. With bNotify FALSE only the pointer changes; otherwise
    // the old view is deactivated before the new one is activated, and each is told both views.
    if (old == pViewNew) return;
    m_pViewActive = pViewNew;
    if (!bNotify) return;
    if (old) old->OnActivateView(FALSE, pViewNew, old);
    if (pViewNew) pViewNew->OnActivateView(TRUE, pViewNew, old);
}

CDocument* CFrameWnd::GetActiveDocument() { return m_pViewActive ? m_pViewActive->GetDocument() : nullptr; }

void CFrameWnd::InitialUpdateFrame(CDocument*, BOOL bMakeVisible)
{
    // If no view is active, the child with id AFX_IDW_PANE_FIRST becomes active without
    // notification, provided it is a view.
    if (!m_pViewActive)
        if (CWnd* first = GetDlgItem(static_cast<int>(AFX_IDW_PANE_FIRST)); first && first->IsKindOf(RUNTIME_CLASS(CView)))
            SetActiveView(static_cast<CView*>(first), FALSE);
    // WM_INITIALUPDATE goes to the frame's descendants, reaching each view's OnInitialUpdate.
    SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE);
    if (bMakeVisible) ActivateFrame();
}

// An nCmdShow of -1 means the default, which is SW_SHOW.
void CFrameWnd::ActivateFrame(int nCmdShow) { ShowWindow(nCmdShow == -1 ? SW_SHOW : nCmdShow); }

// Cleared so that command routing no longer reaches a view while the frame is going away.
void CFrameWnd::OnDestroy() { m_pViewActive = nullptr; }

void CFrameWnd::PostNcDestroy() { delete this; }

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo)
{
    // Routing order is the active view, then the frame's own map, then the application.
    if (m_pViewActive && m_pViewActive->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    CWinApp* app = AfxGetApp();
    return app && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// ---------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CMDIFrameWnd, CFrameWnd)

BOOL CMDIFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo)
{
    // The active MDI child gets the first chance, ahead of the frame's own routing.
    if (m_pActiveChild && m_pActiveChild->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    return CFrameWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

CDocument* CMDIFrameWnd::GetActiveDocument()
{
    return m_pActiveChild ? m_pActiveChild->GetActiveDocument() : CFrameWnd::GetActiveDocument();
}

IMPLEMENT_DYNCREATE(CMDIChildWnd, CFrameWnd)

BEGIN_MESSAGE_MAP(CMDIChildWnd, CFrameWnd)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

BOOL CMDIChildWnd::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext)
{
    // A child frame with no parent is placed under the main window and made WS_CHILD; with no main
    // window it is created top-level.
    if (!pParentWnd) pParentWnd = AfxGetMainWnd();
    return CFrameWnd::LoadFrame(nIDResource, dwDefaultStyle | (pParentWnd ? WS_CHILD : 0), pParentWnd, pContext);
}

CMDIFrameWnd* CMDIChildWnd::GetMDIFrame() const
{
    CWnd* parent = GetParent();
    return parent && parent->IsKindOf(RUNTIME_CLASS(CMDIFrameWnd)) ? static_cast<CMDIFrameWnd*>(parent) : nullptr;
}

void CMDIChildWnd::MDIActivate()
{
    // Activation here only records this child as the frame's active child, which routes commands
    // and the active document through it.
    if (CMDIFrameWnd* frame = GetMDIFrame()) frame->m_pActiveChild = this;
}

void CMDIChildWnd::ActivateFrame(int nCmdShow)
{
    CFrameWnd::ActivateFrame(nCmdShow);
    MDIActivate();
}

void CMDIChildWnd::OnDestroy()
{
    // The slot is cleared only if this child holds it, so routing never reaches a destroyed child.
    if (CMDIFrameWnd* frame = GetMDIFrame(); frame && frame->m_pActiveChild == this) frame->m_pActiveChild = nullptr;
    CFrameWnd::OnDestroy();
}

// ---------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CDocTemplate, CCmdTarget)

CDocTemplate::CDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                           CRuntimeClass* pViewClass)
    : m_nIDResource(nIDResource), m_pDocClass(pDocClass), m_pFrameClass(pFrameClass), m_pViewClass(pViewClass)
{
}

CDocTemplate::~CDocTemplate()
{
    // Documents that outlive the template drop their back pointer, so their destructors do not
    // call RemoveDocument on it.
    for (CDocument* doc : m_docList) doc->m_pDocTemplate = nullptr;
}

void CDocTemplate::LoadTemplate()
{
    // When the string resource is missing, the previous document strings are kept.
    if (const auto strings = mfc::FindString(m_nIDResource)) m_strDocStrings = *strings;
}

BOOL CDocTemplate::GetDocString(std::string& rString, DocStringIndex index) const
{
    rString.clear();
    // An empty field counts as missing. Example: with "A\n\nC", index 1 yields "" and FALSE.
    return Field(m_strDocStrings, static_cast<int>(index), rString) && !rString.empty();
}

POSITION CDocTemplate::GetFirstDocPosition() const { return m_docList.empty() ? nullptr : PositionOf(0); }

CDocument* CDocTemplate::GetNextDoc(POSITION& rPos) const { return NextOf(m_docList, rPos); }

void CDocTemplate::AddDocument(CDocument* pDoc)
{
    // Null and duplicate documents are ignored.
    if (!pDoc || std::find(m_docList.begin(), m_docList.end(), pDoc) != m_docList.end()) return;
    m_docList.push_back(pDoc);
    pDoc->m_pDocTemplate = this;
}

void CDocTemplate::RemoveDocument(CDocument* pDoc)
{
    auto it = std::find(m_docList.begin(), m_docList.end(), pDoc);
    if (it == m_docList.end()) return;
    m_docList.erase(it);
    pDoc->m_pDocTemplate = nullptr;
}

CDocument* CDocTemplate::CreateNewDocument()
{
    if (!m_pDocClass) return nullptr;
    CObject* object = m_pDocClass->CreateObject();
    if (!object) return nullptr;
    if (!object->IsKindOf(RUNTIME_CLASS(CDocument))) {
        delete object;
        return nullptr;
    }
    auto* doc = static_cast<CDocument*>(object);
    AddDocument(doc);
    return doc;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* pDoc, CFrameWnd* pOther)
{
    if (!m_pFrameClass) return nullptr;
    // The context carries the document, the view class and this template into LoadFrame, so
    // OnCreateClient builds the view and the view joins the document.
    CCreateContext context;
    context.m_pCurrentFrame = pOther;
    context.m_pCurrentDoc = pDoc;
    context.m_pNewViewClass = m_pViewClass;
    context.m_pNewDocTemplate = this;
    CObject* object = m_pFrameClass->CreateObject();
    if (!object) return nullptr;
    if (!object->IsKindOf(RUNTIME_CLASS(CFrameWnd))) {
        delete object;
        return nullptr;
    }
    // The frame is loaded with the template's resource id, which supplies its title.
    auto* frame = static_cast<CFrameWnd*>(object);
    // A frame whose window fails is deleted by its PostNcDestroy, as in MFC.
    return frame->LoadFrame(m_nIDResource, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, &context) ? frame : nullptr;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* pFrame, CDocument* pDoc, BOOL bMakeVisible)
{
    if (pFrame) pFrame->InitialUpdateFrame(pDoc, bMakeVisible);
}

IMPLEMENT_DYNAMIC(CMultiDocTemplate, CDocTemplate)

CMultiDocTemplate::CMultiDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                                     CRuntimeClass* pViewClass)
    : CDocTemplate(nIDResource, pDocClass, pFrameClass, pViewClass)
{
}

CMultiDocTemplate::~CMultiDocTemplate()
{
    // The template owns the shared menu handle, and attaching it to a local CMenu leaves its
    // release to that object's destructor.
    if (m_hMenuShared) {
        CMenu menu;
        menu.Attach(m_hMenuShared);  // destroyed with the object
    }
}

void CMultiDocTemplate::LoadTemplate()
{
    CDocTemplate::LoadTemplate();
    // The menu is loaded only once; Detach keeps the handle alive after the local CMenu goes.
    if (!m_hMenuShared) {
        CMenu menu;
        if (menu.LoadMenu(m_nIDResource)) m_hMenuShared = menu.Detach();
    }
}

CDocument* CMultiDocTemplate::OpenDocumentFile(LPCTSTR lpszPathName, BOOL bMakeVisible)
{
    CDocument* doc = CreateNewDocument();
    if (!doc) return nullptr;
    const BOOL autoDelete = doc->m_bAutoDelete;
    doc->m_bAutoDelete = FALSE;  // a failing frame must not delete the document under us
    CFrameWnd* frame = CreateNewFrame(doc, nullptr);
    // Restored as soon as the frame exists. If the frame failed, the document is deleted here
    // instead.
    doc->m_bAutoDelete = autoDelete;
    if (!frame) {
        delete doc;
        return nullptr;
    }
    if (!lpszPathName) {
        std::string name;
        // Example: with docName "Sheet", the third untitled document of this template is "Sheet3";
        // without docName the first is "Untitled1".
        if (!GetDocString(name, docName)) name = "Untitled";
        doc->SetTitle((name + std::to_string(++m_nUntitledCount)).c_str());
        if (!doc->OnNewDocument()) {
            frame->DestroyWindow();  // closes the auto-delete document with its last view
            return nullptr;
        }
    } else {
        // With a path, the path is only recorded as the path name and title; nothing is read here.
        doc->m_strPathName = lpszPathName;
        doc->SetTitle(lpszPathName);
    }
    // Activates the first view, sends the initial update and shows the frame when bMakeVisible is
    // set.
    InitialUpdateFrame(frame, doc, bMakeVisible);
    return doc;
}

// ---------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)
IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

CWinApp::CWinApp(LPCTSTR lpszAppName) : m_pszAppName(lpszAppName ? lpszAppName : "")
{
    // Only the first application object registers; while it exists, later ones are not returned by
    // AfxGetApp.
    if (!g_app) g_app = this;
}

CWinApp::~CWinApp()
{
    // The slot is cleared only by the object that holds it.
    if (g_app == this) g_app = nullptr;
}

CWinApp* AfxGetApp() { return g_app; }

// Yields null when no application exists or it has no main window.
CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }
