// The host's hooks and user-facing services: recording (off until started,
// bounded, listened to), message boxes answered from a script, the text
// service, the error-message service, input answers in order.
#include <gtest/gtest.h>

#include "TrackingFixture.h"
#include "framework/QMVZcfInterface.h"
#include "framework/Txts.h"
#include "framework/ZcfMessageBox.h"

namespace {

using tracking_test::TrackingTest;
namespace hooks = trackinghost::hooks;

TEST(Hooks, RecordNothingUntilStartedAndKeepTheLatestWhenFull)
{
    // Reset leaves recording off, so a Record made before StartRecording keeps nothing.
    hooks::Reset();
    hooks::Record("x", "x 1");
    EXPECT_TRUE(hooks::TakeEvents().empty());

    std::vector<std::string> heard;
    // The listener hears every line recorded while recording is on, even lines the bounded buffer
    // later drops.
    hooks::SetListener([&](const trackinghost::HostEvent& e) { heard.push_back(e.line); });
    // With a bound of 2, the third Record pushes out the oldest line, leaving "y 3" and then "x
    // 4".
    hooks::StartRecording(2);
    hooks::Record("x", "x 2");
    hooks::Record("y", "y 3");
    hooks::Record("x", "x 4");
    const auto events = hooks::TakeEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, "y");
    EXPECT_EQ(events[1].line, "x 4");
    EXPECT_EQ(heard, (std::vector<std::string>{"x 2", "y 3", "x 4"}));
    // TakeEvents empties the buffer, so a second call right away returns nothing.
    EXPECT_TRUE(hooks::TakeEvents().empty());

    // After Reset the listener no longer hears lines, so heard stays at three even though Record
    // is called again.
    hooks::Reset();
    hooks::Record("x", "x 5");
    EXPECT_TRUE(hooks::TakeEvents().empty());
    EXPECT_EQ(heard.size(), 3u);
}

TEST(Hooks, RecordLinesInUtf8)
{
    hooks::Reset();
    hooks::StartRecording();
    // Record stores the line in UTF-8: each Windows-1252 é byte becomes the two bytes C3 A9, as
    // the next check expects.
    hooks::Record("x", "x \xE9t\xE9");  // Windows-1252 "été"
    const auto events = hooks::TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].line, "x \xC3\xA9t\xC3\xA9");
    // Quoted wraps the text in double quotes and puts a backslash before a quote or a backslash.
    // Tab, CR, LF, ESC and DEL become \x plus two upper-case hex digits. The byte E9 passes
    // through unchanged.
    EXPECT_EQ(trackinghost::Quoted("a\"b\\c\td\re\nf\x1B\x7F\xE9"), "\"a\\\"b\\\\c\\x09d\\x0De\\x0Af\\x1B\\x7F\xE9\"");
    hooks::Reset();
}

TEST_F(TrackingTest, MessageBoxesAnswerFromTheScriptAndAreRecorded)
{
    struct Case {
        std::function<int()> ask;
        int answer;
        std::string line;
    };
    // Answers are looked up by warning id. A box with no scripted answer gives its negative button
    // when it has one (No, or Cancel) and OK otherwise, whatever default is passed. An answer its
    // buttons cannot give, such as IDOK for 9005, also ends as No.
    hooks::SetMessageBoxAnswer(9000, IDYES);
    hooks::SetMessageBoxAnswer(9005, IDOK);     // not a button of a Yes/No box
    hooks::SetMessageBoxAnswer(14100, IDYES);  // a box without warning id is keyed on its text id
    // Each line ends with the text the box shows, its "%s" filled with the argument (which is
    // never read again for a "%s" of its own), escaped as every quoted text.
    const std::string noParameters =
        " text \"The current parameter profile has no parameters. Do you want to define parameters now?\"";
    const std::string exported = " text \"The table was exported.\"";
    // Each line holds the warning id, or "-" when the box has none, then the text id. "flags" is
    // followed by the style and, when passed, the default answer as numbers (MB_YESNO is 4, IDYES
    // 6). Next come the answer, the quoted argument if any, and the quoted text.
    const Case cases[] = {
        {[] { return ZcfMessageBox(9000, 14002, MB_YESNO, IDYES); }, IDYES,
         "message-box 9000 14002 flags 4,6 -> yes" + noParameters},
        {[] { return ZcfMessageBox(9001, 14002, MB_YESNO, IDYES); }, IDNO,
         "message-box 9001 14002 flags 4,6 -> no" + noParameters},
        {[] { return ZcfMessageBox(9005, 14002, MB_YESNO, IDYES); }, IDNO,
         "message-box 9005 14002 flags 4,6 -> no" + noParameters},
        {[] { return ZcfMessageBox(9003, 14044, MB_ICONINFORMATION, IDOK); }, IDOK,
         "message-box 9003 14044 flags 64,1 -> ok" + exported},
        {[] { return ZcfMessageBox(9000, 14044, MB_OK, IDOK); }, IDOK, "message-box 9000 14044 flags 0,1 -> ok" + exported},
        {[] { return ZcfMessageBox(9004, 14104, std::string("Z:\\out\\a.xls"), MB_YESNO, IDYES); }, IDNO,
         "message-box 9004 14104 flags 4,6 -> no \"Z:\\\\out\\\\a.xls\""
         " text \"The file Z:\\\\out\\\\a.xls already exists. Do you want to overwrite it?\""},
        {[] { return ZcfMessageBox(14100, std::string("Z:\\out"), MB_YESNO); }, IDYES,
         "message-box - 14100 flags 4 -> yes \"Z:\\\\out\""
         " text \"The directory Z:\\\\out does not exist. Do you want to create it?\""},
        {[] { return ZcfMessageBox(14100, std::string("a%s\t\"b\xE9"), MB_YESNO); }, IDYES,
         "message-box - 14100 flags 4 -> yes \"a%s\\x09\\\"b\xC3\xA9\""
         " text \"The directory a%s\\x09\\\"b\xC3\xA9 does not exist. Do you want to create it?\""},
        {[] { return ZcfMessageBox(9002, 14524, MB_OKCANCEL, IDOK); }, IDCANCEL,
         "message-box 9002 14524 flags 1,1 -> cancel"
         " text \"No spreadsheet program is installed on this computer; the file is written all the same.\""},
        {[] { return ZcfMessageBox(9000, 14044, std::string("x"), MB_OK, IDOK); }, IDOK,
         "message-box 9000 14044 flags 0,1 -> ok \"x\"" + exported},
        {[] { return ZcfMessageBox(9000, 1, MB_OK, IDOK); }, IDOK, "message-box 9000 1 flags 0,1 -> ok text \"\""},
    };
    // Each case expects exactly its own line, so the lines of earlier cases must no longer be
    // there when Lines is called.
    for (const Case& c : cases) {
        EXPECT_EQ(c.ask(), c.answer) << c.line;
        EXPECT_EQ(Lines("message-box"), std::vector<std::string>{c.line});
    }
}

