#include "image/camera_data/camera_block_plan.h"

#include "image/tiff/maker_note_layout.h"
#include "image/tiff/tiff_directory.h"
#include "image/tiff/tiff_walk.h"

#include <tiff.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <new>

namespace
{

// Readers refuse a directory of more entries: such a directory is left out.
constexpr size_t kMostEntriesReadersTake = 256;
// The first directory's room kept for the saved picture's own entries.
constexpr size_t kSavesOwnFirstEntries = 32;
// The saved EXIF directory's own entries: the pixel size, the colour space,
// the interoperability directory.
constexpr size_t kSavesOwnExifEntries = 4;

using gTags = std::vector<uint16_t>;

constexpr gCameraGroup kPlannedGroups[] = {gCameraGroup::First, gCameraGroup::Exif, gCameraGroup::Gps,
                                           gCameraGroup::Interoperability};

// An entry a directory written anew may take, and the bytes of its value
// stored apart (none when it is held in the entry, or is the note's).
struct gCandidate
{
    gTiffEntry entry;
    gBlockRange value;
    bool leftOut = false; // past the bound on the values kept
    // The later entries of its tag in its directory that give its value:
    // saved with it, nothing of them is lost.
    size_t repeats = 0;
};

bool Pointer(uint32_t type)
{
    return type == TIFF_LONG || type == TIFF_SLONG || type == TIFF_IFD;
}

// The plan as a function of what the walk found: each directory's entries,
// which were left out and where each pointer led, the note's layout.
class gPlanner
{
public:
    gPlanner(const gTiffBytes& block, const std::vector<gTiffWalkedDirectory>& found, gCameraBlockPlan* plan)
        : m_block(block), m_found(found), m_plan(plan)
    {
    }

    void Plan(const gCameraCensus& census)
    {
        if (m_found.empty() || m_found.front().group != gTiffGroup::First)
            return;
        const gTiffWalkedDirectory& first = m_found.front();
        const gTiffWalkedDirectory* exif = Led(first, TIFFTAG_EXIFIFD);
        const gTiffWalkedDirectory* gps = Led(first, TIFFTAG_GPSIFD);
        const gTiffWalkedDirectory* interoperability = exif ? Led(*exif, TIFFTAG_INTEROPERABILITYIFD) : nullptr;
        if (exif)
            PlanNote(*exif);
        Entries(first, gCameraGroup::First);
        if (Planned(gCameraGroup::First).size() + kSavesOwnFirstEntries > kMostEntriesReadersTake)
            LeaveOutDirectory(gCameraGroup::First);
        if (exif)
            Entries(*exif, gCameraGroup::Exif);
        // A left-out EXIF directory takes the interoperability directory it links.
        if (Planned(gCameraGroup::Exif).size() + kSavesOwnExifEntries > kMostEntriesReadersTake)
            LeaveOutDirectory(gCameraGroup::Exif);
        else if (interoperability)
            Entries(*interoperability, gCameraGroup::Interoperability);
        if (gps)
            Entries(*gps, gCameraGroup::Gps);
        for (const gCameraGroup group : {gCameraGroup::Gps, gCameraGroup::Interoperability})
            if (Planned(group).size() > kMostEntriesReadersTake)
                LeaveOutDirectory(group);
        ValuesWithinTheBlock();
        for (const gCameraGroup group : kPlannedGroups)
            Carry(group);
        if (m_plan->exifStatesPixels)
            for (const uint16_t tag : {EXIFTAG_COLORSPACE, EXIFTAG_PIXELXDIMENSION, EXIFTAG_PIXELYDIMENSION})
                Kept(gCameraGroup::Exif).push_back(tag);
        if (m_plan->noteKept && !m_plan->exif.empty())
            Kept(gCameraGroup::MakerNote) = census.tags[static_cast<size_t>(gCameraGroup::MakerNote)];
        else
            m_plan->noteKept = false;
        for (const gTiffWalkedDirectory& directory : m_found)
        {
            if (directory.leftOut || !directory.walked)
                continue;
            if (directory.countDamaged && directory.group != gTiffGroup::Other)
                ++m_plan->damagedCounts;
            if (directory.pictures)
                FindPictures(directory);
            m_keptBytes.push_back({static_cast<uint32_t>(directory.offset), static_cast<uint32_t>(directory.end)});
            if (directory.makerNote && m_plan->noteKept)
                NoteValues(directory);
        }
        ClearedRanges();
    }

private:
    gTags& Kept(gCameraGroup group)
    {
        return m_plan->kept.tags[static_cast<size_t>(group)];
    }

