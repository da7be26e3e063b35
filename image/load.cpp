// Loading a photograph through FreeImage.
//
// The decoded bitmap is first brought to one of the standard types that the
// image family holds (8-bit grey, 24/32-bit RGB, 16-bit grey, 48/64-bit RGB),
// so palettes, min-is-white grey, 16-bit RGB and the integer and float types
// load as what they show. A file whose decoder reports lost data (truncated,
// corrupt) is refused rather than shown half grey.

#include "image/image.h"
#include "image/jpeg_scans.h"
#include "image/tiff_messages.h"
#include "ktl/src/callback.h"

// FreeImage after the toolkit: it defines _WINDOWS_, which the toolkit reads as Windows.
#include <FreeImage.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr int kRowsPerProgress = 50;

struct gFileCloser
{
    void operator()(FILE* file) const
    {
        std::fclose(file);
    }
};

struct gBitmapUnloader
{
    void operator()(FIBITMAP* bitmap) const
    {
        FreeImage_Unload(bitmap);
    }
};
using gBitmap = std::unique_ptr<FIBITMAP, gBitmapUnloader>;

// What the decoder let us know while it read one file.
struct gDecodeReport
{
    FILE* file = nullptr;
    bool readPastEnd = false;      // asked for bytes the file does not have
    bool dataLost = false;         // said so in a message
    bool jpegEndMissing = false;   // the JPEG stream ran out before its end marker
    bool jpegSegmentShort = false; // a JPEG scan's coded data ran out before its last block
};

thread_local gDecodeReport* tActiveReport = nullptr;

// The JPEG decoder shows only the first warning of a file.
void OnFreeImageMessage(FREE_IMAGE_FORMAT, const char* message)
{
    if (!tActiveReport || !message)
        return;
    // After these the decoder fills the missing part with grey.
    if (std::strstr(message, "Image may be incomplete"))
        tActiveReport->dataLost = true;
    if (std::strstr(message, "Premature end of JPEG file"))
        tActiveReport->jpegEndMissing = true;
    if (std::strstr(message, "premature end of data segment"))
        tActiveReport->jpegSegmentShort = true;
}

unsigned DLL_CALLCONV ReadWatched(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    gDecodeReport* report = static_cast<gDecodeReport*>(handle);
    const size_t read = std::fread(buffer, size, count, report->file);
    if (read < count)
        report->readPastEnd = true;
    return static_cast<unsigned>(read);
}

unsigned DLL_CALLCONV WriteNothing(void*, unsigned, unsigned, fi_handle)
{
    return 0;
}

int DLL_CALLCONV SeekWatched(fi_handle handle, long offset, int origin)
{
    return std::fseek(static_cast<gDecodeReport*>(handle)->file, offset, origin);
}

long DLL_CALLCONV TellWatched(fi_handle handle)
{
    return std::ftell(static_cast<gDecodeReport*>(handle)->file);
}

// Decoders that read exactly what the file announces and say nothing when it
// ends early: for them a read past the end means a truncated file. Others read
// ahead in blocks (JPEG), and the text forms of PBM, PGM and PPM may look one
// character past their last number, so only the binary forms count.
bool ReadsExactly(FREE_IMAGE_FORMAT format, FILE* file)
{
    switch (format)
    {
    case FIF_PSD:
        return true;
    case FIF_PBM:
    case FIF_PBMRAW:
    case FIF_PGM:
    case FIF_PGMRAW:
    case FIF_PPM:
    case FIF_PPMRAW: {
        char magic[2] = {};
        const bool read = std::fread(magic, 1, 2, file) == 2;
        std::fseek(file, 0, SEEK_SET);
        return read && magic[0] == 'P' && magic[1] >= '4' && magic[1] <= '6';
    }
    default:
        return false;
    }
}

bool IsCameraRaw(FREE_IMAGE_FORMAT format)
{
    return format == FIF_RAW;
}

// The format from the content, else from the name. Camera raw content is
// refused whatever the name says (FreeImage reports the raw files that look
// like TIFFs as raw too; read as TIFF they would show the small preview such
// files carry), and so is a file known only by a camera-raw name. A file with
// ordinary content opens whatever its name.
FREE_IMAGE_FORMAT ReadableFormat(FreeImageIO* io, gDecodeReport* report, const char* path)
{
    FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromHandle(io, report, 0);
    std::fseek(report->file, 0, SEEK_SET);
    if (IsCameraRaw(format))
        return FIF_UNKNOWN;
    if (format == FIF_UNKNOWN)
        format = FreeImage_GetFIFFromFilename(path);
    if (format == FIF_UNKNOWN || IsCameraRaw(format) || !FreeImage_FIFSupportsReading(format))
        return FIF_UNKNOWN;
    return format;
}

