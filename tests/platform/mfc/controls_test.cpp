// Controls and the scripted user: the notifications a dialog gets from its
// list views, tree views, combo boxes, edits and buttons, and what they hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MfcFixture.h"
#include "afxcmn.h"
#include "afxwin.h"
#include "mfc/resources.h"
#include "mfc/ui.h"

namespace {

constexpr UINT kControlsDialog = 6000;
// Control ids of the test template. kPlainList is a second list with no editable labels, check
// boxes or clickable header, and it serves the error cases.
enum : int { kList = 20, kTree = 21, kCombo = 22, kEdit = 23, kBox = 24, kPlainList = 25 };

// An empty name tells OnNotify not to log the code, which keeps the changing, insert and delete
// notifications out of the expected logs. Unknown codes are logged by number.
std::string CodeName(UINT code)
{
    switch (code) {
    case NM_DBLCLK: return "NM_DBLCLK";
    case NM_SETFOCUS: return "NM_SETFOCUS";
    case NM_KILLFOCUS: return "NM_KILLFOCUS";
    case LVN_ITEMCHANGING: return "";  // not logged
    case LVN_ITEMCHANGED: return "LVN_ITEMCHANGED";
    case LVN_INSERTITEM: return "";
    case LVN_DELETEALLITEMS: return "LVN_DELETEALLITEMS";
    case LVN_DELETEITEM: return "";
    case LVN_BEGINLABELEDITA: return "LVN_BEGINLABELEDITA";
    case LVN_ENDLABELEDITA: return "LVN_ENDLABELEDITA";
    case HDN_ITEMCLICKA: return "HDN_ITEMCLICKA";
    case TVN_SELCHANGINGA: return "";
    case TVN_SELCHANGEDA: return "TVN_SELCHANGEDA";
    default: return "code " + std::to_string(static_cast<int>(code));
    }
}

class ControlsDialog : public CDialog {
public:
    ControlsDialog() : CDialog(kControlsDialog) {}

    BOOL OnInitDialog() override
    {
        // The base call runs DoDataExchange, which attaches the member controls to their windows,
        // so it must come before the controls are filled.
        CDialog::OnInitDialog();
        list.SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_LABELTIP);
        list.InsertColumn(0, "Items");
        for (const char* text : {"alpha", "beta", "gamma"}) list.InsertItem(list.GetItemCount(), text);
        list.SetCheck(1);
        // The tree holds Group (data 100), its children Type A (1) and Type B (2), and then Other
        // (200). Scripts count items depth first, so index 3 is Other.
        const HTREEITEM group = tree.InsertItem("Group");
        tree.SetItemData(group, 100);
        tree.SetItemData(tree.InsertItem("Type A", group), 1);
        tree.SetItemData(tree.InsertItem("Type B", group), 2);
        tree.SetItemData(tree.InsertItem("Other"), 200);
        for (const char* text : {"Text", "Spreadsheet"}) combo.SetItemData(combo.AddString(text), 0);
        combo.SetCurSel(0);
        log.clear();  // what the program itself set off is not the user's doing
        return TRUE;
    }
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Control(pDX, kList, list);
        DDX_Control(pDX, kTree, tree);
        DDX_Control(pDX, kCombo, combo);
        DDX_Control(pDX, kEdit, edit);
    }
    // Logs each named notification as its id, its name and any details, then passes it on to the
    // base class. The end of a label edit is the exception and is answered here.
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override
    {
        const auto* header = reinterpret_cast<NMHDR*>(lParam);
        std::string line = CodeName(header->code);
        if (!line.empty()) {
            line = std::to_string(header->idFrom) + " " + line;
            if (header->code == LVN_ITEMCHANGED) {
                const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
                line += " " + std::to_string(change->iItem) + " state " + std::to_string(change->uOldState) + "->" +
                        std::to_string(change->uNewState);
            } else if (header->code == TVN_SELCHANGEDA) {
                // When the selection is cleared, the test expects data 0.
                line += " data " + std::to_string(reinterpret_cast<const NMTREEVIEWA*>(header)->itemNew.lParam);
            } else if (header->code == LVN_ENDLABELEDITA) {
                const auto* info = reinterpret_cast<const NMLVDISPINFOA*>(header);
                // pszText is null when the edit was abandoned, and that case is logged as (none).
                line += " " + std::to_string(info->item.iItem) + " " + (info->item.pszText ? info->item.pszText : "(none)");
                *pResult = keepLabels ? TRUE : FALSE;
                log.push_back(line);
                return TRUE;
            }
            log.push_back(line);
        }
        return CDialog::OnNotify(wParam, lParam, pResult);
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        // A nonzero lParam marks a command from a control. OK and Cancel are left out, so ending
        // the dialog never shows in the log. Each entry reads the id, the word command and the
        // notification code from the high word.
        if (lParam && LOWORD(wParam) != IDOK && LOWORD(wParam) != IDCANCEL)
            log.push_back(std::to_string(LOWORD(wParam)) + " command " + std::to_string(HIWORD(wParam)));
        return CDialog::OnCommand(wParam, lParam);
    }

    CListCtrl list;
    CTreeCtrl tree;
    CComboBox combo;
    CEdit edit;
    bool keepLabels = false;
    std::vector<std::string> log;
};

