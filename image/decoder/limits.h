#pragma once
// What the decoding process may use: no core file, a CPU-time backstop, and
// memory from the size the picture honestly needs, never more than the
// computer has available: an address-space limit for what the process maps
// and a file-size limit for its result file (a memory file, whose pages are
// memory too).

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

// The memory a decoding process may take at most: 80 % of the memory and
// swap the system has available when the first limit is set (read from
// /proc/meminfo, which the process can no longer open once confined), or of
// the physical memory when that cannot be read.
uint64_t gAvailableMemory();

// Before the first byte of the file, of `fileBytes`, is read: limits the
// process's address space to what it uses now plus gBudgetWithoutHeader,
// and its result file to the largest result, both within gAvailableMemory.
// The hard limits are what any picture this process may decode needs (see
// gLimitToPicture), so that nothing the header's reading runs can raise them
// further. Call before the process is confined.
bool gLimitBeforeHeader(uint64_t fileBytes);

// Once the header has announced `pixels` pixels taking `decodedBytes` as the
// decoder holds them, read from `fileBytes` of file that the process has
// mapped already: lowers the address-space limit to what it uses now plus
// gBudgetFor, and the result file to gResultBytesFor, soft and hard alike.
bool gLimitToPicture(uint64_t pixels, uint64_t decodedBytes, uint64_t fileBytes);

// For a picture of unknown size: makes the limits set before the header
// hard, so that nothing the process runs from then on can raise them.
bool gFixLimits();

// The budget while nothing is known of the picture: the picture limit at
// 16-bit RGBA with its conversion, or half the computer's memory when less.
uint64_t gBudgetWithoutHeader();

// The address space, beyond what is mapped at the announcement, that decoding
// a picture of `pixels` pixels taking `decodedBytes` needs, read from
// `fileBytes` of file that the process has mapped already.
uint64_t gBudgetFor(uint64_t pixels, uint64_t decodedBytes, uint64_t fileBytes);

// The largest result file an honest decode of such a picture writes: its
// header, its rows at the loader's largest pixel, and its profile, metadata
// and messages, which are copies of parts of the file or bounded on their own.
uint64_t gResultBytesFor(uint64_t pixels, uint64_t fileBytes);

// TooLarge above the pixel limit, TooLargeForMemory when the decoded picture
// and its result could not fit in the computer's memory or in what is
// available of it, or the decoded picture not in the address space the
// process was started with; else None.
gLoadFailure gCheckPictureSize(uint64_t width, uint64_t height, uint64_t decodedBytes);
