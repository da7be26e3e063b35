// The loader takes an XMP packet only as a sound decoding process sends it:
// the text its XMP parser wrote, in UTF-8, wrapped once, with no markup that
// parser never writes. Packets as real writers lay them out pass; each fault
// a lying process may send is refused alone.

#include "image/camera_data/xmp_packet_text.h"

#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>

#include <string>

namespace
{

// The three bytes inside the quotes are a byte order mark as the wrapper's own value. The same
// bytes ahead of the whole packet are refused.
const std::string kBegin = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>";
// VALUE occurs once and marks where Wrapped puts a test's text. It must stay the only such word,
// as the first match is replaced.
const std::string kMeta = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                          "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                          "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title><rdf:Alt><rdf:li "
                          "xml:lang=\"x-default\">VALUE</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF>"
                          "</x:xmpmeta>";
const std::string kEnd = "<?xpacket end=\"w\"?>";

// A packet wrapped as writers wrap it, its title `value`.
std::string Wrapped(const std::string& value)
{
    // The value goes in unescaped, so markup, NULs and broken UTF-8 reach the check just as a test
    // wrote them. A row that wants harmless text has to escape it itself.
    std::string meta = kMeta;
    meta.replace(meta.find("VALUE"), 5, value);
    // The run of spaces is the padding writers leave so that a packet can be edited in place. It
    // puts white space between the XML and the end instruction in these rows.
    return kBegin + "\n" + meta + "\n" + std::string(200, ' ') + "\n" + kEnd;
}

// A packet as the decoding process writes it anew: Exiv2's writing of a
// title in `value`.
std::string WrittenByExiv2(const std::string& value)
{
    Exiv2::XmpData xmp;
    xmp["Xmp.dc.title"] = value;
    xmp["Xmp.xmp.Rating"] = "3";
    std::string packet;
    // EXPECT and not ASSERT, because an ASSERT returns without a value and works only in functions
    // returning void. Encoding gives 0 on success.
    EXPECT_EQ(Exiv2::XmpParser::encode(packet, xmp), 0);
    return packet;
}

// Several rows are the near neighbours of refused ones below: one NUL at the very end passes and
// two do not, a new line after the end passes and an element does not, and an escaped wrapper or
// comment in a value passes where the raw one does not.
TEST(XmpPacketText, PacketsAsWritersLayThemOutPass)
{
    const struct
    {
        const char* writer;
        std::string packet;
    } sound[] = {
        {"the XMP toolkit, through Exiv2", WrittenByExiv2("Harbour at dusk")},
        {"the XMP toolkit, text of every plane", WrittenByExiv2("caf\xC3\xA9 \xE6\xB8\xAF \xF0\x9F\x8C\x85\ttab")},
        {"a writer quoting with apostrophes, nothing after its end",
         "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n" + kMeta + "\n<?xpacket end='w'?>"},
        {"an empty begin, a read-only end",
         "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>" + kMeta + "<?xpacket end=\"r\"?>"},
        {"lines ending in CR LF, a new line after the end", Wrapped("line one\r\nline two") + "\r\n"},
        {"a white-space line before the packet", "\n" + Wrapped("after a new line")},
        {"a control character XML allows past ASCII (U+0085)", Wrapped("next\xC2\x85line")},
        {"an escaped wrapper in a value", Wrapped("&lt;?xpacket end=\"w\"?&gt;")},
        {"a C string's NUL at its end, as the image library writes a TIFF's", Wrapped("x") + std::string(1, '\0')},
        {"an escaped instruction and comment in a value", Wrapped("&lt;?x y?&gt; &lt;!-- z --&gt;")},
    };
    for (const auto& item : sound)
    {
        // The rows share one assertion, so this name is what tells which of them failed. The loop
        // goes on to the others.
        SCOPED_TRACE(item.writer);
        EXPECT_TRUE(gXmpPacketTextSound(item.packet)) << item.packet;
    }
}

TEST(XmpPacketText, EachFaultALyingProcessMaySendIsRefused)
{
    // Little-endian UTF-16: the mark FF FE, then a zero after each byte, so "w" becomes 77 00. The
    // byte FF occurs nowhere in UTF-8.
    std::string utf16 = "\xFF\xFE";
    for (char c : Wrapped("wide"))
    {
        utf16.push_back(c);
        utf16.push_back('\0');
    }
    // Strings that hold a NUL are built with an explicit length, or the fault would be cut off
    // before it reached the check. The overlong slash C0 AF carries the bits of 0x2F, which UTF-8
    // allows in one byte only. The sequence cut short, E6 B8, is followed by the "<" of the
    // closing tag where its third byte should be.
    const struct
    {
        const char* fault;
        std::string packet;
    } refused[] = {
        {"a NUL in a value", Wrapped(std::string("a\0b", 3))},
        {"two NULs after the end", Wrapped("x") + std::string(2, '\0')},
        {"a NUL before the end", Wrapped("x") + std::string(1, '\0') + "\n"},
        {"an escape character", Wrapped("\x1B[2J")},
        {"a form feed", Wrapped("\f")},
        {"a byte that is no UTF-8", Wrapped("caf\xE9")},
        {"a sequence cut short", Wrapped("\xE6\xB8")},
        {"an overlong slash", Wrapped("\xC0\xAF")},
        {"a surrogate", Wrapped("\xED\xA0\x80")},
        {"past Unicode's last", Wrapped("\xF4\x90\x80\x80")},
        {"the non-character U+FFFF", Wrapped("\xEF\xBF\xBF")},
        {"UTF-16 with its byte order mark", utf16},
        {"a byte order mark before the packet", "\xEF\xBB\xBF" + Wrapped("x")},
        {"text that is no packet", "Harbour at dusk"},
        {"no wrapper", kMeta},
        {"no end", kBegin + kMeta},
        {"an end that is not closed", kBegin + kMeta + "<?xpacket end=\"w\""},
        {"no begin", kMeta + kEnd},
        {"an end before the begin", kEnd + kBegin + kMeta},
        {"a wrapper's end inside a value", Wrapped("<?xpacket end=\"w\"?>")},
        {"a second begin inside", Wrapped(kBegin)},
        {"a second packet after the first", Wrapped("one") + Wrapped("two")},
        {"text after the end", Wrapped("x") + "<x/>"},
        {"a begin not closed before the end", "<?xpacket begin=\"\" " + kMeta + kEnd},
        {"a wrapper inside the end instruction", kBegin + kMeta + "<?xpacket end=\"w\" <?xpacket ?>"},
        // Markup the XMP parser never writes, whose text the count passes
        // over though other readers of the saved file read it.
        {"a document type with an entity",
         kBegin + "<!DOCTYPE x:xmpmeta [<!ENTITY e \"<x:e/><x:e/>\">]>" + kMeta + kEnd},
        {"a processing instruction", Wrapped("<?x <ns:hidden/>?>")},
        {"a CDATA section", Wrapped("<![CDATA[<ns:hidden/>]]>")},
        {"a comment", Wrapped("<!-- <ns:hidden/> -->")},
    };
    for (const auto& item : refused)
    {
        SCOPED_TRACE(item.fault);
        // Tells only that the packet was refused, not why. A row must therefore hold no second
        // fault, or it would still pass once the check it is meant for was gone.
        EXPECT_FALSE(gXmpPacketTextSound(item.packet));
    }
}

// Each class of characters is taken up to its edges and refused past
// them, one character at a time in a value.
TEST(XmpPacketText, EachClassOfCharactersIsTakenUpToItsEdges)
{
    // The refused rows include characters in more bytes than they need: C1 BF gives 1 * 64 + 63 =
    // 0x7F, E0 9F BF gives 31 * 64 + 63 = 0x7FF, and F0 8F BF BF gives 0xFFFF. Beside them stand
    // the shortest forms at the same edges, such as E0 A0 80 for U+0800, so a range moved by one
    // in either direction fails a row.
    const struct
    {
        const char* character;
        std::string bytes;
        bool taken;
    } characters[] = {
        {"U+0009, a raw tab", "\t", true},
        {"U+000A and U+000D", "\n\r", true},
        {"U+0008", "\x08", false},
        {"U+001F", "\x1F", false},
        {"U+0020", " ", true},
        {"U+007F", "\x7F", true},
        {"U+0080", "\xC2\x80", true},
        {"U+007F in two bytes", "\xC1\xBF", false},
        {"U+07FF", "\xDF\xBF", true},
        {"U+07FF in three bytes", "\xE0\x9F\xBF", false},
        {"U+0800", "\xE0\xA0\x80", true},
        {"U+D7FF", "\xED\x9F\xBF", true},
        {"U+D800", "\xED\xA0\x80", false},
        {"U+DFFF", "\xED\xBF\xBF", false},
        {"U+E000", "\xEE\x80\x80", true},
        {"U+FFFD", "\xEF\xBF\xBD", true},
        {"U+FFFE", "\xEF\xBF\xBE", false},
        {"U+FFFF", "\xEF\xBF\xBF", false},
        {"U+FFFF in four bytes", "\xF0\x8F\xBF\xBF", false},
        {"U+10000", "\xF0\x90\x80\x80", true},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
        {"U+110000", "\xF4\x90\x80\x80", false},
        {"a continuation byte alone", "\x80", false},
        {"a lead byte where a continuation byte belongs", "\xC3\xC3", false},
        {"a three-byte lead byte before a two-byte one", "\xE6\xC3\xA9", false},
        {"a lead byte past Unicode's last", "\xF5\x80\x80\x80", false},
    };
    for (const auto& item : characters)
    {
        SCOPED_TRACE(item.character);
        // The letters on both sides keep the bytes within the value, so a lone 0x80 follows a
        // complete character and an unfinished sequence meets a "b". The "b" is added here because
        // straight after "\x08" in a literal it would be read as another hex digit.
        EXPECT_EQ(gXmpPacketTextSound(Wrapped("a" + item.bytes + "b")), item.taken);
    }
}

} // namespace
