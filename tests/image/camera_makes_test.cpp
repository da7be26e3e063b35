// Camera files of the main makes through the whole program path, Load then
// the save: every tag the photograph had is in the saved TIFF with its type,
// count and value, as Exiv2 reads them, whatever the byte order of the source
// and wherever its tags stood. Only what the save is meant to change may
// differ: the orientation, the pixel size, the colour space, the thumbnail,
// the camera's compression, the picture's own structure, and the offsets and
// byte orders of the directories that carry the tags.

#include <gtest/gtest.h>

#include "tests/image/camera_makes.h"
#include "tests/image/saved_tags.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

// The save writes these anew for the upright grey picture, or they belong
// to the structure of the file that carries the tags.
bool ChangedBySave(const std::string& key)
{
    if (key.rfind("Exif.", 0) == 0)
        return SaveWritesAnew(Exiv2::ExifKey(key));
    // The IPTC and XMP blocks are compared by their own tags.
    return key == "Xmp.tiff.Orientation";
}

struct gTag
{
    std::string type;
    long count;
    std::string value;
};

// Every tag of the file as Exiv2 reads it, by key, in the order of the file.
std::multimap<std::string, gTag> TagsOf(const std::string& path)
{
    std::multimap<std::string, gTag> tags;
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    const auto add = [&](const Exiv2::Metadatum& datum) {
        tags.emplace(datum.key(), gTag{datum.typeName() ? datum.typeName() : "", datum.count(), datum.toString()});
    };
    for (const Exiv2::Exifdatum& datum : image->exifData())
        add(datum);
    for (const Exiv2::Iptcdatum& datum : image->iptcData())
        add(datum);
    for (const Exiv2::Xmpdatum& datum : image->xmpData())
        add(datum);
    return tags;
}

Exiv2::ByteOrder OrderOf(const std::string& path)
{
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    return image->byteOrder();
}

uint32_t NoteAt(const std::string& path)
{
    size_t tiff = 0;
    return MakersNoteAt(ReadBytes(path), &tiff);
}

// The offset a makers' note of `path` ends with, read in its order.
uint32_t NoteEndsWithOffset(const std::string& path, bool noteLittle)
{
    const std::vector<unsigned char> file = ReadBytes(path);
    size_t tiff = 0;
    uint32_t size = 0;
    const uint32_t at = MakersNoteAt(file, &tiff, &size);
    if (at == 0 || size < 4 || tiff + at + size > file.size())
        return 0;
    const unsigned char* end = file.data() + tiff + at + size - 4;
    uint32_t offset = 0;
    for (int i = 0; i < 4; ++i)
        offset |= uint32_t(end[noteLittle ? i : 3 - i]) << (8 * i);
    return offset;
}

size_t CountInGroup(const std::multimap<std::string, gTag>& tags, const std::string& group)
{
    size_t count = 0;
    for (const auto& tag : tags)
        count += tag.first.rfind("Exif." + group + ".", 0) == 0 || tag.first.rfind("Exif." + group + "Cs.", 0) == 0;
    return count;
}

