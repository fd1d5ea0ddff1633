// The hosts' text form of dialog scripts.
#include <gtest/gtest.h>

#include <string>

#include "mfc/ui.h"

namespace {

using Kind = mfc::DialogAction::Kind;

// Each string is parsed as a one-action script and described back, and the round trip must give
// the same text. This covers the optional item forms "3", "*" and "-", and three rename forms: no
// label, an empty label written as a trailing blank, and a label containing blanks.
TEST(ScriptParseTest, EachActionReadsBackAsWritten)
{
    const char* actions[] = {
        "text 14024 ;",  // TEXT runs to the end; written back without its escape
        "tick 14005", "tick 14005 3", "untick 14005 *", "select 14028 1", "select 14028 -", "click 14022",
        "focus 14013", "dblclk 14012", "header 14005", "rename 14012 0 New name", "rename 14012 0", "rename 14012 0 ",
        "show 14001", "ok", "cancel",
    };
    for (const char* text : actions) {
        // The "text" entry is fed with its semicolon escaped, because an unescaped one would end
        // the action and leave an empty one after it, which is refused. DescribeAction writes the
        // text back without the backslash.
        const std::string input = std::string(text) == "text 14024 ;" ? "text 14024 \\;" : text;
        const mfc::DialogScript script = mfc::ParseDialogScript(input);
        ASSERT_EQ(script.size(), 1u) << text;
        EXPECT_EQ(mfc::DescribeAction(script[0]), text);
    }
}

TEST(ScriptParseTest, ActionsAreSplitAtUnescapedSemicolonsAndTextKeepsBlanks)
{
    // The C++ literal holds "C:\\out\;", so the parser reads one literal backslash and an escaped
    // semicolon into the text. The double blank between x and y is kept.
    const mfc::DialogScript script = mfc::ParseDialogScript("text 14021 C:\\\\out\\; x  y;select 14028 0;ok");
    ASSERT_EQ(script.size(), 3u);
    EXPECT_EQ(script[0].kind, Kind::Text);
    EXPECT_EQ(script[0].control, 14021);
    EXPECT_EQ(script[0].text, "C:\\out; x  y");
    EXPECT_EQ(script[1].kind, Kind::Select);
    EXPECT_EQ(script[1].item, 0);
    EXPECT_EQ(script[2].kind, Kind::Ok);

    // Rename with nothing after the item leaves the text unset, while a single trailing blank
    // gives a present but empty label.
    const mfc::DialogScript rename = mfc::ParseDialogScript("rename 14012 2;rename 14012 2 ");
    EXPECT_FALSE(rename[0].text.has_value());  // abandoned
    EXPECT_EQ(rename[1].text, "");             // an empty label
    EXPECT_EQ(mfc::ParseDialogScript("tick 14005 *")[0].item, mfc::DialogAction::kAllItems);
    EXPECT_EQ(mfc::ParseDialogScript("tick 14005")[0].item, mfc::DialogAction::kNoItem);
    EXPECT_TRUE(mfc::ParseDialogScript("").empty());
}

TEST(ScriptParseTest, TextIsUtf8OutsideAndWindows1252Inside)
{
    // The parser turns UTF-8 input into single-byte Windows-1252 text and DescribeAction turns it
    // back. For example, the two bytes C3 BC become FC, and the three bytes E2 82 AC become 80.
    const mfc::DialogScript script = mfc::ParseDialogScript("text 1 Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC");
    EXPECT_EQ(script[0].text, "Gr\xFC\xDF" "e \x80");
    EXPECT_EQ(mfc::DescribeAction(script[0]), "text 1 Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC");
}

TEST(ScriptParseTest, BadScriptsAreRefusedWithTheActionNamed)
{
    // Each message quotes the whole action as written and then the reason. "click  5" shows that
    // fields are split at single blanks, so the second blank yields an empty control id. 70000 is
    // refused like a non-number.
    const struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"jump 1", "bad script action \"jump 1\": unknown action \"jump\""},
        {"ok;;cancel", "bad script action \"\": an action is empty"},
        {"ok;", "bad script action \"\": an action is empty"},
        {"click", "bad script action \"click\": a control id is missing"},
        {"click x", "bad script action \"click x\": bad control id \"x\""},
        {"click 70000", "bad script action \"click 70000\": bad control id \"70000\""},
        {"click  5", "bad script action \"click  5\": bad control id \"\""},
        {"click 5 6", "bad script action \"click 5 6\": unexpected \"6\""},
        {"select 5", "bad script action \"select 5\": an item is missing"},
        {"select 5 -1", "bad script action \"select 5 -1\": bad item \"-1\""},
        {"tick 5 a", "bad script action \"tick 5 a\": bad item \"a\""},
        {"rename 5", "bad script action \"rename 5\": an item is missing"},
        {"ok now", "bad script action \"ok now\": unexpected \"now\""},
        {"text 5 a\\b", "bad script action \"text 5 a\\b\": a backslash must be followed by ';' or '\\'"},
        {"text 5 a\\", "bad script action \"text 5 a\\\": a backslash must be followed by ';' or '\\'"},
    };
    // A parse that returns normally is recorded as a failure. An exception of another type escapes
    // the loop and fails the whole test.
    for (const auto& c : cases) {
        try {
            mfc::ParseDialogScript(c.script);
            ADD_FAILURE() << c.script;
        } catch (const mfc::ScriptSyntaxError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.script;
        }
    }
}

}  // namespace
