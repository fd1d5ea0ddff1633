/*
 * Runs the parameter profile edit dialog on m_entries, a working list of copies. OnInitDialog
 * copies the profile's parameters through the parameter factory and fills the type tree from the
 * catalogue. Add, delete, rename and property edits change only m_entries and then refill the
 * list. DoDataExchange on OK hands the changes to the modifier. Each list item's mapped value is
 * its entry's position in m_entries, so every refill after an insertion or erase renumbers the
 * items. Button enabling follows focus: the tree enables Add, and the list enables Delete and
 * Properties.
 */
#include "QMVAnaDlgProfileEdit.h"

#include <algorithm>
#include <bitset>

#include "experiment/QMVAnas.h"
#include "experiment/QMVExpModifierAnas.h"
#include "experiment/QMVExperiment.h"
#include "framework/Txts.h"

namespace {
constexpr UINT kTextParametersColumn = 14018;
}  // namespace

BEGIN_MESSAGE_MAP(QMVAnaDlgProfileEdit, CDialog)
ON_BN_CLICKED(QMVAnaDlgProfileEdit::IDC_ADD, &QMVAnaDlgProfileEdit::OnAdd)
ON_BN_CLICKED(QMVAnaDlgProfileEdit::IDC_DELETE, &QMVAnaDlgProfileEdit::OnDelete)
ON_BN_CLICKED(QMVAnaDlgProfileEdit::IDC_PROPERTIES, &QMVAnaDlgProfileEdit::OnProperties)
ON_NOTIFY(NM_DBLCLK, QMVAnaDlgProfileEdit::IDC_TYPES, &QMVAnaDlgProfileEdit::OnTreeDoubleClick)
ON_NOTIFY(NM_SETFOCUS, QMVAnaDlgProfileEdit::IDC_TYPES, &QMVAnaDlgProfileEdit::OnTreeSetFocus)
ON_NOTIFY(TVN_SELCHANGEDA, QMVAnaDlgProfileEdit::IDC_TYPES, &QMVAnaDlgProfileEdit::OnTreeSelChanged)
ON_NOTIFY(NM_DBLCLK, QMVAnaDlgProfileEdit::IDC_PARAMETERS, &QMVAnaDlgProfileEdit::OnListDoubleClick)
ON_NOTIFY(NM_SETFOCUS, QMVAnaDlgProfileEdit::IDC_PARAMETERS, &QMVAnaDlgProfileEdit::OnListSetFocus)
ON_NOTIFY(LVN_ITEMCHANGED, QMVAnaDlgProfileEdit::IDC_PARAMETERS, &QMVAnaDlgProfileEdit::OnListItemChanged)
ON_NOTIFY(LVN_ENDLABELEDITA, QMVAnaDlgProfileEdit::IDC_PARAMETERS, &QMVAnaDlgProfileEdit::OnListEndLabelEdit)
END_MESSAGE_MAP()

QMVAnaDlgProfileEdit::QMVAnaDlgProfileEdit(QMVExperiment* experiment, QMVExpModifierAnas* modifier, LONG profile,
                                           CWnd* parent)
    : QMVGuiDlgBase<CDialog>(IDD, parent),
      m_profile(profile),
      m_modifier(modifier),
      m_experiment(experiment),
      m_list(kNoPosition),
      m_tree(Pars::ParNone)
{
}

// Copies still in the working list (the dialog was never confirmed) go with it.
QMVAnaDlgProfileEdit::~QMVAnaDlgProfileEdit() = default;