TEST(CameraMakes, EveryTagOfTheSourceIsSavedWithItsValueInEitherByteOrder)
{
    for (const gCameraFile& file : CameraFiles())
    {
        SCOPED_TRACE(file.name);
        gFixtureFolder folder;
        const std::string source = WriteCameraFile(folder, file);
        // A PNG's or WebP's tags are those of the JPEG whose EXIF block it
        // carries, as Exiv2 reads them there.
        const bool chunk = file.container == gCameraContainer::Png || file.container == gCameraContainer::WebP;
        const std::string reference = chunk ? JpegTwinOf(folder) : source;
        const std::multimap<std::string, gTag> before = TagsOf(reference);
        // The fixture is what it claims to be; a row that is not goes on to
        // the next, so that every row reports.
        EXPECT_EQ(OrderOf(reference), file.order);
        size_t fixtureTags = 0;
        for (const gFixtureTag& tag : file.tags)
        {
            EXPECT_EQ(before.count(tag.key), 1u) << tag.key;
            fixtureTags += before.count(tag.key) == 1;
        }
        if (*file.makersNoteGroup)
        {
            EXPECT_GT(CountInGroup(before, file.makersNoteGroup), 2u);
        }
        // A makers' note Exiv2 cannot read in the source.
        const bool noteLittle = file.order == Exiv2::bigEndian;
        if (file.noteLeftInItsOrder)
        {
            EXPECT_EQ(before.count("Exif.Canon.ImageType") + before.count("Exif.Minolta.0x0101"), 0u);
            EXPECT_GE(MakersNoteValues(source, noteLittle).size(), 3u);
        }
        if (fixtureTags != file.tags.size())
            continue;

        const std::string saved = folder.File("saved.tif");
        EXPECT_EQ(LoadAndSaveWarnings(source, saved), std::vector<std::string>());
        const std::multimap<std::string, gTag> after = TagsOf(saved);
        size_t compared = 0;
        // The save keeps the byte order of the photograph's EXIF, in which
        // Exiv2 wrote the values it moves as bytes.
        EXPECT_EQ(OrderOf(saved), file.order);
        // Every makers' note stands as far from the saved file's header as
        // it stood from its block's, byte for byte.
        {
            const std::vector<unsigned char> was = ReadBytes(source), is = ReadBytes(saved);
            size_t wasTiff = 0, isTiff = 0;
            uint32_t wasSize = 0, isSize = 0;
            const uint32_t wasAt = MakersNoteAt(was, &wasTiff, &wasSize);
            const uint32_t isAt = MakersNoteAt(is, &isTiff, &isSize);
            EXPECT_EQ(isAt, wasAt);
            EXPECT_EQ(isSize, wasSize);
            if (wasAt != 0 && isAt == wasAt && isSize == wasSize && wasTiff + wasAt + wasSize <= was.size() &&
                isTiff + isAt + isSize <= is.size())
            {
                EXPECT_TRUE(std::equal(was.begin() + static_cast<long>(wasTiff + wasAt),
                                       was.begin() + static_cast<long>(wasTiff + wasAt + wasSize),
                                       is.begin() + static_cast<long>(isTiff + isAt)));
            }
        }
        // The note left in its camera's order reads as it did: in its own
        // order by its values, and by Exiv2, which reads it in the order of
        // the block around it, not at all.
        if (file.noteLeftInItsOrder)
        {
            EXPECT_EQ(MakersNoteValues(saved, noteLittle), MakersNoteValues(source, noteLittle));
            EXPECT_EQ(after.count("Exif.Canon.ImageType") + after.count("Exif.Minolta.0x0101"), 0u);
            // Canon's own offset of the note, at its end, moved with it.
            if (std::string(file.noteMake) == "Canon")
            {
                EXPECT_EQ(NoteEndsWithOffset(source, noteLittle), NoteAt(source));
                EXPECT_EQ(NoteEndsWithOffset(saved, noteLittle), NoteAt(saved));
            }
        }
        for (auto tag = before.begin(); tag != before.end(); tag = before.upper_bound(tag->first))
        {
            if (ChangedBySave(tag->first))
                continue;
            const auto was = before.equal_range(tag->first);
            const auto is = after.equal_range(tag->first);
            EXPECT_EQ(std::distance(is.first, is.second), std::distance(was.first, was.second)) << tag->first;
            for (auto a = was.first, b = is.first; a != was.second && b != is.second; ++a, ++b, ++compared)
            {
                SCOPED_TRACE(tag->first);
                EXPECT_EQ(b->second.type, a->second.type);
                EXPECT_EQ(b->second.count, a->second.count);
                EXPECT_EQ(b->second.value, a->second.value);
            }
        }
        EXPECT_GE(compared, file.tags.size());
        if (file.withIptc)
        {
            EXPECT_EQ(after.count("Iptc.Application2.Keywords"), 2u);
        }
        if (file.withXmp)
        {
            EXPECT_EQ(after.count("Xmp.xmp.Rating"), 1u);
        }
    }
}

