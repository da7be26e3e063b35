// The checks that camera data from the decoding process pass before Exiv2
// reads them in the program: each refuses what breaks its rules, and each
// costs work and memory bounded by the bytes it is given, counted here as
// steps and allocations, never as time.

#include <gtest/gtest.h>

#include "image/save/camera_data_warnings.h"
#include "image/camera_data/iptc_structure_check.h"
#include "image/decoder/camera_read/camera_data_read.h"
#include "image/camera_data/camera_data_blob.h"
#include "image/camera_data/camera_data_common.h"
#include "image/decoder/camera_read/camera_data_blob_write.h"
#include "image/save/camera_data_write.h"
#include "image/camera_data/camera_block_plan.h"
#include "image/tiff/tiff_walk.h"
#include "image/camera_data/xmp_property_count.h"
#include "tests/image/allocation_counter.h"
#include "tests/image/camera_fixture.h"
#include "tests/image/fixture_files.h"
#include "tests/image/hostile_camera_data.h"

#include <exiv2/exiv2.hpp>
#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{

// A maker's directory of one entry, little-endian, and no next offset.
gCameraBytes MakerDirectory(uint32_t tag, uint32_t type, uint32_t count, uint32_t value)
{
    gCameraBytes bytes;
    auto put = [&](uint32_t number, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<unsigned char>(number >> (8 * i)));
    };
    put(1, 2);
    put(tag, 2);
    put(type, 2);
    put(count, 4);
    put(value, 4);
    put(0, 4);
    return bytes;
}

gCameraBytes Joined(const std::string& header, const gCameraBytes& rest)
{
    gCameraBytes bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

bool Sound(const gCameraBytes& exif)
{
    return gWalkTiff(exif.data(), exif.size()).Sound();
}

} // namespace

// Each rule the EXIF walker holds, broken once; what Exiv2 follows (SLONG
// and IFD pointers, makers' notes read as directories) is walked too.
TEST(CameraDataChecks, TheExifWalkerRefusesBlocksThatBreakItsRules)
{
    const uint32_t outside = 0x00FFFF00;
    const gCameraBytes canonOutside = MakerDirectory(0x0001, 7, 100, outside);
    const std::string nikonHeader("Nikon\0\2\x10\0\0II*\0\x08\0\0\0", 18);
    const std::string olympusHeader("OLYMPUS\0II\3\0", 12);
    const struct
    {
        const char* name;
        gCameraBytes exif;
    } cases[] = {
        {"sub-directories that reuse the entries of the one before", StaircaseExif(40, 60)},
        {"an EXIF pointer of type IFD back to the first directory", ExifPointerOfTypeIfdToTheFirstDirectory()},
        {"an EXIF pointer of type SLONG back to the first directory", ExifPointerToTheFirstDirectory(9)},
        {"a sub-image's sub-image that is the first directory", ExifSubImageOfASubImageIsTheFirstDirectory()},
        {"entries whose values are the same bytes, over and over", ExifEntriesSharingOneValue(40, 1000)},
        {"a Canon note's value outside the block", ExifWithMakerNote("Canon", canonOutside)},
        {"a Nikon note's value outside the block",
         ExifWithMakerNote("NIKON CORPORATION", Joined(nikonHeader, canonOutside))},
        {"an Olympus note's value outside the block",
         ExifWithMakerNote("OLYMPUS CORPORATION", Joined(olympusHeader, canonOutside))},
        {"an Olympus note's equipment directory outside the block",
         ExifWithMakerNote("OLYMPUS CORPORATION", Joined(olympusHeader, MakerDirectory(0x2010, 13, 1, outside)))},
    };
    for (const auto& item : cases)
        EXPECT_FALSE(Sound(item.exif)) << item.name;
    // The cut block lies in a longer buffer whose next bytes read as no
    // next directory: only the block's own size refuses it.
    gCameraBytes cut = ExifCutBeforeItsNextOffset();
    ASSERT_EQ(cut.size(), 22u);
    cut.resize(26, 0);
    EXPECT_FALSE(gWalkTiff(cut.data(), 22).Sound());

    // The same shapes within their rules pass.
    const gCameraBytes inside = MakerDirectory(0x0001, 7, 4, 0x64636261);
    EXPECT_TRUE(Sound(StaircaseExif(1, 60)));
    EXPECT_TRUE(Sound(ExifEntriesSharingOneValue(1, 1000)));
    EXPECT_TRUE(Sound(ExifWithMakerNote("Canon", inside)));
    EXPECT_TRUE(Sound(ExifWithMakerNote("NIKON CORPORATION", Joined(nikonHeader, inside))));
    EXPECT_TRUE(Sound(ExifWithMakerNote("OLYMPUS CORPORATION", Joined(olympusHeader, inside))));
    // A maker Exiv2 reads no directory for: the note is only bytes.
    EXPECT_TRUE(Sound(ExifWithMakerNote("Maker", canonOutside)));
}

