#pragma once
// The scenario file that tells mezzotone-hostile-decoder how to lie: the
// "image" the loader hands it. Written by tests/image/hostile_scenario.cpp.
//
// Layout: gHostileScenarioHeader, then photoMetadataBytes of the
// photograph's metadata blob, messagesBytes of message text and profileBytes
// of embedded profile, each put into the result as it is (repeated where the
// mode says so).

#include <cstdint>

constexpr char kHostileScenarioMagic[8] = {'M', 'Z', 'H', 'O', 'S', 'T', 'L', '2'};

enum class gHostileMode : uint32_t
{
    AsWritten,        // a grey picture with the parts as written, one reply
    MessagesRepeated, // the messages written `parameter` times over
    ReplyTwice,       // as written, and the reply sent twice
    ReplyTooLong,     // as written, and the reply sent with more bytes after it in the same packet
    Failure,          // a failure report (gLoadFailure `parameter`) with the messages
    // Through the real service's loop, which forks a decoding process that
    // announces a picture of `width` x `height` in FreeImage's format
    // `parameter`, then uses 30 ms of processor time every 3 seconds, for ever.
    AnnouncedThenTrickles,
    LargerThanAnnounced,  // as written, and the reply tells of a picture announced as 64 x 48
    Unannounced,          // as written, and the reply tells of no announcement
    AnnouncedWithoutSize, // as written, and the reply tells of an announcement of 0 x 0
    Count
};

struct gHostileScenarioHeader
{
    char magic[8];
    uint32_t mode; // gHostileMode
    uint32_t width;
    uint32_t height;
    uint32_t hadCameraData; // sent as it is
    uint64_t parameter;
    uint64_t iccBytesLeftOut; // sent as it is
    uint64_t photoMetadataBytes;
    uint64_t messagesBytes;
    uint64_t profileBytes;
};

// The reply's processor time, in microseconds, names the scenario it
// answers: its width times this plus its height.
constexpr uint64_t kHostileReplyMark = 100000;