// An editor that reads no tag of a makers' note moves it whole: its offsets,
// and the place a Canon note ends with, stay as they were, and readers find
// its values by how far it stands from that place. Exiv2 moves so the
// little-endian note of a big-endian EXIF when it writes the file. The save
// keeps the distance, in each container.
TEST(CameraMakes, ACanonNoteMovedWholeKeepsItsDistanceFromThePlaceItEndsWith)
{
    gCameraFile canon;
    for (const gCameraFile& file : CameraFiles())
        if (file.noteLeftInItsOrder && std::string(file.noteMake) == "Canon" &&
            file.container == gCameraContainer::Jpeg)
            canon = file;
    ASSERT_EQ(std::string(canon.noteMake), "Canon");
    for (gCameraContainer container : {gCameraContainer::Jpeg, gCameraContainer::Png, gCameraContainer::WebP})
    {
        SCOPED_TRACE(static_cast<int>(container));
        gFixtureFolder folder;
        const std::string camera = WriteCameraFile(folder, canon);
        const std::vector<std::vector<unsigned char>> values = MakersNoteValues(camera, true);
        const std::string edited = folder.File("edited.jpg");
        WriteBytes(edited, ReadBytes(camera));
        {
            Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(edited);
            image->readMetadata();
            image->exifData()["Exif.Image.Artist"] = "A. Photographer, Rue de Siam, Brest";
            image->writeMetadata();
        }
        const std::string source = container == gCameraContainer::Jpeg
                                       ? edited
                                       : WriteWithExifBlock(folder, container, ExifBlockOf(ReadBytes(edited)));
        const int64_t moved = int64_t(NoteAt(source)) - NoteEndsWithOffset(source, true);
        ASSERT_NE(moved, 0);
        EXPECT_EQ(MakersNoteValues(source, true, moved), values);

        const std::string saved = folder.File("saved.tif");
        EXPECT_EQ(LoadAndSaveWarnings(source, saved), std::vector<std::string>());
        const int64_t savedMoved = int64_t(NoteAt(saved)) - NoteEndsWithOffset(saved, true);
        EXPECT_EQ(savedMoved, moved);
        EXPECT_EQ(MakersNoteValues(saved, true, savedMoved), values);
    }
}

} // namespace

// SpectralSensitivity, OECF and SensingMethod describe the camera, not the
// saved pixels: a camera's first directory carries them into the saved one.
TEST(CameraMakes, CameraTagsATiffMayHoldAsItsOwnAreCarried)
{
    const gCameraFile file{"camera tags a TIFF keeps as its own",
                           gCameraContainer::Jpeg,
                           Exiv2::littleEndian,
                           "",
                           {{"Exif.Image.Make", Exiv2::asciiString, "Maker"},
                            {"Exif.Image.SpectralSensitivity", Exiv2::asciiString, "panchromatic"},
                            {"Exif.Image.OECF", Exiv2::undefined, "1 2 3 4 5 6 7 8"},
                            {"Exif.Image.SensingMethod", Exiv2::unsignedShort, "2"}}};
    gFixtureFolder folder;
    const std::string source = WriteCameraFile(folder, file);
    const std::multimap<std::string, gTag> before = TagsOf(source);
    for (const gFixtureTag& tag : file.tags)
        EXPECT_EQ(before.count(tag.key), 1u) << tag.key;
    const std::string saved = folder.File("saved.tif");
    EXPECT_EQ(LoadAndSaveWarnings(source, saved), std::vector<std::string>());
    const std::multimap<std::string, gTag> after = TagsOf(saved);
    for (const gFixtureTag& tag : file.tags)
    {
        ASSERT_EQ(after.count(tag.key), 1u) << tag.key;
        EXPECT_EQ(after.find(tag.key)->second.value, before.find(tag.key)->second.value) << tag.key;
    }
}
