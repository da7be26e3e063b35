#include "image/colour_profile/icc_profile_check.h"

#include <lcms2.h>

#include <algorithm>
#include <array>

namespace
{

// Past any table a profile within kMaxIccProfileBytes can hold: products of
// grid sides stop growing here, so that they cannot overflow.
constexpr uint64_t kBeyondAnyTable = uint64_t(1) << 40;
// A profile's header and its count of tags.
constexpr uint64_t kHeaderAndTagCountBytes = 132;
// What one step of a pipeline costs at each colour beside its own work.
constexpr uint64_t kWorkPerStep = 4;
// What reading one record of a multilingual text costs LittleCMS: four
// numbers through its reader, and an entry of its table.
constexpr uint64_t kIccWorkPerTextRecord = 64;

// One part of the profile: `size` bytes from `start`. Reads outside it
// answer 0, and the callers check sizes before they trust what they read.
struct gSpan
{
    const unsigned char* start;
    uint64_t size;

    uint32_t U8(uint64_t at) const
    {
        return at < size ? start[at] : 0;
    }
    uint32_t U16(uint64_t at) const
    {
        return U8(at) << 8 | U8(at + 1);
    }
    uint32_t U32(uint64_t at) const
    {
        return U16(at) << 16 | U16(at + 2);
    }
    // The part at `offset` of `length` bytes; false when it leaves this one.
    bool Part(uint64_t offset, uint64_t length, gSpan* part) const
    {
        if (offset > size || length > size - offset)
            return false;
        *part = gSpan{start + offset, length};
        return true;
    }
};

uint64_t Product(uint64_t a, uint64_t b)
{
    return a != 0 && b > kBeyondAnyTable / a ? kBeyondAnyTable : a * b;
}

uint64_t Sum(uint64_t a, uint64_t b)
{
    return std::min(std::min(a, kBeyondAnyTable) + std::min(b, kBeyondAnyTable), kBeyondAnyTable);
}

// Whether the offset of entry `index` of a table of entries `stride` bytes
// apart, their offsets from `first` on, is that of an earlier entry: what
// it names was read before. Tables of tags and of a pipeline's steps are
// short (kMaxIccTags, kMaxIccPipelineSteps).
bool NamedBefore(const gSpan& span, uint64_t first, uint64_t stride, uint64_t index)
{
    const uint32_t offset = span.U32(first + stride * index);
    for (uint64_t earlier = 0; earlier < index; ++earlier)
    {
        if (span.U32(first + stride * earlier) == offset)
            return true;
    }
    return false;
}

// The entries of a colour table of `inputs` sides given one byte each from
// `sides`, times `valueBytes` for each of `outputs` values.
uint64_t GridBytes(const gSpan& span, uint64_t sides, uint32_t inputs, uint32_t outputs, uint32_t valueBytes)
{
    uint64_t entries = 1;
    for (uint32_t i = 0; i < inputs; ++i)
        entries = Product(entries, span.U8(sides + i));
    return Product(Product(entries, outputs), valueBytes);
}

// One evaluation of a colour table interpolates between the 2^inputs
// corners around the colour, for each output.
uint64_t TableWork(uint32_t inputs, uint32_t outputs)
{
    return Product(uint64_t(1) << std::min<uint32_t>(inputs, 16), outputs);
}

struct gCost
{
    uint64_t bytes = 0;
    uint64_t work = 0;       // reading, building each curve's table
    uint64_t evaluation = 0; // sampling the costliest pipeline for a transform
    uint32_t steps = 0;      // of the longest pipeline
    bool damaged = false;

