// Loading a photograph.
//
// FreeImage's decoders run in a process of their own (mezzotone-decode,
// image/decoder), a fresh one for each file: a decoder that crashes, loops for
// ever or asks for absurd amounts of memory on a damaged file ends only that
// process, and the load fails with a reason. The process hands the pixels back
// in the image's own row layout through a shared-memory file, sealed against
// any change before it is read; nothing in that file is trusted before it has
// been checked, and its rows then serve as the image's buffer.

#include "image/load/decode_process.h"
#include "image/answer/decode_result.h"
#include "image/answer/file_bytes.h"
#include "image/camera_data/photo_metadata.h"
#include "image/colour_profile/held_profile.h"
#include "image/image.h"
#include "ktl/src/callback.h"

#include <wx/log.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace
{

constexpr int kRowsPerProgress = 50;

// Why the last load on this thread failed.
struct gLoadOutcome
{
    gLoadFailure failure = gLoadFailure::None;
    uint32_t width = 0; // as the decoder named them, also past 31 bits
    uint32_t height = 0;
};
thread_local gLoadOutcome lastLoad;

gImage* Failed(gLoadFailure failure, uint32_t width = 0, uint32_t height = 0)
{
    lastLoad = gLoadOutcome{failure, width, height};
    return nullptr;
}

struct gDescriptorCloser
{
    int descriptor;
    ~gDescriptorCloser()
    {
        close(descriptor);
    }
};

std::unique_ptr<gImage> ImageFor(int bytesPerPixel)
{
    switch (bytesPerPixel)
    {
    case 1:
        return std::make_unique<gImageGray<unsigned char>>();
    case 2:
        return std::make_unique<gImageGray<unsigned short>>();
    case 4:
        return std::make_unique<gImageColor<gARGB8>>();
    default:
        return std::make_unique<gImageColor<gARGB16>>();
    }
}

wxString ProfileText(cmsHPROFILE profile, cmsInfoType info)
{
    wchar_t text[256] = {};
    if (cmsGetProfileInfo(profile, info, "en", "US", text, sizeof text / sizeof text[0]) == 0)
        return wxString();
    return wxString(text);
}

// Product name as colour-managed programs show it: model and maker, or the
// description when the profile names neither.
wxString ProductName(cmsHPROFILE profile)
{
    const wxString maker = ProfileText(profile, cmsInfoManufacturer);
    const wxString model = ProfileText(profile, cmsInfoModel);
    if (maker.empty() && model.empty())
        return ProfileText(profile, cmsInfoDescription);
    if (maker.empty() || model.StartsWith(maker.Left(8)) || model.length() > 30)
        return model;
    return model + " - " + maker;
}

bool ProfileFitsPixels(cmsHPROFILE profile, int bytesPerPixel)
{
    const cmsColorSpaceSignature space = cmsGetColorSpace(profile);
    return bytesPerPixel <= 2 ? space == cmsSigGrayData : space == cmsSigRgbData;
}

// The profile at `at` in the result, `size` bytes, opened on a copy of its
// own; each part of the result's bytes is given back once copied, so that a
// profile of many megabytes is not held twice.
void KeepProfile(gImage* image, const gFileBytes& result, size_t at, size_t size, wxString* name, wxString* description)
{
    if (size == 0 || size > 0xFFFFFFFFu)
        return;
    cmsHPROFILE profile = gOpenHeldProfile(result.Data() + at, size,
                                           [&](size_t from, size_t to) { result.GiveBack(at + from, at + to); });
    // A profile for other pixels (CMYK or grey on RGB, or the reverse) would
    // make every colour transform fail: such an image counts as having none.
    if (profile && !ProfileFitsPixels(profile, image->GetBytesPerPixel()))
    {
        cmsCloseProfile(profile);
        profile = nullptr;
    }
    if (!profile)
        return;
    image->SetProfile(profile);
    *name = ProductName(profile);
    *description = ProfileText(profile, cmsInfoDescription);
    if (description->empty())
        *description = *name;
}

// Megabytes to one decimal, rounded up: a figure past its bound never reads
// as the bound itself (16 MB and one byte is "16.1 MB", not "16.0 MB"), nor
// a profile of a few kilobytes as none ("0.1 MB", not "0.0 MB").
double MegabytesRoundedUp(uint64_t bytes)
{
    return std::ceil(static_cast<double>(bytes) * 10 / (1 << 20)) / 10;
}

// Millions, rounded up as megabytes are.
unsigned long long MillionsRoundedUp(uint64_t count)
{
    return count / 1000000 + (count % 1000000 != 0 ? 1 : 0);
}

// A photograph whose profile was left out, for its size or for what reading
// it would cost, still loads, its colours read as sRGB as those of any
// photograph without a profile are: its colours may then look different, so
// the user is told why.
wxString ProfileLeftOutText(uint64_t bytes, const gIccProfileCheck& check)
{
    const double megabytes = MegabytesRoundedUp(bytes);
    wxString cause;
    switch (check.fault)
    {
    case gIccProfileFault::None:
        cause = wxString::Format("at %.1f MB it is larger than any real profile (at most %u MB)", megabytes,
                                 static_cast<unsigned>(kMaxIccProfileBytes >> 20));
        break;
    case gIccProfileFault::Damaged:
        cause = "it is damaged (a part of it cannot be read, or lies outside it)";
        break;
    case gIccProfileFault::TooManyTags:
        cause = wxString::Format("at %llu tags it has more than any real profile (at most %u)",
                                 static_cast<unsigned long long>(check.figure), kMaxIccTags);
        break;
    case gIccProfileFault::TooManySteps:
        cause = wxString::Format("at %llu steps its colour pipeline is longer than any real profile's (at most %u)",
                                 static_cast<unsigned long long>(check.figure), kMaxIccPipelineSteps);
        break;
    case gIccProfileFault::TooManyBytesRead:
        cause = wxString::Format("at %.1f MB it names parts of itself more than once, so often that reading it would "
                                 "take at least %.1f MB, more than any real profile takes (at most %u MB)",
                                 megabytes, MegabytesRoundedUp(check.figure),
                                 static_cast<unsigned>(kMaxIccTouchedBytes >> 20));
        break;
    case gIccProfileFault::TooMuchWork:
        cause = wxString::Format(
            "at %.1f MB its curves, tables and texts would take at least %llu million steps to read "
            "and to convert colours by, more than any real profile takes (at most %llu million)",
            megabytes, MillionsRoundedUp(check.figure), static_cast<unsigned long long>(kMaxIccWork / 1000000));
        break;
    }
    return "The photograph's colour profile was left out: " + cause + ". Its colours are read as sRGB.";
}

// The TIFF library's errors go to the program's log, as they did when it
// decoded in this process; no more of them than an honest decoder sends.
void LogDecoderErrors(const gDecodeResult& result)
{
    for (const std::string& line : result.messages)
    {
        const wxString text = wxString::FromUTF8(line.data(), line.size());
        if (!text.empty())
            wxLogError("%s", text);
    }
}

// The decoded rows become the image's buffer where they lie in the sealed
// result file: mapped privately, so that a change to a pixel copies its page
// and never reaches the file, and unmapped with the image.
bool AdoptPixels(gImage* image, int shared, const gDecodeResult& result)
{
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0)
        return false;
    const size_t start = result.pixelOffset - result.pixelOffset % static_cast<size_t>(page);
    const size_t bytes = result.pixelOffset - start + result.pixelBytes;
    void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE, shared, static_cast<off_t>(start));
    if (mapping == MAP_FAILED)
        return false;
    // The rows are read through once the picture is rendered: their pages are
    // mapped in one call here rather than faulted in a few at a time then.
    // A kernel without the advice maps them as they are read.
    madvise(mapping, bytes, MADV_POPULATE_READ);
    return image->AdoptMapping(result.width, result.height, mapping, bytes, result.pixelOffset - start);
}

} // namespace

