#pragma once
// The structure of an embedded ICC profile, checked before LittleCMS opens
// it. A profile's bytes are bounded elsewhere (kMaxIccProfileBytes); its cost
// is not: LittleCMS reads a table once for every reference to it, and a
// position table may hold thousands of references to one table. A profile
// that passes holds every table inside itself, has no more tags than real
// profiles have, and makes LittleCMS read no more than kMaxIccTouchedBytes
// however it refers to its tables. Plain byte checks: both programs compile
// this file.

#include <cstddef>
#include <cstdint>

// LittleCMS itself opens no profile of more tags; real ones carry 5 to 30
// (the version 4 format defines about 50 tags in all).
constexpr uint32_t kMaxIccTags = 100;
// The steps of one multiProcessElements pipeline. Real ones are a handful
// (curves, matrix, table, curves); every step costs a pass over every colour
// LittleCMS precalculates, whatever its bytes.
constexpr uint32_t kMaxIccPipelineSteps = 64;
// Every byte of a real profile is read about once; tags that share their
// data (A2B0 = A2B1 = A2B2, one tone curve for three channels) a few times.
// Four times the largest profile kept (16 MB) leaves room for those.
constexpr uint64_t kMaxIccTouchedBytes = uint64_t(64) << 20;

enum class gIccProfileFault
{
    None,
    Damaged,         // the header's size or a table lies outside the profile
    TooManyTags,     // figure: the tags
    TooManySteps,    // figure: the steps of the longest pipeline
    TooManyBytesRead // figure: the bytes reading would touch
};

struct gIccProfileCheck
{
    gIccProfileFault fault = gIccProfileFault::None;
    uint64_t figure = 0; // what passed its bound (see gIccProfileFault)
};

// Checks the `size` bytes of a profile (those the file carries; the header
// may say fewer, never more).
gIccProfileCheck gCheckIccProfile(const unsigned char* bytes, size_t size);
