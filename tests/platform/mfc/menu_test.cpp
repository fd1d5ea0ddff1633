// Menus from the host's templates: item states, radio checks, and popups with
// a queued pick; text extents of a client device context.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MfcFixture.h"
#include "afxwin.h"
#include "mfc/resources.h"
#include "mfc/ui.h"

namespace {

// Picks and commands posted for 33900 to 33905 land in commands, in the order they are dispatched.
class MenuOwner : public CWnd {
public:
    void OnCommandRange(UINT id) { commands.push_back(id); }
    std::vector<UINT> commands;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(MenuOwner, CWnd)
    ON_COMMAND_RANGE(33900, 33905, &MenuOwner::OnCommandRange)
END_MESSAGE_MAP()

class MenuTest : public MfcTest {
protected:
    // A menu's items as the user sees them: the menu shown as a popup and dismissed.
    std::vector<mfc::MenuItemState> Items(CMenu& menu)
    {
        // Without a queued pick the popup is dismissed and returns 0; its item snapshot stays
        // available from LastPopupMenu.
        EXPECT_FALSE(menu.TrackPopupMenu(TPM_RETURNCMD, 0, 0, &owner));
        return mfc::LastPopupMenu().items;
    }

    void SetUp() override
    {
        MfcTest::SetUp();
        // One popup holding six items in this order: 33903, a separator, 33901, 33902, 33900 and a
        // grayed 33905; the tests index items by this order.
        mfc::RegisterMenuTemplate(14015, {{0, "Popup", MF_POPUP,
                                           {{33903, "Settings", 0, {}},
                                            {0, "", MF_SEPARATOR, {}},
                                            {33901, "Ascending", 0, {}},
                                            {33902, "Descending", 0, {}},
                                            {33900, "Edit profile", 0, {}},
                                            {33905, "Select profile", MF_GRAYED, {}}}}});
        ASSERT_TRUE(owner.CreateEx(0, nullptr, "owner", WS_VISIBLE, CRect(0, 0, 100, 100), nullptr, 0));
    }
    MenuOwner owner;
};

TEST_F(MenuTest, ItemStatesAndRadioChecks)
{
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(14015));
    // No menu template is registered under 1.
    EXPECT_FALSE(CMenu().LoadMenu(1));
    CMenu* popup = menu.GetSubMenu(0);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(menu.GetSubMenu(1), nullptr);
    std::vector<mfc::MenuItemState> items = Items(*popup);
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[1].id, 0u);  // separator
    EXPECT_EQ(items[5].text, "Select profile");
    EXPECT_FALSE(items[5].enabled);
    // At the top level the popup's own item is reported with id -1.
    EXPECT_EQ(Items(menu)[0].id, static_cast<UINT>(-1));  // the popup