class ControlsTest : public MfcTest {
protected:
    void SetUp() override
    {
        MfcTest::SetUp();
        // The list is the first control with WS_TABSTOP, so it takes the focus when the dialog
        // opens, and every log starts with 20 NM_SETFOCUS.
        mfc::DialogTemplate dialog;
        dialog.controls = {
            {WC_LISTVIEWA, kList, "", WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_EDITLABELS, CRect(10, 10, 110, 110)},
            {WC_TREEVIEWA, kTree, "", WS_VISIBLE | WS_TABSTOP, CRect(120, 10, 220, 110)},
            {WC_COMBOBOXA, kCombo, "", WS_VISIBLE | CBS_DROPDOWNLIST, CRect(10, 120, 110, 140)},
            {WC_EDITA, kEdit, "", WS_VISIBLE, CRect(120, 120, 220, 140)},
            {WC_BUTTONA, kBox, "Swap", WS_VISIBLE | BS_AUTOCHECKBOX, CRect(10, 150, 110, 170)},
            {WC_LISTVIEWA, kPlainList, "", WS_VISIBLE | LVS_REPORT | LVS_NOSORTHEADER, CRect(10, 180, 110, 200)},
        };
        mfc::RegisterDialogTemplate(kControlsDialog, dialog);
    }

    // Plays a script and gives what the dialog heard, the last call's probe included.
    std::vector<std::string> Play(const std::string& script, std::function<void(ControlsDialog&)> probe = {})
    {
        mfc::DialogScript actions = mfc::ParseDialogScript(script);
        // The probe is added as a final Call action, so it runs while the dialog and its controls
        // still exist. The cast holds because only ControlsDialog is opened with this template id.
        if (probe) {
            mfc::DialogAction call;
            call.kind = mfc::DialogAction::Kind::Call;
            call.call = [probe](CDialog& dialog) { probe(static_cast<ControlsDialog&>(dialog)); };
            actions.push_back(call);
        }
        mfc::QueueDialogScript(kControlsDialog, std::move(actions));
        ControlsDialog dialog;
        // DoModal plays the queued script. Each Play opens a fresh dialog, so its state starts
        // again from OnInitDialog.
        dialog.DoModal();
        return dialog.log;
    }
};

TEST_F(ControlsTest, TickingListItemsChangesTheirStateImageWithANotificationEach)
{
    bool checks[3] = {};
    // * ticks every item. In the logged states, 4096 is 1 << 12 and 8192 is 2 << 12: the state
    // image index in bits 12 to 15 goes from 1, unticked, to 2, ticked.
    const auto log = Play("tick 20 *", [&](ControlsDialog& d) {
        for (int i = 0; i < 3; ++i) checks[i] = d.list.GetCheck(i) != FALSE;
    });
    // Item 1 was ticked already: no change, no notification.
    // The list is the first tab stop: it has the focus from the start.
    EXPECT_EQ(log, (std::vector<std::string>{"20 NM_SETFOCUS", "20 LVN_ITEMCHANGED 0 state 4096->8192",
                                             "20 LVN_ITEMCHANGED 2 state 4096->8192"}));
    EXPECT_TRUE(checks[0] && checks[1] && checks[2]);
    // A new dialog starts with item 1 ticked again, so unticking it gives a single change back
    // from 8192 to 4096.
    EXPECT_EQ(Play("untick 20 1"), (std::vector<std::string>{"20 NM_SETFOCUS", "20 LVN_ITEMCHANGED 1 state 8192->4096"}));
}