    void Add(uint64_t more)
    {
        bytes = Sum(bytes, more);
    }
    // A table read from `read` bytes of the profile, which LittleCMS holds in
    // `held` (8-bit entries at 16 bits, a segment's interpolation beside its
    // samples). Read once, it costs its bytes: what a profile that names
    // each of its tables once holds is bounded by its size (see
    // gIccRefusalFigures). Read again, it costs all it holds again.
    void AddTable(uint64_t read, uint64_t held, bool again)
    {
        Add(again ? std::max(read, held) : read);
    }
    void AddWork(uint64_t more)
    {
        work = Sum(work, more);
    }
    // Once past a bound the profile is left out whatever follows: the walk
    // stops, so that its own work stays within what the bounds allow (a
    // step naming a curve of many segments, named by every step of a
    // pipeline, is walked no more than its reading would cost).
    bool PastItsBounds() const
    {
        return work > kMaxIccWork || bytes > kMaxIccTouchedBytes;
    }
    // A pipeline that costs `perColour` at each colour a transform samples.
    // A transform is built from one of a profile's pipelines: the costliest
    // counts.
    void AddEvaluation(uint64_t perColour)
    {
        evaluation = std::max(evaluation, Product(perColour, kIccTransformSamples));
    }
};

// A segmented curve of a curve-set step, read from `curve` (the step from
// the curve on), as LittleCMS reads it: by its counts alone, stopping at a
// segment of a type it does not know. Answers the bytes it takes, past
// `curve` when its counts pass it; `segments` is told how many it has.
// Reading builds the curve's table, a search of its segments at each point;
// evaluating it searches them once.
uint64_t SegmentedCurveBytes(const gSpan& curve, uint64_t* segments)
{
    *segments = 0;
    if (curve.U32(0) != cmsSigSegmentedCurve)
        return 12;
    const uint64_t count = curve.U16(8);
    uint64_t at = 12 + (count > 0 ? count - 1 : 0) * 4;
    for (uint64_t i = 0; i < count && at <= curve.size; ++i)
    {
        const uint32_t type = curve.U32(at);
        if (type == cmsSigFormulaCurveSeg)
            at += 12 + 4 * (curve.U16(at + 8) == 0 ? 4 : 5);
        else if (type == cmsSigSampledCurveSeg)
            at += 12 + Product(curve.U32(at + 8), 4);
        else
            break;
        ++*segments;
    }
    return at;
}

// One step of a multiProcessElements pipeline, read once for each reference
// to it. LittleCMS reads a step from its offset by its own counts, whatever
// size the position table gives it (its own writer gives each step 8 bytes
// fewer than it writes), so `step` is its tag from the step on, and what the
// counts say must lie inside it. Answers what one evaluation of the step
// costs.
uint64_t AddStep(const gSpan& step, bool again, gCost* cost)
{
    if (step.size < 12)
    {
        cost->damaged = true;
        return 0;
    }
    const uint32_t type = step.U32(0);
    const uint32_t inputs = step.U16(8);
    const uint32_t outputs = step.U16(10);
    uint64_t perColour = kWorkPerStep;
    uint64_t bytes = 12;
    if (type == cmsSigCurveSetElemType)
    {
        // Curves by a position table of their own, one per channel.
        bytes = Sum(bytes, Product(inputs, 8));
        for (uint32_t i = 0; i < inputs && bytes <= step.size && !cost->PastItsBounds(); ++i)
        {
            const uint64_t offset = step.U32(12 + 8 * i);
            gSpan curve{nullptr, 0};
            uint64_t segments = 0;
            const uint64_t curveBytes = step.Part(offset, step.size - std::min(offset, step.size), &curve)
                                            ? SegmentedCurveBytes(curve, &segments)
                                            : kBeyondAnyTable;
            if (curveBytes > curve.size)
            {
                cost->damaged = true;
                return 0;
            }
            // A curve the step names again is counted by its bytes each time:
            // what its segments hold beside them is bounded by their work.
            cost->AddTable(curveBytes, Sum(curveBytes, Product(segments, kIccBytesPerSegment)), again);
            cost->AddWork(Product(segments, kIccCurveTableSamples));
            perColour = Sum(perColour, segments);
        }
    }
    else if (type == cmsSigMatrixElemType)
    {
        bytes = Sum(bytes, Product(Product(inputs, outputs) + outputs, 4));
        perColour = Sum(perColour, Product(inputs, outputs) + outputs);
    }
    else if (type == cmsSigCLutElemType)
    {
        bytes = inputs > 16 ? kBeyondAnyTable : Sum(28, GridBytes(step, 12, inputs, outputs, 4));
        perColour = Sum(perColour, TableWork(inputs, outputs));
    }
    cost->Add(bytes);
    if (bytes > step.size)
        cost->damaged = true;
    return perColour;
}

// multiProcessElements: steps found through a position table; every entry
// may name the same step. `again`: the tag's bytes were read before.
void AddPipeline(const gSpan& tag, bool again, gCost* cost)
{
    const uint32_t steps = tag.U32(12);
    cost->steps = std::max(cost->steps, steps);
    if (tag.size < 16 || Product(steps, 8) > tag.size - 16)
    {
        cost->damaged = true;
        return;
    }
    if (steps > kMaxIccPipelineSteps)
        return;
    cost->Add(16 + uint64_t(steps) * 8);
    uint64_t perColour = 0;
    for (uint32_t i = 0; i < steps && !cost->damaged && !cost->PastItsBounds(); ++i)
    {
        const uint64_t offset = tag.U32(16 + 8 * i);
        gSpan step{nullptr, 0};
        if (!tag.Part(offset, tag.size - std::min(offset, tag.size), &step) || offset >= tag.size)
            cost->damaged = true;
        else
            perColour = Sum(perColour, AddStep(step, again || NamedBefore(tag, 16, 8, i), cost));
    }
    cost->AddEvaluation(perColour);
}

// lutAtoBType / lutBtoAType: up to five parts (B curves, matrix, M curves,
// colour table, A curves) found by offset; several may name the same bytes.
// A part reaches to the next part or the tag's end, and is counted for each
// offset that names it. `again`: the tag's bytes were read before.
void AddLutParts(const gSpan& tag, bool again, gCost* cost)
{
    if (tag.size < 32)
    {
        cost->damaged = true;
        return;
    }
    cost->Add(32);
    std::array<uint64_t, 5> offsets;
    for (size_t i = 0; i < offsets.size(); ++i)
    {
        offsets[i] = tag.U32(12 + 4 * i);
        if (offsets[i] >= tag.size)
            cost->damaged = true;
    }
    if (cost->damaged)
        return;
    const uint32_t inputs = std::min<uint32_t>(tag.U8(8), 16);
    const uint32_t outputs = tag.U8(9);
    // Curves on every channel, a 3 x 4 matrix.
    uint64_t perColour = kWorkPerStep * 5 + 2 * uint64_t(inputs) + 2 * uint64_t(outputs) + 12;
    for (size_t i = 0; i < offsets.size(); ++i)
    {
        if (offsets[i] == 0)
            continue;
        uint64_t end = tag.size;
        for (const uint64_t other : offsets)
        {
            if (other > offsets[i] && other < end)
                end = other;
        }
        const uint64_t extent = end - offsets[i];
        uint64_t held = extent;
        if (i == 3)
        {
            // The colour table is made as large as its grid says before a
            // byte of it is read: the grid lies inside the tag.
            const uint64_t available = tag.size - offsets[i];
            const uint32_t precision = tag.U8(offsets[i] + 16);
            const uint64_t grid = GridBytes(tag, offsets[i], inputs, outputs, precision);
            if (available < 20 || grid > available - 20)
            {
                cost->damaged = true;
                return;
            }
            // Entries of 8 bits are held at 16.
            held = 20 + GridBytes(tag, offsets[i], inputs, outputs, 2);
            perColour = Sum(perColour, TableWork(inputs, outputs));
        }
        const bool namedBefore = std::find(offsets.begin(), offsets.begin() + static_cast<std::ptrdiff_t>(i),
                                           offsets[i]) != offsets.begin() + static_cast<std::ptrdiff_t>(i);
        cost->AddTable(extent, held, again || namedBefore);
    }
    cost->AddEvaluation(perColour);
}

// lut8Type / lut16Type: input tables, one colour table and output tables,
// each made as large as the header says before a byte of it is read.
// Answers the bytes LittleCMS holds of them, its entries at 16 bits; 0 when
// they pass the tag.
uint64_t LutTableBytes(const gSpan& tag, bool sixteen)
{
    const uint32_t inputs = tag.U8(8);
    const uint32_t outputs = tag.U8(9);
    uint64_t entries = 1;
    for (uint32_t i = 0; i < inputs; ++i)
        entries = Product(entries, tag.U8(10));
    entries = Product(entries, outputs);
    const uint64_t header = sixteen ? 52 : 48;
    const uint64_t inputEntries = sixteen ? tag.U16(48) : 256;
    const uint64_t outputEntries = sixteen ? tag.U16(50) : 256;
    const uint64_t all = Product(inputs, inputEntries) + entries + Product(outputs, outputEntries);
    if (tag.size < header || Product(all, sixteen ? 2 : 1) > tag.size - header)
        return 0;
    return Sum(header, Product(all, 2));
}

void AddLutTable(const gSpan& tag, bool sixteen, bool again, gCost* cost)
{
    const uint64_t held = LutTableBytes(tag, sixteen);
    if (held == 0)
        cost->damaged = true;
    cost->AddTable(tag.size, held, again);
    const uint32_t inputs = tag.U8(8);
    const uint32_t outputs = tag.U8(9);
    // Input and output tables, the 3 x 3 matrix, the colour table.
    cost->AddEvaluation(Sum(kWorkPerStep * 3 + inputs + outputs + 9, TableWork(inputs, outputs)));
}

// LittleCMS reads a tag once when an earlier one names the same bytes (offset
// and size) and its table of tags gives both the same types: the tables of
// the rendering intents (A2B0, A2B1, A2B2), those back from the connection
// space and the gamut's and preview's, the floating-point pipelines of either
// way, the colorants and the white and black points, the tone curves of the
// three colours (a grey one's stands apart), the dates, the adaptation
// matrices, the colorant tables, the descriptions, the signatures of
// technology and intents, the PostScript data. 0 for a tag it reads anew
// whatever it shares (a private one among them).
uint32_t LinkedGroup(uint32_t signature)
{
    switch (signature)
    {
    case cmsSigAToB0Tag:
    case cmsSigAToB1Tag:
    case cmsSigAToB2Tag:
        return 1;
    case cmsSigBToA0Tag:
    case cmsSigBToA1Tag:
    case cmsSigBToA2Tag:
    case cmsSigPreview0Tag:
    case cmsSigPreview1Tag:
    case cmsSigPreview2Tag:
    case cmsSigGamutTag:
        return 2;
    case cmsSigDToB0Tag:
    case cmsSigDToB1Tag:
    case cmsSigDToB2Tag:
    case cmsSigDToB3Tag:
    case cmsSigBToD0Tag:
    case cmsSigBToD1Tag:
    case cmsSigBToD2Tag:
    case cmsSigBToD3Tag:
        return 3;
    case cmsSigRedColorantTag:
    case cmsSigGreenColorantTag:
    case cmsSigBlueColorantTag:
    case cmsSigMediaWhitePointTag:
    case cmsSigMediaBlackPointTag:
        return 4;
    case cmsSigRedTRCTag:
    case cmsSigGreenTRCTag:
    case cmsSigBlueTRCTag:
        return 5;
    case cmsSigCalibrationDateTimeTag:
    case cmsSigDateTimeTag:
        return 6;
    case cmsSigChromaticAdaptationTag:
    case cmsSigArgyllArtsTag:
        return 7;
    case cmsSigColorantTableTag:
    case cmsSigColorantTableOutTag:
        return 8;
    case cmsSigProfileDescriptionTag:
    case cmsSigDeviceMfgDescTag:
    case cmsSigDeviceModelDescTag:
    case cmsSigViewingCondDescTag:
        return 9;
    case cmsSigTechnologyTag:
    case cmsSigColorimetricIntentImageStateTag:
    case cmsSigPerceptualRenderingIntentGamutTag:
    case cmsSigSaturationRenderingIntentGamutTag:
        return 10;
    case cmsSigPs2CRD0Tag:
    case cmsSigPs2CRD1Tag:
    case cmsSigPs2CRD2Tag:
    case cmsSigPs2CRD3Tag:
    case cmsSigPs2CSATag:
    case cmsSigPs2RenderingIntentTag:
        return 11;
    default:
        return 0;
    }
}

// Whether LittleCMS reads the tag of the table's entry at `entry` through an
// earlier one.
bool ReadThroughAnEarlierTag(const gSpan& profile, uint64_t entry)
{
    const uint32_t group = LinkedGroup(profile.U32(entry));
    for (uint64_t earlier = 132; group != 0 && earlier < entry; earlier += 12)
    {
        if (LinkedGroup(profile.U32(earlier)) == group && profile.U32(earlier + 4) == profile.U32(entry + 4) &&
            profile.U32(earlier + 8) == profile.U32(entry + 8))
            return true;
    }
    return false;
}

} // namespace

