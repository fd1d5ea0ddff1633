// Message maps: static tables chained to the base class's, command routing,
// update handlers and the messages a window's map can take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MfcFixture.h"
#include "afxcmn.h"
#include "afxwin.h"
#include "mfc/ui.h"

namespace {

// Function-local static shared by every handler here; it outlives each test, so SetUp and the
// tests clear it.
std::vector<std::string>& Calls()
{
    static std::vector<std::string> calls;
    return calls;
}

class BaseTarget : public CCmdTarget {
public:
    void OnA() { Calls().push_back("base A"); }
    void OnB() { Calls().push_back("base B"); }
    void OnUpdateA(CCmdUI* ui) { ui->Enable(enableA); }
    bool enableA = true;
    DECLARE_MESSAGE_MAP()
};

// Command 100 has both a command and an update handler, which the update-handler test uses.
BEGIN_MESSAGE_MAP(BaseTarget, CCmdTarget)
    ON_COMMAND(100, &BaseTarget::OnA)
    ON_UPDATE_COMMAND_UI(100, &BaseTarget::OnUpdateA)
    ON_COMMAND(101, &BaseTarget::OnB)
END_MESSAGE_MAP()

class DerivedTarget : public BaseTarget {
public:
    void OnB() { Calls().push_back("derived B"); }
    void OnC() { Calls().push_back("derived C"); }
    void OnRange(UINT id) { Calls().push_back("range " + std::to_string(id)); }
    DECLARE_MESSAGE_MAP()
};

// Chained to BaseTarget's map: 101 is answered here first, 100 falls through to the base, and the
// range covers 200 to 209 inclusive, passing the id to OnRange.
BEGIN_MESSAGE_MAP(DerivedTarget, BaseTarget)
    ON_COMMAND(101, &DerivedTarget::OnB)
    ON_COMMAND(102, &DerivedTarget::OnC)
    ON_COMMAND_RANGE(200, 209, &DerivedTarget::OnRange)
END_MESSAGE_MAP()

// A class without a map of its own uses its base's.
class PlainTarget : public DerivedTarget {};

class MessageMapTest : public MfcTest {
protected:
    void SetUp() override
    {
        MfcTest::SetUp();
        Calls().clear();
    }
};

// One routing case: the command id, whether OnCmdMsg should report it as handled, and the single
// Calls entry expected, or null for none.
struct Routed {
    UINT id;
    bool handled;
    const char* call;
};

TEST_F(MessageMapTest, DerivedEntriesComeFirstAndTheBaseMapAnswersTheRest)
{
    // 210 lies just past the range and 103 has no entry in either map; a handled case writes
    // exactly one entry.
    const Routed cases[] = {
        {100, true, "base A"},   {101, true, "derived B"}, {102, true, "derived C"},
        {200, true, "range 200"}, {209, true, "range 209"}, {210, false, nullptr},
        {103, false, nullptr},
    };
    DerivedTarget derived;
    PlainTarget plain;
    // PlainTarget, having no map of its own, must route exactly as DerivedTarget does.
    for (CCmdTarget* target : {static_cast<CCmdTarget*>(&derived), static_cast<CCmdTarget*>(&plain)})
        for (const Routed& c : cases) {
            Calls().clear();
            EXPECT_EQ(target->OnCmdMsg(c.id, CN_COMMAND, nullptr, nullptr) != FALSE, c.handled) << c.id;
            EXPECT_EQ(Calls(), c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{}) << c.id;
        }

    BaseTarget base;
    Calls().clear();
    // BaseTarget's own map knows nothing of DerivedTarget's entries, so 101 runs the base handler
    // and 102 is not handled.
    EXPECT_TRUE(base.OnCmdMsg(101, CN_COMMAND, nullptr, nullptr));
    EXPECT_TRUE(base.OnCmdMsg(102, CN_COMMAND, nullptr, nullptr) == FALSE);
    EXPECT_EQ(Calls(), std::vector<std::string>{"base B"});
}

TEST_F(MessageMapTest, AHandlerIsOnlyLookedUpWhenAskedFor)
{
    DerivedTarget target;
    AFX_CMDHANDLERINFO info{};
    // With handler info passed, OnCmdMsg names the target and returns TRUE without calling the
    // handler, so Calls stays empty.
    EXPECT_TRUE(target.OnCmdMsg(102, CN_COMMAND, nullptr, &info));
    EXPECT_EQ(info.pTarget, &target);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(MessageMapTest, UpdateHandlersDecideWhetherACommandRuns)
{
    DerivedTarget target;
    target.enableA = false;
    // QueryCommandState runs the update handler; ExecuteCommand asks it first and reports Disabled
    // without running the command.
    const mfc::CommandState off = mfc::QueryCommandState(target, 100);
    EXPECT_TRUE(off.updateHandled);
    EXPECT_FALSE(off.enabled);
    EXPECT_EQ(mfc::ExecuteCommand(target, 100), mfc::CommandResult::Disabled);
    EXPECT_TRUE(Calls().empty());

    target.enableA = true;
    EXPECT_EQ(mfc::ExecuteCommand(target, 100), mfc::CommandResult::Executed);
    EXPECT_EQ(Calls(), std::vector<std::string>{"base A"});

    // Without an update handler a command is enabled; without any handler it is not run.
    EXPECT_FALSE(mfc::QueryCommandState(target, 102).updateHandled);
    EXPECT_EQ(mfc::ExecuteCommand(target, 102), mfc::CommandResult::Executed);
    EXPECT_EQ(mfc::ExecuteCommand(target, 999), mfc::CommandResult::NoHandler);
}

// ---------------------------------------------------------------------------

class MapWindow : public CWnd {
public:
    void OnCommand300() { Calls().push_back("command 300"); }
    void OnUpdate300(CCmdUI* ui) { ui->Enable(enable300); }
    void OnClicked() { Calls().push_back("clicked 400"); }
    void OnSelChange() { Calls().push_back("selchange 400"); }
    void OnDoubleClick(NMHDR* header, LRESULT* result)
    {
        // The value written through result becomes the return value of the WM_NOTIFY message, 7 in
        // the test.
        Calls().push_back("dblclk " + std::to_string(header->idFrom));
        *result = 7;
    }
    // The test sends 40 and 2 and expects 42.
    LRESULT OnApp(WPARAM wParam, LPARAM lParam) { return static_cast<LRESULT>(wParam) + lParam; }
    afx_msg void OnContextMenu(CWnd* pWnd, CPoint pos)
    {
        // from is -1 when no window is given, 55 when it is child 55, and 0 for any other window.
        const int from = !pWnd ? -1 : pWnd == GetDlgItem(55) ? 55 : 0;  // the child of the test below
        Calls().push_back("context " + std::to_string(from) + " " +
                          std::to_string(pos.x) + "," + std::to_string(pos.y));
    }
    bool enable300 = true;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(MapWindow, CWnd)
    ON_COMMAND(300, &MapWindow::OnCommand300)
    ON_UPDATE_COMMAND_UI(300, &MapWindow::OnUpdate300)
    ON_BN_CLICKED(400, &MapWindow::OnClicked)
    ON_CBN_SELCHANGE(400, &MapWindow::OnSelChange)
    ON_NOTIFY(NM_DBLCLK, 401, &MapWindow::OnDoubleClick)
    ON_MESSAGE(WM_APP + 1, &MapWindow::OnApp)
    ON_WM_CONTEXTMENU()
END_MESSAGE_MAP()

class WindowMapTest : public MessageMapTest {
protected:
    void SetUp() override
    {
        MessageMapTest::SetUp();
        // The window is at (10, 20); the button, control 400, is at (5, 5) in it and 45 by 20 in
        // size, which the coordinate test relies on.
        ASSERT_TRUE(window.CreateEx(0, nullptr, "map", WS_VISIBLE, CRect(10, 20, 210, 220), nullptr, 0));
        ASSERT_TRUE(button.Create(WC_BUTTONA, "b", WS_VISIBLE, CRect(5, 5, 50, 25), &window, 400));
    }
    MapWindow window;
    CWnd button;
};

TEST_F(WindowMapTest, AMenuCommandThatItsUpdateHandlerDisabledIsNotExecuted)
{
    window.enable300 = false;
    // The message is still taken, and reports 1, even though the disabled handler is not called.
    EXPECT_EQ(window.SendMessage(WM_COMMAND, 300, 0), 1);  // taken, not executed
    EXPECT_TRUE(Calls().empty());
    window.enable300 = true;
    window.SendMessage(WM_COMMAND, 300, 0);
    EXPECT_EQ(Calls(), std::vector<std::string>{"command 300"});
}

TEST_F(WindowMapTest, ControlNotificationsReachTheirEntryByCode)
{
    // WM_COMMAND carries the control id in the low word and the notification code in the high
    // word; the code picks the map entry.
    const auto control = reinterpret_cast<LPARAM>(button.m_hWnd);
    window.SendMessage(WM_COMMAND, MAKEWPARAM(400, BN_CLICKED), control);
    window.SendMessage(WM_COMMAND, MAKEWPARAM(400, CBN_SELCHANGE), control);
    window.SendMessage(WM_COMMAND, MAKEWPARAM(400, CBN_DROPDOWN), control);  // no entry
    EXPECT_EQ(Calls(), (std::vector<std::string>{"clicked 400", "selchange 400"}));

    // The fields are the sending window, its id and the code; NM_CLICK has no entry, so it returns
    // 0 and writes nothing.
    NMHDR header{button.m_hWnd, 401, NM_DBLCLK};
    EXPECT_EQ(window.SendMessage(WM_NOTIFY, 401, reinterpret_cast<LPARAM>(&header)), 7);
    header.code = NM_CLICK;
    EXPECT_EQ(window.SendMessage(WM_NOTIFY, 401, reinterpret_cast<LPARAM>(&header)), 0);
    EXPECT_EQ(Calls().back(), "dblclk 401");
    EXPECT_EQ(window.SendMessage(WM_APP + 1, 40, 2), 42);
}

TEST_F(WindowMapTest, AChildPassesItsContextMenuToItsParent)
{
    CWnd child;
    ASSERT_TRUE(child.Create(nullptr, "child", WS_VISIBLE, CRect(0, 0, 10, 10), &window, 55));
    // The child has no handler of its own; the message reaches the parent, which sees the child as
    // the window and the position as (12, 34).
    child.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(child.m_hWnd), MAKELPARAM(12, 34));
    EXPECT_EQ(Calls(), std::vector<std::string>{"context 55 12,34"});
}

TEST_F(WindowMapTest, PostedMessagesWaitForThePump)
{
    EXPECT_TRUE(window.PostMessage(WM_COMMAND, 300, 0));
    EXPECT_TRUE(Calls().empty());
    // PumpMessages returns how many queued messages it dispatched.
    EXPECT_EQ(mfc::PumpMessages(), 1);
    EXPECT_EQ(Calls(), std::vector<std::string>{"command 300"});

    // Messages for a window that died are dropped with it.
    CWnd doomed;
    ASSERT_TRUE(doomed.CreateEx(0, nullptr, "doomed", 0, CRect(0, 0, 1, 1), nullptr, 0));
    const HWND dead = doomed.m_hWnd;
    EXPECT_TRUE(doomed.PostMessage(WM_APP + 1));
    // The message posted to doomed is dropped along with the window, and the dead handle refuses
    // any new post.
    doomed.DestroyWindow();
    EXPECT_EQ(mfc::PumpMessages(), 0);
    EXPECT_FALSE(::PostMessageA(dead, WM_APP + 1, 0, 0));
}

TEST_F(WindowMapTest, WindowStateAndCoordinates)
{
    // EnableWindow returns whether the window was disabled before: FALSE on the first call, TRUE
    // after the disable.
    EXPECT_FALSE(button.EnableWindow(FALSE));
    EXPECT_FALSE(button.IsWindowEnabled());
    EXPECT_TRUE(button.EnableWindow(TRUE));
    EXPECT_TRUE(window.ModifyStyle(0, WS_CLIPCHILDREN));
    // ModifyStyle returns FALSE when the style already had the bit.
    EXPECT_FALSE(window.ModifyStyle(0, WS_CLIPCHILDREN));  // no change

    CPoint point(1, 2);
    button.ClientToScreen(&point);
    // (1, 2) plus the button's (5, 5) plus the window's (10, 20) gives (16, 27); ScreenToClient on
    // the window takes off (10, 20), leaving (6, 7).
    EXPECT_EQ(point, CPoint(16, 27));  // window at (10, 20), button at (5, 5)
    window.ScreenToClient(&point);
    EXPECT_EQ(point, CPoint(6, 7));
    CRect rect;
    button.GetWindowRect(&rect);
    EXPECT_EQ(rect, CRect(15, 25, 60, 45));
    button.GetClientRect(&rect);
    EXPECT_EQ(rect, CRect(0, 0, 45, 20));

    EXPECT_EQ(window.GetDlgItem(400), &button);
    EXPECT_EQ(button.GetParent(), &window);
}

}  // namespace