// A JPEG whose stream ends without its end marker: many files are cut just
// there (downloads, some cameras), with every scan whole. Decoded again with
// the marker added, such a file raises no warning; one cut inside its coded
// data still does, and one cut between the scans of a progressive or
// multi-scan image lacks a scan. Null for those.
FIBITMAP* DecodeJpegWithEndMarker(FILE* file)
{
    std::vector<unsigned char> bytes;
    if (std::fseek(file, 0, SEEK_SET) != 0)
        return nullptr;
    unsigned char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    if (std::ferror(file) || !gJpegScansComplete(bytes.data(), bytes.size()))
        return nullptr;
    bytes.push_back(0xFF);
    bytes.push_back(0xD9);
    if (bytes.size() > 0xFFFFFFFFu)
        return nullptr;

    FIMEMORY* memory = FreeImage_OpenMemory(bytes.data(), static_cast<DWORD>(bytes.size()));
    if (!memory)
        return nullptr;
    gDecodeReport report;
    tActiveReport = &report;
    gBitmap decoded(FreeImage_LoadFromMemory(FIF_JPEG, memory, 0));
    tActiveReport = nullptr;
    FreeImage_CloseMemory(memory);
    if (report.dataLost || report.jpegEndMissing || report.jpegSegmentShort)
        return nullptr;
    return decoded.release();
}

// The decoded bitmap as one of the standard types, or null when FreeImage has
// no conversion for it. May return `decoded` itself.
// A one-pixel bitmap with the resolution and every metadata model of
// `bitmap`; null when it cannot be made.
FIBITMAP* MetadataOnly(FIBITMAP* bitmap)
{
    FIBITMAP* kept = FreeImage_Allocate(1, 1, 8);
    if (!kept)
        return nullptr;
    FreeImage_SetDotsPerMeterX(kept, FreeImage_GetDotsPerMeterX(bitmap));
    FreeImage_SetDotsPerMeterY(kept, FreeImage_GetDotsPerMeterY(bitmap));
    if (!FreeImage_CloneMetadata(kept, bitmap))
    {
        FreeImage_Unload(kept);
        return nullptr;
    }
    return kept;
}

FIBITMAP* StandardBitmap(FIBITMAP* decoded)
{
    const unsigned bpp = FreeImage_GetBPP(decoded);
    const FREE_IMAGE_COLOR_TYPE colour = FreeImage_GetColorType(decoded);
    switch (FreeImage_GetImageType(decoded))
    {
    case FIT_BITMAP:
        if (bpp == 8 && colour == FIC_MINISBLACK)
            return decoded;
        if (bpp == 24 && colour == FIC_RGB)
            return decoded;
        if (bpp == 32 && (colour == FIC_RGB || colour == FIC_RGBALPHA))
            return decoded;
        if (bpp <= 8 && (colour == FIC_MINISBLACK || colour == FIC_MINISWHITE))
            return FreeImage_ConvertToGreyscale(decoded);
        if (bpp <= 8)
            return FreeImage_IsTransparent(decoded) ? FreeImage_ConvertTo32Bits(decoded)
                                                    : FreeImage_ConvertTo24Bits(decoded);
        if (bpp == 16)
            return FreeImage_ConvertTo24Bits(decoded);
        return nullptr;
    case FIT_UINT16:
    case FIT_RGB16:
    case FIT_RGBA16:
        return decoded;
    case FIT_INT16:
    case FIT_UINT32:
    case FIT_INT32:
    case FIT_FLOAT:
    case FIT_DOUBLE:
        return FreeImage_ConvertToStandardType(decoded, TRUE);
    case FIT_RGBF:
    case FIT_RGBAF:
        return FreeImage_ToneMapping(decoded, FITMO_DRAGO03);
    default:
        return nullptr;
    }
}

std::unique_ptr<gImage> ImageFor(FIBITMAP* bitmap)
{
    switch (FreeImage_GetImageType(bitmap))
    {
    case FIT_BITMAP:
        if (FreeImage_GetBPP(bitmap) == 8)
            return std::make_unique<gImageGray<unsigned char>>();
        return std::make_unique<gImageColor<gARGB8>>();
    case FIT_UINT16:
        return std::make_unique<gImageGray<unsigned short>>();
    default:
        return std::make_unique<gImageColor<gARGB16>>();
    }
}

