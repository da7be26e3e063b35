#include "image/shared/icc_profile_check.h"

#include <algorithm>
#include <array>

namespace
{

uint32_t Sig(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint8_t(d);
}

// Past any table a profile within kMaxIccProfileBytes can hold: products of
// grid sides stop growing here, so that they cannot overflow.
constexpr uint64_t kBeyondAnyTable = uint64_t(1) << 40;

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

// The entries of a colour table of `inputs` sides given one byte each from
// `sides`, times `valueBytes` for each of `outputs` values.
uint64_t GridBytes(const gSpan& span, uint64_t sides, uint32_t inputs, uint32_t outputs, uint32_t valueBytes)
{
    uint64_t entries = 1;
    for (uint32_t i = 0; i < inputs; ++i)
        entries = Product(entries, span.U8(sides + i));
    return Product(Product(entries, outputs), valueBytes);
}

struct gCost
{
    uint64_t bytes = 0;
    uint32_t steps = 0; // of the longest pipeline
    bool damaged = false;

    void Add(uint64_t more)
    {
        bytes = std::min(bytes + std::min(more, kBeyondAnyTable), kBeyondAnyTable);
    }
};

// A segmented curve of a curve-set step: its segments lie inside it, as
// LittleCMS reads a sampled segment's values by its count alone. LittleCMS
// stops at a curve or segment of a type it does not know, and so does this.
bool SegmentedCurveFits(const gSpan& curve)
{
    if (curve.size < 12)
        return false;
    if (curve.U32(0) != Sig('s', 'n', 'g', 'f'))
        return true;
    const uint64_t segments = curve.U16(8);
    uint64_t at = 12 + (segments > 0 ? segments - 1 : 0) * 4;
    for (uint64_t i = 0; i < segments && at <= curve.size; ++i)
    {
        const uint32_t type = curve.U32(at);
        if (type == Sig('p', 'a', 'r', 'f'))
            at += 12 + 4 * (curve.U16(at + 8) == 0 ? 4 : 5);
        else if (type == Sig('s', 'f', '3', '2'))
            at += 12 + Product(curve.U32(at + 8), 4);
        else
            break;
    }
    return at <= curve.size;
}

// One step of a multiProcessElements pipeline, read once for each reference
// to it. Its tables lie inside it, so that its size is what reading touches.
void AddStep(const gSpan& step, gCost* cost)
{
    cost->Add(step.size);
    if (step.size < 12)
    {
        cost->damaged = true;
        return;
    }
    const uint32_t type = step.U32(0);
    const uint32_t inputs = step.U16(8);
    const uint32_t outputs = step.U16(10);
    if (type == Sig('c', 'v', 's', 't'))
    {
        // Curves by a position table of their own, one per channel.
        if (Product(inputs, 8) > step.size - 12)
        {
            cost->damaged = true;
            return;
        }
        for (uint32_t i = 0; i < inputs && !cost->damaged; ++i)
        {
            gSpan curve{nullptr, 0};
            cost->damaged =
                !step.Part(step.U32(12 + 8 * i), step.U32(16 + 8 * i), &curve) || !SegmentedCurveFits(curve);
            cost->Add(curve.size);
        }
    }
    else if (type == Sig('m', 'a', 't', 'f'))
        cost->damaged = Product(Product(inputs, outputs) + outputs, 4) > step.size - 12;
    else if (type == Sig('c', 'l', 'u', 't'))
        cost->damaged = step.size < 28 || inputs > 16 || GridBytes(step, 12, inputs, outputs, 4) > step.size - 28;
}

// multiProcessElements: steps found through a position table; every entry
// may name the same step.
void AddPipeline(const gSpan& tag, gCost* cost)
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
    for (uint32_t i = 0; i < steps && !cost->damaged; ++i)
    {
        gSpan step{nullptr, 0};
        if (!tag.Part(tag.U32(16 + 8 * i), tag.U32(20 + 8 * i), &step))
            cost->damaged = true;
        else
            AddStep(step, cost);
    }
}

// lutAtoBType / lutBtoAType: up to five parts (B curves, matrix, M curves,
// colour table, A curves) found by offset; several may name the same bytes.
// A part reaches to the next part or the tag's end, and is counted for each
// offset that names it.
void AddLutParts(const gSpan& tag, gCost* cost)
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
        uint64_t extent = end - offsets[i];
        if (i == 3)
        {
            // The colour table is made as large as its grid says before a
            // byte of it is read: the grid lies inside the tag.
            const uint64_t available = tag.size - offsets[i];
            const uint32_t precision = tag.U8(offsets[i] + 16);
            const uint64_t grid = GridBytes(tag, offsets[i], std::min<uint32_t>(tag.U8(8), 16), tag.U8(9), precision);
            if (available < 20 || grid > available - 20)
            {
                cost->damaged = true;
                return;
            }
            extent = std::max(extent, 20 + grid);
        }
        cost->Add(extent);
    }
}

// lut8Type / lut16Type: input tables, one colour table and output tables,
// each made as large as the header says before a byte of it is read.
bool LutTableFits(const gSpan& tag, bool sixteen)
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
    const uint64_t total =
        Product(Product(inputs, inputEntries) + entries + Product(outputs, outputEntries), sixteen ? 2 : 1);
    return tag.size >= header && total <= tag.size - header;
}

} // namespace

gIccProfileCheck gCheckIccProfile(const unsigned char* bytes, size_t size)
{
    gIccProfileCheck check;
    const gSpan whole{bytes, bytes ? size : 0};
    const uint64_t tags = whole.U32(128);
    const uint64_t declared = whole.U32(0);
    if (whole.size < 132 || declared > whole.size || declared < 132)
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
    for (uint64_t i = 0; i < tags && !cost.damaged; ++i)
    {
        const uint64_t entry = 132 + 12 * i;
        gSpan tag{nullptr, 0};
        if (!profile.Part(profile.U32(entry + 4), profile.U32(entry + 8), &tag))
        {
            cost.damaged = true;
            break;
        }
        const uint32_t type = tag.U32(0);
        if (type == Sig('m', 'p', 'e', 't'))
            AddPipeline(tag, &cost);
        else if (type == Sig('m', 'A', 'B', ' ') || type == Sig('m', 'B', 'A', ' '))
            AddLutParts(tag, &cost);
        else
        {
            if ((type == Sig('m', 'f', 't', '1') || type == Sig('m', 'f', 't', '2')) &&
                !LutTableFits(tag, type == Sig('m', 'f', 't', '2')))
                cost.damaged = true;
            cost.Add(tag.size);
        }
    }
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
    return check;
}
