#include <gtest/gtest.h>

#include <array>
#include <string>

#include "qorlib/JNRUrl.h"
#include "qorlib/SPath.h"

using namespace QorLib301;

namespace {

// Holds the four results of one split, so a test row can give them together.
struct Parts {
    std::u16string drive, directory, name, extension;
};

// Splits with every buffer wanted and large enough.
Parts SplitAll(const char16_t* path, char16_t separator, bool* ok = nullptr)
{
    // The buffers start zeroed, so a part SplitPath leaves unwritten still reads as an empty
    // string.
    std::array<OLECHAR, 64> drive{}, directory{}, name{}, extension{};
    const bool result = SplitPath(path, drive.data(), drive.size(), directory.data(), directory.size(), name.data(),
                                  name.size(), extension.data(), extension.size(), separator);
    if (ok) *ok = result;
    // Each buffer is read up to its first zero.
    return {drive.data(), directory.data(), name.data(), extension.data()};
}

}  // namespace

TEST(SPathSplit, SplitsAtTheSeparatorAndTheLastDot)
{
    struct Case {
        const char16_t* path;
        char16_t separator;
        Parts expected;
    } const cases[] = {
        {u"C:\\reports\\Sales.zqt", u'\\', {u"C:", u"\\reports\\", u"Sales", u".zqt"}},
        {u"c:Sales.zqt", u'\\', {u"c:", u"", u"Sales", u".zqt"}},
        {u"\\\\srv\\share\\x.tar.gz", u'\\', {u"", u"\\\\srv\\share\\", u"x.tar", u".gz"}},
        {u"Sales", u'\\', {u"", u"", u"Sales", u""}},
        {u"Sales.", u'\\', {u"", u"", u"Sales", u"."}},
        {u".profile", u'\\', {u"", u"", u"", u".profile"}},
        {u"dir.v2\\file", u'\\', {u"", u"dir.v2\\", u"file", u""}},
        {u"D:\\upload\\", u'\\', {u"D:", u"\\upload\\", u"", u""}},
        {u"", u'\\', {u"", u"", u"", u""}},
        // The other slash is an ordinary character.
        {u"a/b\\c.txt", u'\\', {u"", u"a/b\\", u"c", u".txt"}},
        {u"a/b\\c.txt", u'/', {u"", u"a/", u"b\\c", u".txt"}},
        {u"/srv/files/report.pdf", u'/', {u"", u"/srv/files/", u"report", u".pdf"}},
        // With the slash there is no drive.
        {u"C:/x/y.z", u'/', {u"", u"C:/x/", u"y", u".z"}},
        {u"1:\\x", u'\\', {u"", u"1:\\", u"x", u""}},
    };
    for (const Case& c : cases) {
        bool ok = false;
        const Parts got = SplitAll(c.path, c.separator, &ok);
        // Buffers of 64 characters are large enough for every row, so each split must succeed.
        EXPECT_TRUE(ok);
        EXPECT_EQ(got.drive, c.expected.drive) << std::u16string(c.path).size();
        EXPECT_EQ(got.directory, c.expected.directory) << std::u16string(c.path).size();
        EXPECT_EQ(got.name, c.expected.name) << std::u16string(c.path).size();
        EXPECT_EQ(got.extension, c.expected.extension) << std::u16string(c.path).size();
    }
}

TEST(SPathSplit, FillsOnlyTheBuffersGiven)
{
    OLECHAR extension[256];
    // Only the extension buffer is given: null pointers with size 0 mark parts that are not
    // wanted.
    ASSERT_TRUE(SplitPath(u"C:\\out\\report.pdf", nullptr, 0, nullptr, 0, nullptr, 0, extension, 256, u'\\'));
    EXPECT_EQ(std::u16string(extension), u".pdf");

    OLECHAR name[8];
    OLECHAR untouched[4] = {u'x', u'y', u'z', 0};
    ASSERT_TRUE(SplitPath(u"C:\\out\\report.pdf", nullptr, 0, nullptr, 0, name, 8, nullptr, 0, u'\\'));
    EXPECT_EQ(std::u16string(name), u"report");
    EXPECT_EQ(std::u16string(untouched), u"xyz");
    // A buffer pointer of null with a size is not wanted either.
    ASSERT_TRUE(SplitPath(u"x\\y.z", nullptr, 100, nullptr, 100, name, 8, nullptr, 100, u'\\'));
    EXPECT_EQ(std::u16string(name), u"y");
}

