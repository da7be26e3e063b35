/*
 * Checks that gXml documents survive the trip to disk and back, and that bad input or a failed
 * save does no harm. Most tests build a tree with the gXmlAdd functions, then print it or save it
 * into a scratch folder, and read values back with the gXmlGet functions. The getter tests skip
 * the disk and read from a one-element document in memory. The tests at the end cover files
 * refused before parsing, and compare the nesting measure with the depth of the tree that TinyXML
 * itself builds. Process-wide settings such as the locale and the file size limit are put back
 * before a test ends, since later tests share the process.
 */
#include "ktl/src/xml.h"
#include "ktl/src/xml_nesting.h"

#include "tests/support/hang_limit.h"
#include "tests/support/save_failures.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Bounds far from every file these tests write, unless a test is about them.
const gXmlLimits kLimits = {1024 * 1024, 16};

// The process runs with the "C" locale, as under LANG=C, for the scope.
class CLocaleScope
{
public:
    // A null locale only asks for the current setting. The answer is copied because a later
    // setlocale call may overwrite the string it points to, and the initializer runs before the
    // body makes that call.
    CLocaleScope() : m_previous(std::setlocale(LC_ALL, nullptr))
    {
        std::setlocale(LC_ALL, "C");
    }
    ~CLocaleScope()
    {
        // setlocale accepts the string it returned earlier, even when that string describes
        // different locales for different categories.
        std::setlocale(LC_ALL, m_previous.c_str());
    }

private:
    std::string m_previous;
};

// A file that cannot be opened reads as an empty string, so comparing the result with known
// content also fails when the file has vanished.
std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    // The unnamed stream is closed at the end of the statement, so the bytes are written out
    // before the caller goes on. Existing content is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
}

// An element <value>text</value> under a root, for the getter tables.
struct OneValue
{
    // The text goes in as raw bytes, not through wxString, so a test can store bytes that are not
    // UTF-8.
    explicit OneValue(const char* text)
    {
        root = doc.CreateDocument("Test");
        gXmlAddText(root, text, "value");
    }
    gXml doc;
    // Points into doc's tree, so it is valid only as long as doc lives.
    TiXmlElement* root = nullptr;
};

// The accented letters take two bytes in UTF-8 and the dash three. The dash has no place in
// Latin-1, so a conversion through Latin-1 could not bring this text back whole.
const wxString kAccented = wxString::FromUTF8("Straton 3200 – Café Ünter");
} // namespace

TEST(XmlDocument, RoundTripThroughANonAsciiPathUnderTheCLocale)
{
    CLocaleScope cLocale;
    testsupport::TempFolder folder{"mz-xml"};
    ASSERT_FALSE(folder.Path().empty());
    const std::string utf8Folder = folder.Path() + "/Présets";
    // The folder is made from the raw UTF-8 bytes, with no wxWidgets conversion. SaveFile must
    // arrive at the same bytes from the wxString, or it finds no such folder.
    ASSERT_EQ(mkdir(utf8Folder.c_str(), 0755), 0);
    const std::string utf8Path = utf8Folder + "/Négatif.mzpreset";
    const wxString path = wxString::FromUTF8(utf8Path);

    // Whole seconds and a year that two digits can carry: the stored form is "24/05/06 07:08:09",
    // so anything finer would be lost and the final comparison would fail.
    const wxDateTime when(6, wxDateTime::May, 2024, 7, 8, 9);
    {
        gXml doc;
        TiXmlElement* root = doc.CreateDocument("MezzotonePreset");
        ASSERT_NE(root, nullptr);
        // The constructor links the element under root. The tree then owns it and frees it along
        // with the document, so there is no delete here.
        gXmlElement* general = new gXmlElement("General", root);
        ASSERT_TRUE(gXmlAddUInt(general, 133, "version"));
        // 4294967295 is the largest 32-bit unsigned value. It would come back changed if writing
        // or reading passed through a signed 32-bit number.
        ASSERT_TRUE(gXmlAddUInt(general, 4294967295u, "largest"));
        ASSERT_TRUE(gXmlAddString(general, kAccented, "film"));
        ASSERT_TRUE(gXmlAddBool(general, true, "on"));
        ASSERT_TRUE(gXmlAddBool(general, false, "off"));
        ASSERT_TRUE(gXmlAddDateTime(general, when, "saved"));
        ASSERT_TRUE(doc.SaveFile(path));
    }

    struct stat info;
    // Asks the system for the exact bytes. Loading through gXml alone would not notice a name
    // converted wrongly in the same way on both saving and loading.
    ASSERT_EQ(stat(utf8Path.c_str(), &info), 0) << "the file name must be the UTF-8 bytes";
    const std::string bytes = ReadBytes(utf8Path);
    // With a start position of 0, rfind can match only at the very beginning, so this tests that
    // the file starts with the declaration.
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" ?>", 0), 0u) << bytes;
    EXPECT_NE(bytes.find("<version>133</version>"), std::string::npos);
    EXPECT_NE(bytes.find("<on>1</on>"), std::string::npos);
    EXPECT_NE(bytes.find("<saved>24/05/06 07:08:09</saved>"), std::string::npos);
    EXPECT_NE(bytes.find(kAccented.utf8_string()), std::string::npos) << "text is stored as UTF-8";

    // A second document, so that the values below can only come from the file.
    gXml doc;
    ASSERT_TRUE(doc.LoadFile(path, kLimits));
    const TiXmlElement* general = doc.FirstChildElement("MezzotonePreset")->FirstChildElement("General");
    ASSERT_NE(general, nullptr);

    std::uint32_t version = 0, largest = 0;
    wxString film;
    // Each flag starts as the opposite of what is expected, so a getter that reports success
    // without storing anything is caught.
    bool on = false, off = true;
    wxDateTime saved;
    EXPECT_TRUE(gXmlGetUInt(&version, "version", general));
    EXPECT_TRUE(gXmlGetUInt(&largest, "largest", general));
    EXPECT_TRUE(gXmlGetString(&film, "film", general));
    EXPECT_TRUE(gXmlGetBool(&on, "on", general));
    EXPECT_TRUE(gXmlGetBool(&off, "off", general));
    EXPECT_TRUE(gXmlGetDateTime(&saved, "saved", general));
    EXPECT_EQ(version, 133u);
    EXPECT_EQ(largest, 4294967295u);
    EXPECT_EQ(film, kAccented);
    EXPECT_TRUE(on);
    EXPECT_FALSE(off);
    EXPECT_EQ(saved, when);
}

