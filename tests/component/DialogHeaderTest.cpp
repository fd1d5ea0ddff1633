// The header items dialog, opened from a header's settings button: the items
// with their check marks, OK refused with nothing ticked where one is
// required (a balloon at the list's centre), the order reversed by clicks on
// the list's column header, and what reaches the header.
#include <gtest/gtest.h>

#include <boost/intrusive_ptr.hpp>
#include <initializer_list>
#include <utility>
#include <string>
#include <vector>

#include "DialogFixture.h"
#include "DocumentFixture.h"
#include "QMVAnaDlgHeader.h"
#include "QMVAnaGridHeader.h"

namespace {

using dialog_test::Capture;
using dialog_test::ExchangeObserver;
using dialog_test::Queue;

// Each test opens the small experiment as the active document and builds a header titled "Trials"
// on it. The script queue is emptied before and after every test, so a script that a test leaves
// unconsumed cannot reach the next test's dialog.
class HeaderDialogTest : public tracking_test::DocumentTest {
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        mfc::ClearDialogScripts();
        OpenActive(tracking_test::kSmallExperiment);
        // The header is created only after OpenActive, because it is given the opened document's
        // pointer.
        m_header.reset(new QMVAnaGridHeader<LONG>("Trials", m_document.get(), -1));
    }
    void TearDown() override
    {
        mfc::ClearDialogScripts();
        // Released before the base teardown runs, so the header is gone before the document
        // fixture tears down.
        m_header.reset();
        DocumentTest::TearDown();
    }
    // Items a, b, c (values 1, 2, 3), b unchecked.
    void AddItems()
    {
        // Item b (value 2) is the only one left unchecked, which gives the starting state "a",
        // "b-", "c" that the tests compare against.
        for (auto [label, value] : std::initializer_list<std::pair<const char*, LONG>>{{"a", 1}, {"b", 2}, {"c", 3}}) {
            boost::intrusive_ptr<QMVAnaGridHeaderItem<LONG>> item(new QMVAnaGridHeaderItem<LONG>(label, value));
            item->SetChecked(value != 2);
            m_header->AddItem(item);
        }
    }
    // The header's items as "label" or "label-" (unchecked), in its order.
    std::vector<std::string> State() const
    {
        std::vector<std::string> state;
        // Appending "-" to unchecked labels lets one vector comparison check both the order and
        // the check marks. For example, AddItems alone gives {"a", "b-", "c"}.
        for (const auto& item : m_header->GetItems()) state.push_back(item->GetLabel() + (item->IsChecked() ? "" : "-"));
        return state;
    }

    boost::intrusive_ptr<QMVAnaGridHeader<LONG>> m_header;
};

TEST_F(HeaderDialogTest, ShowsEveryItemInTheHeadersOrderWithItsCheckMarkUnderTheHeadersTitle)
{
    AddItems();
    std::vector<std::string> shown;
    std::string caption;
    // The empty text adds no scripted steps. The two appended calls run inside the open dialog and
    // read list 14005 and the caption. The script then ends without OK.
    Queue(QMVAnaDlgHeader::IDD, "", {Capture(14005, shown), dialog_test::Call([&caption](CDialog& dialog) {
                                         dialog.GetWindowText(caption);
                                     })});
    EXPECT_FALSE(m_header->OnSettingsClicked());
    EXPECT_EQ(caption, "Trials");
    // Each described row gives the control, the row index and the label, plus "ticked" only when
    // the item is checked, so b has no mark.
    EXPECT_EQ(shown, (std::vector<std::string>{"control 14005 0 \"a\" ticked", "control 14005 1 \"b\"",
                                               "control 14005 2 \"c\" ticked"}));
    EXPECT_TRUE(Notified().empty());  // cancelled: nothing changes
}

TEST_F(HeaderDialogTest, OkWritesTheCheckMarksLaysOutAndFiresHeadersChanged)
{
    AddItems();
    // Ticks row 1 (b) and unticks row 2 (c). OK writes these marks back, so the header ends as a,
    // b, c- and OnSettingsClicked returns true.
    Queue(QMVAnaDlgHeader::IDD, "tick 14005 1;untick 14005 2;ok");
    EXPECT_TRUE(m_header->OnSettingsClicked());
    EXPECT_EQ(State(), (std::vector<std::string>{"a", "b", "c-"}));
    EXPECT_EQ(Notified(), (std::vector<Ana::Cm>{Ana::CmHeadersChanged}));
}

