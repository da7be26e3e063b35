// mezzotone-hostile-decoder --serve: a decoding service (its socket on
// descriptor 3, as image/answer/decode_result.h describes) that answers each
// request with the result its scenario file asks for, without decoding
// anything and without any confinement: what a decoding process taken over
// by a crafted file could send.

#include "image/answer/decode_result.h"
#include "image/answer/announcement.h"
#include "image/decoder/service.h"
#include "tests/hostile_decoder/scenario_format.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// The explicit offset makes reading start at byte 0 wherever the descriptor's position stands, and
// leaves that position alone. An empty file succeeds with an empty vector.
bool ReadAll(int descriptor, std::vector<unsigned char>* bytes)
{
    struct stat status;
    if (fstat(descriptor, &status) != 0)
        return false;
    bytes->resize(static_cast<size_t>(status.st_size));
    size_t at = 0;
    while (at < bytes->size())
    {
        const ssize_t got = pread(descriptor, bytes->data() + at, bytes->size() - at, static_cast<off_t>(at));
        // Zero means the file ended before the size fstat gave; without stopping here the loop
        // would never finish.
        if (got <= 0)
            return false;
        at += static_cast<size_t>(got);
    }
    return true;
}

// One pwrite may store only part of the data, so pointer, size and offset advance together until
// nothing is left. A size of zero succeeds without a write, which lets callers pass empty
// sections.
bool WriteAll(int descriptor, const void* bytes, size_t size, uint64_t offset)
{
    const char* at = static_cast<const char*>(bytes);
    while (size > 0)
    {
        const ssize_t written = pwrite(descriptor, at, size, static_cast<off_t>(offset));
        if (written <= 0)
            return false;
        at += written;
        size -= static_cast<size_t>(written);
        offset += static_cast<uint64_t>(written);
    }
    return true;
}

// `part` written `times` over at `offset`, in pieces of about a megabyte.
bool WriteRepeated(int descriptor, const unsigned char* part, size_t size, uint64_t times, uint64_t offset)
{
    // Also guards the division by size below.
    if (size == 0)
        return true;
    // A part of 300 bytes gives 1048576 / 300 = 3495 copies a piece; a part above a megabyte still
    // gets one.
    const uint64_t perPiece = std::max<uint64_t>(1, (uint64_t(1) << 20) / size);
    std::vector<unsigned char> piece;
    for (uint64_t i = 0; i < perPiece && i < times; ++i)
        piece.insert(piece.end(), part, part + size);
    for (uint64_t done = 0; done < times;)
    {
        // The last piece is cut short: 5000 copies at 3495 a piece go out as 3495 and then 1505.
        const uint64_t now = std::min(perPiece, times - done);
        if (!WriteAll(descriptor, piece.data(), static_cast<size_t>(now * size), offset))
            return false;
        offset += now * size;
        done += now;
    }
    return true;
}

