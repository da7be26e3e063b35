#pragma once
// What the decoding process may use: no core file, a CPU-time backstop, and
// memory from the size the picture honestly needs, never more than the
// computer has available: an address-space limit for what the process maps
// and a file-size limit for its result file (a memory file, whose pages are
// memory too).

#include "image/answer/decode_result.h"

#include <sys/types.h>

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

// The most threads, its first one included, that a decoding process may run
// at once. Of the decoders, only lossy WebP's starts one of its own; lossless
// WebP, EXR, JPEG 2000, JPEG, TIFF, PNG and the others decode on the process's
// own thread (traced on 20-megapixel photographs, on 8 processors and on 2:
// the count does not grow with them). The rest is room for a library that
// may start a few more, never for thousands.
constexpr unsigned kMaxDecoderThreads = 16;

// The user's tasks (processes and threads whose real user is `user`), counted
// from /proc; 0 when /proc cannot be read.
uint64_t gTasksOfUser(uid_t user);

// Room above the user's tasks counted when a decoding process starts. The
// kernel counts every task of the real user against the limit, also those
// the user's other programs start meanwhile (a browser starts hundreds, this
// program's own render one for each processor, and several copies of a
// decoding process may run at once), so no room the user's other programs
// could fill is safe: an honest decode must never find its thread refused.
// The ceiling of a decode is the service's count (kMaxDecoderThreads), which
// it keeps every few milliseconds; the kernel's limit is only there for a
// flood that races past that count between two looks, or that runs where the
// service's count comes late, and stops it long before the computer's
// process numbers (32768 by default) run out.
constexpr unsigned kUserTaskRoom = 4096;

// The process-count limit for the calling process: `userTasks`
// (gTasksOfUser, this process among them) plus kUserTaskRoom. Only this
// process is held to it: the user's other programs start theirs under their
// own limit.
uint64_t gThreadLimitFor(uint64_t userTasks);

// Sets that limit, soft and hard (never above the hard limit the process
// has), before the process is confined; false when
// the tasks cannot be counted or the limit cannot be set. The kernel does not
// hold root (or a process with the right to exceed its limits) to it: the
// service's own count (image/decoder/service.h) ends such a process.
bool gLimitThreads();

// The computer's physical memory in bytes.
uint64_t gPhysicalMemory();

// The largest file this process may write (its file-size limit, which a
// decoding process inherits), in bytes: `unknown` when it cannot be read.
uint64_t gLargestFileBytes(uint64_t unknown);

// The memory the system has available now (MemAvailable), read afresh on
// every call, in bytes; 0 when it cannot be read.
uint64_t gMemoryAvailableNow();

// The memory a decoding process may take at most: 80 % of the memory and
// swap the system has available when the first limit is set (read from
// /proc/meminfo, which the process can no longer open once confined), or of
// the physical memory when that cannot be read.
uint64_t gAvailableMemory();

// The limits before the header, for a file of `fileBytes`, in a process that
// has `inUse` bytes of address space mapped and was let have `inherited`
// (0: unlimited), when a decode may take `available` bytes of memory
// (gAvailableMemory). The address space beyond what is in use and the result
// file are both memory: together they stay within `available`. The result
// file takes at most half of it (a picture whose result needs more is too
// large for the memory, see gCheckPictureSize), the address space the rest.
struct gLimitsWithoutHeader
{
    uint64_t softSpace; // address space, in all
    uint64_t hardSpace;
    uint64_t fileSize; // soft and hard
};
gLimitsWithoutHeader gLimitsBeforeHeader(uint64_t fileBytes, uint64_t available, uint64_t inUse, uint64_t inherited);

// Before the first byte of the file, of `fileBytes`, is read: limits the
// process's address space to what it uses now plus gBudgetWithoutHeader,
// and its result file to the largest result, both within gAvailableMemory
// (gLimitsBeforeHeader). The hard limits are what any picture this process
// may decode needs (see gLimitToPicture), so that nothing the header's
// reading runs can raise them further. Call before the process is confined.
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
// available of it, its result not in the result file's share of that (see
// gLimitsBeforeHeader), or the decoded picture not in the address space the
// process was started with; else None.
gLoadFailure gCheckPictureSize(uint64_t width, uint64_t height, uint64_t decodedBytes);