TEST(XmlDocument, SecondCreateDocumentReturnsTheExistingRoot)
{
    gXml doc;
    TiXmlElement* root = doc.CreateDocument("Settings");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(doc.CreateDocument("Settings"), root);
    // A different name neither replaces the root nor adds a second one. The printout below shows
    // one declaration and one root after three calls.
    EXPECT_EQ(doc.CreateDocument("Other"), nullptr);

    TiXmlPrinter printer;
    doc.Accept(&printer);
    EXPECT_STREQ(printer.CStr(), "<?xml version=\"1.0\" ?>\n<Settings />\n");
}

TEST(XmlDocument, LoadFailsOnMissingEmptyAndMalformedFiles)
{
    testsupport::TempFolder folder{"mz-xml"};
    ASSERT_FALSE(folder.Path().empty());
    const std::string empty = folder.Path() + "/empty.xml";
    const std::string broken = folder.Path() + "/broken.xml";
    WriteBytes(empty, "");
    // <name> is still open when </Film> comes, so the file can be read but not parsed.
    WriteBytes(broken, "<?xml version=\"1.0\" ?>\n<Film><name>Pan 400</Film>\n");

    // One document serves four loads in a row, which also shows that a refusal does not stick: the
    // third load reports None although the second reported Empty.
    gXml doc;
    EXPECT_FALSE(doc.LoadFile(wxString::FromUTF8(folder.Path() + "/absent.xml"), kLimits));
    EXPECT_EQ(doc.Refusal(), gXmlRefusal::Unreadable);
    EXPECT_FALSE(doc.LoadFile(wxString::FromUTF8(empty), kLimits));
    EXPECT_EQ(doc.Refusal(), gXmlRefusal::Empty);
    EXPECT_FALSE(doc.LoadFile(wxString::FromUTF8(broken), kLimits));
    EXPECT_EQ(doc.Refusal(), gXmlRefusal::None) << "read, then refused by the parser";
    EXPECT_TRUE(doc.Error());
    EXPECT_FALSE(doc.LoadFile(wxString(), kLimits));
    EXPECT_EQ(doc.Refusal(), gXmlRefusal::Unreadable);
}