// Makers' notes as Exiv2 writes them pass the walk that follows them.
TEST(CameraDataChecks, MakersNotesAsExiv2WritesThemAreSound)
{
    const struct
    {
        const char* make;
        const char* key;
        const char* value;
    } makers[] = {
        {"Canon", "Exif.Canon.OwnerName", "A. Photographer"},
        {"NIKON CORPORATION", "Exif.Nikon3.Quality", "FINE      "},
        {"OLYMPUS IMAGING CORP.", "Exif.Olympus.Quality", "2"},
    };
    for (const auto& maker : makers)
    {
        SCOPED_TRACE(maker.make);
        Exiv2::ExifData exif;
        exif["Exif.Image.Make"] = maker.make;
        exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 125);
        exif[maker.key] = maker.value;
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
        ASSERT_FALSE(blob.empty());
        const gTiffWalk walk = gWalkTiff(blob.data(), blob.size());
        EXPECT_TRUE(walk.Sound());
        // The note's own directory was walked: more entries were read than
        // those of the first and EXIF directories (the note's among them).
        Exiv2::ExifData withoutNote = exif;
        withoutNote.erase(withoutNote.findKey(Exiv2::ExifKey(maker.key)));
        Exiv2::Blob plain;
        Exiv2::ExifParser::encode(plain, Exiv2::littleEndian, withoutNote);
        const gTiffWalk plainWalk = gWalkTiff(plain.data(), plain.size());
        EXPECT_TRUE(plainWalk.Sound());
        EXPECT_GE(walk.work.steps, plainWalk.work.steps + 2);
        Exiv2::ExifData read;
        Exiv2::ExifParser::decode(read, blob.data(), static_cast<uint32_t>(blob.size()));
        EXPECT_NE(read.findKey(Exiv2::ExifKey(maker.key)), read.end());
    }
}

// The walk names directories by the thousand from a few bytes of SubIFDs
// entries: each is counted as it is named, so the walk stops at the bound,
// its steps and memory bounded by the block's size.
TEST(CameraDataChecks, TheExifWalkersWorkIsBoundedByTheBlock)
{
    const gCameraBytes amplifying = AmplifyingExif(kMaxCarriedExifBytes);
    ASSERT_LE(amplifying.size(), kMaxCarriedExifBytes);
    const gTiffWalk walk = gWalkTiff(amplifying.data(), amplifying.size());
    EXPECT_FALSE(walk.Sound());
    EXPECT_LE(walk.work.mostPending, 512u);
    EXPECT_LE(walk.work.steps, amplifying.size() / 12 + 1024);
    EXPECT_TRUE(
        WithinAddressSpace(size_t(64) << 20, [&] { return !gWalkTiff(amplifying.data(), amplifying.size()).Sound(); }));

    const gCameraBytes staircase = StaircaseExif(511, 60000);
    const gTiffWalk stairs = gWalkTiff(staircase.data(), staircase.size());
    EXPECT_FALSE(stairs.Sound());
    EXPECT_LE(stairs.work.steps, staircase.size() / 12 + 1024);
}