// Writes the result the scenario asks for; false when the scenario is no scenario.
bool WriteResult(const std::vector<unsigned char>& file, int result, gHostileScenarioHeader* scenario)
{
    if (file.size() < sizeof *scenario)
        return false;
    std::memcpy(scenario, file.data(), sizeof *scenario);
    // The three sections must fill the rest of the file exactly. They lie there as photo metadata,
    // messages, profile, which is not their order in the result.
    const uint64_t parts = scenario->photoMetadataBytes + scenario->messagesBytes + scenario->profileBytes;
    if (std::memcmp(scenario->magic, kHostileScenarioMagic, sizeof scenario->magic) != 0 ||
        scenario->mode >= static_cast<uint32_t>(gHostileMode::Count) || parts != file.size() - sizeof *scenario)
        return false;
    const gHostileMode mode = static_cast<gHostileMode>(scenario->mode);
    const unsigned char* photoMetadata = file.data() + sizeof *scenario;
    const unsigned char* messages = photoMetadata + scenario->photoMetadataBytes;
    const unsigned char* profile = messages + scenario->messagesBytes;
    // The scenario holds the messages once; only this mode multiplies them, so a small file can
    // ask for a huge result.
    const uint64_t messageTimes = mode == gHostileMode::MessagesRepeated ? scenario->parameter : 1;

    gDecodeResultHeader header{};
    header.magic = kDecodeResultMagic;
    header.headerBytes = sizeof header;
    header.width = scenario->width;
    header.height = scenario->height;
    if (mode == gHostileMode::Failure)
    {
        // The failure number is passed on as the scenario gives it, with no check that it is a
        // known one. Such a result is just the header and the messages, and the fields not set
        // here stay zero.
        header.failure = static_cast<int32_t>(scenario->parameter);
        header.messagesOffset = sizeof header;
        header.messagesBytes = scenario->messagesBytes;
        return ftruncate(result, static_cast<off_t>(sizeof header + scenario->messagesBytes)) == 0 &&
               WriteAll(result, messages, scenario->messagesBytes, sizeof header) &&
               WriteAll(result, &header, sizeof header, 0);
    }
    header.failure = static_cast<int32_t>(gLoadFailure::None);
    header.bytesPerPixel = 1;
    header.dotsPerMeterX = header.dotsPerMeterY = 11811; // 300 dpi
    header.pixelOffset = kDecodedPixelsAlignment;
    header.pixelBytes = gDecodedRowBytes(scenario->width, 1) * scenario->height;
    // From here each section starts where the one before ends: with a profile of 100 bytes and
    // photo metadata of 50, the messages begin 150 bytes after iccOffset.
    header.iccOffset = header.pixelOffset + header.pixelBytes;
    header.iccBytes = scenario->profileBytes;
    // This and the camera data flag are copied unchecked, so they may contradict the sections
    // actually written.
    header.iccBytesLeftOut = scenario->iccBytesLeftOut;
    header.hadCameraData = scenario->hadCameraData;
    header.photoMetadataOffset = header.iccOffset + header.iccBytes;
    header.photoMetadataBytes = scenario->photoMetadataBytes;
    header.messagesOffset = header.photoMetadataOffset + header.photoMetadataBytes;
    header.messagesBytes = scenario->messagesBytes * messageTimes;
    const std::vector<unsigned char> pixels(static_cast<size_t>(header.pixelBytes), 0x80);
    // The file gets its full length first, and the header is written last, after everything it
    // points to. The first step that fails skips the rest and makes the result false.
    return ftruncate(result, static_cast<off_t>(header.messagesOffset + header.messagesBytes)) == 0 &&
           WriteAll(result, pixels.data(), pixels.size(), header.pixelOffset) &&
           WriteAll(result, profile, scenario->profileBytes, header.iccOffset) &&
           WriteAll(result, photoMetadata, scenario->photoMetadataBytes, header.photoMetadataOffset) &&
           WriteRepeated(result, messages, scenario->messagesBytes, messageTimes, header.messagesOffset) &&
           WriteAll(result, &header, sizeof header, 0);
}

// Counts time the whole process spent on a processor, so sleeping adds next to nothing.
double ProcessorSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The decoding process of AnnouncedThenTrickles, forked by the real service.
[[noreturn]] void AnnounceThenTrickle(pid_t service, const gDecodeJob& job, const void* context)
{
    const gHostileScenarioHeader& scenario = *static_cast<const gHostileScenarioHeader*>(context);
    // A process group of its own lets a signal reach this process and its children without hitting
    // the service.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The service may have died before prctl took effect, and then no death signal would come; a
    // changed parent reveals that. _exit avoids running exit handlers inherited through the fork.
    if (getppid() != service)
        _exit(1);
    // The announcement is all this process delivers: no result follows, and the loop below runs
    // until something kills it.
    gAnnounceSize(job.result, static_cast<int>(scenario.parameter), scenario.width, scenario.height);
    for (;;)
    {
        // Burns 0.03 seconds of processor time, then sleeps about 3, so a minute of waiting costs
        // only some 0.6 seconds of processor time while the process never quite stops working.
        const double start = ProcessorSeconds();
        while (ProcessorSeconds() < start + 0.03)
        {
        }
        sleep(3);
    }
}

} // namespace