gIccProfileCheck gCheckIccProfile(const unsigned char* bytes, size_t size)
{
    gIccProfileCheck check;
    const gSpan whole{bytes, bytes ? size : 0};
    const uint64_t tags = whole.U32(128);
    const uint64_t declared = whole.U32(0);
    if (whole.size < kHeaderAndTagCountBytes || declared > whole.size || declared < kHeaderAndTagCountBytes)
    {
        check.fault = gIccProfileFault::Damaged;
        return check;
    }
    if (tags > kMaxIccTags)
    {
        check.fault = gIccProfileFault::TooManyTags;
        check.figure = tags;
        return check;
    }
    const gSpan profile{bytes, declared};
    gCost cost;
    cost.Add(132 + 12 * tags);
    if (132 + 12 * tags > declared)
        cost.damaged = true;
    for (uint64_t i = 0; i < tags && !cost.damaged && !cost.PastItsBounds(); ++i)
    {
        const uint64_t entry = 132 + 12 * i;
        gSpan tag{nullptr, 0};
        if (!profile.Part(profile.U32(entry + 4), profile.U32(entry + 8), &tag))
        {
            cost.damaged = true;
            break;
        }
        if (ReadThroughAnEarlierTag(profile, entry))
            continue;
        const uint32_t type = tag.U32(0);
        const bool again = NamedBefore(profile, 132 + 4, 12, i);
        if (type == cmsSigMultiProcessElementType)
            AddPipeline(tag, again, &cost);
        else if (type == cmsSigLutAtoBType || type == cmsSigLutBtoAType)
            AddLutParts(tag, again, &cost);
        else if (type == cmsSigLut8Type || type == cmsSigLut16Type)
            AddLutTable(tag, type == cmsSigLut16Type, again, &cost);
        else
        {
            cost.Add(tag.size);
            // LittleCMS reads every record of a multilingual text (one
            // language and country each) into a table of its own.
            if (type == cmsSigMultiLocalizedUnicodeType)
                cost.AddWork(Product(tag.U32(8), kIccWorkPerTextRecord));
        }
    }
    cost.AddWork(cost.evaluation);
    if (cost.damaged)
        check.fault = gIccProfileFault::Damaged;
    else if (cost.steps > kMaxIccPipelineSteps)
    {
        check.fault = gIccProfileFault::TooManySteps;
        check.figure = cost.steps;
    }
    else if (cost.bytes > kMaxIccTouchedBytes)
    {
        check.fault = gIccProfileFault::TooManyBytesRead;
        check.figure = cost.bytes;
    }
    else if (cost.work > kMaxIccWork)
    {
        check.fault = gIccProfileFault::TooMuchWork;
        check.figure = cost.work;
    }
    return check;
}

