#include "image/tiff/tiff_leave_out.h"

#include "image/tiff/tiff_bytes.h"
#include "image/tiff/tiff_structure_check.h"

#include <algorithm>
#include <cstring>

namespace
{

// Damaged camera files break one or two places; a block broken in more is
// no camera's (gFindBrokenParts holds the same bound).
constexpr size_t kMostPartsLeftOut = 32;

void PutU16(unsigned char* at, uint32_t value, bool little)
{
    at[little ? 0 : 1] = static_cast<unsigned char>(value);
    at[little ? 1 : 0] = static_cast<unsigned char>(value >> 8);
}

// The entry taken out of its directory: the entries after it (and the link
// to the next directory) move up, the count drops by one. (A count that
// would take in the values after the directory was set to its real entries
// before: gRepairDamagedCounts.) False when the directory does not lie
// within the block.
bool RemoveEntry(std::vector<unsigned char>* block, const gTiffFault& fault)
{
    const gTiffBytes tiff(block->data(), block->size(), fault.little);
    if (!tiff.Fits(fault.directory, 2))
        return false;
    const size_t entries = tiff.U16(fault.directory);
    const size_t end = fault.directory + 2 + 12 * entries + (fault.makerNote ? 0 : 4);
    const size_t entry = fault.directory + 2 + 12 * fault.entry;
    if (fault.entry >= entries || !tiff.Fits(fault.directory, end - fault.directory))
        return false;
    unsigned char* bytes = block->data();
    std::memmove(bytes + entry, bytes + entry + 12, end - entry - 12);
    std::memset(bytes + end - 12, 0, 12);
    PutU16(bytes + fault.directory, static_cast<uint32_t>(entries - 1), fault.little);
    return true;
}

// The directory's link to the next one cut: its chain ends there.
bool CutLink(std::vector<unsigned char>* block, const gTiffFault& fault)
{
    const size_t link = fault.directory + 2 + 12 * fault.entry;
    if (!gTiffBytes(block->data(), block->size()).Fits(link, 4))
        return false;
    std::memset(block->data() + link, 0, 4);
    return true;
}

// The parts found one by one, each left out before the block is checked
// again: for a block whose parts' bytes are read as other parts too, where
// leaving one out changes what the next check sees.
size_t LeaveOutOneByOne(std::vector<unsigned char>* block, gTiffWalkWork* work)
{
    for (size_t leftOut = 0; !block->empty(); ++leftOut)
    {
        gTiffFault fault;
        if (gTiffStructureSound(block->data(), block->size(), work, &fault))
            return leftOut;
        const bool partLeftOut =
            leftOut < kMostPartsLeftOut && ((fault.part == gTiffFault::Part::Entry && RemoveEntry(block, fault)) ||
                                            (fault.part == gTiffFault::Part::NextLink && CutLink(block, fault)));
        if (!partLeftOut)
        {
            block->clear();
            return leftOut + 1;
        }
    }
    return 0;
}

// The parts, found by one walk, taken out together: the links cut where
// they stand, then the entries of each directory from its last, so that
// each index still names its entry.
bool LeaveOutTogether(std::vector<unsigned char>* block, std::vector<gTiffFault> parts)
{
    std::sort(parts.begin(), parts.end(), [](const gTiffFault& a, const gTiffFault& b) {
        if ((a.part == gTiffFault::Part::NextLink) != (b.part == gTiffFault::Part::NextLink))
            return a.part == gTiffFault::Part::NextLink;
        if (a.directory != b.directory)
            return a.directory < b.directory;
        return a.entry > b.entry;
    });
    for (const gTiffFault& part : parts)
        if (!(part.part == gTiffFault::Part::NextLink ? CutLink(block, part) : RemoveEntry(block, part)))
            return false;
    return true;
}

} // namespace

size_t gLeaveOutBrokenParts(std::vector<unsigned char>* block, gTiffWalkWork* work)
{
    if (block->empty())
        return 0;
    std::vector<gTiffFault> parts;
    switch (gFindBrokenParts(block->data(), block->size(), &parts, work))
    {
    case gBrokenParts::Found:
        if (!LeaveOutTogether(block, parts))
        {
            block->clear();
            return parts.size() + 1;
        }
        return parts.size();
    case gBrokenParts::Whole:
        block->clear();
        return parts.size() + 1;
    case gBrokenParts::TooMany:
        block->clear();
        return kMostPartsLeftOut + 1;
    case gBrokenParts::Entangled:
        break;
    }
    return LeaveOutOneByOne(block, work);
}
