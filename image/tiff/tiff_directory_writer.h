#pragma once
// The one writer of a TIFF directory, the counterpart of gTiffDirectory:
// the entries given, in the order of their tags, in a byte order, then the
// values stored apart from them. It tells where each entry's field lands,
// so that a value known only once the file is laid out (where a picture's
// strips go) is written where the directory holds it.

#include "image/tiff/tiff_directory.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class gTiffDirectoryWriter
{
public:
    explicit gTiffDirectoryWriter(bool little) : m_little(little)
    {
    }

    // The entry as it is: its field holds its value, or where a value that
    // stays where it is lies. Each of these replaces an entry of its tag.
    void Put(const gTiffEntry& entry);
    // One SHORT or LONG number, held in the entry.
    void PutNumber(uint16_t tag, uint32_t type, uint32_t value);
    // `size` bytes (not 0) of values of `type`, the last one padded with
    // zeros: held in the entry when they fit its four bytes, else stored
    // after the directory and named by where they land.
    void PutBytes(uint16_t tag, uint32_t type, const unsigned char* bytes, size_t size);
    void Remove(uint16_t tag);
    bool Has(uint16_t tag) const
    {
        return m_entries.count(tag) != 0;
    }

    // Appends the directory to `held`, the bytes held of a file in which
    // each byte appended stands `skipped` bytes after its index there (the
    // bytes not held lie before it): on a word boundary of the file, its
    // entries, a link of 0 (it is the file's last directory), then each
    // value stored apart on a word boundary. Where it starts in the file;
    // 0 when the file would pass what a classic TIFF's offsets reach, or
    // the directory hold more entries than its count can say.
    uint32_t AppendTo(std::vector<unsigned char>* held, uint64_t skipped);
    // Once appended: where the field of the entry of `tag` lies in `held`.
    size_t FieldAt(uint16_t tag) const
    {
        return m_fields.at(tag);
    }

private:
    bool m_little;
    std::map<uint16_t, gTiffEntry> m_entries;
    std::map<uint16_t, std::vector<unsigned char>> m_apart; // the values stored apart, by tag
    std::map<uint16_t, size_t> m_fields;
};