    // EnableMenuItem returns the item's earlier state, or -1 when the id is not found.
    EXPECT_EQ(popup->EnableMenuItem(33903, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
    EXPECT_EQ(popup->EnableMenuItem(33903, MF_BYCOMMAND | MF_GRAYED), MF_GRAYED);
    // The flags carry no by-position bit, so the id is looked up as a command, here inside the
    // popup.
    EXPECT_EQ(menu.EnableMenuItem(33900, MF_GRAYED), MF_ENABLED);  // found through the popup
    EXPECT_EQ(popup->EnableMenuItem(12345, MF_GRAYED), static_cast<UINT>(-1));

    EXPECT_FALSE(Items(*popup)[0].enabled);

    // Checks 33902 as a radio item and clears the others in 33901 to 33902; at index 3 of the
    // snapshot.
    EXPECT_TRUE(popup->CheckMenuRadioItem(33901, 33902, 33902, MF_BYCOMMAND));
    EXPECT_TRUE(Items(*popup)[3].checked);
    EXPECT_TRUE(popup->CheckMenuRadioItem(33901, 33902, 33901, MF_BYCOMMAND));
    items = Items(*popup);
    EXPECT_FALSE(items[3].checked);
    EXPECT_TRUE(items[2].checked);
    EXPECT_TRUE(items[2].radio);
    // The item to check must lie inside the range; 33900 does not.
    EXPECT_FALSE(popup->CheckMenuRadioItem(33901, 33902, 33900, MF_BYCOMMAND));  // outside the range
}

TEST_F(MenuTest, APopupRecordsItsStatesAndPostsThePickedCommand)
{
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(14015));
    CMenu* popup = menu.GetSubMenu(0);
    popup->EnableMenuItem(33903, MF_GRAYED);
    popup->CheckMenuRadioItem(33901, 33902, 33902, MF_BYCOMMAND);

    mfc::QueueMenuPick(33902);
    EXPECT_TRUE(popup->TrackPopupMenu(TPM_RIGHTBUTTON, 40, 50, &owner));
    // One observer line per popup, listing each item as id:state in menu order; the separator is
    // "0:on", grayed 33903 is "off" and radio-checked 33902 is "checked".
    EXPECT_EQ(observer.lines, std::vector<std::string>{"menu 33903:off 0:on 33901:on 33902:checked 33900:on 33905:off"});
    const mfc::MenuSnapshot& shown = mfc::LastPopupMenu();
    EXPECT_EQ(shown.point, CPoint(40, 50));
    EXPECT_EQ(shown.owner, owner.m_hWnd);
    EXPECT_EQ(shown.picked, 33902u);
    EXPECT_TRUE(shown.items[3].radio);
    // The pick is posted, not sent, so the owner sees it only when messages are pumped.
    EXPECT_TRUE(owner.commands.empty());  // posted, as Windows does
    mfc::PumpMessages();
    EXPECT_EQ(owner.commands, std::vector<UINT>{33902});
}

TEST_F(MenuTest, DisabledOrUnknownPicksSendNothingAndNoPickDismisses)
{
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(14015));
    CMenu* popup = menu.GetSubMenu(0);
    // Two picks for three popups: the first is refused as disabled, the second as unknown, and the
    // third popup finds no pick and is dismissed.
    mfc::QueueMenuPick(33905);
    mfc::QueueMenuPick(4242);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(popup->TrackPopupMenu(TPM_RIGHTBUTTON, 0, 0, &owner));
    mfc::PumpMessages();
    EXPECT_TRUE(owner.commands.empty());
    EXPECT_EQ(observer.lines[1], "pick-refused 33905 disabled");
    EXPECT_EQ(observer.lines[3], "pick-refused 4242 not in the menu");
    // Lines alternate: menu, refusal, menu, refusal, then the third menu with nothing after it,
    // five in all.
    EXPECT_EQ(observer.lines.size(), 5u);  // the third popup: shown and dismissed
    EXPECT_EQ(mfc::LastPopupMenu().picked, 0u);

    mfc::QueueMenuPick(33900);
    // With TPM_RETURNCMD the picked id is returned instead of posted, so the owner receives
    // nothing.
    EXPECT_EQ(popup->TrackPopupMenu(TPM_RETURNCMD, 0, 0, &owner), 33900);
    mfc::PumpMessages();
    EXPECT_TRUE(owner.commands.empty());
    // Without an owner the popup is not shown.
    EXPECT_FALSE(popup->TrackPopupMenu(TPM_RIGHTBUTTON, 0, 0, nullptr));
}

TEST_F(MenuTest, DestroyingAMenuTakesItsPopups)
{
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(14015));
    const HMENU popup = menu.GetSubMenu(0)->m_hMenu;
    // Destroying the menu also destroys its popup, so the popup handle maps to no CMenu
    // afterwards, and a second destroy fails.
    EXPECT_TRUE(menu.DestroyMenu());
    EXPECT_EQ(CMenu::FromHandle(popup), nullptr);
    EXPECT_FALSE(menu.DestroyMenu());
}

TEST_F(MenuTest, ClientDeviceContextsMeasureSevenPixelsACharacter)
{
    SIZE size{};
    HDC closed = nullptr;
    {
        CClientDC dc(&owner);
        closed = dc.m_hDC;
        EXPECT_TRUE(GetTextExtentPoint32A(dc.m_hDC, "abcde", 5, &size));
        // Seven pixels per character: 5 × 7 = 35 wide, always 16 high, even for empty text.
        EXPECT_EQ(size.cx, 35);
        EXPECT_EQ(size.cy, 16);
        EXPECT_EQ(dc.GetTextExtent(std::string()), CSize(0, 16));
        // A negative count is refused rather than taken as a terminated string.
        EXPECT_FALSE(GetTextExtentPoint32A(dc.m_hDC, "a", -1, &size));
    }
    // The handle is gone once the client DC leaves scope, as is a null handle.
    EXPECT_FALSE(GetTextExtentPoint32A(closed, "a", 1, &size));
    EXPECT_FALSE(GetTextExtentPoint32A(nullptr, "a", 1, &size));
}

}  // namespace