// One scan line into one image row; rows of the image run top down.
void CopyRow(const BYTE* line, unsigned bpp, int width, void* row)
{
    switch (bpp)
    {
    case 8:
    case 16:
        std::memcpy(row, line, static_cast<size_t>(width) * (bpp / 8));
        break;
    case 24: {
        // Its own loop: a photograph's 60 MB go through it on every load.
        gARGB8* out = static_cast<gARGB8*>(row);
        for (int x = 0; x < width; ++x, line += 3)
            out[x] = gARGB8{255, line[FI_RGBA_RED], line[FI_RGBA_GREEN], line[FI_RGBA_BLUE]};
        break;
    }
    case 32: {
        gARGB8* out = static_cast<gARGB8*>(row);
        for (int x = 0; x < width; ++x, line += 4)
            out[x] = gARGB8{line[FI_RGBA_ALPHA], line[FI_RGBA_RED], line[FI_RGBA_GREEN], line[FI_RGBA_BLUE]};
        break;
    }
    case 48: {
        const FIRGB16* in = reinterpret_cast<const FIRGB16*>(line);
        gARGB16* out = static_cast<gARGB16*>(row);
        for (int x = 0; x < width; ++x)
            out[x] = gARGB16{65535, in[x].red, in[x].green, in[x].blue};
        break;
    }
    case 64: {
        const FIRGBA16* in = reinterpret_cast<const FIRGBA16*>(line);
        gARGB16* out = static_cast<gARGB16*>(row);
        for (int x = 0; x < width; ++x)
            out[x] = gARGB16{in[x].alpha, in[x].red, in[x].green, in[x].blue};
        break;
    }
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

} // namespace

gImage* gImage::Load(const char* path)
{
    if (!gPipeLineProgress(1, 1))
        return nullptr;
    gPipeLineMessage("Load Image...");
    if (!path)
        return nullptr;
    gInstallTiffMessageHandlers();

    std::unique_ptr<FILE, gFileCloser> file(std::fopen(path, "rb"));
    if (!file)
        return nullptr;
    gDecodeReport report;
    report.file = file.get();
    FreeImageIO io{ReadWatched, WriteNothing, SeekWatched, TellWatched};

    const FREE_IMAGE_FORMAT format = ReadableFormat(&io, &report, path);
    if (format == FIF_UNKNOWN)
        return nullptr;

    const bool exactReader = ReadsExactly(format, file.get());
    FreeImage_SetOutputMessage(OnFreeImageMessage);
    report.readPastEnd = false;
    tActiveReport = &report;
    gBitmap decoded(FreeImage_LoadFromHandle(format, &io, &report, 0));
    tActiveReport = nullptr;
    if (decoded && format == FIF_JPEG && report.jpegEndMissing && !report.dataLost)
        decoded.reset(DecodeJpegWithEndMarker(file.get()));
    else if (report.jpegEndMissing)
        return nullptr;
    if (!decoded || report.dataLost || (report.readPastEnd && exactReader))
        return nullptr;

    FIBITMAP* const standard = StandardBitmap(decoded.get());
    if (!standard)
        return nullptr;
    gBitmap converted(standard != decoded.get() ? standard : nullptr);

    const int width = static_cast<int>(FreeImage_GetWidth(standard));
    const int height = static_cast<int>(FreeImage_GetHeight(standard));
    const unsigned bpp = FreeImage_GetBPP(standard);
    std::unique_ptr<gImage> image = ImageFor(standard);
    image->Create(width, height);
    if (!image->IsValid())
        return nullptr;

    for (int i = 0; i < height; ++i)
    {
        if (i % kRowsPerProgress == 0 && !gPipeLineProgress(height, i))
            return nullptr;
        // FreeImage keeps the bottom row first.
        CopyRow(FreeImage_GetScanLine(standard, height - 1 - i), bpp, width, image->GetPixelPtr(i, 0));
    }
    gPipeLineProgress(1, 1);

    // Profile, resolution and metadata come from the bitmap as decoded.
    const FIICCPROFILE* icc = FreeImage_GetICCProfile(decoded.get());
    if (icc && icc->data && icc->size > 0)
    {
        cmsHPROFILE profile = cmsOpenProfileFromMem(icc->data, icc->size);
        // A profile for other pixels (CMYK or grey on RGB, or the reverse) would
        // make every colour transform fail: such an image counts as having none.
        if (profile && !ProfileFitsPixels(profile, image->GetBytesPerPixel()))
        {
            cmsCloseProfile(profile);
            profile = nullptr;
        }
        if (profile)
        {
            image->SetProfile(profile);
            image->m_profileName = ProductName(profile);
            image->m_profileDescription = ProfileText(profile, cmsInfoDescription);
            if (image->m_profileDescription.empty())
                image->m_profileDescription = image->m_profileName;
        }
    }
    // The save needs only the bitmap's resolution and metadata: they move to
    // a one-pixel bitmap, and the decoded pixels are freed now instead of
    // staying to the end of the render.
    image->m_sourceBitmap = MetadataOnly(decoded.get());
    if (!image->m_sourceBitmap)
        image->m_sourceBitmap = decoded.release();
    return image.release();
}