TEST(XmlDocument, FailedSaveKeepsThePreviousFileAndLeavesNoTemporary)
{
    testsupport::TempFolder folder{"mz-xml"};
    ASSERT_FALSE(folder.Path().empty());
    const std::string target = folder.Path() + "/settings.xml";
    const std::string previous = "<?xml version=\"1.0\" ?>\n<Settings />\n";
    WriteBytes(target, previous);

    gXml doc;
    TiXmlElement* root = doc.CreateDocument("Settings");
    // Each element takes at least 59 bytes (40 of text, 19 of tags), so the document is over
    // 29,500 bytes, far beyond the 4096 allowed below.
    for (int i = 0; i < 500; ++i)
        gXmlAddString(root, wxString('x', 40), "padding");

    // The file size limit makes the write fail part-way, as a full disk would.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // Only the soft limit is lowered. A process without privileges could not raise a lowered hard
    // limit again, and the tests after this one would keep it.
    small.rlim_cur = 4096;
    // Passing the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with an error instead, and SaveFile has to deal with it.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the limit and the handler are restored. A failing
    // ASSERT here would return from the test and leave both in place for the tests that follow.
    const bool saved_ok = doc.SaveFile(wxString::FromUTF8(target));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(ReadBytes(target), previous);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"settings.xml"});

    // A save that cannot replace its target (a folder stands there) fails too.
    const std::string occupied = folder.Path() + "/occupied";
    ASSERT_EQ(mkdir(occupied.c_str(), 0755), 0);
    // With something inside, the folder cannot simply be removed to make way for the file.
    ASSERT_EQ(mkdir((occupied + "/inside").c_str(), 0755), 0);
    EXPECT_FALSE(doc.SaveFile(wxString::FromUTF8(occupied)));
    EXPECT_FALSE(doc.SaveFile(wxString::FromUTF8(folder.Path() + "/missing/settings.xml")));
    // The two names are settings.xml and occupied: neither failed save left a temporary beside
    // them.
    EXPECT_EQ(folder.Names().size(), 2u);
}

TEST(XmlDocument, SaveOntoAFullDiskKeepsThePreviousFile)
{
    testsupport::TempFolder folder{"mz-xml"};
    ASSERT_FALSE(folder.Path().empty());
    gXml doc;
    TiXmlElement* root = doc.CreateDocument("Settings");
    for (int i = 0; i < 500; ++i)
        gXmlAddString(root, wxString('x', 40), "padding");

    std::string message;
    // The callback gets the small disk's path and returns the first failure as text, or an empty
    // string when all went well. That text arrives in message, which is checked at the end.
    const auto run = testsupport::RunOnSmallDisk(
        folder.Path(), 256 * 1024,
        [&](const std::string& disk) -> std::string {
            const std::string target = disk + "/settings.xml";
            const std::string previous = "<?xml version=\"1.0\" ?>\n<Settings />\n";
            // Written while there is still room, since the disk is filled only afterwards.
            WriteBytes(target, previous);
            // Neither amount is enough for a document of over 29,500 bytes. With 0 left there is
            // no room from the start; with 8192 left, part of the document may be written before
            // the space runs out, so cleaning up after a partial write is tried too.
            for (unsigned long leave : {0ul, 8ul * 1024})
            {
                if (!testsupport::FillDisk(disk, leave))
                    return "the disk did not fill";
                if (doc.SaveFile(wxString::FromUTF8(target)))
                    return "the save onto the full disk reported success, leaving " + std::to_string(leave);
                if (ReadBytes(target) != previous)
                    return "the previous file changed";
                int entries = 0;
                // Counts the entries other than the filler and the target. Any such entry is
                // something the failed save left behind.
                for (const auto& entry : std::filesystem::directory_iterator(disk))
                    entries += entry.path().filename() == "filler" || entry.path().filename() == "settings.xml" ? 0 : 1;
                if (entries != 0)
                    return "a temporary file was left behind";
            }
            return std::string();
        },
        &message);
    // A machine that does not permit the small disk skips the test and gives the reason, so that
    // it does not count as a failure of saving.
    if (run == testsupport::SmallDiskResult::NotPermitted)
        GTEST_SKIP() << message;
    EXPECT_EQ(message, "");
}

TEST(XmlDocument, SaveClearsTheTemporariesOfEarlierSavesThatWereKilled)
{
    testsupport::TempFolder folder{"mz-xml"};
    ASSERT_FALSE(folder.Path().empty());
    ASSERT_TRUE(testsupport::KilledWhileSaving(folder.Path("settings.xml")));
    // The killed save must have left a file, or the check after the next save would hold without
    // anything having been cleared.
    ASSERT_EQ(folder.Names().size(), 1u);

    gXml doc;
    doc.CreateDocument("Settings");
    ASSERT_TRUE(doc.SaveFile(wxString::FromUTF8(folder.Path("settings.xml"))));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"settings.xml"});
}

