#pragma once
// Sealing the decoding process's result file, so that nothing can change it
// while the loader reads it.

#include <functional>

// Tries to seal the result file `descriptor` (a memfd) against writing,
// growing, shrinking and further seals, kMaxResultSealTries times at most,
// running `pause` between two tries; whether it was sealed.
//
// The kernel refuses the write seal (EBUSY) while a writable shared mapping
// of the file exists, or while a page of it is still referenced elsewhere,
// and waits only about 150 ms for such references to go. After an honest
// decode none can remain: the process has ended and nothing maps the file.
// But the kernel takes such references for a moment itself (a page being
// moved while memory is compacted for huge pages), and on a busy machine the
// task that holds one may wait for a processor past that wait: an honest
// result would be taken for a broken one. A file still held after every try
// is left unsealed.
constexpr int kMaxResultSealTries = 20;
bool gSealResult(int descriptor, const std::function<void()>& pause);

// gSealResult with a pause of kResultSealPauseMs between tries.
constexpr int kResultSealPauseMs = 50;
bool gSealResult(int descriptor);
