#pragma once
// The structure of an embedded ICC profile, checked before LittleCMS opens
// it. A profile's bytes are bounded elsewhere (kMaxIccProfileBytes); its cost
// is not: LittleCMS reads a table once for every reference to it (a position
// table may hold thousands of references to one table), builds a table of
// every segmented curve it reads, and evaluates a profile's pipeline at every
// colour it samples when it builds a transform, at a cost per colour that
// grows with 2 to the power of a colour table's inputs and with a curve's
// segments. A profile that passes holds every table inside itself, has no
// more tags than real profiles have, makes LittleCMS read no more than
// kMaxIccTouchedBytes however it refers to its tables, and costs no more than
// kMaxIccWork steps to read (a text of a million languages is costly too) and
// to build a transform from its costliest pipeline. The format's
// signatures are LittleCMS's own (lcms2.h); the checks are plain byte reads:
// both programs compile this file.

#include <cstddef>
#include <cstdint>

// LittleCMS itself opens no profile of more tags; real ones carry 5 to 30
// (the version 4 format defines about 50 tags in all).
constexpr uint32_t kMaxIccTags = 100;
// The steps of one multiProcessElements pipeline. Real ones are a handful
// (curves, matrix, table, curves); every step costs a pass over every colour
// LittleCMS precalculates, whatever its bytes.
constexpr uint32_t kMaxIccPipelineSteps = 64;
// Every byte of a real profile is read once: tags of one kind that share
// their data (A2B0 = A2B1 = A2B2, rTRC = gTRC = bTRC) LittleCMS links and
// reads once; a tag of another kind naming them reads them again. What it
// reads costs it
// time and memory several times over: it holds it (a table of 8-bit entries
// at 16 bits) and copies it, twice, into the transform it builds. No profile
// need make it read more than the largest profile kept (16 MB) holds; read
// twice over, that makes saving a small photograph take five times as long.
// A table read once is counted by its bytes, whatever LittleCMS holds of it,
// so that every profile within that size that names each of its tables once
// passes; a table named again is counted by all LittleCMS holds of it again.
constexpr uint64_t kMaxIccTouchedBytes = uint64_t(16) << 20;

// The colours at which LittleCMS evaluates a profile's pipeline when it
// builds one of the program's transforms from it: a grid of 49 points a
// side over three channels (cmsFLAGS_HIGHRESPRECALC). A grey profile is
// sampled at fewer (4096 levels at most).
constexpr uint64_t kIccTransformSamples = 49 * 49 * 49;
// LittleCMS tabulates a segmented curve at 4096 points as it reads it, each
// point found by a search through the curve's segments.
constexpr uint64_t kIccCurveTableSamples = 4096;
// What LittleCMS holds for each segment of a curve beside its samples (its
// interpolation, its limits), counted as bytes read.
constexpr uint64_t kIccBytesPerSegment = 256;
// The steps of reading a profile and building a transform from it: a
// segment searched, a table entry or matrix term used in one evaluation, a
// fraction of a text's record read.
// About 30 ms, what building the transform from the sRGB profile takes;
// real profiles take a few million (a three-input table costs 8 entries a
// channel at each colour), the bytes they read apart.
constexpr uint64_t kMaxIccWork = uint64_t(1) << 25;

enum class gIccProfileFault
{
    None,
    Damaged,          // the header's size or a table lies outside the profile
    TooManyTags,      // figure: the tags
    TooManySteps,     // figure: the steps of the longest pipeline
    TooManyBytesRead, // figure: the bytes reading would touch, at least
    TooMuchWork       // figure: the steps reading and transforming would take, at least
};

struct gIccProfileCheck
{
    gIccProfileFault fault = gIccProfileFault::None;
    // What passed its bound (see gIccProfileFault). The check stops once past
    // its bounds: figures of bytes and steps are what it counted until then.
    uint64_t figure = 0;
};

// Checks the `size` bytes of a profile (those the file carries; the header
// may say fewer, never more).
gIccProfileCheck gCheckIccProfile(const unsigned char* bytes, size_t size);

// The figures gCheckIccProfile can give when it refuses a profile of `bytes`
// bytes for `fault`, both ends included: past that fault's bound, and no
// larger than the check can count for a profile of that size. Damaged comes
// without a figure (0); a fault the check never gives (None among them), or
// never for a profile of that size, with none at all (least past most).
struct gIccFigures
{
    uint64_t least, most;
};
gIccFigures gIccRefusalFigures(gIccProfileFault fault, uint64_t bytes);