gImage* gImage::Load(const char* path)
{
    lastLoad = gLoadOutcome();
    if (!gPipeLineProgress(1, 1))
        return Failed(gLoadFailure::Cancelled);
    gPipeLineMessage("Load Image...");
    if (!path || !*path)
        return Failed(gLoadFailure::Missing);

    // Opened here, so that a missing or unreadable file needs no decoder; not
    // blocking, so that a named pipe cannot hold the load up.
    const int opened = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (opened < 0)
        return Failed(errno == ENOENT || errno == ENOTDIR ? gLoadFailure::Missing : gLoadFailure::Unreadable);
    struct stat status;
    const bool plain = fstat(opened, &status) == 0 && S_ISREG(status.st_mode);
    int shared = -1;
    gAnnouncedPicture announced;
    const gLoadFailure ran = plain
                                 ? gRunDecoder(opened, path, static_cast<uint64_t>(status.st_size), &shared, &announced)
                                 : gLoadFailure::Unreadable;
    close(opened);
    if (ran != gLoadFailure::None)
        return Failed(ran);

    const gFileBytes mapping(shared);
    gDescriptorCloser closer{shared};
    // Whatever is thrown while the result is read (memory running out) ends
    // this load, never the program.
    try
    {
        gDecodeResult result;
        if (!gReadDecodeResult(mapping.Data(), mapping.Size(), announced, static_cast<uint64_t>(status.st_size),
                               &result))
            return Failed(gLoadFailure::DecoderFailed);
        LogDecoderErrors(result);
        if (result.failure != gLoadFailure::None)
            return Failed(result.failure, result.sentWidth, result.sentHeight);

        const int width = result.width;
        const int height = result.height;
        std::unique_ptr<gImage> image = ImageFor(result.bytesPerPixel);
        if (!AdoptPixels(image.get(), shared, result))
            return Failed(gLoadFailure::OutOfMemory, width, height);
        // The rows are in place already: the reports every fifty rows only give a
        // batch run its chance to cancel.
        for (int i = 0; i < height; i += kRowsPerProgress)
        {
            if (!gPipeLineProgress(height, i))
                return Failed(gLoadFailure::Cancelled);
        }
        gPipeLineProgress(1, 1);

        KeepProfile(image.get(), mapping, result.iccOffset, result.iccBytes, &image->m_profileName,
                    &image->m_profileDescription);
        if (result.iccBytesLeftOut > 0)
            wxLogWarning("%s", ProfileLeftOutText(result.iccBytesLeftOut, result.iccCheck));
        // The save needs the source's resolution, and the photograph's EXIF,
        // IPTC and XMP as the result's check took them.
        image->m_carried = std::move(result.carried);
        return image.release();
    }
    catch (const std::bad_alloc&)
    {
        return Failed(gLoadFailure::OutOfMemory);
    }
    catch (...)
    {
        return Failed(gLoadFailure::DecoderFailed);
    }
}

