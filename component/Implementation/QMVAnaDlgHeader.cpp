/*
 * Runs the header items dialog for one grid header. FillList mirrors the header's items into a
 * check-box list, a click on the list's column header reverses the header's sort order, and
 * DoDataExchange writes the check marks back on OK. FillList and DoDataExchange walk the header
 * with the same iterator arguments, so list item i and the i-th iterated header item stay paired,
 * and SetChecked relies on that index.
 */
#include "QMVAnaDlgHeader.h"

#include "QMVAnaCmChangeManager.h"
#include "QMVAnaDoc.h"
#include "QMVAnaGridHeader.h"
#include "framework/Txts.h"

namespace {
constexpr UINT kTextItemsColumn = 14017;
constexpr UINT kTextSelectOne = 14031;
constexpr UINT kToolTipMilliseconds = 2000;
}  // namespace

BEGIN_MESSAGE_MAP(QMVAnaDlgHeader, CDialog)
ON_NOTIFY(HDN_ITEMCLICKA, 0, &QMVAnaDlgHeader::OnHeaderItemClick)
END_MESSAGE_MAP()

QMVAnaDlgHeader::QMVAnaDlgHeader(QMVAnaGridHeaderBase* header, QMVAnaDoc* document, bool requireOne)
    : QMVGuiDlgBase<CDialog>(IDD, nullptr), m_document(document), m_header(header), m_list(0), m_requireOne(requireOne)
{
}

QMVAnaDlgHeader::~QMVAnaDlgHeader() = default;

BOOL QMVAnaDlgHeader::OnInitDialog()
{
    // The base call runs DoDataExchange in the load direction, which attaches m_list to IDC_ITEMS;
    // every list call below needs that first.
    QMVGuiDlgBase<CDialog>::OnInitDialog();
    SetWindowText(m_header->GetTitle().c_str());
    m_list.SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_LABELTIP);
    m_list.InsertColumn(0, Txts::GetString(kTextItemsColumn).c_str(), LVCFMT_LEFT);
    FillList();
    m_toolTip.Create(this, TTS_BALLOON, 0);
    // The tracked tool belongs to no window and stays hidden until DoDataExchange refuses OK.
    m_toolTipTool = m_toolTip.AddTool(nullptr, kTextSelectOne, TTF_TRACK);
    return TRUE;
}

void QMVAnaDlgHeader::FillList()
{
    m_list.DeleteAllItems();
    // Items and their mapped values are cleared together, so a refill after sorting starts from an
    // empty list.
    m_list.ClearMapping();
    QMVAnaGridHeaderIterator position = m_header->GetIterator(false, true);
    // i counts the iterated items, so the list's order is the header's order at this moment.
    for (int i = 0; position.Next(); ++i) {
        m_list.InsertItem(i, m_header->GetLabel(position).c_str());
        if (m_header->IsChecked(position)) m_list.SetCheck(i, TRUE);
    }
    CRect client;
    m_list.GetClientRect(&client);
    m_list.SetColumnWidth(0, client.Width());
}

void QMVAnaDlgHeader::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDC_ITEMS, m_list);
    // In the load direction the control only needs attaching.
    if (!pDX->m_bSaveAndValidate) return;

    if (m_requireOne) {
        bool anyTicked = false;
        for (int i = 0; i < m_list.GetItemCount() && !anyTicked; ++i) anyTicked = m_list.GetCheck(i) != FALSE;
        if (!anyTicked) {
            CRect rect;
            m_list.GetWindowRect(&rect);
            // The balloon points at the list's centre in screen coordinates; for example, a list
            // from x 100 to 300 gives x 200.
            m_toolTip.ShowTool(m_toolTipTool, CPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2),
                               kToolTipMilliseconds);
            // Fail throws, so SetChecked below is never reached and the dialog stays open.
            pDX->Fail();
        }
    }
    QMVAnaGridHeaderIterator position = m_header->GetIterator(false, true);
    for (int i = 0; position.Next(); ++i) m_header->SetChecked(position, m_list.GetCheck(i) != FALSE);
}

void QMVAnaDlgHeader::OnHeaderItemClick(NMHDR*, LRESULT* result)
{
    m_header->SetSortAscending(!m_header->IsSortAscending());
    m_header->SortItems();
    FillList();
    // The grid is told at once, so the new order stays even if the dialog is then cancelled; only
    // the check marks wait for OK.
    m_document->GetChangeManager()->NotifyHeadersChanged(m_document);
    *result = 0;
}
