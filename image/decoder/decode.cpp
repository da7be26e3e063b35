#include "image/answer/decode_result.h"
#include "image/decoder/decode.h"

#include "image/answer/announcement.h"
#include "image/decoder/bounds/header_checks.h"
#include "image/decoder/jpeg_cut_warnings.h"
#include "image/decoder/jpeg_scans.h"
#include "image/decoder/profiles/jpeg_without_profile.h"
#include "image/decoder/bounds/limits.h"
#include "image/decoder/bounds/tiff_bounds.h"
#include "image/decoder/bounds/tiff_first_directory.h"
#include "image/decoder/sandbox.h"
#include "image/decoder/profiles/tiff_profile.h"
#include "image/decoder/profiles/tiff_without_entries.h"
#include "image/decoder/profiles/png_without_profile.h"
#include "image/decoder/profiles/webp_without_profile.h"
#include "image/freeimage_bitmap.h"
#include "image/answer/file_bytes.h"
#include "image/decoder/orientation.h"
#include "image/decoder/camera_read/camera_data_read.h"
#include "image/decoder/camera_read/file_container_of_format.h"
#include "image/decoder/camera_read/found_camera_data.h"
#include "image/decoder/camera_read/camera_data_blob_write.h"
#include "image/decoder/profiles/png_colour.h"

#include <FreeImage.h>
#include <lcms2.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

// What the decoder let us know while it read one file.
struct gDecodeReport
{
    FILE* file = nullptr;
    bool readShort = false;        // asked for bytes the file does not have
    uint64_t unpaddedEndBytes = 0; // padding the file may lack at its end (see ReadWatched)
    bool readNothing = false;      // asked for more at the file's end and got none
    bool dataLost = false;         // said so in a message
    bool outOfMemory = false;      // an allocation of the library failed
    bool jpegEndMissing = false;   // the JPEG stream ran out before its end marker
    bool jpegSegmentShort = false; // a JPEG scan's coded data ran out before its last block
    bool otherMessage = false;     // said something else first
    // Read in place of the file's bytes from its place on (a TIFF's
    // directory without the entries its readers are not given); null for
    // none.
    const gTiffWithoutEntries* withoutEntries = nullptr;
};

gDecodeReport* activeReport = nullptr;

// The JPEG decoder shows only the first warning of a file.
void OnFreeImageMessage(FREE_IMAGE_FORMAT, const char* message)
{
    if (!activeReport || !message)
        return;
    // After these the decoder fills the missing part with grey.
    if (std::strstr(message, "Image may be incomplete"))
        activeReport->dataLost = true;
    if (std::strstr(message, "Memory allocation failed") || std::strstr(message, "DIB allocation failed"))
        activeReport->outOfMemory = true;
    if (std::strstr(message, "Premature end of JPEG file"))
        activeReport->jpegEndMissing = true;
    if (std::strstr(message, "premature end of data segment"))
        activeReport->jpegSegmentShort = true;
    if (!activeReport->dataLost && !activeReport->outOfMemory && !activeReport->jpegEndMissing &&
        !activeReport->jpegSegmentShort)
        activeReport->otherMessage = true;
}

// The bytes of `view` that differ from the file's, over those read from
// `from` into `buffer`.
void InPlaceOfFile(const gTiffWithoutEntries& view, uint64_t from, size_t got, unsigned char* buffer)
{
    const uint64_t start = std::max(from, view.DirectoryAt());
    const uint64_t end = std::min(from + got, view.DirectoryAt() + view.DirectoryBytes());
    if (start < end)
        std::memcpy(buffer + (start - from), view.Data() + start, static_cast<size_t>(end - start));
}

