#pragma once
// The text of an XMP packet as a sound decoding process sends it, checked
// by the loader without an XML parser: every packet the decoding process
// carries is its XMP parser's own writing, the properties it read written
// anew.

#include <string>

// True for UTF-8 text of the characters XML allows (no NUL, no C0 control
// character but tab, line feed and carriage return, no byte order mark
// before the packet), wrapped once: an "<?xpacket begin=" instruction at its
// start and an "<?xpacket end=" one at its end (white space aside), with no
// other "<?xpacket" after the first and no other processing instruction,
// document type, entity declaration, comment or CDATA section between them,
// none of which the XMP parser writes (their text would hide from the
// count what other readers of the saved file read); one NUL may end it, as
// a C string ends. Linear in the packet's size.
bool gXmpPacketTextSound(const std::string& packet);
