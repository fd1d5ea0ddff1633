// What the DOM reads as a file: a load, an xsl:import and document() read files only. A pipe, a device or a
// folder (or a link to one) is no document: the read fails at once, and never waits for a writer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

#include "dom_fixture.h"

namespace msxml_test {
namespace {

// A folder styles/ with a stylesheet part.xslt and a document lookup.xml, and beside them a pipe, a link to the
// pipe, a link to a device, a folder and a link to the folder; Q: names the folder above styles/.
class FileKinds : public Dom {
protected:
    void SetUp() override
    {
        Dom::SetUp();
        styles_ = dir_.path() + "/styles";
        std::filesystem::create_directory(styles_);
        dir_.Write("styles/part.xslt", R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:template match="/">imported</xsl:template></xsl:stylesheet>)");
        dir_.Write("styles/lookup.xml", "<t><v>inside</v></t>");
        ASSERT_EQ(::mkfifo((styles_ + "/pipe").c_str(), 0600), 0);
        std::filesystem::create_symlink(styles_ + "/pipe", styles_ + "/pipe-link");
        std::filesystem::create_symlink("/dev/zero", styles_ + "/zero-link");
        std::filesystem::create_directory(styles_ + "/folder");
        std::filesystem::create_directory_symlink(styles_ + "/folder", styles_ + "/folder-link");
        ::setenv("ANALYSIS_DRIVE_Q", dir_.path().c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("ANALYSIS_DRIVE_Q");
        Dom::TearDown();
    }

    // What the call gives, within a deadline: a call that waits for a writer fails the test (and a writer of the
    // pipe then lets it go on).
    std::string Within(const std::function<std::string()>& call)
    {
        std::future<std::string> result = std::async(std::launch::async, call);
        if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the read waits";
            const int writer = ::open((styles_ + "/pipe").c_str(), O_WRONLY | O_NONBLOCK);
            result.wait();
            if (writer >= 0) ::close(writer);
        }
        return result.get();
    }

    static std::string Load(const std::string& windowsPath)
    {
        Ptr<IXMLDOMDocument2> doc = NewDocument();
        Variant path(windowsPath);
        VARIANT_BOOL ok = VARIANT_FALSE;
        const HRESULT hr = doc->load(path.v, &ok);
        return hr == S_OK && ok == VARIANT_TRUE ? "loaded" : "refused";
    }
    // The output of a stylesheet of styles/ with the text, or "refused" when the transformation fails.
    std::string Run(const std::string& stylesheet)
    {
        dir_.Write("styles/run.xslt", stylesheet);
        Ptr<IXMLDOMDocument2> style = NewDocument();
        Variant path("Q:\\styles\\run.xslt");
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ(style->load(path.v, &ok), S_OK);
        Variant allow;
        allow.v.vt = VT_BOOL;
        allow.v.boolVal = VARIANT_TRUE;
        EXPECT_EQ(style->setProperty(B("AllowDocumentFunction"), allow.v), S_OK);
        Ptr<IXMLDOMDocument2> source = Parse("<a/>");
        Bstr out;
        return SUCCEEDED(source->transformNode(style.get(), out.out())) ? out.utf8() : "refused";
    }

    TempDir dir_;
    std::string styles_;
};

TEST_F(FileKinds, OnlyFilesAreRead)
{
    const auto importer = [](const std::string& href) {
        return R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"><xsl:import href=")" +
               href + R"("/><xsl:output method="text"/></xsl:stylesheet>)";
    };
    const auto reader = [](const std::string& href) {
        return R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"><xsl:output )"
               R"(method="text"/><xsl:template match="/"><xsl:value-of select="document(')" +
               href + R"(')/t/v"/></xsl:template></xsl:stylesheet>)";
    };
    EXPECT_EQ(Within([&] { return Load("Q:\\styles\\part.xslt"); }), "loaded");
    EXPECT_EQ(Within([&] { return Run(importer("part.xslt")); }), "imported");
    EXPECT_EQ(Within([&] { return Run(reader("lookup.xml")); }), "inside");
    for (const std::string name : {"pipe", "pipe-link", "zero-link", "folder", "folder-link"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Within([&] { return Load("Q:\\styles\\" + name); }), "refused");
        EXPECT_EQ(Within([&] { return Run(importer(name)); }), "refused");
        // document() of a file that it may not read (one out of the folder) fails the transformation; of one that
        // holds no document, it gives no node.
        EXPECT_EQ(Within([&] { return Run(reader(name)); }), name == "zero-link" ? "refused" : "");
    }
}

}  // namespace
}  // namespace msxml_test
