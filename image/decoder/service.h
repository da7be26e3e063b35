#pragma once
// The decoding service's loop, one request at a time: a request from the
// loader with its image file and result file, a decoding process forked for
// it in a process group of its own, supervised until it ends or is ended,
// and the reply (image/answer/decode_result.h tells the messages). The program
// (main.cpp) gives the function that decodes in the forked process; a test
// program may give another.

#include "image/answer/decode_result.h"

#include <sys/types.h>

// The request and its two descriptors, as the service received them.
struct gDecodeJob
{
    gDecodeRequest request{};
    int image = -1;
    int result = -1;
};

// Waits for the next request on `socket`; false when the loader is gone (its
// end of the socket closed) or sent something else than a request with two
// descriptors.
bool gReceiveDecodeJob(int socket, gDecodeJob* job);

// Runs in the forked decoding process, which the service `service` forked
// for `job`; the job's descriptors are not yet in place (the function moves
// them where it wants them), and its request's cpuSeconds are the processor
// seconds the process is to start under. Never returns.
using gDecodeChild = void (*)(pid_t service, const gDecodeJob& job, const void* context);

// Forks the decoding process for `job`, which runs `child` with `context`,
// keeps its time (image/decode_time/decode_time_limits.h) and counts its threads
// (kMaxDecoderThreads, limits.h), allocates the pages of its announced
// picture's pixels in the result file meanwhile (result_pages.h), ends it
// when a limit passes or the loader says stop, gives back the pages it did
// not fill, closes the job's descriptors and sends the reply, with the
// request's sequence number; false when the loader is gone.
bool gServeDecodeJob(int socket, const gDecodeJob& job, gDecodeChild child, const void* context);