gIccFigures gIccRefusalFigures(gIccProfileFault fault, uint64_t bytes)
{
    const gIccFigures none{1, 0};
    if (fault == gIccProfileFault::Damaged)
        return {0, 0};
    // A profile of fewer bytes than its header and count of tags is damaged,
    // whatever they hold.
    if (bytes < kHeaderAndTagCountBytes)
        return none;
    switch (fault)
    {
    case gIccProfileFault::TooManyTags:
        // The header's 32-bit count, taken before the table it counts.
        return {kMaxIccTags + 1, UINT32_MAX};
    case gIccProfileFault::TooManySteps:
        // Each step of a pipeline takes 8 bytes of its tag's position table,
        // after the tag's first 16; a table past the tag is damaged.
        return {kMaxIccPipelineSteps + 1, (bytes - 16) / 8};
    case gIccProfileFault::TooManyBytesRead: {
        // The check stops once past its bound, before the next tag, step or
        // curve: what it counts past the bound is one tag, or one curve and
        // the step that holds it. A tag read again counts all LittleCMS
        // holds of it: a lutAtoB's header, four parts that may each name all
        // of the profile, and its colour table of 8-bit entries held at 16
        // bits; a curve, its bytes and kIccBytesPerSegment for each of its
        // segments (each of at least 12 bytes, at most 65535 of them).
        const uint64_t curveSegments = std::min<uint64_t>(UINT16_MAX, bytes / 12);
        return {kMaxIccTouchedBytes + 1,
                kMaxIccTouchedBytes + std::max(6 * bytes + 32, 2 * bytes + curveSegments * kIccBytesPerSegment)};
    }
    case gIccProfileFault::TooMuchWork:
        // A text may claim four billion records in a few bytes, and a colour
        // table of 16 inputs costs its 2^16 corners at each colour sampled:
        // only the check's own ceiling bounds the work it counts.
        return {kMaxIccWork + 1, kBeyondAnyTable};
    default:
        return none;
    }
}