TEST_F(HeaderDialogTest, OkWithNothingTickedWhereOneIsRequiredShowsTheBalloonAndStaysOpen)
{
    AddItems();
    ExchangeObserver observer;
    bool stillOpen = false;
    // "*" unticks every row. The appended call runs after the refused OK and finds that the dialog
    // has not ended.
    Queue(QMVAnaDlgHeader::IDD, "untick 14005 *;ok",
          {dialog_test::Call([&stillOpen](CDialog& dialog) { stillOpen = !dialog.IsEnded(); })});
    // The dialog is never accepted, so OnSettingsClicked returns false and the header keeps its
    // original marks.
    EXPECT_FALSE(m_header->OnSettingsClicked());
    EXPECT_TRUE(stillOpen);
    // The refused OK appears as exactly one failed exchange in the observer.
    EXPECT_EQ(observer.failed, (std::vector<UINT>{14004}));
    // The list (10, 10, 250, 270) of the dialog at (100, 100): its centre on the screen.
    EXPECT_EQ(Lines("tooltip"), (std::vector<std::string>{"tooltip 14031 230 240 2000"}));
    EXPECT_EQ(State(), (std::vector<std::string>{"a", "b-", "c"}));
    EXPECT_TRUE(Notified().empty());
}

TEST_F(HeaderDialogTest, AHeaderThatAllowsNoItemTakesOkWithEveryBoxCleared)
{
    AddItems();
    // With no item required, the same all-cleared OK is accepted and no balloon is shown.
    m_header->SetAllowNoneChecked(true);
    Queue(QMVAnaDlgHeader::IDD, "untick 14005 *;ok");
    EXPECT_TRUE(m_header->OnSettingsClicked());
    EXPECT_EQ(State(), (std::vector<std::string>{"a-", "b-", "c-"}));
    EXPECT_TRUE(Lines("tooltip").empty());
}

TEST_F(HeaderDialogTest, HeaderClicksReverseTheOrderAtOnceEachFiringHeadersChanged)
{
    AddItems();
    std::vector<std::string> once, twice;
    // One click on the list's column header. The capture taken after it sees c first, so the order
    // was reversed at once, before any OK.
    Queue(QMVAnaDlgHeader::IDD, "header 14005", {Capture(14005, once)});
    EXPECT_FALSE(m_header->OnSettingsClicked());  // cancelled, the new order stays
    // The reversed order has already reached the header, with one HeadersChanged, even though the
    // dialog ends without OK.
    EXPECT_EQ(State(), (std::vector<std::string>{"c", "b-", "a"}));
    EXPECT_EQ(once.front(), "control 14005 0 \"c\" ticked");
    EXPECT_EQ(Notified(), (std::vector<Ana::Cm>{Ana::CmHeadersChanged}));

    // Two clicks starting from c, b-, a reverse to a, b, c and back again, so both the rows and
    // the header end as c, b-, a. Each click fires its own HeadersChanged.
    Queue(QMVAnaDlgHeader::IDD, "header 14005;header 14005", {Capture(14005, twice)});
    m_header->OnSettingsClicked();
    EXPECT_EQ(twice.front(), "control 14005 0 \"c\" ticked");
    EXPECT_EQ(State(), (std::vector<std::string>{"c", "b-", "a"}));
    EXPECT_EQ(Notified(), (std::vector<Ana::Cm>{Ana::CmHeadersChanged, Ana::CmHeadersChanged}));
}

TEST_F(HeaderDialogTest, AHeaderClickDropsTheUnconfirmedCheckMarks)
{
    AddItems();
    // The header click comes after unticking row 0 and ticking row 1. Afterwards the rows show the
    // header's stored marks in reversed order, so OK writes back c, b-, a rather than the marks
    // that were never confirmed.
    Queue(QMVAnaDlgHeader::IDD, "untick 14005 0;tick 14005 1;header 14005;ok");
    EXPECT_TRUE(m_header->OnSettingsClicked());
    EXPECT_EQ(State(), (std::vector<std::string>{"c", "b-", "a"}));
}

TEST_F(HeaderDialogTest, AnEmptyHeaderRefusesOkWhenOneIsRequiredAndCancels)
{
    ExchangeObserver observer;
    // Pre-filled, so an empty result proves the capture ran and found the header's empty list.
    std::vector<std::string> shown{"not read"};
    Queue(QMVAnaDlgHeader::IDD, "ok;ok", {Capture(14005, shown)});
    // Both OKs are refused on the empty list, and the script then ends without an accepted OK.
    EXPECT_FALSE(m_header->OnSettingsClicked());
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(observer.failed.size(), 2u);

    // Allowing none lets OK close the empty dialog.
    m_header->SetAllowNoneChecked(true);
    Queue(QMVAnaDlgHeader::IDD, "ok");
    EXPECT_TRUE(m_header->OnSettingsClicked());
}

TEST_F(HeaderDialogTest, HeadersWithoutSettingsOpenNoDialog)
{
    AddItems();
    Queue(QMVAnaDlgHeader::IDD, "untick 14005 0;ok");
    QMVAnaGridHeaderStatistics statistics("Statistic", m_document.get());
    EXPECT_FALSE(statistics.OnSettingsClicked());
    // The statistics header opens no dialog, so the queued script is still waiting.
    EXPECT_EQ(mfc::PendingDialogScripts(QMVAnaDlgHeader::IDD), 1u);
}

}  // namespace
