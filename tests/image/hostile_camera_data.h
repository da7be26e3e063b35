#pragma once
// Camera data (EXIF, IPTC, XMP) as a hostile decoding process could send
// them, each the raw bytes of one part: built to cost a checker as much as
// the carried bounds allow, or to break one rule a checker holds.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using gCameraBytes = std::vector<unsigned char>;

// A little-endian TIFF built field by field; offsets are absolute.
struct gTiffWriter
{
    gCameraBytes bytes{'I', 'I', 42, 0, 8, 0, 0, 0};
    void U16(uint32_t value)
    {
        bytes.push_back(static_cast<unsigned char>(value));
        bytes.push_back(static_cast<unsigned char>(value >> 8));
    }
    void U32(uint32_t value)
    {
        U16(value & 0xFFFF);
        U16(value >> 16);
    }
    void Entry(uint32_t tag, uint32_t type, uint32_t count, uint32_t value)
    {
        U16(tag);
        U16(type);
        U32(count);
        U32(value);
    }
    uint32_t Here() const
    {
        return static_cast<uint32_t>(bytes.size());
    }
};

// A little-endian TIFF structure of about `bytes` bytes whose chained first
// directories are full of SubIFDs entries, each naming the same 512
// sub-directories: a walker that counts directories as it takes them, not
// as it is given them, holds millions of them at once.
gCameraBytes AmplifyingExif(size_t bytes);

// A first directory whose SubIFDs name `steps` sub-directories, each 12
// bytes after the one before and so holding all but one of its entries:
// every directory lies within the block, none is reached twice, yet
// together they are read over and over.
gCameraBytes StaircaseExif(size_t steps, size_t entries);

// A first directory whose EXIF pointer, of type IFD (13), leads back to it.
gCameraBytes ExifPointerOfTypeIfdToTheFirstDirectory();

// 22 bytes: a header and a directory of one entry, whose next-directory
// offset would lie past the block's end.
gCameraBytes ExifCutBeforeItsNextOffset();

// An XMP packet whose properties are all named in one namespace of
// `namespaceBytes` bytes: `structures` structures of `fields` fields each.
std::string XmpWithLongNamespace(size_t namespaceBytes, size_t structures, size_t fields);

// An XMP packet of nested structures, each field named in a namespace of
// its own bound where it is used: `namespaces` namespaces in all, at most
// `perStructure` fields in any structure.
std::string XmpWithNamespacesInNestedStructures(size_t namespaces, size_t perStructure);

// An XMP packet wrapped as a sound decoding process wraps one, one property
// in its description, with `markup` (a document type, a processing
// instruction, a comment, a CDATA section) where it says: before the root,
// or in the property's value.
std::string XmpWithMarkup(const std::string& beforeTheRoot, const std::string& inAValue);

// An XMP packet of one bag of `items` items.
std::string XmpWithItems(size_t items);

// `records` IPTC keyword datasets (2:25) of `bytes` data bytes each, with a
// two-byte length where it fits and an extended one otherwise.
gCameraBytes ManyIptcRecords(size_t records, size_t bytes);

// A first directory naming the camera's maker (`make`) whose EXIF
// directory holds `note` as the maker's note.
gCameraBytes ExifWithMakerNote(const std::string& make, const gCameraBytes& note);

// A first directory whose EXIF pointer, of `type`, leads back to it.
gCameraBytes ExifPointerToTheFirstDirectory(unsigned type);

// A first directory of `entries` entries whose values (of `valueBytes`
// bytes each) are all the same bytes.
gCameraBytes ExifEntriesSharingOneValue(size_t entries, size_t valueBytes);

// A first directory whose one sub-image names the first directory as its
// own sub-image.
gCameraBytes ExifSubImageOfASubImageIsTheFirstDirectory();