TEST(TextService, GivesTextsByIdAndNothingForAnUnknownId)
{
    // An unknown id gives an empty text. The last message-box case relies on this when it records
    // text "".
    EXPECT_EQ(Txts::GetString(14021), "Statistics");
    EXPECT_EQ(Txts::GetString(14022), "Units");
    EXPECT_EQ(Txts::GetString(14023), "Results");
    EXPECT_EQ(Txts::GetString(1), "");
}

TEST_F(TrackingTest, ErrorsAreRecordedWithCodeLocationAndArguments)
{
    QMVZcfHostInterface host;
    const QMGenCodeLocation location(".\\Implementation\\QMVAnaExporter", "virtual QMVAnaExporter::~QMVAnaExporter()", 142);
    // ReportAndDisplay records "error" with the code in hex, the file, the line number, the
    // function and the quoted arguments. Report records "error-report", and with no arguments
    // nothing follows the function.
    host.ReportAndDisplay(0xE02A38A7, {"disk full"}, location);
    host.Report(0xA02A36B0, {}, location);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "error 0xE02A38A7 .\\Implementation\\QMVAnaExporter 142 virtual "
                           "QMVAnaExporter::~QMVAnaExporter() \"disk full\"",
                           "error-report 0xA02A36B0 .\\Implementation\\QMVAnaExporter 142 virtual "
                           "QMVAnaExporter::~QMVAnaExporter()"}));
}

TEST(Hooks, AnswersAreTakenInOrderUntilNoneIsLeft)
{
    hooks::Reset();
    // Queued answers come out first in, first out. An empty string is a real answer, distinct from
    // nullopt, which means the queue is empty.
    hooks::QueueInputBoxAnswer("first");
    hooks::QueueInputBoxAnswer("");
    EXPECT_EQ(hooks::TakeInputBoxAnswer(), "first");
    EXPECT_EQ(hooks::TakeInputBoxAnswer(), "");
    EXPECT_EQ(hooks::TakeInputBoxAnswer(), std::nullopt);
    hooks::QueuePathDialogAnswer("Z:\\out");
    EXPECT_EQ(hooks::TakePathDialogAnswer(), "Z:\\out");
    EXPECT_EQ(hooks::TakePathDialogAnswer(), std::nullopt);
    hooks::QueueEditorAnswer({true, std::string("X")});
    EXPECT_TRUE(hooks::TakeEditorAnswer().confirm);
    // Once the editor queue is empty, TakeEditorAnswer still returns an answer, but one whose
    // confirm is false.
    EXPECT_FALSE(hooks::TakeEditorAnswer().confirm);
    hooks::SetFault(hooks::Fault::Open);
    EXPECT_TRUE(hooks::HasFault(hooks::Fault::Open));
    // Reset also clears injected faults.
    hooks::Reset();
    EXPECT_FALSE(hooks::HasFault(hooks::Fault::Open));
    EXPECT_FALSE(hooks::JobsDoneInHandleAction());
}

}  // namespace