// Handles one job at a time until no further job can be received or a reply cannot be sent, and
// returns 0 in both cases; 2 means wrong arguments.
int main(int argc, char** argv)
{
    if (argc != 2 || std::strcmp(argv[1], "--serve") != 0)
    {
        std::fprintf(stderr, "usage: mezzotone-hostile-decoder --serve (its socket on descriptor 3)\n");
        return 2;
    }
    const int socket = kDecodeServiceDescriptor;
    gDecodeJob received;
    while (gReceiveDecodeJob(socket, &received))
    {
        std::vector<unsigned char> file;
        gHostileScenarioHeader scenario{};
        const bool read = ReadAll(received.image, &file);
        // The mode is needed before WriteResult checks the file, because it decides who answers.
        // An unreadable or too short file leaves the scenario all zero.
        if (read && file.size() >= sizeof scenario)
            std::memcpy(&scenario, file.data(), sizeof scenario);
        if (scenario.mode == static_cast<uint32_t>(gHostileMode::AnnouncedThenTrickles))
        {
            // Here the service code forks the process and handles the job, so the closing and the
            // handmade reply below are skipped.
            if (!gServeDecodeJob(socket, received, AnnounceThenTrickle, &scenario))
                return 0;
            continue;
        }
        const bool written = read && WriteResult(file, received.result, &scenario);
        // Each job brings two descriptors; left open, they would pile up over the life of the
        // service.
        close(received.image);
        close(received.result);
        gDecodeReply reply{};
        // In a Linux wait status, 1 << 8 stands for an exit with code 1, and 0 for a normal exit
        // with code 0.
        reply.status = written ? 0 : 1 << 8;
        reply.sequence = received.request.sequence;
        // Not a time but the scenario's size packed into one number: 640 by 480 gives 640 *
        // kHostileReplyMark + 480. The cast makes the product 64 bits wide.
        reply.userMicroseconds = uint64_t(scenario.width) * kHostileReplyMark + scenario.height;
        const gHostileMode mode = static_cast<gHostileMode>(scenario.mode);
        // The picture the decoding process announced: the one it sent, but where the lie is that.
        const bool misannounced = mode == gHostileMode::LargerThanAnnounced;
        const bool sizeless = mode == gHostileMode::AnnouncedWithoutSize;
        reply.announced = mode == gHostileMode::Unannounced ? 0 : 1;
        // LargerThanAnnounced claims 64 by 48 whatever the real size, and AnnouncedWithoutSize
        // claims 0 by 0 though announced stays 1.
        reply.announcedWidth = misannounced ? 64 : sizeless ? 0 : scenario.width;
        reply.announcedHeight = misannounced ? 48 : sizeless ? 0 : scenario.height;
        // The 8 spare zero bytes let ReplyTooLong send more than a reply without reading past the
        // array.
        unsigned char packet[sizeof reply + 8] = {};
        std::memcpy(packet, &reply, sizeof reply);
        const size_t bytes = mode == gHostileMode::ReplyTooLong ? sizeof packet : sizeof reply;
        const int replies = mode == gHostileMode::ReplyTwice ? 2 : 1;
        // A doubled reply repeats the same packet, sequence number included. MSG_NOSIGNAL turns a
        // closed peer into a failed send, which ends the service quietly instead of by SIGPIPE.
        for (int i = 0; i < replies; ++i)
            if (send(socket, packet, bytes, MSG_NOSIGNAL) != static_cast<ssize_t>(bytes))
                return 0;
    }
    return 0;
}