    // The directory that the first sound pointer `tag` of `directory` led
    // the walk to; null when none. A pointer of another type is a damaged
    // entry, which leads nowhere: the walk followed none. What a pointer
    // left out named went with it.
    const gTiffWalkedDirectory* Led(const gTiffWalkedDirectory& directory, uint32_t tag) const
    {
        for (const gTiffWalkedEntry& walked : directory.entries)
            if (walked.entry.tag == tag && walked.entry.count != 0 && !walked.broken && Pointer(walked.entry.type))
                return walked.leads >= 0 ? &m_found[static_cast<size_t>(walked.leads)] : nullptr;
        return nullptr;
    }

    // The note is kept whole unless the walk found a part of its own
    // directories broken (an entry of a type TIFF does not define breaks
    // no reader of the note's bytes), or it is of a layout no one knows
    // whose values, counted from the header, would lie outside the block.
    void PlanNote(const gTiffWalkedDirectory& exif)
    {
        for (const gTiffWalkedEntry& walked : exif.entries)
        {
            const gTiffEntry& entry = walked.entry;
            if (entry.tag != EXIFTAG_MAKERNOTE)
                continue;
            if (walked.broken || !gTiffTypeDefined(entry.type) || entry.count == 0)
                return;
            if (!entry.Inline())
            {
                m_plan->note.from = static_cast<uint32_t>(walked.valueAt);
                m_plan->note.to = static_cast<uint32_t>(walked.valueAt + entry.ValueBytes());
            }
            m_plan->noteKept = !NoteBroken() && !UnknownNoteReadsOutside(exif, m_plan->note);
            return;
        }
    }

    bool NoteBroken() const
    {
        for (const gTiffWalkedDirectory& directory : m_found)
            if (directory.makerNote && directory.walked)
                for (const gTiffWalkedEntry& walked : directory.entries)
                    if (walked.broken && gTiffTypeDefined(walked.entry.type))
                        return true;
        return false;
    }

    // A note of a layout no one knows, whose values lie inside it by
    // neither place they may count from, with a value stored apart outside
    // the block too, counting from the header: such values were never in
    // the camera's block, and would read as other bytes of the saved file.
    static bool UnknownNoteReadsOutside(const gTiffWalkedDirectory& exif, const gBlockRange& note)
    {
        return note.to != note.from && !exif.noteKnown && exif.noteFound && exif.note.baseUnknown &&
               exif.noteReadsOutside;
    }

    // Whether the save writes the tag of `group` itself, or leaves it out
    // on purpose: the photograph's census does not count those.
    bool WrittenBySave(gCameraGroup group, const gTiffEntry& entry) const
    {
        // The note is counted in a group of its own.
        if (group == gCameraGroup::Exif && entry.tag == EXIFTAG_MAKERNOTE)
            return false;
        if (gCameraTagWrittenAnew(group, entry.tag))
            return true;
        if (group == gCameraGroup::First)
            return entry.tag == TIFFTAG_EXIFIFD || entry.tag == TIFFTAG_GPSIFD;
        return false;
    }

    // The directory's entries that a TIFF reader takes, the first copy of
    // each tag; a later copy is counted kept when it gives the value of
    // the first one kept.
    void Entries(const gTiffWalkedDirectory& directory, gCameraGroup group)
    {
        std::vector<gCandidate>& out = Planned(group);
        // Of each tag, its first entry and its candidate's index in `out`
        // (none when the first is not carried).
        struct gFirst
        {
            const gTiffWalkedEntry* walked;
            size_t candidate;
        };
        constexpr size_t kNone = ~size_t(0);
        std::map<uint32_t, gFirst> firstOf;
        for (const gTiffWalkedEntry& walked : directory.entries)
        {
            const gTiffEntry& entry = walked.entry;
            if (group == gCameraGroup::Exif &&
                (entry.tag == EXIFTAG_EXIFVERSION || entry.tag == EXIFTAG_PIXELXDIMENSION))
                m_plan->exifStatesPixels = true;
            if (WrittenBySave(group, entry))
                continue;
            const auto tagged = firstOf.emplace(entry.tag, gFirst{&walked, kNone});
            gFirst& first = tagged.first->second;
            // An entry without a value loses nothing.
            if (entry.count == 0)
            {
                m_valueless[static_cast<size_t>(group)].push_back(entry.tag);
                continue;
            }
            if (!tagged.second)
            {
                if (first.candidate != kNone && SameValue(directory, *first.walked, walked))
                    ++out[first.candidate].repeats;
                continue;
            }
            if (walked.broken || !gTiffTypeDefined(entry.type) || entry.type == TIFF_IFD)
                continue;
            gCandidate candidate;
            if (group == gCameraGroup::Exif && entry.tag == EXIFTAG_MAKERNOTE)
            {
                if (!m_plan->noteKept)
                    continue;
            }
            else if (!entry.Inline())
            {
                // A value lies where the camera put it, named from the block's header.
                if (directory.base != 0 || !m_block.Fits(walked.valueAt, entry.ValueBytes()))
                    continue;
                candidate.value = {static_cast<uint32_t>(walked.valueAt),
                                   static_cast<uint32_t>(walked.valueAt + entry.ValueBytes())};
            }
            candidate.entry = entry;
            first.candidate = out.size();
            out.push_back(candidate);
        }
        std::sort(out.begin(), out.end(),
                  [](const gCandidate& a, const gCandidate& b) { return a.entry.tag < b.entry.tag; });
    }

