#pragma once
// Counting what an XMP parser builds from a packet, from its text alone: the
// decoding process counts each packet it finds before Exiv2 parses it, and
// the loader counts each packet sent before anything reads it, so that both
// hold the bounds on what is carried whatever the file or the process that
// sent it.

#include <cstddef>
#include <string>

struct gXmpPropertyCount
{
    // Every element and every attribute, namespace declarations among them,
    // wherever it stands (outside rdf:RDF too): each is a node the XML
    // parser builds.
    size_t nodes = 0;
    // The steps an XMP parser takes to find the properties by their paths.
    // It finds a property among those its parent already holds (a schema's,
    // a structure's or an array item's fields and qualifiers; the schemas
    // under the root) one by one, and a property's path again from the root
    // for each of its array's items and fields: each property costs the
    // properties before it under its parent, and those before each of its
    // ancestors. An array item is found by its number, at no cost of its own.
    size_t lookups = 0;
    // The namespaces the properties are named in.
    size_t namespaces = 0;
    // Elements and attributes outside rdf:RDF's content: x:xmpmeta's and
    // rdf:RDF's own, and whatever else stands beside them.
    size_t outside = 0;
    // Namespace declarations, wherever they stand.
    size_t declarations = 0;
    // The most elements open at once.
    size_t depth = 0;
    // The names of the namespaces the properties are named in, counted once
    // for each property: an XMP parser keeps a copy of its namespace's name
    // with every property, so this is the memory the names take parsed.
    size_t namespaceBytes = 0;
    // A document type declaration: its entities may stand for elements the
    // text does not show, so the counts bound nothing a parser builds.
    bool declaration = false;
};

// The counts of a packet in UTF-8, UTF-16 or UTF-32 (as a byte order mark
// or its first character tells). Each count is at least what an XMP parser
// builds from the packet, or the work it does to find its properties: a
// property is counted wherever it is written, and properties the parser
// files under one parent are counted together. Comments, processing
// instructions and CDATA sections build no node; their text is passed over.
// The work is linear in the packet's size: each namespace's name is read
// once, where it is bound, and known by a number after that, never copied or
// compared again for each property named in it. A packet that is no
// well-formed XML is counted as far as it goes. Its memory (a copy of the
// packet, and a few words for each open element, binding and namespace) may
// be refused: std::bad_alloc is then thrown, for the caller to catch.
gXmpPropertyCount gCountXmpProperties(const std::string& packet);