unsigned DLL_CALLCONV ReadWatched(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    gDecodeReport* report = static_cast<gDecodeReport*>(handle);
    // Read as bytes, so that a short read tells how short it was.
    const size_t wanted = size_t(size) * count;
    const long from = report->withoutEntries ? std::ftell(report->file) : 0;
    const size_t got = std::fread(buffer, 1, wanted, report->file);
    if (report->withoutEntries && from >= 0 && got > 0)
        InPlaceOfFile(*report->withoutEntries, static_cast<uint64_t>(from), got, static_cast<unsigned char*>(buffer));
    if (got < wanted && wanted - got <= report->unpaddedEndBytes)
    {
        // The file ends inside its last row's padding, which the decoder
        // asks for with the row but does not use: the read is made whole.
        std::memset(static_cast<unsigned char*>(buffer) + got, 0, wanted - got);
        report->unpaddedEndBytes = 0;
        return count;
    }
    const size_t read = size > 0 ? got / size : 0;
    if (read < count)
        report->readShort = true;
    if (read == 0 && count > 0 && size > 0)
        report->readNothing = true;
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

// Most decoders read exactly what the file announces, and many say nothing
// when it ends early but fill the rest of the picture with black: for them a
// read past the end means a cut file. The PCX and Targa decoders read ahead
// through a buffer: for them only a read that finds nothing left counts (and
// their runs are followed before decoding). The JPEG decoder tells of a cut
// by its warnings; the JPEG 2000 and JPEG XR streams read ahead even in whole
// files and end on their own; the text forms look a character past their
// last number, and end on their own when cut.
bool CutByItsReads(FREE_IMAGE_FORMAT format, FILE* file, const gDecodeReport& report)
{
    switch (format)
    {
    case FIF_JPEG:
    case FIF_JNG:
    case FIF_J2K:
    case FIF_JP2:
    case FIF_JXR:
    case FIF_XBM:
    case FIF_XPM:
        return false;
    case FIF_PCX:
    case FIF_TARGA:
        return report.readNothing;
    case FIF_PBM:
    case FIF_PBMRAW:
    case FIF_PGM:
    case FIF_PGMRAW:
    case FIF_PPM:
    case FIF_PPMRAW: {
        char magic[2] = {};
        const bool read = std::fseek(file, 0, SEEK_SET) == 0 && std::fread(magic, 1, 2, file) == 2;
        std::fseek(file, 0, SEEK_SET);
        return read && magic[0] == 'P' && magic[1] >= '4' && magic[1] <= '6' && report.readShort;
    }
    default:
        return report.readShort;
    }
}

// A TIFF's first directory as the program's reader and the TIFF library
// read it, each once, for every reader of it (tiff_first_directory.h); none
// for other formats, and no program's reading of a BigTIFF.
struct gTiffReadings
{
    const gTiffFirstDirectory* first = nullptr;
    gTiffLibraryReading* library = nullptr;
};

// A side a decoded picture can have.
bool IsPictureSide(uint64_t side)
{
    return side > 0 && side <= 0x7FFFFFFF;
}

bool IsCameraRaw(FREE_IMAGE_FORMAT format)
{
    return format == FIF_RAW;
}

// Raw formats that begin as a TIFF and then mark themselves: Canon's "CR"
// at byte 8, Olympus' "IIRO" / "MMOR" and Panasonic's "IIU" headers.
bool HasRawMark(const gFileBytes& bytes)
{
    const unsigned char* b = bytes.Data();
    if (!b || bytes.Size() < 10)
        return true; // nothing to tell by: keep FreeImage's verdict
    if (b[8] == 'C' && b[9] == 'R')
        return true;
    return std::memcmp(b, "IIRO", 4) == 0 || std::memcmp(b, "MMOR", 4) == 0 || std::memcmp(b, "IIU", 3) == 0;
}

// The format from the content, else from the name. Camera raw content is
// refused whatever the name says (FreeImage reports the raw files that look
// like TIFFs as raw too; read as TIFF they would show the small preview such
// files carry), and so is a file known only by a camera-raw name. A file with
// ordinary content opens whatever its name.
gLoadFailure ReadableFormat(FreeImageIO* io, gDecodeReport* report, const char* name, const gFileBytes& bytes,
                            gTiffLibraryReading* tiff, FREE_IMAGE_FORMAT* format)
{
    *format = FreeImage_GetFileTypeFromHandle(io, report, 0);
    std::fseek(report->file, 0, SEEK_SET);
    // A raw file's own marks (a maker's signature after the TIFF header)
    // decide first; a TIFF without them that holds an ordinary picture is a
    // TIFF, whatever camera its tags name.
    if (IsCameraRaw(*format) && !HasRawMark(bytes) && tiff->Facts().ordinaryPicture)
        *format = FIF_TIFF;
    if (IsCameraRaw(*format))
        return gLoadFailure::CameraRaw;
    if (*format == FIF_UNKNOWN && name && *name)
        *format = FreeImage_GetFIFFromFilename(name);
    if (IsCameraRaw(*format))
        return gLoadFailure::CameraRaw;
    if (*format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(*format))
        return gLoadFailure::NotAnImage;
    return gLoadFailure::None;
}

// Formats whose decoders, asked for the picture's size alone, read more than
// the header: a progressive JPEG's decodes every scan (a JNG's holds one).
bool SizeAloneDecodes(FREE_IMAGE_FORMAT format)
{
    return format == FIF_JPEG || format == FIF_JNG;
}

// What the picture will take, from its header, read here for the formats of
// gReadHeader (header_checks.h; a TIFF's from the TIFF library's reading
// `tiff`) and by FreeImage for the others where it reads the header alone;
// unknown otherwise. Nothing is decoded here.
gLoadFailure AnnouncedSize(FREE_IMAGE_FORMAT format, FreeImageIO* io, gDecodeReport* report, const unsigned char* bytes,
                           size_t mapped, uint64_t fileBytes, gTiffLibraryReading* tiff, gAnnouncedSize* size)
{
    // A file too large to map is left to FreeImage's reading of its header.
    if (bytes && gReadsHeader(format))
    {
        const gLoadFailure read =
            tiff ? gReadTiffHeader(tiff->Facts(), size) : gReadHeader(format, bytes, mapped, size);
        if (read != gLoadFailure::None)
            return read;
        // A file too short for its pixels is refused without them, and so is
        // a side no picture has: what they would take is not needed.
        if (size->known && (size->decodedBytes > 0 || size->leastFileBytes > fileBytes || !IsPictureSide(size->width) ||
                            !IsPictureSide(size->height)))
            return gLoadFailure::None;
    }
    // A size without what it takes decoded is not announced: the budget
    // would leave the picture out.
    *size = gAnnouncedSize{};
    if (SizeAloneDecodes(format) || !FreeImage_FIFSupportsNoPixels(format))
        return gLoadFailure::None;
    // What it takes decoded, from FreeImage's own reading of the header,
    // which for these formats reads the header alone.
    gBitmap header(FreeImage_LoadFromHandle(format, io, report, FIF_LOAD_NOPIXELS));
    std::fseek(report->file, 0, SEEK_SET);
    if (!header)
        return gLoadFailure::None; // the full decode says what is wrong
    size->known = true;
    size->width = FreeImage_GetWidth(header.get());
    size->height = FreeImage_GetHeight(header.get());
    size->decodedBytes = uint64_t(FreeImage_GetLine(header.get())) * size->height;
    return gLoadFailure::None;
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
    activeReport = &report;
    gBitmap decoded(FreeImage_LoadFromMemory(FIF_JPEG, memory, 0));
    activeReport = nullptr;
    FreeImage_CloseMemory(memory);
    if (report.dataLost || report.jpegEndMissing || report.jpegSegmentShort)
        return nullptr;
    return decoded.release();
}

// The decoded bitmap as one of the standard types, or null when FreeImage has
// no conversion for it. May return `decoded` itself.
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

// A PNG's colour space, read from its own chunks (FreeImage hands on none),
// made to fit `pixels`, the standard bitmap handed on: grey ones have 8 or 16
// bits a pixel, and FreeImage makes some grey PNGs colour.
std::vector<unsigned char> PngProfile(const gFileBytes& bytes, FIBITMAP* pixels, gProfileToWrite* write)
{
    std::vector<unsigned char> icc;
    const unsigned bpp = FreeImage_GetBPP(pixels);
    // An embedded profile handed on as it is goes as its own bytes: written
    // again by LittleCMS, every tag of it would be read and written once more.
    std::vector<unsigned char> embedded;
    gRefusedProfile refused;
    cmsHPROFILE profile = gPngColourProfile(bytes.Data(), bytes.Size(), bpp == 8 || bpp == 16, &refused, &embedded);
    // A profile too costly to open, inflated and checked here, goes on as
    // the check's verdict and its size, for the loader to tell: its bytes
    // (up to 16 MB inflated from a few kilobytes) would only be checked
    // there again and thrown away. A damaged one may have given no byte: it
    // goes as one of a byte, as the loader's words for it tell no size.
    if (refused.check.fault != gIccProfileFault::None)
    {
        write->leftOutCheck = refused.check;
        write->leftOutBytes = std::max<uint64_t>(refused.bytes.size(), 1);
        return {};
    }
    // One past the bound is told by the size its header declares.
    if (refused.declaredPastBound != 0)
    {
        write->leftOutBytes = refused.declaredPastBound;
        return {};
    }
    if (profile && !embedded.empty() && embedded.size() <= kMaxIccProfileBytes)
    {
        cmsCloseProfile(profile);
        return embedded;
    }
    cmsUInt32Number length = 0;
    if (profile && cmsSaveProfileToMem(profile, nullptr, &length) && length > kMaxIccProfileBytes)
        write->leftOutBytes = length;
    else if (profile && length > 0)
    {
        icc.resize(length);
        if (!cmsSaveProfileToMem(profile, icc.data(), &length))
            icc.clear();
    }
    if (profile)
        cmsCloseProfile(profile);
    return icc;
}

// The embedded profile as it goes to the writer: bytes made here (a PNG's,
// read from its chunks, or a TIFF's read by the TIFF library) or bytes that
// lie in the file or in FreeImage's bitmap, which are not copied. One larger
// than kMaxIccProfileBytes is not sent: its size is, for the loader to tell.
struct gSentProfile
{
    std::vector<unsigned char> made;
    gProfileToWrite write;

    void Take(std::vector<unsigned char> bytes)
    {
        made = std::move(bytes);
        write.bytes = made.data();
        write.size = made.size();
    }
    void Point(const unsigned char* bytes, uint64_t size)
    {
        if (size > kMaxIccProfileBytes)
            write.leftOutBytes = size;
        else if (bytes)
        {
            write.bytes = bytes;
            write.size = size;
        }
    }
    void InFile(int descriptor, uint64_t offset, uint64_t size, const std::vector<gFileRange>& pieces)
    {
        if (size > kMaxIccProfileBytes)
            write.leftOutBytes = size;
        else
        {
            write.descriptor = descriptor;
            write.offset = offset;
            write.size = size;
            write.pieces = pieces;
        }
    }
};

// The place in the file of a profile FreeImage was not given to read: its
// `bytes` from `offset` on, or, when `pieces` is not empty, those (a JPEG's
// profile lies in the data of its segments).
struct gProfileInFile
{
    bool known = false;
    uint64_t offset = 0;
    uint64_t bytes = 0;
    std::vector<gFileRange> pieces;
};

// The file as the readers from here on see it (the header's, FreeImage's
// and Exiv2's), and where its profile lies in it for the loader.
struct gReadersView
{
    gReadersView(const unsigned char* data, size_t bytes, const gProfileInFile& inFile)
        : bytes(data), size(bytes), profile(inFile)
    {
    }
    const unsigned char* bytes;
    size_t size;
    gProfileInFile profile;
    // Where the readers read a copy of the file: what it is made of, and the
    // stream over it (none: the file itself).
    std::unique_ptr<gWebpWithoutProfile> webp;
    std::unique_ptr<gJpegWithoutProfile> jpeg;
    std::unique_ptr<gPngWithoutProfile> png;
    std::unique_ptr<FILE, int (*)(FILE*)> file{nullptr, std::fclose};
};

// Points the readers at `copy` (a file put together again without its
// profile) when it holds one: a stream over it, and its bytes. False when it
// holds none, or no stream can be opened over it.
template <class Copy> bool ReadFromCopy(const Copy& copy, gReadersView* view)
{
    if (copy.Data())
        view->file.reset(fmemopen(const_cast<unsigned char*>(copy.Data()), copy.Size(), "rb"));
    if (!view->file)
        return false;
    view->bytes = copy.Data();
    view->size = copy.Size();
    return true;
}

// A WebP whose profile outweighs its picture is read without its profile's
// chunk, and so is a PNG whose profile, inflated, outweighs the rest of it,
// and a JPEG whose profile outweighs the rest of it without its profile's
// segments. The pages of the JPEG that reading their headers maps
// in go as they are read, a megabyte at a time (each time costs about as
// much as mapping them in). Any other file is read as it is.
void WithoutCostlyProfile(FREE_IMAGE_FORMAT format, const gFileBytes& bytes, gReadersView* view)
{
    if (!bytes.Data())
        return;
    if (format == FIF_WEBP)
    {
        view->webp = std::make_unique<gWebpWithoutProfile>(bytes.Data(), bytes.Size());
        if (ReadFromCopy(*view->webp, view))
            view->profile = gProfileInFile{true, view->webp->ProfileOffset(), view->webp->ProfileBytes(), {}};
    }
    else if (format == FIF_PNG)
    {
        // Its profile is read from the file itself (PngProfile): none is placed here.
        view->png = std::make_unique<gPngWithoutProfile>(bytes.Data(), bytes.Size());
        ReadFromCopy(*view->png, view);
    }
    else if (format == FIF_JPEG)
    {
        size_t givenBack = 0;
        view->jpeg = std::make_unique<gJpegWithoutProfile>(bytes.Data(), bytes.Size(), [&](size_t, size_t readTo) {
            if (readTo - givenBack >= (size_t(1) << 20))
            {
                bytes.GiveBack(givenBack, readTo);
                givenBack = readTo;
            }
        });
        if (ReadFromCopy(*view->jpeg, view))
            view->profile = gProfileInFile{true, 0, view->jpeg->ProfileBytes(), view->jpeg->ProfilePieces()};
    }
}

// The picture's size from its header, before a decoder runs: announced to
// the loader, held against the file's size and the limits on pictures, and
// the process's limits fitted to it. `width` and `height` are told the size
// whenever the header gives one.
gLoadFailure AnnounceAndFitLimits(FREE_IMAGE_FORMAT format, FreeImageIO* io, gDecodeReport* report,
                                  const unsigned char* bytes, size_t bytesSize, uint64_t fileBytes,
                                  gTiffLibraryReading* tiff, gAnnouncedSize* announced, unsigned* width,
                                  unsigned* height)
{
    // The size first: a small file must not make the decoder allocate a
    // picture no file of its size could hold, nor more than the computer has.
    gAnnouncedSize& size = *announced;
    const gLoadFailure failure = AnnouncedSize(format, io, report, bytes, bytesSize, fileBytes, tiff, &size);
    if (size.known)
    {
        // No decoder holds a side beyond 31 bits (FreeImage keeps sides in
        // an int), nor a picture without width or height: a header that
        // announces one is damaged (its decoder would read some other
        // number than the one it stores).
        if (!IsPictureSide(size.width) || !IsPictureSide(size.height))
            return gLoadFailure::Damaged;
        *width = static_cast<unsigned>(size.width);
        *height = static_cast<unsigned>(size.height);
    }
    if (failure != gLoadFailure::None)
        return failure;
    gAnnounceSize(kDecodeResultDescriptor, format, size.known ? size.width : 0, size.known ? size.height : 0);
    if (size.known)
    {
        // Pixels that no file of this size could hold for its encoding are
        // not decoded into a picture of mostly nothing; a picture over the
        // pixel limit is refused as that.
        if (size.leastFileBytes > fileBytes && gTimes(size.width, size.height) <= kMaxLoadPixels)
            return gLoadFailure::Damaged;
        const gLoadFailure tooLarge = gCheckPictureSize(size.width, size.height, size.decodedBytes);
        if (tooLarge != gLoadFailure::None)
            return tooLarge;
        // The memory and result file this picture needs, and no more.
        gLimitToPicture(gTimes(size.width, size.height), size.decodedBytes, fileBytes);
    }
    return gLoadFailure::None;
}

// The profile the file embeds: from its place in the file where FreeImage
// did not read it (`inFile`). Else a TIFF's is taken from the TIFF library's
// reading of it (`tiff`): FreeImage hands on a freed copy of it when the TIFF
// has an EXIF directory. A PNG's is read once its pixels are standard
// (PngProfile). FreeImage's own is that of `upright`, the bitmap whose pixels
// are handed on.
void EmbeddedProfile(FREE_IMAGE_FORMAT format, FIBITMAP* upright, FILE* file, gTiffLibraryReading* tiff,
                     const gProfileInFile& inFile, gSentProfile* sent)
{
    if (format == FIF_PNG)
        return;
    if (inFile.known)
        sent->InFile(fileno(file), inFile.offset, inFile.bytes, inFile.pieces);
    else if (tiff)
    {
        sent->write.leftOutBytes = tiff->Facts().profileLeftOutBytes;
        sent->Take(tiff->TakeProfile());
    }
    else if (const FIICCPROFILE* profile = FreeImage_GetICCProfile(upright);
             profile && profile->data && profile->size > 0)
        sent->Point(static_cast<const unsigned char*>(profile->data), static_cast<uint32_t>(profile->size));
}

// The decoded picture handed to the loader upright (as the camera data's
// `orientation` says), in one of the loader's pixel types, with the profile
// the file embeds and the camera data `carried`.
gLoadFailure SendUpright(FREE_IMAGE_FORMAT format, gBitmap decoded, int orientation, FILE* file,
                         const gFileBytes& bytes, gTiffLibraryReading* tiff, const gProfileInFile& profileInFile,
                         const std::vector<unsigned char>& carried, bool hadCameraData, gDecodeResultWriter* writer,
                         unsigned* width, unsigned* height)
{
    // Turned before the conversion, which may drop the metadata the turned
    // bitmap carries over; a type FreeImage cannot turn is turned converted.
    // The stored bitmap goes as soon as the turned one has what it carried,
    // so that no more than two pictures are held at once.
    gBitmap turned;
    FIBITMAP* upright = decoded.get();
    if (orientation != 1)
    {
        turned.reset(gUprightBitmap(decoded.get(), orientation));
        if (turned)
        {
            upright = turned.get();
            decoded.reset();
        }
    }
    FIBITMAP* const standard = StandardBitmap(upright);
    if (!standard)
        return gLoadFailure::Unsupported;
    gBitmap converted(standard != upright ? standard : nullptr);
    FIBITMAP* pixels = standard;
    gBitmap turnedConverted;
    if (orientation != 1 && !turned)
    {
        turnedConverted.reset(gUprightBitmap(standard, orientation));
        if (!turnedConverted)
            return gLoadFailure::DecoderFailed;
        pixels = turnedConverted.get();
    }
    *width = FreeImage_GetWidth(pixels);
    *height = FreeImage_GetHeight(pixels);
    gSentProfile icc;
    if (format == FIF_PNG)
        icc.Take(PngProfile(bytes, pixels, &icc.write));
    else
        EmbeddedProfile(format, upright, file, tiff, profileInFile, &icc);
    return writer->WritePicture(pixels, upright, icc.write, carried, hadCameraData);
}

// The file as the readers see it from here on: a TIFF without the entries
// its readers are not given (`withoutEntries`, its profile at `place` when
// taken out), any other as it is, and each without a profile that outweighs
// the rest (WithoutCostlyProfile).
gReadersView ReadersViewOf(FREE_IMAGE_FORMAT format, const gFileBytes& bytes, const gTiffWithoutEntries* withoutEntries,
                           const gTiffProfilePlace& place)
{
    gProfileInFile profileInFile;
    if (withoutEntries && withoutEntries->ProfileTakenOut())
        profileInFile = gProfileInFile{true, place.offset, place.bytes, {}};
    gReadersView view(withoutEntries ? withoutEntries->Data() : bytes.Data(), bytes.Size(), profileInFile);
    WithoutCostlyProfile(format, bytes, &view);
    return view;
}

// The picture decoded under limits that are final: the decoders, which a
// damaged file may take over, cannot raise them. A call refused from here on
// may fail the decode.
gBitmap DecodeUnderFixedLimits(FREE_IMAGE_FORMAT format, FreeImageIO* io, gDecodeReport* report,
                               const gAnnouncedSize& size)
{
    gFixLimits();
    gTellRefusalsFromHere();
    report->readShort = report->readNothing = false;
    report->unpaddedEndBytes = size.known ? size.unpaddedEndBytes : 0;
    activeReport = report;
    // A PNG's gAMA chunk is honoured through its colour profile: FreeImage
    // would otherwise also bend the pixels towards a display gamma of 2.2.
    gBitmap decoded(FreeImage_LoadFromHandle(format, io, report, format == FIF_PNG ? PNG_IGNOREGAMMA : 0));
    activeReport = nullptr;
    return decoded;
}

// Whether the decode holds the whole picture, by what the decoder reported
// while it read `view` of `file`: a damaged or cut file is refused, and a
// JPEG cut just before its end marker is decoded again with the marker.
gLoadFailure WholeOrDamaged(FREE_IMAGE_FORMAT format, FILE* file, const gReadersView& view, const gAnnouncedSize& size,
                            gDecodeReport* report, gBitmap* decoded)
{
    // A JPEG whose first warning was another one (say, stray bytes before a
    // marker) may have been cut as well: the stream is read again for that.
    if (*decoded && format == FIF_JPEG && report->otherMessage && view.bytes)
    {
        const gJpegCutWarnings cut = gReadJpegCutWarnings(view.bytes, view.size);
        report->jpegSegmentShort = report->jpegSegmentShort || cut.segmentShort;
        report->jpegEndMissing = report->jpegEndMissing || cut.endMissing;
    }
    // The decoder fills the blocks after the end of a scan's data with grey,
    // whether an end marker follows or not.
    if (report->jpegSegmentShort)
        return gLoadFailure::Damaged;
    if (*decoded && format == FIF_JPEG && report->jpegEndMissing && !report->dataLost)
        decoded->reset(DecodeJpegWithEndMarker(report->file));
    else if (report->jpegEndMissing)
        return gLoadFailure::Damaged;
    // With the size known to be honest, a failed allocation is a lack of memory.
    if (!*decoded && report->outOfMemory && size.known)
        return gLoadFailure::TooLargeForMemory;
    if (!*decoded || report->dataLost || CutByItsReads(format, file, *report))
        return gLoadFailure::Damaged;
    // A sequential JPEG leaves a component that no scan codes blank: one
    // cut after its first scan loads without its colour, end marker or not.
    if (format == FIF_JPEG && view.bytes && !gJpegCodesEveryComponent(view.bytes, view.size))
        return gLoadFailure::Damaged;
    return gLoadFailure::None;
}

// The decoded picture's size, held to the limits on pictures.
gLoadFailure DecodedSize(FIBITMAP* decoded, unsigned* width, unsigned* height)
{
    *width = FreeImage_GetWidth(decoded);
    *height = FreeImage_GetHeight(decoded);
    if (!IsPictureSide(*width) || !IsPictureSide(*height))
        return gLoadFailure::Damaged;
    return gCheckPictureSize(*width, *height, 0);
}

// The photograph's camera data as they travel with the picture
// (gSerialisePhotoMetadata): when there is a part to write or one left out
// to tell, else none. A damaged metadata block is no reason to refuse the
// picture: it then loads as stored, without them. Of FreeImage's reading of
// them only whether it found any travels (hadCameraData), for the save to
// tell when they do not reach it. `orientation` is told the stored
// picture's (1 when the file gives none).
std::vector<unsigned char> CarriedCameraData(FREE_IMAGE_FORMAT format, FIBITMAP* decoded, const gFileBytes& bytes,
                                             const gReadersView& view, const gTiffWithoutEntries* withoutEntries,
                                             const gTiffReadings& tiff, unsigned width, unsigned height,
                                             int* orientation, bool* hadCameraData)
{
    gDecodedFile decodedFile;
    decodedFile.container = gFileContainerOf(format);
    // FreeImage is given no TIFF's IPTC, which the file's first directory tells of.
    const bool iptcNotGiven = withoutEntries && withoutEntries->IptcTakenOut();
    decodedFile.cameraDataFound = gFoundCameraData(decoded, decodedFile.container, iptcNotGiven, true);
    *hadCameraData = decodedFile.cameraDataFound;
    decodedFile.width = width;
    decodedFile.height = height;
    decodedFile.tiffWithoutEntries = withoutEntries ? withoutEntries->Data() : nullptr;
    decodedFile.tiffFirstDirectory = tiff.first;
    decodedFile.tiffLibrary = tiff.library;
    // Exiv2 reads a JPEG's metadata from the copy without its profile too.
    const bool jpegRead = view.jpeg && view.file;
    gPhotoMetadata photoMetadata;
    bool xmpWithoutProperties = false;
    const bool hasPhotoMetadata =
        gReadPhotoMetadata(jpegRead ? view.bytes : bytes.Data(), jpegRead ? view.size : bytes.Size(), decodedFile,
                           &photoMetadata, &xmpWithoutProperties) &&
        (!photoMetadata.exif.empty() || !photoMetadata.iptc.empty() || !photoMetadata.xmp.empty() ||
         photoMetadata.leftOut != 0 || photoMetadata.makerSegments != 0);
    // Such a packet carries nothing, so nothing of it can be lost.
    if (xmpWithoutProperties)
        *hadCameraData = gFoundCameraData(decoded, decodedFile.container, iptcNotGiven, false);
    *orientation = photoMetadata.orientation;
    return hasPhotoMetadata ? gSerialisePhotoMetadata(photoMetadata) : std::vector<unsigned char>();
}

} // namespace

