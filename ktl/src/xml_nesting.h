#pragma once

// How deep the elements of an XML text nest, as TinyXML's reader would
// descend into them. The reader calls itself once for every level, so a text
// nested some ten thousand levels deep runs it out of stack (and takes tens of
// seconds well before that): a text is
// measured here, without recursion and without building a tree, before the
// reader sees it.
//
// The measure walks the text as the reader does, with the reader's own
// routines for names, attributes, texts, comments, CDATA sections,
// declarations and other markup, so that whatever the reader skips (a '<' in
// a quoted attribute value, a comment or a CDATA section, a multi-byte
// character in UTF-8) is skipped here too. Where the reader would stop on an
// error, the measure may go on counting; it never answers less than the depth
// the reader reaches.

#include <tinyxml.h>

#include <cstddef>

// Zero bytes that must follow a text's own terminator. The reader can step a
// few bytes beyond the end of a text that is cut short (a multi-byte
// character or an end mark that never comes); so can the measure. A text
// padded this way keeps both within it.
constexpr std::size_t kXmlReaderPadding = 16;

// The deepest element nesting of `text` (a root element alone is 1); once the
// count passes `limit` it stops and answers a value above `limit`. `encoding`
// is the one the reader is given. `text` is read up to the point where the
// reader would stop, and must be followed by kXmlReaderPadding zero bytes
// after its terminator.
int gXmlNestingDepth(const char* text, TiXmlEncoding encoding, int limit);
