#pragma once
// Counting what a piece of code allocates, for tests that bound its work by
// the memory it asks for rather than by time. The test program's global
// operator new counts every byte the calling thread asks for.

#include <cstddef>
#include <functional>

// The bytes `work` asked operator new for on this thread, in all (what it
// freed again included).
size_t BytesAllocatedBy(const std::function<void()>& work);

// Runs `work` in a forked child whose address space may grow by at most
// `bytes` beyond what it holds at the fork: true when the child ended
// normally with `work` answering true. (Under AddressSanitizer, which
// reserves far more address space than it uses, `work` runs unlimited.)
// Forks: call it from a single-threaded test process only.
bool WithinAddressSpace(size_t bytes, const std::function<bool()>& work);