// The XMP counter reads each namespace's name once, where it is bound: a
// packet whose 49049 properties are named in a namespace of most of a
// megabyte costs allocations of the order of the packet, each property's
// name counted all the same.
TEST(CameraDataChecks, TheXmpCounterReadsANamespacesNameOnce)
{
    const size_t nameBytes = kMaxCarriedXmpBytes - (size_t(600) << 10);
    const std::string packet = XmpWithLongNamespace(nameBytes, 49, 1000);
    ASSERT_LE(packet.size(), kMaxCarriedXmpBytes);
    gXmpPropertyCount counted;
    const size_t allocated = BytesAllocatedBy([&] { counted = gCountXmpProperties(packet); });
    EXPECT_EQ(counted.namespaceBytes, 49u * 1001u * nameBytes);
    EXPECT_EQ(counted.namespaces, 1u);
    EXPECT_LE(allocated, 8 * packet.size());
}

// The XMP toolkit copies and compares a namespace's name with each property
// it reads: a packet within every other bound whose 909 properties are
// named in a namespace of 3 KB is left out; ordinary names are far within
// the bound.
TEST(CameraDataChecks, PropertiesNamedInALongNamespaceAreLeftOutBeforeTheXmpToolkitReadsThem)
{
    const std::string packet = XmpWithLongNamespace(3000, 9, 100);
    const gXmpPropertyCount counted = gCountXmpProperties(packet);
    EXPECT_GT(counted.namespaceBytes, kMaxCarriedXmpNamespaceBytes);
    EXPECT_LE(counted.nodes, kMaxCarriedXmpNodes);
    EXPECT_LE(counted.lookups, kMaxCarriedXmpLookups);
    gPhotoMetadata metadata;
    metadata.xmp = packet;
    const gCameraBytes blob = gSerialisePhotoMetadata(metadata);
    const std::unique_ptr<gCheckedPhotoMetadata> checked =
        gDeserialisePhotoMetadata(blob.data(), blob.size(), SmallestSource(metadata));
    ASSERT_NE(checked, nullptr);
    const gPhotoMetadata& read = checked->Metadata();
    EXPECT_EQ(read.xmp, "");
    EXPECT_EQ(read.leftOut, unsigned(kLeftOutXmpTooManyProperties));
    EXPECT_LE(gCountXmpProperties(XmpWithLongNamespace(60, 9, 100)).namespaceBytes, kMaxCarriedXmpNamespaceBytes);
}

// Each bound the XMP's count holds takes a packet at it and refuses one past
// it; a document type is refused whatever it holds, for its entities could
// stand for anything.
TEST(CameraDataChecks, EachXmpBoundTakesAPacketAtItAndRefusesOnePastIt)
{
    // The packet's own elements and attributes, beside the bag's items.
    const size_t ownNodes = 9;
    // 100 properties (a structure of 99 fields) named in a namespace whose
    // name takes `bytes`.
    const auto inANamespaceOf = [](size_t bytes) { return XmpWithLongNamespace(bytes, 1, 99); };
    const size_t nameAtTheBound = kMaxCarriedXmpNamespaceBytes / 100;
    const struct
    {
        const char* name;
        std::string atTheBound;
        std::string pastIt;
        unsigned refused;
    } bounds[] = {
        {"elements and attributes", XmpWithItems(kMaxCarriedXmpNodes - ownNodes),
         XmpWithItems(kMaxCarriedXmpNodes - ownNodes + 1), kLeftOutXmpTooManyProperties},
        // A structure's fields look up 0 + 1 + ... + 999 = 499500.
        {"lookups", XmpWithLongNamespace(60, 1, 1000), XmpWithLongNamespace(60, 1, 1001), kLeftOutXmpTooManyProperties},
        {"namespaces", XmpWithNamespacesInNestedStructures(kMaxCarriedXmpNamespaces, 50),
         XmpWithNamespacesInNestedStructures(kMaxCarriedXmpNamespaces + 1, 50), kLeftOutXmpTooManyProperties},
        {"namespaces' names", inANamespaceOf(nameAtTheBound), inANamespaceOf(nameAtTheBound + 1),
         kLeftOutXmpTooManyProperties},
        {"a document type", XmpWithMarkup("", "x"), XmpWithMarkup("<!DOCTYPE x:xmpmeta>", "x"), kLeftOutXmpUnreadable},
    };
    for (const auto& bound : bounds)
    {
        SCOPED_TRACE(bound.name);
        EXPECT_EQ(gXmpTextLeftOut(bound.atTheBound), 0u);
        EXPECT_EQ(gXmpTextLeftOut(bound.pastIt), bound.refused);
    }
}