TEST(SPathSplit, TooSmallBuffersFailWithoutWritingBeyondThem)
{
    // Each buffer sits between guards; under AddressSanitizer an overflow of a heap buffer also fails.
    struct Case {
        std::size_t driveSize, directorySize, nameSize, extensionSize;
        bool ok;
    } const cases[] = {
        {3, 10, 6, 5, true},    // "C:", "\reports\", "Sales", ".zqt" just fit
        {2, 10, 6, 5, false},   // drive one short
        {3, 9, 6, 5, false},    // directory one short
        {3, 10, 5, 5, false},   // name one short
        {3, 10, 6, 4, false},   // extension one short
        {0, 10, 6, 5, false},   // a wanted buffer of size 0
        {3, 10, 6, 1, false},
    };
    for (const Case& c : cases) {
        // Each buffer gets one '#' guard before and one after: the call is given index 1 and size
        // n, so indexes 0 and n + 1 must keep their '#'.
        auto make = [](std::size_t n) { return std::u16string(n + 2, u'#'); };
        std::u16string drive = make(c.driveSize), directory = make(c.directorySize), name = make(c.nameSize),
                       extension = make(c.extensionSize);
        const bool ok = SplitPath(u"C:\\reports\\Sales.zqt", &drive[1], c.driveSize, &directory[1], c.directorySize,
                                  &name[1], c.nameSize, &extension[1], c.extensionSize, u'\\');
        EXPECT_EQ(ok, c.ok) << c.driveSize << " " << c.directorySize << " " << c.nameSize << " " << c.extensionSize;
        for (std::u16string* buffer : {&drive, &directory, &name, &extension}) {
            EXPECT_EQ(buffer->front(), u'#');
            EXPECT_EQ(buffer->back(), u'#');  // the guard after the last character of the buffer
        }
        if (!ok) {
            // Every wanted buffer with room is emptied.
            for (auto [buffer, size] : {std::pair{&drive, c.driveSize}, std::pair{&directory, c.directorySize},
                                        std::pair{&name, c.nameSize}, std::pair{&extension, c.extensionSize}}) {
                // On failure each wanted buffer with room has its first character set to zero,
                // while a zero-size buffer keeps its '#'.
                EXPECT_EQ((*buffer)[1], size > 0 ? u'\0' : u'#');
            }
        }
    }
    // "long-name" needs 10 characters with its terminator, so heap buffers of 1 and 4 are both too
    // small. Under AddressSanitizer a write past them would fail the test.
    for (std::size_t size : {1u, 4u}) {
        auto* heap = new OLECHAR[size];
        EXPECT_FALSE(SplitPath(u"a\\long-name.txt", nullptr, 0, nullptr, 0, heap, size, nullptr, 0, u'\\'));
        EXPECT_EQ(heap[0], u'\0');
        delete[] heap;
    }
    OLECHAR name[4] = {u'k', 0, 0, 0};
    // A null path fails and still empties the wanted name buffer.
    EXPECT_FALSE(SplitPath(nullptr, nullptr, 0, nullptr, 0, name, 4, nullptr, 0, u'\\'));
    EXPECT_EQ(name[0], u'\0');
}

TEST(SPathSplitEx, FolderNameAndExtension)
{
    struct Case {
        const char16_t* path;
        const char16_t* folder;
        const char16_t* name;
        const char16_t* extension;
    } const cases[] = {
        {u"C:\\reports\\Sales.zqt", u"C:\\reports\\", u"Sales", u".zqt"},
        {u"D:\\upload\\tmp1A2B.tmp", u"D:\\upload\\", u"tmp1A2B", u".tmp"},
        {u"Sales.zqt", u"", u"Sales", u".zqt"},
        {u"D:\\upload\\noext", u"D:\\upload\\", u"noext", u""},
        {u"", u"", u"", u""},
    };
    for (const Case& c : cases) {
        // The outputs start as "old", so the test shows that every part is overwritten, even with
        // an empty string.
        SWCharString folder(u"old"), name(u"old"), extension(u"old");
        SplitPathEx(SWCharString(c.path), folder, name, extension);
        EXPECT_EQ(folder.str(), c.folder);
        EXPECT_EQ(name.str(), c.name);
        EXPECT_EQ(extension.str(), c.extension);
    }
    // The path may be one of the outputs.
    SWCharString path(u"C:\\a\\b.c"), name, extension;
    // The input string is also the folder output. The result shows the split is taken before the
    // folder is written.
    SplitPathEx(path, path, name, extension);
    EXPECT_EQ(path.str(), u"C:\\a\\");
    EXPECT_EQ(name.str(), u"b");
    EXPECT_EQ(extension.str(), u".c");
}