TEST_F(ControlsTest, SelectingAListItemMovesSelectionAndFocus)
{
    int selected = -2;
    const auto log = Play("select 20 0;select 20 2", [&](ControlsDialog& d) {
        selected = d.list.GetNextItem(-1, LVNI_SELECTED);
    });
    EXPECT_EQ(selected, 2);
    // 4099 is 4096 + LVIS_SELECTED (2) + LVIS_FOCUSED (1). Selection and focus are separate bits,
    // so moving to item 2 clears them from item 0 one at a time.
    EXPECT_EQ(log, (std::vector<std::string>{
                       "20 NM_SETFOCUS",
                       "20 LVN_ITEMCHANGED 0 state 4096->4099",  // selected and focused
                       "20 LVN_ITEMCHANGED 0 state 4099->4097",  // deselected
                       "20 LVN_ITEMCHANGED 0 state 4097->4096",  // the focus moves on
                       "20 LVN_ITEMCHANGED 2 state 4096->4099",
                   }));
}

TEST_F(ControlsTest, TreeItemsAreSelectedDepthFirstAndTheFocusIsAnnounced)
{
    const auto log = Play("select 21 2;select 21 3;focus 21;dblclk 21;focus 20;select 21 -");
    // Selecting tree items leaves the focus on the list; focus 21 first takes it from 20. select
    // 21 - clears the selection, which is reported with data 0.
    EXPECT_EQ(log, (std::vector<std::string>{"20 NM_SETFOCUS", "21 TVN_SELCHANGEDA data 2", "21 TVN_SELCHANGEDA data 200",
                                             "20 NM_KILLFOCUS", "21 NM_SETFOCUS", "21 NM_DBLCLK", "21 NM_KILLFOCUS",
                                             "20 NM_SETFOCUS", "21 TVN_SELCHANGEDA data 0"}));
}

TEST_F(ControlsTest, TheListsHeaderReportsAsChildZero)
{
    const auto log = Play("header 20;header 25");
    // The header click comes from the header child, and its id of 0 is what idFrom holds.
    EXPECT_EQ(log, (std::vector<std::string>{"20 NM_SETFOCUS", "0 HDN_ITEMCLICKA"}));
    // lines[0] is the initialised line. kPlainList has LVS_NOSORTHEADER, so its header takes no
    // clicks.
    EXPECT_EQ(observer.lines[1], "script-error dialog 6000: header 25: control 25 has no clickable column header");
}

TEST_F(ControlsTest, RenamingALabelOffersTheTextOrNoneWhenAbandoned)
{
    std::string label;
    auto probe = [&](ControlsDialog& d) { label = d.list.GetItemText(0, 0); };
    // rename with no text abandons the edit.
    const auto log = Play("rename 20 0 delta;rename 20 0", probe);
    EXPECT_EQ(log, (std::vector<std::string>{"20 NM_SETFOCUS", "20 LVN_BEGINLABELEDITA",
                                             "20 LVN_ENDLABELEDITA 0 delta", "20 LVN_BEGINLABELEDITA",
                                             "20 LVN_ENDLABELEDITA 0 (none)"}));
    EXPECT_EQ(label, "alpha");  // the dialog did not keep the label
}

TEST_F(ControlsTest, ComboEditAndCheckBoxActions)
{
    int selection = -2;
    std::string text;
    int box = -1;
    const auto log = Play("select 22 1;text 23 abcdef;tick 24;tick 24", [&](ControlsDialog& d) {
        selection = d.combo.GetCurSel();
        d.edit.GetWindowText(text);
        box = static_cast<int>(d.IsDlgButtonChecked(kBox));
    });
    EXPECT_EQ(selection, 1);
    EXPECT_EQ(text, "abcdef");
    EXPECT_EQ(box, 1);  // the second tick found it ticked
    // The codes are CBN_SELCHANGE (1), EN_CHANGE (0x300, which is 768) and BN_CLICKED (0). The
    // whole text arrives as one change, and the two ticks give a single BN_CLICKED.
    EXPECT_EQ(log, (std::vector<std::string>{"20 NM_SETFOCUS", "22 command 1", "23 command 768", "24 command 0"}));
}

