#pragma once
// What the decoding process may use: no core file, a CPU-time backstop, and
// an address-space limit from the size the picture honestly needs.

#include "image/decode_result.h"

#include <cstdint>

// Arithmetic on sizes from untrusted headers: saturates instead of wrapping.
inline uint64_t gTimes(uint64_t a, uint64_t b)
{
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

inline uint64_t gPlus(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// No core file, and at most `cpuSeconds` of processor time.
void gLimitCoreAndCpu(unsigned cpuSeconds);

// The computer's physical memory in bytes.
uint64_t gPhysicalMemory();

// Before the first byte of the file, of `fileBytes`, is read: limits the
// process's address space to what it uses now plus gBudgetWithoutHeader, and
// makes the limit that any budget set once the header is read may reach
// (gBudgetFor of the largest picture the process may decode) the hard one, so
// that nothing the header's reading runs can raise it further.
bool gLimitAddressSpaceBeforeHeader(uint64_t fileBytes);

// Limits the process's address space to what it uses now plus `budget` bytes,
// within the limit it was started with and the hard one set before the header.
bool gLimitAddressSpace(uint64_t budget);

// Makes the address-space limit set last the hard one too, so that nothing
// the process runs from then on can raise it.
bool gFixAddressSpaceLimit();

// The budget while nothing is known of the picture: the picture limit at
// 16-bit RGBA with its conversion, or half the computer's memory when less.
uint64_t gBudgetWithoutHeader();

// The budget for a picture whose header announces `pixels` pixels taking
// `decodedBytes` as the decoder holds them, read from `fileBytes` of file
// that the process has mapped already.
uint64_t gBudgetFor(uint64_t pixels, uint64_t decodedBytes, uint64_t fileBytes);

// TooLarge above the pixel limit, TooLargeForMemory when the decoded picture
// and the loader's copy could not fit in the computer's memory, or the
// decoded picture not in the address space the process was started with;
// else None.
gLoadFailure gCheckPictureSize(uint64_t width, uint64_t height, uint64_t decodedBytes);
