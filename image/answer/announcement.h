#pragma once
// The decoding process's first word to its service: the picture's format and
// size, as its header announces them, written at the start of the result file
// before the pixels are decoded, so that the service that forked the process
// can fit its time limits to the work (image/decode_time/decode_time_limits.h). The
// result's own header (image/answer/decode_result.h) replaces it at the end. The
// process is known to its service from the fork: nothing here names it.

#include <unistd.h>

#include <cstddef>
#include <cstdint>

constexpr uint32_t kDecodeAnnouncementMagic = 0x3441445A; // "ZDA4"

struct gDecodeAnnouncement
{
    uint32_t magic;
    uint32_t width; // 0 and 0: the header tells nothing
    uint32_t height;
    int32_t format; // FreeImage's number of the format (FREE_IMAGE_FORMAT)
};

// In the decoding process. Dimensions beyond 32 bits are announced as the
// largest; such a picture is refused at once anyway. The magic word goes in
// last, so that no reader takes a half-written announcement for one whose
// header told nothing.
inline void gAnnounceSize(int descriptor, int format, uint64_t width, uint64_t height)
{
    const gDecodeAnnouncement announcement{
        kDecodeAnnouncementMagic, static_cast<uint32_t>(width > UINT32_MAX ? UINT32_MAX : width),
        static_cast<uint32_t>(height > UINT32_MAX ? UINT32_MAX : height), static_cast<int32_t>(format)};
    constexpr size_t kAfterMagic = offsetof(gDecodeAnnouncement, width);
    if (ftruncate(descriptor, sizeof announcement) == 0 &&
        pwrite(descriptor, reinterpret_cast<const char*>(&announcement) + kAfterMagic,
               sizeof announcement - kAfterMagic,
               kAfterMagic) == static_cast<ssize_t>(sizeof announcement - kAfterMagic))
    {
        [[maybe_unused]] const ssize_t written = pwrite(descriptor, &announcement.magic, sizeof announcement.magic, 0);
    }
}

// In the service: true once the process has announced, with the size (both 0
// when the header told nothing) and, when asked, the format. Whatever the
// numbers, they come from the decoding process, and are only taken as its
// claim.
inline bool gReadAnnouncement(int descriptor, uint64_t* width, uint64_t* height, int* format = nullptr)
{
    gDecodeAnnouncement announcement{};
    if (pread(descriptor, &announcement, sizeof announcement, 0) != static_cast<ssize_t>(sizeof announcement) ||
        announcement.magic != kDecodeAnnouncementMagic)
        return false;
    *width = announcement.width;
    *height = announcement.height;
    if (format)
        *format = announcement.format;
    return true;
}