wxString gImage::GetLoadError()
{
    const gLoadOutcome& outcome = lastLoad;
    switch (outcome.failure)
    {
    case gLoadFailure::None:
    case gLoadFailure::Count:
        return wxString();
    case gLoadFailure::Missing:
        return "the file does not exist";
    case gLoadFailure::Unreadable:
        return "the file could not be read";
    case gLoadFailure::NotAnImage:
        return "the file is not an image this program can open";
    case gLoadFailure::Damaged:
        return "the image is damaged or incomplete";
    case gLoadFailure::CameraRaw:
        return "camera raw files cannot be opened; convert the photograph to TIFF or JPEG first";
    case gLoadFailure::TooLarge:
        return wxString::Format("the picture is too large (%u x %u pixels; at most 500 megapixels)",
                                static_cast<unsigned>(outcome.width), static_cast<unsigned>(outcome.height));
    case gLoadFailure::TooLargeForMemory:
        return wxString::Format("the picture is too large for this computer's memory (%u x %u pixels)",
                                static_cast<unsigned>(outcome.width), static_cast<unsigned>(outcome.height));
    case gLoadFailure::Unsupported:
        return "the image's kind of pixels is not supported";
    case gLoadFailure::DecoderFailed:
        return "the image could not be decoded (the decoder failed)";
    case gLoadFailure::TooSlow:
        return "decoding took too long";
    case gLoadFailure::Cancelled:
        return "loading was cancelled";
    case gLoadFailure::NoDecoder: {
        const std::string decoder = gDecoderPath();
        if (decoder.empty())
            return "the image decoder could not be started (the program's own folder is unknown)";
        return "the image decoder could not be started (" + wxString::FromUTF8(decoder.c_str()) + ")";
    }
    case gLoadFailure::OutOfMemory:
        return "there is not enough memory for the picture";
    case gLoadFailure::TooManyOpenFiles:
        return "too many files are open to load the picture";
    case gLoadFailure::FileSizeLimit:
        if (outcome.width > 0 && outcome.height > 0)
            return wxString::Format(
                "the picture is larger than the file-size limit this program runs under allows (%u x %u pixels)",
                static_cast<unsigned>(outcome.width), static_cast<unsigned>(outcome.height));
        return "the picture is larger than the file-size limit this program runs under allows";
    case gLoadFailure::Unconfined:
        return "the image decoder could not be confined, so the file was not decoded (the log tells why)";
    case gLoadFailure::CallRefused:
        return "the image decoder's confinement refused a system call and stopped the decode";
    case gLoadFailure::DecoderCrashed:
        return "the file could not be decoded and is probably damaged";
    }
    return wxString();
}

void gImage::SetDecoderPath(const char* path)
{
    gSetDecoderPath(path);
}

void gImage::SetLoadTimeLimit(double seconds)
{
    gSetDecodeTimeLimit(seconds);
}
