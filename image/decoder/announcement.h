#pragma once
// The decoding process's first word to the loader: the picture's format and
// size, as its header announces them, and the process's own id (it is forked
// by the decoding service, so the loader does not know it otherwise), written
// at the start of the result file before the pixels are decoded, so that the
// loader can fit its wait to the work. The result's own header
// (image/decode_result.h) replaces it at the end.

#include <unistd.h>

#include <cstdint>

constexpr uint32_t kDecodeAnnouncementMagic = 0x3341445A; // "ZDA3"

struct gDecodeAnnouncement
{
    uint32_t magic;
    uint32_t width; // 0 and 0: the header tells nothing
    uint32_t height;
    int32_t process;
    int32_t format; // FreeImage's number of the format (FREE_IMAGE_FORMAT)
};

// In the decoding process. Dimensions beyond 32 bits are announced as the
// largest; such a picture is refused at once anyway.
inline void gAnnounceSize(int descriptor, int format, uint64_t width, uint64_t height)
{
    const gDecodeAnnouncement announcement{kDecodeAnnouncementMagic,
                                           static_cast<uint32_t>(width > UINT32_MAX ? UINT32_MAX : width),
                                           static_cast<uint32_t>(height > UINT32_MAX ? UINT32_MAX : height),
                                           static_cast<int32_t>(getpid()), static_cast<int32_t>(format)};
    if (ftruncate(descriptor, sizeof announcement) == 0)
    {
        [[maybe_unused]] const ssize_t written = pwrite(descriptor, &announcement, sizeof announcement, 0);
    }
}

// In the loader: true once the process has announced, with the size (both 0
// when the header told nothing), the process and, when asked, the format.
inline bool gReadAnnouncement(int descriptor, uint64_t* width, uint64_t* height, pid_t* process, int* format = nullptr)
{
    gDecodeAnnouncement announcement{};
    if (pread(descriptor, &announcement, sizeof announcement, 0) != static_cast<ssize_t>(sizeof announcement) ||
        announcement.magic != kDecodeAnnouncementMagic)
        return false;
    *width = announcement.width;
    *height = announcement.height;
    *process = announcement.process;
    if (format)
        *format = announcement.format;
    return true;
}