TEST_F(ControlsTest, DescribeListsItemsWithTheirMarks)
{
    std::vector<std::string> lines;
    Play("select 20 2;select 22 1;select 21 1", [&](ControlsDialog& d) {
        // 99 names no control and adds no lines. The check box shows no mark because nothing
        // ticked it.
        for (int id : {int{kList}, int{kCombo}, int{kTree}, int{kBox}, 99})
            for (const auto& line : mfc::DescribeControl(d, id)) lines.push_back(line);
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "control 20 0 \"alpha\"", "control 20 1 \"beta\" ticked", "control 20 2 \"gamma\" selected",
                         "control 22 0 \"Text\"", "control 22 1 \"Spreadsheet\" selected", "control 21 0 \"Group\"",
                         "control 21 1 \"Type A\" selected", "control 21 2 \"Type B\"", "control 21 3 \"Other\"",
                         "control 24 \"Swap\"",
                     }));
}

TEST_F(ControlsTest, ItemsOutOfRangeAndWrongKindsEndTheScript)
{
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"select 22 5", "select 22 5: control 22 has no item 5"},
        {"tick 21 0", "tick 21 0: control 21 has no check boxes"},
        {"text 20 x", "text 20 x: control 20 takes no text"},
        {"click 22", "click 22: control 22 is no button"},
        {"rename 25 0", "rename 25 0: control 25 has no editable labels"},
        {"tick 23", "tick 23: control 23 is no check box"},
    };
    for (const auto& c : cases) {
        observer.lines.clear();
        Play(c.script);
        // At least the initialised line and the error line are expected. The assert stops the loop
        // before lines[1] could be read out of range.
        ASSERT_GE(observer.lines.size(), 2u) << c.script;
        EXPECT_EQ(observer.lines[1], std::string("script-error dialog 6000: ") + c.error);
    }
}

TEST(ListCtrlTest, ProgramChangesOfAListAreAnnouncedAndCanBeRefused)
{
    // A plain parent window receives the list's notifications directly, with no dialog or script
    // involved. Answering TRUE to LVN_ITEMCHANGING refuses the change.
    struct Parent : CWnd {
        BOOL OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult) override
        {
            const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
            if (change->hdr.code == LVN_ITEMCHANGING) *pResult = refuse ? TRUE : FALSE;
            if (change->hdr.code == LVN_ITEMCHANGED) changed.push_back(change->uChanged);
            return TRUE;
        }
        bool refuse = false;
        std::vector<UINT> changed;
    } parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, "p", WS_VISIBLE, CRect(0, 0, 100, 100), nullptr, 0));
    CListCtrl list;
    ASSERT_TRUE(list.Create(WC_LISTVIEWA, "", WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL, CRect(0, 0, 50, 50), &parent, 1));
    list.InsertItem(0, "a");
    list.InsertItem(1, "b");
    list.SetItemData(0, 7);
    list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);  // single selection: item 0 loses it
    // SetItemData reports LVIF_PARAM. Selecting item 0 gives one state change, and selecting item
    // 1 gives two, one for each item, because single selection takes it from item 0.
    EXPECT_EQ(parent.changed, (std::vector<UINT>{LVIF_PARAM, LVIF_STATE, LVIF_STATE, LVIF_STATE}));
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
    // Searching after item 1 finds nothing, so item 1 is the only selected item.
    EXPECT_EQ(list.GetNextItem(1, LVNI_SELECTED), -1);

    parent.refuse = true;
    // The refusal makes SetItemData fail and leaves the data at 7. DeleteAllItems still succeeds
    // while refuse is set.
    EXPECT_FALSE(list.SetItemData(0, 8));
    EXPECT_EQ(list.GetItemText(0, 0), "a");
    EXPECT_EQ(list.GetItemData(0), 7u);
    EXPECT_TRUE(list.DeleteAllItems());
    EXPECT_EQ(list.GetItemCount(), 0);
}

}  // namespace