    // Whether the later entry `repeat` of a tag gives the value of the
    // carried entry `first`: of the same type and count, and the same
    // bytes. The values compared are within the walk's bound on values.
    bool SameValue(const gTiffWalkedDirectory& directory, const gTiffWalkedEntry& first,
                   const gTiffWalkedEntry& repeat) const
    {
        const gTiffEntry& a = first.entry;
        const gTiffEntry& b = repeat.entry;
        if (repeat.broken || a.type != b.type || a.count != b.count)
            return false;
        const uint64_t bytes = a.ValueBytes();
        if (a.Inline())
            return std::memcmp(a.field, b.field, static_cast<size_t>(bytes)) == 0;
        const gTiffBytes block = m_block.InOrder(directory.little);
        return block.Fits(first.valueAt, bytes) && block.Fits(repeat.valueAt, bytes) &&
               std::memcmp(block.At(static_cast<size_t>(first.valueAt)), block.At(static_cast<size_t>(repeat.valueAt)),
                           static_cast<size_t>(bytes)) == 0;
    }

    // A directory no reader takes: left out whole, named by what it held.
    void LeaveOutDirectory(gCameraGroup group)
    {
        Planned(group).clear();
        m_valueless[static_cast<size_t>(group)].clear();
        if (group == gCameraGroup::Exif)
            m_plan->exifStatesPixels = false;
    }

    // The values the kept entries name stored apart may take the block's
    // bytes once: past that, the fewest entries are left out that bring
    // them within, those of the largest values (the later of equals).
    void ValuesWithinTheBlock()
    {
        std::vector<gCandidate*> apart;
        uint64_t total = 0;
        for (const gCameraGroup group : kPlannedGroups)
            for (gCandidate& candidate : Planned(group))
                if (candidate.value.to > candidate.value.from)
                {
                    apart.push_back(&candidate);
                    total += candidate.value.to - candidate.value.from;
                }
        if (total <= m_block.Held())
            return;
        std::reverse(apart.begin(), apart.end());
        std::stable_sort(apart.begin(), apart.end(), [](const gCandidate* a, const gCandidate* b) {
            return a->value.to - a->value.from > b->value.to - b->value.from;
        });
        for (size_t i = 0; i < apart.size() && total > m_block.Held(); ++i)
        {
            apart[i]->leftOut = true;
            total -= apart[i]->value.to - apart[i]->value.from;
        }
    }

    // The directory's entries kept into the plan, and their tags counted.
    void Carry(gCameraGroup group)
    {
        std::vector<gTiffEntry>& out = PlanOf(group);
        gTags& kept = Kept(group);
        kept = m_valueless[static_cast<size_t>(group)];
        for (const gCandidate& candidate : Planned(group))
        {
            if (candidate.leftOut)
                continue;
            out.push_back(candidate.entry);
            if (candidate.entry.tag != EXIFTAG_MAKERNOTE)
                kept.insert(kept.end(), 1 + candidate.repeats, candidate.entry.tag);
            if (candidate.value.to > candidate.value.from)
                m_keptBytes.push_back(candidate.value);
        }
    }

    std::vector<gCandidate>& Planned(gCameraGroup group)
    {
        return m_planned[static_cast<size_t>(group)];
    }
    std::vector<gTiffEntry>& PlanOf(gCameraGroup group)
    {
        switch (group)
        {
        case gCameraGroup::Exif:
            return m_plan->exif;
        case gCameraGroup::Gps:
            return m_plan->gps;
        case gCameraGroup::Interoperability:
            return m_plan->interoperability;
        default:
            return m_plan->first;
        }
    }

