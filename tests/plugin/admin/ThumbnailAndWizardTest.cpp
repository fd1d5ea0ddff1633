// The report's thumbnail and the new-report wizard's frameset.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AdminPageFixture.h"
#include "admin/AdminPageParts.h"
#include "pages/BasicPage.h"

namespace thumbnail_and_wizard_test {

using admin_fixture::InHouse;
using admin_fixture::PagePtr;
using testsupport::Narrow;

// The thumbnail resource as bytes, read in binary; a file that cannot be opened gives an empty
// vector, which the size check of the test below stops at.
std::vector<BYTE> ThumbnailFile()
{
    std::ifstream in(std::string(ANALYSIS_SOURCE_DIR) + "/plugin/resources/thumbnail.gif", std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ThumbnailTest : public AdminPageFixture {};

TEST_F(ThumbnailTest, AnyIdGivesThePicturesBytesWithoutAMimeType)
{
    const std::vector<BYTE> picture = ThumbnailFile();
    // The size check fails at once on a missing or different resource file, before any output is
    // compared.
    ASSERT_EQ(picture.size(), 2287u);
    // Empty, markup and unknown ids all give the same picture: an id must be posted, but it does
    // not choose the bytes.
    for (const char16_t* id : {u"1", u"999999", u"", u"<x>"}) {
        SCOPED_TRACE(Narrow(id));
        auto request = PageRequest();
        request->SetPostValue(u"id", id);
        PagePtr page = NewPage();
        EXPECT_EQ(page->HandleGetThumbnail(request->Object(), nullptr), 1);
        const auto output = request->Output();
        // Exactly one part, binary, holding the whole file.
        ASSERT_EQ(output.size(), 1u);
        EXPECT_FALSE(output[0].isText);
        EXPECT_EQ(output[0].bytes, picture);
        // No MIME type is set, while two header lines are written.
        EXPECT_FALSE(request->MimeType().has_value());
        EXPECT_EQ(request->HeaderLines().size(), 2u);
    }
}

TEST_F(ThumbnailTest, WithoutIdTheMessagePageAndNoPicture)
{
    auto request = PageRequest();
    request->RemovePostValue(u"id");
    PagePtr page = NewPage();
    EXPECT_EQ(page->HandleGetThumbnail(request->Object(), nullptr), 1);
    auto other = PageRequest();
    CBasicPage::DisplayHTMLMessage(other->Object(), u"id");
    EXPECT_EQ(request->Text(), other->Text());
    // The message page is the whole output: no bytes are written.
    EXPECT_TRUE(request->Bytes().empty());
}

TEST_F(ThumbnailTest, NoPictureGivesAnEmptyBodyAndARefusedOneIsReported)
{
    // A picture that cannot be had leaves the bytes empty: an empty body, done.
    auto request = PageRequest();
    ATL::CComPtr<PageOutput> output = request->Facet<PageOutput>();
    ATL::CComPtr<ErrorLog> log = request->Facet<ErrorLog>();
    // WriteBytesPage called directly with an empty buffer still returns 1 and writes one empty
    // binary part, logging nothing.
    EXPECT_EQ(admin::WriteBytesPage(output, QorLib301::SSimpleBuffer(), log, "f", 1), 1);
    const auto parts = request->Output();
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_FALSE(parts[0].isText);
    EXPECT_TRUE(parts[0].bytes.empty());
    EXPECT_TRUE(request->ErrorLogEntries().empty());

    // Bytes that the output refuses: reported (47369), still done.
    auto refused = PageRequest();
    // The output refuses the bytes; the handler still gives 1 but logs the in-house message 47369
    // under its own name.
    refused->faults().FailCall("PageOutput::WriteBytes", E_FAIL);
    PagePtr page = NewPage();
    EXPECT_EQ(page->HandleGetThumbnail(refused->Object(), refused->Facet<ErrorLog>()), 1);
    ASSERT_EQ(refused->ErrorLogEntries().size(), 1u);
    EXPECT_EQ(refused->ErrorLogEntries()[0].text, InHouse(47369));
    EXPECT_EQ(refused->ErrorLogEntries()[0].function, u"CAnalysisAdminPage::HandleGetThumbnail");
}

class WizardFramesetTest : public AdminPageFixture {};

TEST_F(WizardFramesetTest, FourFramesOfTheKindsNewObjectUrlForThePostedFolder)
{
    struct Case {
        const char16_t* id;  // null: not posted
        const char16_t* folder;
    } const cases[] = {{u"111", u"111"}, {nullptr, u"0"}, {u"1&cmd=x", u"1%26cmd%3Dx"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id ? Narrow(c.id) : "no id");
        auto request = PageRequest();
        if (c.id) request->SetPostValue(u"id", c.id);
        else request->RemovePostValue(u"id");
        PagePtr page = NewPage();
        // This handler returns an HRESULT, S_OK, where the strips return 1.
        EXPECT_EQ(page->HandleGetNewObjectFrmset(request->Object(), nullptr), S_OK);
        const std::u16string text = request->Text();
        // The URLs sit in a script string: backslashes doubled, and each ampersand written as \x26
        // followed by "amp;".
        const std::u16string base = u"src=\"/zelmont/web.dll\\\\admin\\\\reports\\\\infoobject.zpg?action=-7\\x26amp;"
                                    u"obtype=VantorZelmont.Analysis\\x26amp;cmd=";
        // The four frames must come in this order; the position moves on only when a frame is
        // found, so one missing frame still lets the rest be checked.
        std::size_t at = 0;
        for (const auto& [frame, command] : {std::pair{u"ReportPath", u"newp"}, std::pair{u"Folder", u"newl"},
                                             std::pair{u"ObjectCategories", u"newc"}, std::pair{u"SubmitFrame", u"newbot"}}) {
            const std::u16string expected = u"<frame name=\"" + std::u16string(frame) + u"\" " + base + command +
                                            u"\\x26amp;id=" + c.folder + u"\"";
            const auto found = text.find(expected, at);
            EXPECT_NE(found, std::u16string::npos) << Narrow(expected) << "\n" << Narrow(text);
            if (found != std::u16string::npos) at = found;
        }
        EXPECT_NE(text.find(u"rows=\"105,*,30\" onload=\"setSubmitButton()\""), std::u16string::npos);
    }
}

TEST_F(WizardFramesetTest, ARefusedPageIsAFailureReportedToTheRequestsOwnLog)
{
    auto request = PageRequest();
    // With no log passed, a refused page still leaves one entry in the request's own log, and the
    // handler gives E_FAIL.
    request->faults().FailCall("PageOutput::WriteText", E_FAIL);
    PagePtr page = NewPage();
    EXPECT_EQ(page->HandleGetNewObjectFrmset(request->Object(), nullptr), E_FAIL);
    ASSERT_EQ(request->ErrorLogEntries().size(), 1u);
    EXPECT_EQ(request->ErrorLogEntries()[0].text, InHouse(47369));
    EXPECT_EQ(request->ErrorLogEntries()[0].function, u"CAnalysisAdminPage::HandleGetNewObjectFrmset");

    // The same page object, on a request lacking the ClientData interface: the handler still gives
    // S_OK and logs one entry, message 42254.
    auto missing = PageRequest();
    missing->faults().DisableInterface(IID_ClientData);
    EXPECT_EQ(page->HandleGetNewObjectFrmset(missing->Object(), nullptr), S_OK);
    ASSERT_EQ(missing->ErrorLogEntries().size(), 1u);
    EXPECT_EQ(missing->ErrorLogEntries()[0].text, InHouse(42254));
}

// The pages ask the plug-in's collection for some in-house messages, which its
// own table lacks: they get the in-house texts, never an empty report.
TEST(AdminPageParts, InHouseMessagesAskedOfThePluginCollectionGiveTheInHouseTexts)
{
    // The ids the tests above expect in logs, and 42256; each must give its in-house text and
    // never an empty message.
    for (const UINT id : {42254u, 42256u, 47369u}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(admin::PluginMessage(id).str(), InHouse(id));
        EXPECT_FALSE(admin::PluginMessage(id).isEmpty());
    }
}

}  // namespace thumbnail_and_wizard_test
