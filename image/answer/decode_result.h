#pragma once
// What the decoding process (image/decoder) hands back to gImage::Load
// through its shared-memory file. Both sides include this header. The loading
// side trusts nothing in the file: gReadDecodeResult, the one check of it,
// checks every length, offset and part before a byte of it is used, and
// hands on only what passed, in types of the loader's own.
//
// This pair of files holds the layout and the loader's reader
// (gReadDecodeResult); the decoding process's writer (gDecodeResultWriter) is
// image/decoder/decode_result_writer.h.
//
// Layout: gDecodeResultHeader at offset 0, then the pixel rows (top row first,
// gDecodedRowBytes apart) in the loader's own pixel layout, so that the loader
// maps them as the image's buffer instead of copying them,
// then the embedded ICC profile, then the photograph's metadata as
// image/camera_data/camera_data_blob_layout.h lays them out, then the decoder's
// messages (lines of text: the TIFF library's errors), which the loader logs.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/camera_data/carried_from_source.h"
#include "image/colour_profile/icc_profile_check.h"

// Why a load failed. The numbers travel between the processes; a decoding
// process may send only those gDecoderMaySend accepts.
enum class gLoadFailure : int32_t
{
    None = 0,
    Missing,           // the file does not exist
    Unreadable,        // it cannot be opened or read, or is not a plain file
    NotAnImage,        // no format this program opens
    Damaged,           // the decoder lost data or refused the content
    CameraRaw,         // refused on purpose
    TooLarge,          // above the pixel limit
    TooLargeForMemory, // more than this computer's memory
    Unsupported,       // a pixel type with no conversion to the loader's types
    DecoderFailed,     // the decoding process crashed or ended unexpectedly
    TooSlow,           // the decoding process ran out of time
    Cancelled,         // a progress report answered false
    NoDecoder,         // the decoding program cannot be started
    OutOfMemory,       // the loader could not allocate the image
    TooManyOpenFiles,  // the loader could not open the decoder's result file
    FileSizeLimit,     // the result would pass the file-size limit the program runs under
    Unconfined,        // the decoding process could not confine itself, and decoded nothing
    CallRefused,       // the decoding process's confinement refused a system call and stopped its decode
    DecoderCrashed,    // the decoder ended on a fault of its own while it read the file
    Count
};

// Whether a decoding process may report `failure` (a gLoadFailure's number):
// the others (the file missing, a cancelled load, a decoder out of time or
// not started, the loader's own memory and files, a decoder that crashed)
// only the loader decides.
bool gDecoderMaySend(int32_t failure);

// No picture above this many pixels is decoded.
constexpr uint64_t kMaxLoadPixels = 500000000;

// A picture whose header tells no size is counted as one of this many
// pixels, in its time (image/decode_time) and in the result the loader takes. The valid files
// whose size goes unannounced are those of the formats without a header the
// decoder reads: fax pages (a page at 400 dots an inch is 17 megapixels) and
// Koala pictures (320 x 200). Any other file announces its picture before it
// is decoded, so a damaged or hostile one that announces nothing gets
// minutes, not the hour the largest picture of the slowest format would,
// and sends no larger picture than this.
constexpr uint64_t kUnknownSizePixels = 50000000;

// The largest embedded colour profile a photograph keeps. Real profiles stay
// far below it: the largest RGB one we found (a printer profile with a
// 16-bit table of 65 grid points a side) has 1.6 MB, the largest Debian's
// free profile package ships 0.4 MB, and CMYK printer and device-link
// profiles run to a few MB. Only a crafted one passes it (398 MB of 16-bit
// tables of 255 grid points took seconds and most of a gigabyte to open and
// render): a photograph that carries one loads without it, read as sRGB as
// any photograph without a profile is, and the user is told.
constexpr uint64_t kMaxIccProfileBytes = uint64_t(16) << 20;

// The result file's descriptor in the decoding process; its standard input is
// the image file.
constexpr int kDecodeResultDescriptor = 3;