gLoadFailure gDecodeImage(FILE* file, const char* name, gDecodeResultWriter* writer, unsigned* width, unsigned* height)
{
    *width = *height = 0;
    struct stat status;
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode))
        return gLoadFailure::Unreadable;
    const uint64_t fileBytes = static_cast<uint64_t>(status.st_size);
    // Mapped before the limit is set from the picture's size, which counts
    // the mapping as already in use.
    const gFileBytes bytes(fileno(file));

    gDecodeReport report;
    report.file = file;
    FreeImageIO io{ReadWatched, WriteNothing, SeekWatched, TellWatched};
    FreeImage_SetOutputMessage(OnFreeImageMessage);

    // A classic TIFF's first directory is read once, here, for every reader
    // of it: the profile's place and the camera data.
    std::unique_ptr<gTiffFirstDirectory> tiffFirst;
    if (gTiffBytes(bytes.Data(), bytes.Size()).HasHeader())
        tiffFirst = std::make_unique<gTiffFirstDirectory>(gTiffBytes(bytes.Data(), bytes.Size()));
    // A TIFF's profile goes to the loader from the file's bytes, and its
    // IPTC from its first directory: its readers (FreeImage's check for
    // camera raw and its decoder, the header's reader, and the reader of its
    // camera data, which takes the EXIF block from it) read it without their
    // entries, so that none of them copies the profile and FreeImage reads
    // no IPTC.
    gTiffProfilePlace tiffProfile;
    std::unique_ptr<gTiffWithoutEntries> withoutEntries =
        gTiffWithoutEntries::Of(fileno(file), bytes.Data(), bytes.Size(), tiffFirst.get(), &tiffProfile);
    report.withoutEntries = withoutEntries.get();
    // The TIFF library reads it once, when first asked, for every reader
    // that needs the library's own reading, from the file as they see it,
    // and copies the profile that is not found in its place.
    gTiffLibraryReading tiffLibrary(withoutEntries ? withoutEntries->Data() : bytes.Data(), bytes.Size(),
                                    !(withoutEntries && withoutEntries->ProfileTakenOut()));
    FREE_IMAGE_FORMAT format = FIF_UNKNOWN;
    gLoadFailure failure = ReadableFormat(&io, &report, name, bytes, &tiffLibrary, &format);
    if (failure != gLoadFailure::None)
        return failure;
    // Any other decoder is given the file as it is, and its readers read no
    // TIFF.
    if (format != FIF_TIFF)
    {
        report.withoutEntries = nullptr;
        withoutEntries.reset();
        tiffFirst.reset();
    }
    const gTiffReadings tiff{tiffFirst.get(), format == FIF_TIFF ? &tiffLibrary : nullptr};
    const gReadersView view = ReadersViewOf(format, bytes, withoutEntries.get(), tiffProfile);
    if (view.file)
        report.file = view.file.get();

    gAnnouncedSize size;
    failure = AnnounceAndFitLimits(format, &io, &report, view.bytes, view.size, fileBytes, tiff.library, &size, width,
                                   height);
    if (failure != gLoadFailure::None)
        return failure;

    gBitmap decoded = DecodeUnderFixedLimits(format, &io, &report, size);
    failure = WholeOrDamaged(format, file, view, size, &report, &decoded);
    if (failure != gLoadFailure::None)
        return failure;
    // A float map stores its rows from the bottom up; the decoder takes the
    // first for the top one.
    if (format == FIF_PFM && !FreeImage_FlipVertical(decoded.get()))
        return gLoadFailure::DecoderFailed;
    failure = DecodedSize(decoded.get(), width, height);
    if (failure != gLoadFailure::None)
        return failure;

    int orientation = 1;
    bool hadCameraData = false;
    const std::vector<unsigned char> carried = CarriedCameraData(
        format, decoded.get(), bytes, view, withoutEntries.get(), tiff, *width, *height, &orientation, &hadCameraData);
    return SendUpright(format, std::move(decoded), orientation, file, bytes, tiff.library, view.profile, carried,
                       hadCameraData, writer, width, height);
}