TEST(SPathUnify, EverySlashBecomesTheSeparator)
{
    SWCharString text(u"a/b\\c//d\\\\e");
    // Every slash of either kind becomes the separator, and doubled slashes stay doubled rather
    // than being merged.
    EXPECT_EQ(UnifyAllSlashes(text, u'\\').str(), u"a\\b\\c\\\\d\\\\e");
    // The string is changed in place, and the same text is returned.
    EXPECT_EQ(text.str(), u"a\\b\\c\\\\d\\\\e");
    EXPECT_EQ(UnifyAllSlashes(text, u'/').str(), u"a/b/c//d//e");
    SWCharString none(u"plain");
    EXPECT_EQ(UnifyAllSlashes(none, u'/').str(), u"plain");
}

TEST(JNRUrlParse, ValidUrlsGiveTheirParts)
{
    struct Case {
        const char16_t* url;
        const char16_t* area;
        const char16_t* directory;
        const char16_t* filename;
    } const cases[] = {
        {u"repository://Input/a_123/456/789/report.zqt", u"Input", u"a_123/456/789", u"report.zqt"},
        {u"repository://Output/a_5/7/out.pdf", u"Output", u"a_5/7", u"out.pdf"},
        {u"REPOSITORY://Input/file.zqt", u"Input", u"", u"file.zqt"},
        {u"repository://Input/a b/Sales Report (2).xls", u"Input", u"a b", u"Sales Report (2).xls"},
        {u"repository://Input/x/noextension", u"Input", u"x", u"noextension"},
        {u"repository://In-put_2/x/.hidden", u"In-put_2", u"x", u".hidden"},
        {u"repository://Input/d/\u00e9t\u00e9.zqt", u"Input", u"d", u"\u00e9t\u00e9.zqt"},
    };
    for (const Case& c : cases) {
        const JNRUrl url{SWCharString(c.url)};
        // GetUrl returns the text exactly as given.
        EXPECT_EQ(url.GetUrl().str(), c.url);
        EXPECT_EQ(url.GetArea().str(), c.area);
        EXPECT_EQ(url.GetDirectory().str(), c.directory);
        EXPECT_EQ(url.GetFilename().str(), c.filename);
    }
    // GetPath joins directory and filename with "/", leaving out the area.
    EXPECT_EQ(JNRUrl(SWCharString(u"repository://Input/a/b/c.zqt")).GetPath().str(), u"a/b/c.zqt");
}

TEST(JNRUrlParse, OtherTextsThrowWithTheirText)
{
    const char16_t* bad[] = {
        u"",
        u"report.zqt",
        u"C:\\reports\\Sales.zqt",
        u"file:///tmp/x.zqt",
        u"http://Input/a/b.zqt",
        u"vault://Input/a/b.zqt",
        u"repositories://Input/a.zqt",
        u"repository:/Input/a.zqt",
        u"repository://",
        u"repository://Input",
        u"repository://Input/",
        u"repository:///a.zqt",
        u"repository://Input/a//b.zqt",
        u"repository://Input/a/",
        u"repository://Input/../secret",
        u"repository://Input/a/./b",
        u"repository://In put/a.zqt",
        u"repository://Input/a\\b.zqt",
        u"repository://Input/c:x",
        u"repository://Input/a\nb",
        u"repository://Input:80/a.zqt",
    };
    for (const char16_t* text : bad) {
        try {
            JNRUrl url{SWCharString(text)};
            ADD_FAILURE() << "accepted a text of " << std::u16string(text).size() << " characters";
        } catch (const JNRUrlException& e) {
            // The exception keeps the rejected text, and its message is a fixed prefix followed by
            // that text.
            EXPECT_EQ(e.getUrl().str(), text);
            EXPECT_EQ(e.getMessage().str(), std::u16string(u"Not a file repository URL: ") + text);
            EXPECT_NE(std::string(e.what()).find("Not a file repository URL"), std::string::npos);
        }
    }
}
