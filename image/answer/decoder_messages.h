#pragma once
// The decoding process's messages (the TIFF library's errors, a note on
// why a decode failed), which the loader logs. Both sides keep them within
// the same bounds: the decoder keeps no more, and the loader, which trusts
// nothing that process sends, reads no more.

#include <cstddef>
#include <string>
#include <vector>

constexpr size_t kMaxMessageLineBytes = 1000; // a longer line is cut
constexpr size_t kMaxMessageLines = 64;
constexpr size_t kMaxMessageBytes = 16384; // of all lines together

// The lines of `size` bytes of message text (lines ended by '\n'), empty
// ones left out, and no more than kMaxMessageLines of them or
// kMaxMessageBytes of the text read; a last line then says how much was left
// out. Each line is safe to show on a terminal and well-formed UTF-8, and
// none is dropped: a control character (an escape sequence's start, carriage
// return, bell, the C1 controls) and a format character (a direction mark or
// override, a zero-width space or joiner, the byte-order mark, the soft
// hyphen, a tag character) is written out as its escape ("\x1b", "\u202e",
// "\U000e0041"), and so is each combining mark past the eighth on one
// character, or on all the characters of a line that draw nothing (the
// Hangul fillers, the blank braille pattern) together; a backslash sent is
// doubled, so that it never reads as an escape. Each byte that is no UTF-8
// (a line cut inside a character by the bound included) becomes U+FFFD. A
// line shown longer than kMaxMessageLineBytes is cut on a character's or an
// escape's boundary and ends in " (cut)". Reads no byte of `text` past the
// first kMaxMessageBytes.
std::vector<std::string> gBoundedMessageLines(const char* text, size_t size);