TEST(XmlDocument, SaveReplacesTheFileBehindALinkAndKeepsItsPermissions)
{
    testsupport::TempFolder folder{"mz-xml"};
    ASSERT_FALSE(folder.Path().empty());
    const std::string real = folder.Path() + "/real.xml";
    const std::string link = folder.Path() + "/link.xml";
    WriteBytes(real, "old");
    // 0640 differs from the 0644 that a new file commonly gets, so a replacement that did not copy
    // the permissions would show.
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    ASSERT_EQ(symlink("real.xml", link.c_str()), 0);

    gXml doc;
    doc.CreateDocument("Settings");
    ASSERT_TRUE(doc.SaveFile(wxString::FromUTF8(link)));

    struct stat info;
    // lstat looks at the link itself and stat at the file behind it. Together they show that the
    // link is still a link and that the file it leads to was the one replaced.
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(stat(real.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions together with the set-ID and
    // sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadBytes(real), "<?xml version=\"1.0\" ?>\n<Settings />\n");
}

TEST(XmlGetters, MissingNodeOrChildLeavesEveryOutputAsItWas)
{
    OneValue xml("5");
    std::uint32_t number = 7;
    bool flag = true;
    wxString text = "keep";
    wxDateTime date(1, wxDateTime::Jan, 2020);
    const wxDateTime original = date;

    // The casts give both entries the same type, which the loop's braced list needs. The null node
    // and the node without such a child must behave alike.
    for (const TiXmlNode* node : {static_cast<const TiXmlNode*>(nullptr), static_cast<const TiXmlNode*>(xml.root)})
    {
        EXPECT_FALSE(gXmlGetUInt(&number, "absent", node));
        EXPECT_FALSE(gXmlGetBool(&flag, "absent", node));
        EXPECT_FALSE(gXmlGetString(&text, "absent", node));
        EXPECT_FALSE(gXmlGetDateTime(&date, "absent", node));
    }
    EXPECT_EQ(number, 7u);
    EXPECT_TRUE(flag);
    EXPECT_EQ(text, "keep");
    EXPECT_EQ(date, original);

    // Without a child name the node itself is read.
    EXPECT_TRUE(gXmlGetUInt(&number, nullptr, xml.root->FirstChildElement("value")));
    EXPECT_EQ(number, 5u);
}

TEST(XmlGetters, UnsignedNumbers)
{
    struct Case
    {
        const char* text;
        bool found;
        std::uint32_t value; // 99 means "left as it was"
    };
    // Reading skips leading blanks and stops at the first character that is not a digit, so "42px"
    // gives 42. "-1" is refused instead of wrapping round to 4294967295.
    const Case cases[] = {
        {"42", true, 42},
        {"42px", true, 42},
        {"  +7", true, 7},
        {"0", true, 0},
        {"4294967295", true, 4294967295u},
        {"4294967296", false, 99}, // too large for 32 bits
        {"-1", false, 99},
        {"abc", false, 99},
        {"", false, 99},
        {"1.5e3", true, 1}, // integers only: reading stops at the point
    };
    for (const Case& c : cases)
    {
        OneValue xml(c.text);
        // No number expected to be found is 99, so an output left alone cannot be mistaken for one
        // that was read.
        std::uint32_t value = 99;
        EXPECT_EQ(gXmlGetUInt(&value, "value", xml.root), c.found) << '"' << c.text << '"';
        EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
}

TEST(XmlGetters, Flags)
{
    struct Case
    {
        const char* text;
        bool found;
        bool value; // when not found: left at its starting value, true
    };
    // A flag is read as a signed number, and any value but zero is true. That is why "-1" counts
    // here though gXmlGetUInt refuses it. "yes" and "-" hold no digits and are not found.
    const Case cases[] = {
        {"1", true, true},    {"0", true, false},   {"12ab", true, true}, {"-1", true, true}, {" 0", true, false},
        {"000", true, false}, {"yes", false, true}, {"", false, true},    {"-", false, true},
    };
    for (const Case& c : cases)
    {
        OneValue xml(c.text);
        bool value = true;
        EXPECT_EQ(gXmlGetBool(&value, "value", xml.root), c.found) << '"' << c.text << '"';
        EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
}

TEST(XmlGetters, LongTextsAreCutAtTheBufferAndAtACharacterBoundary)
{
    const std::string ascii(300, 'a');
    OneValue longText(ascii.c_str());
    wxString text;
    EXPECT_TRUE(gXmlGetString(&text, "value", longText.root));
    // 255 bytes are what a 256-byte buffer holds beside its terminating zero. The call still
    // returns true: a cut text counts as found.
    EXPECT_EQ(text, wxString(ascii.substr(0, 255)));

    // "é" takes bytes 254 and 255: it does not fit whole into 255 bytes.
    const std::string straddling = std::string(254, 'a') + "é" + "tail";
    OneValue cut(straddling.c_str());
    EXPECT_TRUE(gXmlGetString(&text, "value", cut.root));
    EXPECT_EQ(text, wxString(std::string(254, 'a')));

    // Room for the three bytes of "€" and the terminating zero, and no more.
    char small[4];
    OneValue threeBytes("€x"); // "€" is three bytes and fits, "x" does not
    EXPECT_TRUE(gXmlGetText(small, "value", threeBytes.root, sizeof small));
    EXPECT_STREQ(small, "€");
    // A size of 3 leaves two bytes for text, too few for "€", so the result is empty rather than a
    // broken character. The element was found, so the call still succeeds. With size 0 not even
    // the terminating zero fits, and the call fails.
    EXPECT_TRUE(gXmlGetText(small, "value", threeBytes.root, 3));
    EXPECT_STREQ(small, "");
    EXPECT_FALSE(gXmlGetText(small, "value", threeBytes.root, 0));

    // Numbers see only the first 63 bytes: 62 blanks, "5", then a cut "7".
    const std::string padded = std::string(62, ' ') + "57";
    OneValue number(padded.c_str());
    std::uint32_t value = 0;
    EXPECT_TRUE(gXmlGetUInt(&value, "value", number.root));
    EXPECT_EQ(value, 5u);
}

TEST(XmlGetters, TextThatIsNotUtf8IsReadAsLatin1)
{
    // In UTF-8 the byte E9 must be followed by continuation bytes, and a blank is not one. The
    // text is therefore not valid UTF-8 and is read as Latin-1, where E9 is "é".
    OneValue xml("Caf\xE9 noir");
    wxString text;
    EXPECT_TRUE(gXmlGetString(&text, "value", xml.root));
    EXPECT_EQ(text, wxString::FromUTF8("Café noir"));
}

TEST(XmlGetters, EmptyElement)
{
    OneValue xml("");
    wxString text = "keep";
    EXPECT_TRUE(gXmlGetString(&text, "value", xml.root));
    EXPECT_EQ(text, "");

    wxDateTime date(1, wxDateTime::Jan, 2020);
    const wxDateTime original = date;
    // An empty element counts as found but holds no date, so the call returns true and leaves the
    // output alone. The string getter above does overwrite its output, with an empty text.
    EXPECT_TRUE(gXmlGetDateTime(&date, "value", xml.root));
    EXPECT_EQ(date, original);
}

TEST(XmlGetters, DatesAndTimes)
{
    const wxDateTime original(1, wxDateTime::Jan, 2020);
    struct Case
    {
        const char* text;
        wxDateTime expected;
    };
    const Case cases[] = {
        {"24/05/06 07:08:09", wxDateTime(6, wxDateTime::May, 2024, 7, 8, 9)},
        {"Mon, 06 May 2024 07:08:09", wxDateTime(6, wxDateTime::May, 2024, 7, 8, 9)},
        {"2024-05-06 07:08:09", original}, // starts with a digit: only the file's own format
        {"not a date", original},
    };
    for (const Case& c : cases)
    {
        OneValue xml(c.text);
        wxDateTime date = original;
        // True means that the element exists, not that its text was a date. For "not a date" the
        // call succeeds and date keeps its starting value, so a caller has to set a sensible
        // default first.
        EXPECT_TRUE(gXmlGetDateTime(&date, "value", xml.root)) << c.text;
        EXPECT_EQ(date, c.expected) << c.text;
    }
}

TEST(XmlAdders, NamesTextsAndInvalidDates)
{
    gXml doc;
    TiXmlElement* root = doc.CreateDocument("Test");
    // An empty name, a null name and a null parent each make the call fail, and nothing is added
    // to the tree.
    EXPECT_FALSE(gXmlAddText(root, "x", ""));
    EXPECT_FALSE(gXmlAddText(root, "x", nullptr));
    EXPECT_FALSE(gXmlAddText(nullptr, "x", "name"));
    EXPECT_EQ(root->FirstChild(), nullptr);

    EXPECT_TRUE(gXmlAddText(root, "", "blank"));
    // An invalid date is stored as an empty element, which gXmlGetDateTime reads back by leaving
    // its output as it was.
    EXPECT_TRUE(gXmlAddDateTime(root, wxDateTime(), "never"));
    EXPECT_TRUE(gXmlAddString(root, wxString(), "nothing"));
    EXPECT_TRUE(gXmlAddText(root, "a < b & c", "escaped"));

    TiXmlPrinter printer;
    // Stream printing leaves out indentation and line breaks, so the expected text can be written
    // as one run.
    printer.SetStreamPrinting();
    root->Accept(&printer);
    EXPECT_STREQ(printer.CStr(), "<Test><blank></blank><never></never><nothing></nothing>"
                                 "<escaped>a &lt; b &amp; c</escaped></Test>");

    // Children come in the order they were added.
    gXmlElement* section = new gXmlElement("Section", root);
    EXPECT_EQ(root->LastChild(), section);
}

// What the program writes comes back byte for byte through a saved file,
// although TinyXML's reader condenses and drops white space in element texts.
TEST(XmlDocument, SavedStringsReadBackByteForByte)
{
    testsupport::TempFolder folder{"mz-xml"};
    ASSERT_FALSE(folder.Path().empty());
    const std::string path = folder.Path() + "/values.xml";

    // Chosen for what a reader could alter: blanks at the ends or in a row, line ends, byte-order
    // marks, markup characters, text that looks like an entity, and a control character. The last
    // value is 252 blanks and the three bytes of "€", which is exactly the 255 bytes gXmlGetString
    // can return.
    const std::vector<std::string> values = {
        "/home/u/My  Photos",
        "  leading and trailing  ",
        " ",
        "\t",
        "\r\n",
        "tab\tline\nreturn\rcrlf\r\n end",
        "a \t b",
        "\xEF\xBB\xBF"
        "starts with a byte-order mark",
        "mark \xEF\xBB\xBF inside and \xEF\xBF\xBE after",
        "Négatif – café  «guillemets»",
        "a&b <c> \"d\" 'e' ]]> &#x41; &amp;",
        "\x01 control",
        std::string(255 - 3, ' ') + "€",
    };
    {
        gXml doc;
        TiXmlElement* root = doc.CreateDocument("Test");
        for (size_t i = 0; i < values.size(); ++i)
            ASSERT_TRUE(gXmlAddString(root, wxString::FromUTF8(values[i]), ("v" + std::to_string(i)).c_str()));
        ASSERT_TRUE(doc.SaveFile(wxString::FromUTF8(path)));
    }
    gXml loaded;
    ASSERT_TRUE(loaded.LoadFile(wxString::FromUTF8(path), kLimits));
    const TiXmlElement* root = loaded.FirstChildElement("Test");
    ASSERT_NE(root, nullptr);
    for (size_t i = 0; i < values.size(); ++i)
    {
        wxString text;
        EXPECT_TRUE(gXmlGetString(&text, ("v" + std::to_string(i)).c_str(), root));
        EXPECT_EQ(text.utf8_string(), values[i]) << "value " << i;
    }

    // Saving what was read gives the same file again.
    const std::string first = ReadBytes(path);
    // The first file's bytes were taken just before, because this save writes to the same path.
    ASSERT_TRUE(loaded.SaveFile(wxString::FromUTF8(path)));
    EXPECT_EQ(ReadBytes(path), first);
}

TEST(XmlDocument, PlainTextsAreWrittenAsBefore)
{
    gXml doc;
    TiXmlElement* root = doc.CreateDocument("Test");
    gXmlAddString(root, "one two", "plain");
    gXmlAddString(root, " two", "padded");
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    root->Accept(&printer);
    // Only the leading blank, which the reader would drop, is wrapped in CDATA. A single blank
    // between words survives reading, so "one two" stays plain.
    EXPECT_STREQ(printer.CStr(), "<Test><plain>one two</plain><padded><![CDATA[ ]]>two</padded></Test>");
}

// --- files refused before TinyXML parses them ------------------------------

namespace
{

// depth elements, each inside the one before.
std::string NestedElements(int depth)
{
    // A depth of 2 gives <a><a></a></a>: seven bytes for each level.
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

// Refused: the load answers false without a parse error of TinyXML's.
// Refused before TinyXML parsed it, for the reason given.
bool Refused(const std::string& path, const gXmlLimits& limits, gXmlRefusal why)
{
    gXml doc;
    // The order matters: the load runs first, and Error and Refusal then tell about that load.
    // Without the check of Error, a file that reached the parser and failed there could not be
    // told from one stopped earlier.
    return !doc.LoadFile(wxString::FromUTF8(path), limits) && !doc.Error() && doc.Refusal() == why;
}

TEST(XmlLimits, DeepNestingIsRefusedBeforeTinyXmlRecursesIntoIt)
{
    testsupport::TempFolder folder{"mz-xml"};
    ASSERT_FALSE(folder.Path().empty());
    const std::string deep = folder.Path("deep.xml");
    // 100,000 levels make 700,000 bytes, below the 1,048,576 of kLimits, so the depth and not the
    // size must be the reason for the refusal.
    WriteBytes(deep, NestedElements(100000));
    // A child process: TinyXML's reader runs out of stack on this file.
    EXPECT_EXIT(std::exit(Refused(deep, kLimits, gXmlRefusal::TooDeep) ? 0 : 1), testing::ExitedWithCode(0), "");

    // The limit itself still loads, one level more does not.
    const std::string atLimit = folder.Path("at-limit.xml");
    const std::string beyond = folder.Path("beyond.xml");
    WriteBytes(atLimit, NestedElements(kLimits.maxDepth));
    WriteBytes(beyond, NestedElements(kLimits.maxDepth + 1));
    gXml doc;
    EXPECT_TRUE(doc.LoadFile(wxString::FromUTF8(atLimit), kLimits));
    EXPECT_TRUE(Refused(beyond, kLimits, gXmlRefusal::TooDeep));
}

int TreeDepth(const TiXmlNode* node)
{
    // An element without child elements gives 0, and each level above adds 1. Called on the
    // document for <r><b/></r>, it gives 2. Texts and comments do not count.
    int deepest = 0;
    for (const TiXmlNode* child = node->FirstChildElement(); child; child = child->NextSiblingElement())
        deepest = std::max(deepest, 1 + TreeDepth(child));
    return deepest;
}

// Markup in which '<' and '>' do not nest, and bytes that make TinyXML skip
// a "</" or a "<": the measure counts what TinyXML's reader enters, no more
// and no less.
TEST(XmlLimits, NestingIsMeasuredAsTinyXmlReadsTheMarkup)
{
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
    std::string swallowedEnds; // in UTF-8 a lead byte takes the "</" after it into its character
    // Read as UTF-8, no <a> is closed and each one lands inside the one before, up to 20 deep.
    // Read as Latin-1, the byte is a character of its own, the end tags count and the depth stays
    // at 1.
    for (int i = 0; i < 20; ++i)
        swallowedEnds += "<a>\xE0</a>";
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        {"comment", "<r><!-- <a><a><a> --><b/></r>"},
        {"CDATA", "<r><![CDATA[<a><a></r>]]></r>"},
        {"processing instruction", "<?pi <a><a> ?><r><?pi <a> ?></r>"},
        {"document type", "<!DOCTYPE r><r><b></b></r>"},
        {"quoted < and >", "<r x=\"<a><a><a>\" y='</r>'><b z=\"/>\">text</b></r>"},
        {"self-closing", "<r><b/><b /><c x='1'/></r>"},
        {"entities", "<r>&lt;a&gt; &#60;a&#62; &#x3c;b&#x3E;<b/></r>"},
        {"declaration with '>' in a value", "<?xml version=\"1>0\"?><r><b/></r>"},
        {"UTF-8 lead bytes swallowing end tags", utf8 + swallowedEnds},
        {"the same bytes in Latin-1", latin1 + swallowedEnds},
        {"byte-order mark", "\xEF\xBB\xBF<r>\xE0</r><r2/>"},
        {"broken start tag", "<r><b x='1' / ><c>"},
    };
    for (const auto& c : cases)
    {
        std::string padded = c.text;
        // A lead byte close to the end can make the reader step over the terminating zero. The
        // extra zero bytes keep such a step inside the string.
        padded.append(kXmlReaderPadding, '\0');
        TiXmlDocument parsed;
        parsed.Parse(padded.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
        const int read = TreeDepth(&parsed);
        const int measured = gXmlNestingDepth(padded.c_str(), TIXML_DEFAULT_ENCODING, 1000);
        // After an error the reader's tree may be incomplete, so the measure may be larger. It
        // must not be smaller, because too low a measure would let a file through that the reader
        // then enters more deeply than the limit allows.
        if (parsed.Error())
            EXPECT_GE(measured, read) << c.name;
        else
            EXPECT_EQ(measured, read) << c.name;
    }
}

// The same comparison over texts strung together at random from the pieces
// that change how TinyXML reads on (fixed seed: the same texts every run).
TEST(XmlLimits, NestingMeasureNeverFallsBelowTheReaderOnMixedMarkup)
{
    const std::vector<std::string> pieces = {"<a",
                                             "<b",
                                             "<a>",
                                             "<b x=\"<a>\">",
                                             " ",
                                             ">",
                                             "/>",
                                             "</a>",
                                             "</b>",
                                             "</a",
                                             "\"",
                                             "'",
                                             "=",
                                             "x=",
                                             "y='",
                                             "<!--",
                                             "-->",
                                             "<![CDATA[",
                                             "]]>",
                                             "<?xml",
                                             "?>",
                                             "<!",
                                             "&#",
                                             "&#x",
                                             ";",
                                             "1",
                                             "\xE0",
                                             "\xC3",
                                             "\xF0",
                                             "\xEF\xBB\xBF",
                                             " encoding=\"UTF-8\"",
                                             " encoding='latin1'",
                                             " version=\"1.0\"",
                                             "text",
                                             "\n",
                                             "<",
                                             "</",
                                             "<_",
                                             "&lt;",
                                             "/",
                                             std::string(1, '\0')};
    // The numbers of std::mt19937 are fixed by the standard, while those of the library's
    // distributions are not. Taking remainders directly keeps the texts the same with any standard
    // library.
    std::mt19937 random(31);
    int parsed = 0;
    for (int i = 0; i < 20000; ++i)
    {
        // About one text in three starts with a declaration; the loop then adds between 1 and 60
        // pieces.
        std::string text = random() % 3 == 0 ? "<?xml version=\"1.0\"?>" : "";
        for (unsigned n = 1 + random() % 60; n > 0; --n)
            text += pieces[random() % pieces.size()];
        text.append(kXmlReaderPadding, '\0');
        TiXmlDocument reader;
        // Parsing stops at the first zero byte, so a text containing that piece also tests an
        // early end.
        reader.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
        const int read = TreeDepth(&reader);
        const int measured = gXmlNestingDepth(text.c_str(), TIXML_DEFAULT_ENCODING, 1000);
        parsed += reader.Error() ? 0 : 1;
        if (reader.Error() ? measured < read : measured != read)
        {
            // PrintToString escapes unprintable bytes, so the text can be copied into the table of
            // the test above. The test stops at the first mismatch.
            ADD_FAILURE() << "measured " << measured << ", read " << read << ": " << testing::PrintToString(text);
            return;
        }
    }
    EXPECT_GT(parsed, 1000); // enough of the texts are valid for the equality to be tried
}

TEST(XmlLimits, FilesAboveTheSizeLimitAreRefused)
{
    testsupport::TempFolder folder{"mz-xml"};
    ASSERT_FALSE(folder.Path().empty());
    const std::string path = folder.Path("sized.xml");
    const std::string text = "<Test><value>" + std::string(1000, 'x') + "</value></Test>";
    WriteBytes(path, text);

    gXml doc;
    // The text is 1028 bytes long: 1000 of content and 28 of tags. A limit of 1028 still loads it,
    // and 1027 refuses it.
    EXPECT_TRUE(doc.LoadFile(wxString::FromUTF8(path), gXmlLimits{text.size(), 16}));
    EXPECT_TRUE(Refused(path, gXmlLimits{text.size() - 1, 16}, gXmlRefusal::TooLarge));
}

// A named pipe or a device in place of the file is refused at once. Each load
// runs in a child process that an alarm ends should the load ever wait for a
// writer or read on without end.
TEST(XmlLimits, OnlyRegularFilesAreRead)
{
    testsupport::TempFolder folder{"mz-xml"};
    ASSERT_FALSE(folder.Path().empty());
    const std::string pipe = folder.Path("pipe.xml");
    // Nothing ever writes to this pipe, so an ordinary blocking open for reading would wait for
    // good.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
    const std::string real = folder.Path("real.xml");
    const std::string link = folder.Path("link.xml");
    WriteBytes(real, "<Test/>");
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0) << std::strerror(errno);

    // The pipe could block the load, /dev/zero never ends, and a folder has no bytes to read. The
    // same refusal is expected for the three.
    for (const std::string& refused : {pipe, std::string("/dev/zero"), folder.Path()})
        EXPECT_EXIT(
            {
                alarm(static_cast<unsigned>(testsupport::kHangLimit.count()));
                std::exit(Refused(refused, kLimits, gXmlRefusal::Unreadable) ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << refused;

    gXml doc;
    // The rule applies to what the path leads to: a link to a regular file still loads.
    EXPECT_TRUE(doc.LoadFile(wxString::FromUTF8(link), kLimits));
}
} // namespace