// Namespaces bound on nested structures, each used once there, are all
// counted: the packet breaks the namespace bound alone.
TEST(CameraDataChecks, NamespacesSpreadOverNestedStructuresAreCounted)
{
    const std::string packet = XmpWithNamespacesInNestedStructures(kMaxCarriedXmpNamespaces + 50, 50);
    const gXmpPropertyCount counted = gCountXmpProperties(packet);
    EXPECT_EQ(counted.namespaces, kMaxCarriedXmpNamespaces + 50);
    EXPECT_LE(counted.nodes, kMaxCarriedXmpNodes);
    EXPECT_LE(counted.lookups, kMaxCarriedXmpLookups);
    EXPECT_LE(counted.depth, kMaxCarriedXmpDepth);
    gPhotoMetadata metadata;
    metadata.xmp = packet;
    const gCameraBytes blob = gSerialisePhotoMetadata(metadata);
    const std::unique_ptr<gCheckedPhotoMetadata> checked =
        gDeserialisePhotoMetadata(blob.data(), blob.size(), SmallestSource(metadata));
    ASSERT_NE(checked, nullptr);
    const gPhotoMetadata& read = checked->Metadata();
    EXPECT_TRUE(read.xmp.empty());
    EXPECT_EQ(read.leftOut, unsigned(kLeftOutXmpTooManyProperties));
}

TEST(CameraDataChecks, IptcDatasetsThatExiv2WouldReadOtherwiseAreRefused)
{
    const struct
    {
        const char* name;
        gCameraBytes iptc;
    } cases[] = {
        // Exiv2 skips bytes that are no marker, and finds the title again.
        {"a dataset repeated after a zero byte", {0x1C, 2, 5, 0, 1, 'a', 0, 0x1C, 2, 5, 0, 1, 'b'}},
        // Eight length bytes, whose number 2^32 is 0 in 32 bits.
        {"an extended length of 8 bytes that wraps to 0", {0x1C, 2, 25, 0x80, 8, 0, 0, 0, 1, 0, 0, 0, 0}},
    };
    for (const auto& item : cases)
        EXPECT_FALSE(gIptcStructureSound(item.iptc.data(), item.iptc.size())) << item.name;
    const gCameraBytes zeroPadded{0x1C, 2, 5, 0, 1, 'a', 0, 0, 0};
    EXPECT_TRUE(gIptcStructureSound(zeroPadded.data(), zeroPadded.size()));
}

// The IPTC check holds one bit for each dataset number, whatever the
// number of datasets.
TEST(CameraDataChecks, TheIptcChecksMemoryIsBounded)
{
    const gCameraBytes many = ManyIptcRecords(kMaxCarriedIptcBytes / 5, 0);
    ASSERT_LE(many.size(), kMaxCarriedIptcBytes);
    bool sound = false;
    const size_t allocated = BytesAllocatedBy([&] { sound = gIptcStructureSound(many.data(), many.size()); });
    EXPECT_TRUE(sound);
    EXPECT_LE(allocated, size_t(16) << 10);
}

// Exiv2's work on the save grows with the IPTC datasets: beyond their bound
// they are left out, named in the save's warning.
TEST(CameraDataChecks, MoreIptcDatasetsThanTheBoundAreLeftOut)
{
    for (const size_t datasets : {kMaxCarriedIptcDatasets, kMaxCarriedIptcDatasets + 1})
    {
        SCOPED_TRACE(datasets);
        gPhotoMetadata metadata;
        metadata.iptc = ManyIptcRecords(datasets, 0);
        const gCameraBytes blob = gSerialisePhotoMetadata(metadata);
        const std::unique_ptr<gCheckedPhotoMetadata> checked =
            gDeserialisePhotoMetadata(blob.data(), blob.size(), SmallestSource(metadata));
        ASSERT_NE(checked, nullptr);
        const gPhotoMetadata& read = checked->Metadata();
        const bool over = datasets > kMaxCarriedIptcDatasets;
        EXPECT_EQ(read.iptc.empty(), over);
        EXPECT_EQ(read.leftOut, over ? unsigned(kLeftOutIptcTooManyDatasets) : 0u);
    }
    gCameraDataOutcome outcome;
    outcome.leftOut = kLeftOutIptcTooManyDatasets;
    const std::vector<std::string> warnings = gCameraDataWarnings(outcome);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("IPTC (over 10000 entries)"), std::string::npos) << warnings[0];
}