// The decoding program runs as a service started once (`mezzotone-decode
// --serve`, its socket on descriptor 3): it loads its libraries a single time
// and forks one process per file, which decodes under that file's own limits
// in a process group of its own, and keeps that process's time
// (image/decode_time/decode_time_limits.h). Messages on the socket (a sequenced-packet
// socket pair):
//   loader to service: a gDecodeRequest with the image file and the result
//     file as attached descriptors; then, while it runs, kDecodeStop to end it;
//   service to loader: one gDecodeReply when the decoding process has ended
//     and its group is gone, with the request's sequence number, how it
//     ended, the picture it announced, and what the process used (the loader
//     keeps the last decode's figures, see gLastDecoderUsage).
// The service ends when the loader's end of the socket closes, whatever ended
// the loader, and each decoding process ends with the service.
constexpr int kDecodeServiceDescriptor = 3;
constexpr unsigned char kDecodeStop = 'S';

struct gDecodeRequest
{
    // 0: the service's own limits of time; otherwise that many seconds, of
    // the clock from the start and of processor time, replace them (the
    // tests' short waits, and their long ones). The decoding process is
    // handed the request with the processor seconds it starts under here.
    uint32_t cpuSeconds;
    uint32_t sequence; // the loader's number for the request, which the reply repeats
    char name[256];    // the file's base name, for the format fallback; null-terminated
};

// How the decoding process ended, as its service saw it.
enum class gDecodeEnding : uint32_t
{
    ByItself = 0,
    StoppedForTime,   // the service ended it when one of its time limits passed
    StoppedOnRequest, // the loader said stop
    TooManyThreads,   // the service ended it when it ran more threads than any decoder starts
    Misannounced,     // the service ended it when it announced a format the decoder does not have
};

struct gDecodeReply
{
    int32_t status; // the decoding process's wait status
    uint32_t sequence;
    // The decoding process's resource use as wait4 reports it: its processor
    // time and its resident peak (which starts at the service's private pages,
    // counted in the forked process from its first moment).
    uint64_t userMicroseconds;
    uint64_t systemMicroseconds;
    uint64_t peakKilobytes;
    uint32_t ending; // gDecodeEnding
    // The picture the decoding process announced (image/answer/announcement.h),
    // as the service read it: a result of another size is no result of it.
    uint32_t announced;      // 1 when the service read an announcement, else 0
    uint32_t announcedWidth; // both 0: the header told nothing
    uint32_t announcedHeight;
};

constexpr uint32_t kDecodeResultMagic = 0x3344445A; // "ZDD3"

// Bytes from one pixel row of the result to the next: width x bytes per pixel
// padded to a multiple of 8 with zeros, as the loader's images keep their rows.
inline uint64_t gDecodedRowBytes(uint64_t width, uint64_t bytesPerPixel)
{
    return (width * bytesPerPixel + 7) & ~uint64_t(7);
}

// The pixels start on a page of their own (the writer's choice, so that the
// loader's mapping holds nothing else), and at least as aligned as an
// allocated buffer (which the checks ask).
constexpr uint64_t kDecodedPixelsAlignment = 4096;
constexpr uint64_t kDecodedPixelsMinimumAlignment = 16;

struct gDecodeResultHeader
{
    uint32_t magic;
    uint32_t headerBytes; // sizeof(gDecodeResultHeader) of the writer
    int32_t failure;      // gLoadFailure; None with pixels
    uint32_t width;       // also set with TooLarge and TooLargeForMemory
    uint32_t height;
    uint32_t bytesPerPixel; // 1 (grey), 2 (16-bit grey), 4 (gARGB8), 8 (gARGB16)
    uint32_t dotsPerMeterX;
    uint32_t dotsPerMeterY;
    uint64_t pixelOffset;
    uint64_t pixelBytes; // gDecodedRowBytes(width, bytesPerPixel) x height
    uint64_t iccOffset;
    uint64_t iccBytes;
    uint64_t photoMetadataOffset;
    uint64_t photoMetadataBytes; // 0 when the decoding process sends none
    uint64_t messagesOffset;     // also with a failure
    uint64_t messagesBytes;
    // The size of an embedded profile the decoder left out, at most 4 GB
    // (iccBytes is then 0); 0 when it left none out. One larger than
    // kMaxIccProfileBytes, or one within it that failed gCheckIccProfile in
    // the decoder (a PNG's, which it inflates and checks before it opens it).
    uint64_t iccBytesLeftOut;
    // 1 when FreeImage found a tag of the photograph's EXIF (any of its
    // directories or its makers' note), IPTC, XMP or GeoTIFF in the file,
    // whether or not the decoding process could read them; else 0. When none reach the
    // saved file, the save tells that the photograph had some.
    uint32_t hadCameraData;
    // For a profile left out within kMaxIccProfileBytes: why, as the check
    // said (a gIccProfileFault other than None) and the figure it gave (0
    // for a damaged one; for the others past the fault's bound, and no
    // larger than the check counts for a profile of iccBytesLeftOut bytes).
    // Both 0 otherwise.
    uint32_t iccLeftOutFault;
    uint64_t iccLeftOutFigure;
    uint64_t unused; // 0; keeps the header a multiple of 16 bytes
};

