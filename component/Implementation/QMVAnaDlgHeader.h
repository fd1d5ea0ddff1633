// The header items dialog: every item of one grid header in a list with a
// check box each (ticked: shown in the grid). Clicking the list's column header
// reverses the order of the header's items at once; the check marks reach the
// header only on OK, and only when at least one stays ticked where the header
// asks for one.
#pragma once

#include "afxcmn.h"
#include "gui/QMGuiControls.h"
#include "gui/QMGuiCtlMapping.h"
#include "gui/QMVGuiDlgBase.h"

class QMVAnaDoc;
class QMVAnaGridHeaderBase;

class QMVAnaDlgHeader : public QMVGuiDlgBase<CDialog> {
public:
    static constexpr UINT IDD = 14004;
    static constexpr int IDC_ITEMS = 14005;

    // The header and document are not owned; requireOne refuses OK with nothing ticked.
    QMVAnaDlgHeader(QMVAnaGridHeaderBase* header, QMVAnaDoc* document, bool requireOne);
    ~QMVAnaDlgHeader() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    // HDN_ITEMCLICK of the list's column header.
    void OnHeaderItemClick(NMHDR* notify, LRESULT* result);

private:
    // The list made anew from the header's items, in the header's order.
    void FillList();

    QMVAnaDoc* m_document;
    QMVAnaGridHeaderBase* m_header;
    QMGuiCtlMapping<int, CListCtrl> m_list;
    QMGuiCtlToolTip m_toolTip;
    QMGuiCtlToolTipInfo* m_toolTipTool = nullptr;
    bool m_requireOne;

    DECLARE_MESSAGE_MAP()
};
