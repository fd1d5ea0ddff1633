// The GUI library's window and dialog bases.
//
// QMVGuiWndBaseImplTextService fills a window's texts from the host's text
// service: the caption and every control text of the window's template that
// reads "#ID" (a text id) become the text of that id.
//
// QMVGuiWndBase<T> adds Disable, Enable and modeless creation to a window
// class; QMVGuiDlgBase<T> makes a dialog of it: its OnInitDialog runs T's
// (which loads the data exchange), fills the texts and posts
// WM_QMGUI_POSTINIT (WM_USER + 10) to itself; its WindowProc calls the destroy
// hook before WM_DESTROY is handled and the post-initialisation hook after
// WM_QMGUI_POSTINIT is. Both hooks do nothing unless overridden.
#pragma once

#include "afxwin.h"

inline constexpr UINT WM_QMGUI_POSTINIT = WM_USER + 10;

class QMVGuiWndBaseImplTextService {
public:
    virtual ~QMVGuiWndBaseImplTextService() = default;
    // Fills the caption and the control texts of a window made from a dialog template.
    void InitTexts(CWnd* window, UINT templateId);
    // The text of a template text: the text service's text of "#ID", else the text as it is.
    static std::string ResolveText(const std::string& text);
};

template <class T>
class QMVGuiWndBase : public T, public QMVGuiWndBaseImplTextService {
public:
    template <class... Arguments>
    explicit QMVGuiWndBase(Arguments&&... arguments) : T(std::forward<Arguments>(arguments)...)
    {
    }
    ~QMVGuiWndBase() override = default;

    virtual void Disable() { this->EnableWindow(FALSE); }
    virtual void Enable() { this->EnableWindow(TRUE); }
    // Creates the window modeless from a dialog resource.
    BOOL Create(UINT nIDTemplate, CWnd* pParentWnd) override { return T::Create(nIDTemplate, pParentWnd); }
};

template <class T>
class QMVGuiDlgBase : public QMVGuiWndBase<T> {
public:
    QMVGuiDlgBase(UINT nIDTemplate, CWnd* pParentWnd) : QMVGuiWndBase<T>(nIDTemplate, pParentWnd) {}
    ~QMVGuiDlgBase() override = default;

    BOOL OnInitDialog() override
    {
        const BOOL result = T::OnInitDialog();
        this->InitTexts(this, this->GetTemplateId());
        this->PostMessage(WM_QMGUI_POSTINIT, 0, 0);
        return result;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_DESTROY) OnDestroyHook();
        const LRESULT result = T::WindowProc(message, wParam, lParam);
        if (message == WM_QMGUI_POSTINIT) OnPostInitDialog();
        return result;
    }

protected:
    virtual void OnDestroyHook() {}
    virtual void OnPostInitDialog() {}
};