BOOL QMVAnaDlgProfileEdit::OnInitDialog()
{
    // The base call attaches the tree and list through DoDataExchange before they are filled; its
    // result is returned unchanged.
    const BOOL result = QMVGuiDlgBase<CDialog>::OnInitDialog();

    const QMVAnasServices& anas = *m_experiment->GetAnasServices();
    const QMVExpbsParameterFactory& factory = *m_experiment->GetExpbsParameterFactory();
    m_entries.clear();
    for (LONG handle : anas.GetParameterHandles(m_profile)) {
        const QMVParsParameter* parameter = anas.GetParameter(m_profile, handle);
        // A handle whose parameter cannot be read gets no entry. On OK, DoDataExchange then
        // deletes that handle from the profile, because no entry carries it.
        if (!parameter) continue;
        // The entry owns the copy; modified stays false, so OK leaves the profile's parameter
        // alone unless the user edits it.
        m_entries.push_back(Entry{handle, std::unique_ptr<QMVParsParameter>(factory.Copy(*parameter)), false});
    }

    const QMVParsEnumerator& catalogue = *QMVParsEnumerator::Instance();
    for (Pars::ParameterGroup group : catalogue.GetGroups()) {
        const HTREEITEM groupItem = m_tree.InsertItem(catalogue.GetNameFromId(group).c_str(), TVI_ROOT, TVI_LAST);
        // Groups get kGroupItem as their value, so OnAdd and the button handlers can tell them
        // from types.
        m_tree.SetItemValue(groupItem, kGroupItem);
        // The types under a group are those GetIds returns for the group's value taken as a
        // six-bit set.
        for (Pars::ParameterType type : catalogue.GetIds(std::bitset<6>(static_cast<unsigned long>(group)), 0)) {
            const HTREEITEM typeItem = m_tree.InsertItem(catalogue.GetNameFromId(type).c_str(), groupItem, TVI_LAST);
            m_tree.SetItemValue(typeItem, type);
        }
    }

    m_list.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_LABELTIP);
    m_list.InsertColumn(0, Txts::GetString(kTextParametersColumn).c_str(), LVCFMT_LEFT);
    // Passing the entry count selects nothing, since values run from 0 to count - 1; with 3
    // entries, 3 matches no item.
    FillList(m_entries.size());
    CRect client;
    m_list.GetClientRect(&client);
    m_list.SetColumnWidth(0, client.Width());
    return result;
}

void QMVAnaDlgProfileEdit::FillList(std::size_t select)
{
    m_list.DeleteAllItems();
    m_list.ClearMapping();
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const int item = static_cast<int>(i);
        m_list.InsertItem(item, m_entries[i].parameter->GetLabel().c_str());
        // The mapped value is the entry's position, which here equals the item index.
        m_list.SetItemValue(item, i);
    }
    for (int item = 0; item < m_list.GetItemCount(); ++item)
        if (m_list.GetItemValue(item) == select) m_list.SetItemState(item, LVIS_SELECTED, LVIS_SELECTED);
}

std::size_t QMVAnaDlgProfileEdit::GetSelectedEntry() const
{
    const int item = m_list.GetNextItem(-1, LVNI_SELECTED);
    if (item < 0) return kNoPosition;
    const std::size_t position = m_list.GetItemValue(item);
    // A mapped value outside the working list counts as no selection, which keeps
    // m_entries[position] in range for callers.
    return position < m_entries.size() ? position : kNoPosition;
}

void QMVAnaDlgProfileEdit::EnableButton(int id, bool enable)
{
    // A missing control is skipped.
    if (CWnd* button = GetDlgItem(id)) button->EnableWindow(enable ? TRUE : FALSE);
}

void QMVAnaDlgProfileEdit::EnableEntryButtons(bool enable)
{
    EnableButton(IDC_DELETE, enable);
    EnableButton(IDC_PROPERTIES, enable);
}

void QMVAnaDlgProfileEdit::OnAdd()
{
    const HTREEITEM selected = m_tree.GetSelectedItem();
    if (!selected) return;
    const Pars::ParameterType type = m_tree.GetItemValue(selected);
    // A group item gives nothing to create.
    if (type == kGroupItem) return;
    std::unique_ptr<QMVParsParameter> parameter(
        m_experiment->GetExpbsParameterFactory()->Create(type, QMVExpbsParameterFactory::kDefaultStatistics));
    // When the factory makes no parameter, nothing is added.
    if (!parameter) return;
    // Handle -1 marks the entry as new, so DoDataExchange adds it rather than replacing. Appending
    // places it after the existing entries in the order used on OK.
    m_entries.push_back(Entry{-1, std::move(parameter), true});
    FillList(m_entries.size());
}

void QMVAnaDlgProfileEdit::OnDelete()
{
    const std::size_t position = GetSelectedEntry();
    if (position == kNoPosition) return;
    // Erasing shifts the positions after it; FillList renumbers the items. When the erased entry
    // was already in the profile, OK deletes it, because its handle no longer appears.
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(position));
    FillList(m_entries.size());
}

void QMVAnaDlgProfileEdit::OnProperties()
{
    const std::size_t position = GetSelectedEntry();
    if (position == kNoPosition) return;
    Entry& entry = m_entries[position];
    // Only a confirmed property edit marks the entry, and only marked entries are written back as
    // replacements.
    if (QMVParParameter::EditProperties(entry.parameter.get(), QMVParPropContext())) entry.modified = true;
}

