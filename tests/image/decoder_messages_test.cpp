// The decoding process's messages as the loader reads them: within their
// bounds, whatever that process sent.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image/decoder/tiff_errors.h"
#include "image/answer/decoder_messages.h"

namespace
{

// Feeds gBoundedMessageLines hostile or oversized bytes and compares the lines it returns with
// exact expectations, then checks that what the TIFF error collector keeps fits the same bounds. U
// and Repeated build the inputs and expected texts of the table-driven test. The first test puts
// an unreadable page directly behind the permitted bytes, so reading too far kills the process
// instead of passing unnoticed. The last test joins both ends: a child process floods the
// collector, passes what was kept to the reader and answers through its exit status.
TEST(DecoderMessages, AreReadNoFurtherThanTheirBound)
{
    // The bound's bytes, and past them a page that cannot be read: a reader
    // that looked further would end the test.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounds the bound up to whole pages, because protection applies to whole pages. With pages of
    // 4096 bytes, a bound of 5000 would give 8192.
    const size_t readable = (kMaxMessageBytes + page - 1) / page * page;
    // The extra page is mapped together with the rest, which guarantees that it lies directly
    // behind the readable part.
    void* mapping = mmap(nullptr, readable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    // The text is aligned to the end of the readable part, not its start: its last permitted byte
    // touches the protected page, so reading even one byte more faults.
    char* text = static_cast<char*>(mapping) + readable - kMaxMessageBytes;
    std::memset(text, 'x', kMaxMessageBytes);
    // mprotect needs a page-aligned address, which holds because mmap returns one and readable is
    // a multiple of the page size.
    ASSERT_EQ(mprotect(static_cast<char*>(mapping) + readable, page, PROT_NONE), 0);

    // One endless line, and endless short lines.
    std::vector<std::string> lines = gBoundedMessageLines(text, kMaxMessageBytes + page);
    // An assertion rather than an expectation, since the lines are indexed next.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(kMaxMessageLineBytes, 'x') + " (cut)");
    // Only the bytes past the total bound count as left out. What was cut from the long line
    // within the bound is told by its " (cut)" alone.
    EXPECT_EQ(lines[1], "The image decoder's further messages were left out (" + std::to_string(page) + " bytes).");
    for (size_t i = 1; i < kMaxMessageBytes; i += 2)
        text[i] = '\n';
    // The text is now "x\nx\n" and so on, so the limit on the number of lines is what stops the
    // reader, not the limit on bytes.
    lines = gBoundedMessageLines(text, kMaxMessageBytes + page);
    // The notice comes on top of the permitted number of lines.
    ASSERT_EQ(lines.size(), kMaxMessageLines + 1);
    EXPECT_EQ(lines[0], "x");
    // Each line shown used two bytes, its "x" and its line break. All the rest of the claimed size
    // is reported, including the page that cannot be read.
    EXPECT_EQ(lines.back(), "The image decoder's further messages were left out (" +
                                std::to_string(kMaxMessageBytes + page - 2 * kMaxMessageLines) + " bytes).");
    munmap(mapping, readable + page);
}

// The UTF-8 of one character.
std::string U(uint32_t code)
{
    std::string text;
    // ASCII is returned at once, because the shared last step would append a continuation byte to
    // it.
    if (code < 0x80)
        return std::string(1, static_cast<char>(code));
    // Each branch writes the lead byte and any middle bytes, leaving the low six bits to the
    // return. U+0301 gets the lead 0xCC here, U+2028 gets 0xE2 0x80, and U+E0041 gets 0xF3 0xA0
    // 0x81.
    if (code < 0x800)
        text = {static_cast<char>(0xC0 | code >> 6)};
    else if (code < 0x10000)
        text = {static_cast<char>(0xE0 | code >> 12), static_cast<char>(0x80 | (code >> 6 & 0x3F))};
    else
        text = {static_cast<char>(0xF0 | code >> 18), static_cast<char>(0x80 | (code >> 12 & 0x3F)),
                static_cast<char>(0x80 | (code >> 6 & 0x3F))};
    // Completes the three examples with 0x81, 0xA8 and 0x81. Surrogates and values past U+10FFFF
    // are not refused, so the cases for malformed text spell out their bytes instead.
    return text + static_cast<char>(0x80 | (code & 0x3F));
}

// The string constructor that repeats takes a single char, while the marks and escapes here are
// several bytes long.
std::string Repeated(const std::string& text, size_t times)
{
    std::string repeated;
    for (size_t i = 0; i < times; ++i)
        repeated += text;
    return repeated;
}

TEST(DecoderMessages, AreShownEscapedReplacedAndCutWithinTheirBound)
{
    // U+FFFD in UTF-8. The cases expect one for each rejected byte, not one for each broken
    // character: an overlong slash of two bytes gives two, a surrogate of three bytes gives three.
    const std::string replacement = "\xEF\xBF\xBD";
    // Eight is the most marks shown as they are on one character; the ninth is escaped. Of 400
    // marks on "a", the letter and eight marks take 17 bytes and 163 escapes of six bytes bring
    // the line to 995. One more would make 1001, so the line is cut there.
    const std::string acute = U(0x0301), eightMarks = Repeated(acute, 8);
    struct Case
    {
        const char* name;
        // Some literals are split before a "b", which is a hexadecimal digit and would otherwise
        // be taken into the escape in front of it.
        std::string sent;
        // Empty lines are not shown, so "\nnext\n\n" adds just "next". The bound of a line applies
        // after escaping and does not count " (cut)": "x" and 499 two-byte characters make 999
        // bytes, and a 500th would make 1001.
        std::vector<std::string> shown;
    } cases[] = {
        // Controls that would drive a terminal.
        {"a terminal title", "\x1b]0;owned\x07rest", {"\\x1b]0;owned\\x07rest"}},
        {"a cleared screen in colour", "\x1b[2J\x1b[31mred\x1b[0m", {"\\x1b[2J\\x1b[31mred\\x1b[0m"}},
        {"a link", "\x1b]8;;http://x/\x1b\\here\x1b]8;;\x1b\\", {"\\x1b]8;;http://x/\\x1b\\\\here\\x1b]8;;\\x1b\\\\"}},
        // A backslash sent is doubled: the text of an escape reads as text.
        {"an escape's text", "\\u202e \\x1b \\\\", {"\\\\u202e \\\\x1b \\\\\\\\"}},
        {"carriage return, backspace, tab, delete", "ok\rfake\b\t\x7f", {"ok\\x0dfake\\x08\\x09\\x7f"}},
        {"the single-character CSI", U(0x9B) + "2J", {"\\u009b2J"}},
        {"the line and paragraph separators", "a" + U(0x2028) + "b" + U(0x2029), {"a\\u2028b\\u2029"}},

        // Each control of the direction of text.
        {"the Arabic letter mark", "abc" + U(0x061C) + "x", {"abc\\u061cx"}},
        {"the left-to-right mark", "abc" + U(0x200E) + "x", {"abc\\u200ex"}},
        {"the right-to-left mark", "abc" + U(0x200F) + "x", {"abc\\u200fx"}},
        {"a left-to-right embedding", "abc" + U(0x202A) + "x", {"abc\\u202ax"}},
        {"a right-to-left embedding", "abc" + U(0x202B) + "x", {"abc\\u202bx"}},
        {"the pop of a direction", "abc" + U(0x202C) + "x", {"abc\\u202cx"}},
        {"a left-to-right override", "abc" + U(0x202D) + "x", {"abc\\u202dx"}},
        {"a right-to-left override", "abc" + U(0x202E) + "gpj.exe", {"abc\\u202egpj.exe"}},
        {"a left-to-right isolate", "abc" + U(0x2066) + "x", {"abc\\u2066x"}},
        {"a right-to-left isolate", "abc" + U(0x2067) + "x", {"abc\\u2067x"}},
        {"a first-strong isolate", "abc" + U(0x2068) + "x", {"abc\\u2068x"}},
        {"the pop of an isolate", "abc" + U(0x2069) + "x", {"abc\\u2069x"}},

        // Format characters, which draw nothing, and their neighbours,
        // which are read.
        {"zero-width spaces and joiners, not the hair space",
         "a" + U(0x200A) + "b" + U(0x200B) + "c" + U(0x200C) + "d" + U(0x200D) + "e" + U(0x2060) + "f",
         {"a" + U(0x200A) + "b\\u200bc\\u200cd\\u200de\\u2060f"}},
        {"invisible operators and deprecated format characters",
         U(0x2061) + U(0x2064) + U(0x206A) + U(0x206F),
         {"\\u2061\\u2064\\u206a\\u206f"}},
        {"the byte-order mark", U(0xFEFF) + "start", {"\\ufeffstart"}},
        {"the soft hyphen, not its neighbours", U(0xAC) + U(0xAD) + U(0xAE), {U(0xAC) + "\\u00ad" + U(0xAE)}},
        {"interlinear annotation, not the object replacement",
         U(0xFFF9) + "a" + U(0xFFFA) + "b" + U(0xFFFB) + U(0xFFFC),
         {"\\ufff9a\\ufffab\\ufffb" + U(0xFFFC)}},
        {"format characters of other scripts",
         U(0x0600) + U(0x06DD) + U(0x070F) + U(0x0890) + U(0x08E2) + U(0x180E) + U(0x110BD) + U(0x13430) + U(0x1343F) +
             U(0x1BCA0) + U(0x1D173),
         {"\\u0600\\u06dd\\u070f\\u0890\\u08e2\\u180e\\U000110bd\\U00013430\\U0001343f\\U0001bca0\\U0001d173"}},
        {"tag characters that hide ASCII",
         "ok" + U(0xE0001) + U(0xE0020) + U(0xE006F) + U(0xE0077) + U(0xE006E) + U(0xE007F),
         {"ok\\U000e0001\\U000e0020\\U000e006f\\U000e0077\\U000e006e\\U000e007f"}},
        {"the unassigned code points beside the tags",
         "a" + U(0xE0000) + "b" + U(0xE0080),
         {"a" + U(0xE0000) + "b" + U(0xE0080)}},

        // Combining marks on one character.
        {"writing with marks",
         U(0x05E9) + U(0x05B8) + U(0x05C1) + U(0x05DC) + U(0x05D5) + U(0x05B9) + U(0x05DD) + " " + U(0x0915) +
             U(0x094D) + U(0x0937) + U(0x093F) + " Vie" + U(0x0302) + U(0x0323) + "t",
         {U(0x05E9) + U(0x05B8) + U(0x05C1) + U(0x05DC) + U(0x05D5) + U(0x05B9) + U(0x05DD) + " " + U(0x0915) +
          U(0x094D) + U(0x0937) + U(0x093F) + " Vie" + U(0x0302) + U(0x0323) + "t"}},
        {"eight marks on each of two letters",
         "a" + eightMarks + "b" + eightMarks,
         {"a" + eightMarks + "b" + eightMarks}},
        {"a ninth mark, marks of all three kinds",
         "a" + U(0x0301) + U(0x0903) + U(0x20DD) + U(0x0301) + U(0x0903) + U(0x20DD) + U(0x0301) + U(0x0903) +
             U(0x20DD),
         {"a" + U(0x0301) + U(0x0903) + U(0x20DD) + U(0x0301) + U(0x0903) + U(0x20DD) + U(0x0301) + U(0x0903) +
          "\\u20dd"}},
        {"the last mark of a block, not the letter after it",
         "a" + eightMarks + U(0x036F) + U(0x0370) + acute,
         {"a" + eightMarks + "\\u036f" + U(0x0370) + acute}},
        {"a ninth mark past the first plane", "a" + eightMarks + U(0xE0100), {"a" + eightMarks + "\\U000e0100"}},
        {"marks new in Unicode 16",
         "a" + eightMarks + U(0x0897) + acute + "b" + eightMarks + U(0x1611E),
         {"a" + eightMarks + "\\u0897\\u0301b" + eightMarks + "\\U0001611e"}},
        // Characters that draw nothing stack their marks where nothing else
        // shows: the marks on all of them count together, with those before
        // the line's first character, and a letter after them has its own.
        {"marks on characters that draw nothing",
         U(0x115F) + eightMarks + U(0x1160) + acute + U(0x2800) + acute + U(0x3164) + acute + U(0xFFA0) + acute + "a" +
             eightMarks,
         {U(0x115F) + eightMarks + U(0x1160) + "\\u0301" + U(0x2800) + "\\u0301" + U(0x3164) + "\\u0301" + U(0xFFA0) +
          "\\u0301a" + eightMarks}},
        {"marks before the first character",
         eightMarks + U(0x3164) + acute + "a" + acute,
         {eightMarks + U(0x3164) + "\\u0301a" + acute}},
        {"400 marks on one letter",
         "a" + Repeated(acute, 400),
         {"a" + eightMarks + Repeated("\\u0301", 163) + " (cut)"}},

        // Bytes that are no UTF-8.
        {"text of other scripts is kept",
         "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB7",
         {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB7"}},
        {"a byte that is no UTF-8",
         "a\xFF"
         "b",
         {"a" + replacement + "b"}},
        {"a stray continuation byte",
         "a\x80"
         "b",
         {"a" + replacement + "b"}},
        {"an overlong form of a slash",
         "a\xC0\xAF"
         "b",
         {"a" + replacement + replacement + "b"}},
        // Three- and four-byte forms on each side of their second byte's range.
        {"overlong three- and four-byte forms, and past U+10FFFF",
         "\xE0\x9F\xBF|\xF0\x8F\xBF\xBF|\xF4\x90\x80\x80",
         {Repeated(replacement, 3) + "|" + Repeated(replacement, 4) + "|" + Repeated(replacement, 4)}},
        {"the first three- and four-byte characters, and the last of all",
         "\xE0\xA0\x80|\xF0\x90\x80\x80|\xF4\x8F\xBF\xBF",
         {"\xE0\xA0\x80|\xF0\x90\x80\x80|\xF4\x8F\xBF\xBF"}},
        {"a surrogate",
         "a\xED\xA0\x80"
         "b",
         {"a" + replacement + replacement + replacement + "b"}},
        {"a character cut short", "ab\xE2\x80", {"ab" + replacement + replacement}},
        {"a character cut by the bound of all lines",
         std::string(kMaxMessageBytes - 1, '\n') + "\xE2\x82\xAC",
         {replacement, "The image decoder's further messages were left out (2 bytes)."}},

        // The bound of a line holds for the line as shown, and a cut splits
        // no character or escape. "é" is two bytes: a cut at an odd length
        // would split one.
        {"a long line of two-byte characters",
         "x" + Repeated("\xC3\xA9", 510) + "\nnext\n\n",
         {"x" + Repeated("\xC3\xA9", 499) + " (cut)", "next"}},
        {"a long line of escapes",
         std::string(kMaxMessageLineBytes, '\x1b'),
         {Repeated("\\x1b", kMaxMessageLineBytes / 4) + " (cut)"}},
        {"a long line of tag characters",
         "x" + Repeated(U(0xE0041), 200),
         {"x" + Repeated("\\U000e0041", 99) + " (cut)"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Whole vectors are compared, so a missing, additional or reordered line fails as well.
        EXPECT_EQ(gBoundedMessageLines(c.sent.data(), c.sent.size()), c.shown);
    }
}

TEST(DecoderMessages, TheDecoderKeepsNoMoreThanTheLoaderReads)
{
    // In a process of its own: the handlers are the TIFF library's for the
    // whole process.
    const pid_t child = fork();
    // A failed fork must end the test here: waitpid with -1 would wait for any child at all.
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // Has to come before the first error, which would otherwise go to the handler the library
        // had until then.
        gCollectTiffErrors();
        const std::string long_(5000, 'e');
        // About 500 million bytes of messages, each longer than a shown line may be, so both the
        // length of one message and their number are put to the test.
        for (int i = 0; i < 100000; ++i)
            TIFFErrorExt(nullptr, "Module", "%s %d", long_.c_str(), i);
        const std::string& kept = gTiffErrors();
        const std::vector<std::string> lines = gBoundedMessageLines(kept.data(), kept.size());
        // A result within kMaxMessageLines that ends in the collector's own notice shows that the
        // reader did not have to add one: the collector had already stopped within the reader's
        // bounds.
        const bool bounded = kept.size() <= kMaxMessageBytes && lines.size() <= kMaxMessageLines &&
                             lines.back().find("more errors of the TIFF library were left out") != std::string::npos;
        // An expectation failing in the child would not reach the parent's test results, so the
        // verdict travels as the exit status. _exit also skips the exit handlers inherited from
        // the test program.
        _exit(bounded ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WEXITSTATUS means something only after a normal exit, so a child ended by a signal fails
    // here too, with its raw status printed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
