#pragma once
// A small parallel-for over image rows. The rows are split into contiguous
// bands that the threads, the calling one among them, take in turn; every row
// is computed by the same code whatever band it falls in, so results never
// depend on the number of threads. Progress and cancelling stay on the
// calling thread.

#include <functional>

// Threads used by the parallel loops: one for each processor the process
// may run on (at least one, at most 64) unless set.
int gGetRowThreadCount();
// 0 goes back to the processor count.
void gSetRowThreadCount(int threads);

using gRowBandFunction = std::function<void(int firstRow, int endRow)>;

// Runs body over the rows [0, rows) in bands, and returns when all are done.
void gParallelRows(int rows, const gRowBandFunction& body);

// As gParallelRows, reporting as a serial row loop would: before row i of
// every tenth row it asks gPipeLineProgress(total, i) on the calling thread,
// in row order. On a false answer the rows from i on are not processed and the
// answer is false. The calling thread asks ahead of the rows it hands out,
// and works on rows itself in between, so that the answers keep coming while
// the other threads work on without waiting for each other.
bool gParallelRowsWithProgress(int rows, int total, const gRowBandFunction& body);

// Runs first on the calling thread and second at the same time on a thread of
// its own (when more than one thread is allowed), and returns when both are
// done. For independent
// set-up work (building two colour transforms) that would otherwise run
// one after the other.
void gRunTogether(const std::function<void()>& first, const std::function<void()>& second);
