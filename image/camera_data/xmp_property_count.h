#pragma once
// Counting an XMP packet's properties from its text, before any XML parser
// sees it: the bounds on what is carried are then held by the process that
// parses the packet, whatever process sent it.

#include <cstddef>
#include <string>

struct gXmpPropertyCount
{
    // Named properties, struct fields and qualifiers, written as elements or
    // as attributes; array items (rdf:li) are not counted themselves, only
    // what they hold.
    size_t all = 0;
    // The most properties under one parent: one schema (its properties from
    // every description together), one structure or array item, or the
    // packet's root, whose children are the schemas.
    size_t mostTogether = 0;
    // The namespaces the properties are named in.
    size_t namespaces = 0;
    // The most elements open at once.
    size_t depth = 0;
    // The names of the namespaces the properties are named in, counted once
    // for each property: an XMP parser keeps a copy of its namespace's name
    // with every property, so this is the memory the names take parsed.
    size_t namespaceBytes = 0;
};

// The counts of a packet in UTF-8, UTF-16 or UTF-32 (as a byte order mark
// or its first character tells). Each count is at least what an XMP parser
// builds from the packet: a property is counted wherever it is written, and
// properties the parser files under one parent are counted together. The
// work is linear in the packet's size: each namespace's name is read once,
// where it is bound, and known by a number after that, never copied or
// compared again for each property named in it. A packet that is no
// well-formed XML is counted as far as it goes. Its memory (a copy of the
// packet, and a few words for each open element, binding and namespace) may
// be refused: std::bad_alloc is then thrown, for the caller to catch.
gXmpPropertyCount gCountXmpProperties(const std::string& packet);
