#pragma once
// Finding and watching the decoding service and its per-file decoding
// process from a test: they are this process's children and grandchildren.

#include "ktl/src/callback.h"
#include "tests/image/fixture_files.h"

#include <sys/types.h>

#include <string>
#include <vector>

// The text of an XBM that ends inside its data: the reader waits for more for
// ever, so its decode lasts until something ends it.
extern const char kEndlessXbm[];

// That XBM, written as endless.xbm in `folder`.
std::string EndlessFile(const gFixtureFolder& folder);

// The parent of process `pid`; 0 when it cannot be read (it ended, or
// `pid` is no process).
pid_t ParentOf(pid_t pid);

// Every process below `ancestor`, children before grandchildren.
std::vector<pid_t> Descendants(pid_t ancestor);

// A process descriptor (pidfd) of `pid`; -1 when it cannot be opened.
int OpenProcess(pid_t pid);

// Whether the process of descriptor `process` ends within `milliseconds`.
bool Ended(int process, int milliseconds);

// Whether the decoding process `decoder` has announced its picture in the
// result file this process holds open (the one decode this process runs):
// it has set its limits by then.
bool DecoderAnnounced(pid_t decoder);

// Answers true until the decoding process (a grandchild of this process: the
// service's child) exists, which it tells through `decoder`.
class FindsTheDecoder : public gPipeLineCallBack
{
public:
    bool Progress(int total, int done) override;
    pid_t decoder = 0;
};