// No exception leaves a check or the blob's reading: with too little memory
// for the largest parts, each answers (refusing) rather than end the program.
TEST(CameraDataChecks, TheChecksAnswerWhenMemoryIsShort)
{
    gPhotoMetadata largest;
    largest.exif = AmplifyingExif(kMaxCarriedExifBytes);
    largest.iptc = ManyIptcRecords(kMaxCarriedIptcBytes / 5, 0);
    largest.xmp = XmpWithLongNamespace(kMaxCarriedXmpBytes - (size_t(600) << 10), 49, 1000);
    const gCameraBytes blob = gSerialisePhotoMetadata(largest);
    EXPECT_TRUE(WithinAddressSpace(size_t(1) << 20, [&] {
        gDeserialisePhotoMetadata(blob.data(), blob.size(), SmallestSource(largest));
        gCountXmpProperties(largest.xmp);
        return true;
    }));
}

// What breaks the walker's rules is left out of the save's plan by the
// smallest whole part: an entry whose value leaves the block, the maker's
// note whole when an entry of it cannot be read, a link to a next
// directory; the whole only when its first directory cannot be read, or
// after more broken parts than damage leaves. A damaged count is read as
// the entries the directory really holds.
TEST(CameraDataChecks, ABrokenPartIsLeftOutByTheSmallestWholePart)
{
    gCameraBytes noteTooLong = MakerDirectory(0x0006, 2, 4, 0x00616263);
    noteTooLong[0] = 20;    // entries, where one lies
    gTiffWriter manyBroken; // 40 entries, each value far past the block
    manyBroken.U16(40);
    for (uint32_t i = 0; i < 40; ++i)
        manyBroken.Entry(0xC000 + i, 7, 100, 0x7FFF0000);
    manyBroken.U32(0);
    gTiffWriter someBroken = manyBroken; // the same with 3 broken, the rest sound
    for (size_t i = 3; i < 40; ++i)
        someBroken.bytes[10 + 12 * i + 4] = 4; // a count of 4 bytes, held in the entry
    gTiffWriter nextPastTheEnd;
    nextPastTheEnd.U16(1);
    nextPastTheEnd.Entry(0x010F, 2, 4, 0x00636261);
    nextPastTheEnd.U32(0x7FFF0000);
    const struct
    {
        const char* name;
        gCameraBytes exif;
        std::vector<size_t> tagsLeft; // first, EXIF, GPS, interoperability, maker's note; none: nothing kept
    } cases[] = {
        {"a maker's directory whose count runs past the block: its one real entry read",
         ExifWithMakerNote("Canon", noteTooLong),
         {1, 0, 0, 0, 1}},
        {"a maker's entry whose value leaves the block",
         ExifWithMakerNote("Canon", MakerDirectory(0x0006, 2, 100, 4000)),
         {1, 0, 0, 0, 0}},
        {"a link to a next directory past the block", nextPastTheEnd.bytes, {1, 0, 0, 0, 0}},
        {"three entries whose values leave the block", someBroken.bytes, {37, 0, 0, 0, 0}},
        {"more broken entries than damage leaves", manyBroken.bytes, {}},
        {"a first directory that leaves the block", ExifCutBeforeItsNextOffset(), {}},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        const gCameraCensus census = gTakeCameraCensus(item.exif.data(), item.exif.size());
        gCameraBlockPlan plan;
        EXPECT_EQ(gPlanCameraBlock(item.exif, gTiffHole(), census, &plan), !item.tagsLeft.empty());
        if (item.tagsLeft.empty())
            continue;
        for (size_t group = 0; group < kCameraGroups; ++group)
            EXPECT_EQ(plan.kept.tags[group].size(), item.tagsLeft[group]) << group;
    }
}