    // The pictures the directory names: strips, tiles, a JPEG thumbnail;
    // of each pair, the first entry of either tag.
    void FindPictures(const gTiffWalkedDirectory& directory)
    {
        static const uint16_t pairs[][2] = {{TIFFTAG_STRIPOFFSETS, TIFFTAG_STRIPBYTECOUNTS},
                                            {TIFFTAG_TILEOFFSETS, TIFFTAG_TILEBYTECOUNTS},
                                            {TIFFTAG_JPEGIFOFFSET, TIFFTAG_JPEGIFBYTECOUNT}};
        const gTiffBytes bytes = m_block.InOrder(directory.little);
        for (const auto& pair : pairs)
        {
            const gTiffWalkedEntry* offsets = First(directory, pair[0]);
            const gTiffWalkedEntry* lengths = First(directory, pair[1]);
            if (!offsets || !lengths)
                continue;
            const std::vector<uint32_t> starts = gTiffNumbers(bytes, offsets->entry, offsets->valueAt);
            const std::vector<uint32_t> sizes = gTiffNumbers(bytes, lengths->entry, lengths->valueAt);
            for (size_t k = 0; k < starts.size() && k < sizes.size(); ++k)
            {
                const uint64_t from = directory.base + starts[k];
                const uint64_t to = std::min<uint64_t>(from + sizes[k], m_block.Size());
                if (from >= 8 && from < to)
                    m_pictures.push_back({static_cast<uint32_t>(from), static_cast<uint32_t>(to)});
            }
        }
    }

    // A kept note's values stored apart, wherever in the block they lie.
    void NoteValues(const gTiffWalkedDirectory& directory)
    {
        for (const gTiffWalkedEntry& walked : directory.entries)
            if (!walked.entry.Inline() && m_block.Fits(walked.valueAt, walked.entry.ValueBytes()))
                m_keptBytes.push_back({static_cast<uint32_t>(walked.valueAt),
                                       static_cast<uint32_t>(walked.valueAt + walked.entry.ValueBytes())});
    }

    static const gTiffWalkedEntry* First(const gTiffWalkedDirectory& directory, uint32_t tag)
    {
        for (const gTiffWalkedEntry& walked : directory.entries)
            if (walked.entry.tag == tag)
                return &walked;
        return nullptr;
    }

    // The pictures' bytes, joined where they meet, but for every byte the
    // plan keeps (the kept values, the directories, the note) and the
    // hole's, which are not held: a picture that lies over camera data
    // costs only its own bytes.
    void ClearedRanges()
    {
        m_keptBytes.push_back(m_plan->note);
        const gTiffHole& hole = m_block.Hole();
        m_keptBytes.push_back({static_cast<uint32_t>(hole.at), static_cast<uint32_t>(hole.End())});
        const std::vector<gBlockRange> kept = Joined(m_keptBytes);
        size_t k = 0;
        for (gBlockRange range : Joined(m_pictures))
        {
            while (k < kept.size() && kept[k].to <= range.from)
                ++k;
            for (size_t j = k; j < kept.size() && kept[j].from < range.to && range.from < range.to; ++j)
            {
                if (kept[j].from > range.from)
                    m_plan->cleared.push_back({range.from, kept[j].from});
                range.from = std::max(range.from, kept[j].to);
            }
            if (range.from < range.to)
                m_plan->cleared.push_back(range);
        }
    }

    // The ranges sorted, empty ones dropped and those that meet joined.
    static std::vector<gBlockRange> Joined(std::vector<gBlockRange> ranges)
    {
        std::sort(ranges.begin(), ranges.end(),
                  [](const gBlockRange& a, const gBlockRange& b) { return a.from < b.from; });
        std::vector<gBlockRange> joined;
        for (const gBlockRange& range : ranges)
            if (range.from >= range.to)
                continue;
            else if (!joined.empty() && range.from <= joined.back().to)
                joined.back().to = std::max(joined.back().to, range.to);
            else
                joined.push_back(range);
        return joined;
    }

    const gTiffBytes m_block;
    const std::vector<gTiffWalkedDirectory>& m_found;
    gCameraBlockPlan* m_plan;
    // By gCameraGroup, of the four directories written anew.
    std::vector<gCandidate> m_planned[4];
    gTags m_valueless[4];
    std::vector<gBlockRange> m_pictures;
    std::vector<gBlockRange> m_keptBytes;
};

} // namespace

bool gPlanCameraBlock(const std::vector<unsigned char>& block, const gTiffHole& hole, const gCameraCensus& census,
                      gCameraBlockPlan* plan)
{
    *plan = gCameraBlockPlan();
    const gTiffBytes bytes(block.data(), block.size(), hole);
    if (bytes.Size() > 0xFFFFFFF0u || (hole.bytes != 0 && bytes.Hole().bytes == 0))
        return false;
    gTiffWalk walk;
    try
    {
        walk = gWalkTiff(block.data(), block.size(), hole);
    }
    catch (const std::bad_alloc&)
    {
        // Its few allocations failed: nothing of the block can be kept.
        return false;
    }
    if (walk.outcome != gTiffWalk::Outcome::Walked)
        return false;
    gPlanner(bytes, walk.directories, plan).Plan(census);
    return true;
}

std::vector<gCameraGroupLoss> gCameraDataLostByPlan(const gCameraCensus& census, const gCameraBlockPlan& plan)
{
    return gCameraDataLost(census, plan.kept);
}
