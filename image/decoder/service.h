#pragma once
// The decoding service's loop, one request at a time: a request from the
// loader with its image file and result file, a decoding process forked for
// it in a process group of its own, supervised until it ends or is ended,
// and the reply (image/decode_result.h tells the messages). The program
// (main.cpp) gives the function that decodes in the forked process; a test
// program may give another.

#include "image/decode_result.h"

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
// them where it wants them). Never returns.
using gDecodeChild = void (*)(pid_t service, const gDecodeJob& job, const void* context);

// Forks the decoding process for `job`, which runs `child` with `context`,
// supervises it, closes the job's descriptors and sends the reply; false when
// the loader is gone.
bool gServeDecodeJob(int socket, const gDecodeJob& job, gDecodeChild child, const void* context);
