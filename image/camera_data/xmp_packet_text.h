#pragma once
// The text of an XMP packet as a sound decoding process sends it, checked
// by the loader without an XML parser: every packet the decoding process
// carries was read by its XMP parser, and one it wrote anew is that parser's
// own writing.

#include <string>

// True for UTF-8 text of the characters XML allows (no NUL, no C0 control
// character but tab, line feed and carriage return, no byte order mark
// before the packet), wrapped once: an "<?xpacket begin=" instruction at its
// start and an "<?xpacket end=" one at its end (white space aside), with no
// other "<?xpacket" between them; one NUL may end it, as a C string ends.
// Linear in the packet's size.
bool gXmpPacketTextSound(const std::string& packet);
