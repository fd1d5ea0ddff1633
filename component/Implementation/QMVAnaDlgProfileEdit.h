// The parameter profile edit dialog: the parameter types of the host's
// catalogue in a tree, by group, and the parameters of one profile in a list.
// The user adds parameters of the selected type, deletes, renames them in
// place and edits their properties, all on copies kept by the dialog; OK
// writes the changes to the profile through the experiment's modifier
// (deletions first, then additions and replacements in the list's order),
// Cancel throws them away.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "afxcmn.h"
#include "experiment/QMVPars.h"
#include "gui/QMGuiCtlMapping.h"
#include "gui/QMVGuiDlgBase.h"
#include "win/types.h"

class QMVExperiment;
class QMVExpModifierAnas;

class QMVAnaDlgProfileEdit : public QMVGuiDlgBase<CDialog> {
public:
    static constexpr UINT IDD = 14006;
    static constexpr int IDC_ADD = 14008;
    static constexpr int IDC_DELETE = 14009;
    static constexpr int IDC_PROPERTIES = 14010;
    static constexpr int IDC_PARAMETERS = 14012;
    static constexpr int IDC_TYPES = 14013;
    // The value of a tree item that is a group, not a type.
    static constexpr Pars::ParameterType kGroupItem = static_cast<Pars::ParameterType>(-1);
    // The value of a list item without a place in the working list.
    static constexpr std::size_t kNoPosition = static_cast<std::size_t>(-1);

    // The experiment and modifier are not owned.
    QMVAnaDlgProfileEdit(QMVExperiment* experiment, QMVExpModifierAnas* modifier, LONG profile, CWnd* parent = nullptr);
    ~QMVAnaDlgProfileEdit() override;

    // One parameter as the dialog works on it: the profile's handle (-1 for one
    // added here), the dialog's copy, and whether the user changed it.
    struct Entry {
        LONG handle = -1;
        std::unique_ptr<QMVParsParameter> parameter;
        bool modified = false;
    };
    const std::vector<Entry>& GetWorkingList() const { return m_entries; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnCancel() override;

    void OnAdd();
    void OnDelete();
    void OnProperties();
    void OnTreeDoubleClick(NMHDR* notify, LRESULT* result);
    void OnTreeSetFocus(NMHDR* notify, LRESULT* result);
    void OnTreeSelChanged(NMHDR* notify, LRESULT* result);
    void OnListDoubleClick(NMHDR* notify, LRESULT* result);
    void OnListSetFocus(NMHDR* notify, LRESULT* result);
    void OnListItemChanged(NMHDR* notify, LRESULT* result);
    void OnListEndLabelEdit(NMHDR* notify, LRESULT* result);

private:
    // The list made anew from the working list, selecting the entry at a position (none at the end).
    void FillList(std::size_t select);
    // The position of the first selected list item's entry, or kNoPosition.
    std::size_t GetSelectedEntry() const;
    void EnableButton(int id, bool enable);
    void EnableEntryButtons(bool enable);

    LONG m_profile;
    QMVExpModifierAnas* m_modifier;
    QMVExperiment* m_experiment;
    QMGuiCtlMapping<std::size_t, CListCtrl> m_list;
    QMGuiCtlMapping<Pars::ParameterType, CTreeCtrl> m_tree;
    std::vector<Entry> m_entries;

    DECLARE_MESSAGE_MAP()
};