void QMVAnaDlgProfileEdit::OnTreeDoubleClick(NMHDR*, LRESULT* result)
{
    // A double-click acts like the Add button, with the same check for group items.
    OnAdd();
    *result = 0;
}

void QMVAnaDlgProfileEdit::OnTreeSetFocus(NMHDR*, LRESULT* result)
{
    // Delete and Properties act on the list's selection, so they are off while the tree has focus.
    EnableEntryButtons(false);
    const HTREEITEM selected = m_tree.GetSelectedItem();
    EnableButton(IDC_ADD, selected && m_tree.GetItemValue(selected) != kGroupItem);
    *result = 0;
}

void QMVAnaDlgProfileEdit::OnTreeSelChanged(NMHDR* notify, LRESULT* result)
{
    // The handler is mapped to TVN_SELCHANGEDA, so the notification is an NMTREEVIEWA; itemNew is
    // the newly selected item.
    const auto* change = reinterpret_cast<const NMTREEVIEWA*>(notify);
    const HTREEITEM selected = change->itemNew.hItem;
    EnableButton(IDC_ADD, selected && m_tree.GetItemValue(selected) != kGroupItem);
    *result = 0;
}

void QMVAnaDlgProfileEdit::OnListDoubleClick(NMHDR*, LRESULT* result)
{
    OnProperties();
    *result = 0;
}

void QMVAnaDlgProfileEdit::OnListSetFocus(NMHDR*, LRESULT* result)
{
    EnableButton(IDC_ADD, false);
    // Delete and Properties are on only when an item is already selected as the list gains focus.
    EnableEntryButtons(m_list.GetNextItem(-1, LVNI_SELECTED) >= 0);
    *result = 0;
}

void QMVAnaDlgProfileEdit::OnListItemChanged(NMHDR* notify, LRESULT* result)
{
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(notify);
    // The buttons follow the focused bit of the item whose state changed, not its selected bit.
    if (change->uChanged & LVIF_STATE) EnableEntryButtons((change->uNewState & LVIS_FOCUSED) != 0);
    *result = 0;
}

void QMVAnaDlgProfileEdit::OnListEndLabelEdit(NMHDR* notify, LRESULT* result)
{
    *result = 0;
    const auto* edit = reinterpret_cast<const NMLVDISPINFOA*>(notify);
    if (!edit->item.pszText) return;  // the edit was abandoned
    const std::string text = edit->item.pszText;
    // Text equal to the current label changes nothing and leaves modified as it was.
    if (text == m_list.GetItemText(edit->item.iItem, 0)) return;
    const std::size_t position = m_list.GetItemValue(edit->item.iItem);
    if (position >= m_entries.size()) return;
    m_entries[position].parameter->SetLabel(text);
    m_entries[position].modified = true;
    // The refill shows the new label and clears the selection.
    FillList(m_entries.size());
}

void QMVAnaDlgProfileEdit::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDC_PARAMETERS, m_list);
    DDX_Control(pDX, IDC_TYPES, m_tree);
    // In the load direction there is nothing more to do.
    if (!pDX->m_bSaveAndValidate) return;

    const QMVAnasServices& anas = *m_experiment->GetAnasServices();
    // Deletions come first: each profile handle that no entry carries is deleted.
    for (LONG handle : anas.GetParameterHandles(m_profile)) {
        const bool kept = std::any_of(m_entries.begin(), m_entries.end(),
                                      [handle](const Entry& entry) { return entry.handle == handle; });
        if (!kept) m_modifier->DeleteParameter(m_profile, handle);
    }
    // A copy the modifier takes is the modifier's; one it refuses, or one left
    // unchanged, is freed with the working list.
    for (Entry& entry : m_entries) {
        if (entry.handle == -1) {
            // A new entry is added; when the result's value is true, the modifier keeps the copy
            // and the entry lets go of it.
            if (m_modifier->AddParameter(m_profile, entry.parameter.get()).GetValue()) entry.parameter.release();
        } else if (entry.modified) {
            if (m_modifier->SetParameter(m_profile, entry.handle, entry.parameter.get()).GetValue())
                entry.parameter.release();
        }
    }
    // After OK the working list is empty, so GetWorkingList then returns nothing.
    m_entries.clear();
}

void QMVAnaDlgProfileEdit::OnCancel()
{
    // The copies are freed without anything reaching the profile.
    m_entries.clear();
    CDialog::OnCancel();
}