// Where the writer places the pixel rows: on the first page after the header.
// The decoding service allocates their pages there while the process decodes
// (image/decoder/result_pages.h); the loader reads the offset the header sends.
constexpr uint64_t kDecodedPixelsOffset =
    (sizeof(gDecodeResultHeader) + kDecodedPixelsAlignment - 1) & ~(kDecodedPixelsAlignment - 1);

// The picture the decoding process announced (image/answer/announcement.h),
// as its service read it and told in its gDecodeReply.
struct gAnnouncedPicture
{
    bool seen = false;  // the service read an announcement
    uint32_t width = 0; // both 0: the header told nothing
    uint32_t height = 0;
};

// A checked result, owning all it holds but the pixels and the profile, which
// stay in the result file where gReadDecodeResult found them.
struct gDecodeResult
{
    gDecodeResult();
    ~gDecodeResult();
    gDecodeResult(gDecodeResult&&) noexcept;
    gDecodeResult& operator=(gDecodeResult&&) noexcept;

    gLoadFailure failure = gLoadFailure::DecoderFailed;
    int width = 0; // 0 for a side no picture can have (past 31 bits)
    int height = 0;
    // The sides as sent, whatever they are: a failure's words name them.
    uint32_t sentWidth = 0;
    uint32_t sentHeight = 0;
    int bytesPerPixel = 0;
    size_t pixelOffset = 0; // of the rows (gDecodedRowBytes apart) in the result
    size_t pixelBytes = 0;
    // The embedded profile, checked, in the result: at most kMaxIccProfileBytes; 0 bytes: none.
    size_t iccOffset = 0;
    size_t iccBytes = 0;
    // An embedded profile left out for being larger than kMaxIccProfileBytes,
    // by the decoder or here, or for failing iccCheck here: its size (0: none was).
    uint64_t iccBytesLeftOut = 0;
    gIccProfileCheck iccCheck;
    // The resolution, the camera data as gDeserialisePhotoMetadata checked
    // them, and hadCameraData as the header sent it: the loaded image keeps
    // them whole for the save.
    gCarriedFromSource carried;
    // The decoding process's messages, bounded and escaped by
    // gBoundedMessageLines, for the program's log.
    std::vector<std::string> messages;
};

// Checks `size` bytes written by the decoding process, which announced
// `announced` and decoded a file of `sourceBytes`, and is the only check of
// them. False when anything is out of
// place (a failure a decoder may not send, an unknown pixel size, sizes that
// disagree, a part outside the bytes, more pixels than the limit, a flag
// neither 0 nor 1, a profile said to be left out that no decoder leaves out
// or for a reason the check never gives, or with a figure it never gives
// for a profile of that size,
// a picture larger than announced, or than kUnknownSizePixels when its size
// was not announced); `result` is then unusable. A well-formed failure
// report is true with result->failure set and its messages. A profile larger
// than kMaxIccProfileBytes is left out (without a byte of it read) and told
// in iccBytesLeftOut, as is one that fails gCheckIccProfile, here or in the
// decoder (iccCheck says why). May throw std::bad_alloc.
bool gReadDecodeResult(const unsigned char* bytes, size_t size, const gAnnouncedPicture& announced,
                       uint64_t sourceBytes, gDecodeResult* result);
