#include "image/decoder/result_writer.h"

#include "image/decoder/tiff_errors.h"
#include "image/metadata_records.h"
#include "image/pixel_types.h"

#include <FreeImage.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace
{

// The loader's bytes per pixel for a standard bitmap of `bpp` bits.
unsigned LoaderBytesPerPixel(unsigned bpp)
{
    switch (bpp)
    {
    case 8:
        return 1;
    case 16:
        return 2;
    case 24:
    case 32:
        return 4;
    case 48:
    case 64:
        return 8;
    default:
        return 0;
    }
}

// One scan line into one loader row.
void CopyRow(const BYTE* line, unsigned bpp, unsigned width, void* row)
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
        for (unsigned x = 0; x < width; ++x, line += 3)
            out[x] = gARGB8{255, line[FI_RGBA_RED], line[FI_RGBA_GREEN], line[FI_RGBA_BLUE]};
        break;
    }
    case 32: {
        gARGB8* out = static_cast<gARGB8*>(row);
        for (unsigned x = 0; x < width; ++x, line += 4)
            out[x] = gARGB8{line[FI_RGBA_ALPHA], line[FI_RGBA_RED], line[FI_RGBA_GREEN], line[FI_RGBA_BLUE]};
        break;
    }
    case 48: {
        const FIRGB16* in = reinterpret_cast<const FIRGB16*>(line);
        gARGB16* out = static_cast<gARGB16*>(row);
        for (unsigned x = 0; x < width; ++x)
            out[x] = gARGB16{65535, in[x].red, in[x].green, in[x].blue};
        break;
    }
    case 64: {
        const FIRGBA16* in = reinterpret_cast<const FIRGBA16*>(line);
        gARGB16* out = static_cast<gARGB16*>(row);
        for (unsigned x = 0; x < width; ++x)
            out[x] = gARGB16{in[x].alpha, in[x].red, in[x].green, in[x].blue};
        break;
    }
    }
}

uint64_t AlignedToPage(uint64_t offset)
{
    return (offset + kDecodedPixelsAlignment - 1) & ~(kDecodedPixelsAlignment - 1);
}

bool WriteAll(int descriptor, const void* bytes, size_t size, off_t offset)
{
    const char* at = static_cast<const char*>(bytes);
    while (size > 0)
    {
        const ssize_t written = pwrite(descriptor, at, size, offset);
        if (written <= 0)
            return false;
        at += written;
        size -= static_cast<size_t>(written);
        offset += written;
    }
    return true;
}

// The largest file this process may write, in bytes.
uint64_t LargestFileBytes()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return UINT64_MAX;
    return static_cast<uint64_t>(limit.rlim_cur);
}

void Append(std::vector<unsigned char>& bytes, const void* data, size_t size)
{
    const unsigned char* begin = static_cast<const unsigned char*>(data);
    bytes.insert(bytes.end(), begin, begin + size);
}

} // namespace

gDecodeResultWriter::gDecodeResultWriter(int descriptor) : m_descriptor(descriptor)
{
}

bool gDecodeResultWriter::WriteFailure(gLoadFailure failure, unsigned width, unsigned height, const std::string& note)
{
    gDecodeResultHeader header{};
    header.magic = kDecodeResultMagic;
    header.headerBytes = sizeof header;
    header.failure = static_cast<int32_t>(failure);
    header.width = width;
    header.height = height;
    const std::string messages = note.empty() ? gTiffErrors() : note + "\n" + gTiffErrors();
    header.messagesOffset = sizeof header;
    header.messagesBytes = messages.size();
    return ftruncate(m_descriptor, static_cast<off_t>(sizeof header + messages.size())) == 0 &&
           WriteAll(m_descriptor, &header, sizeof header, 0) &&
           WriteAll(m_descriptor, messages.data(), messages.size(), sizeof header);
}

gLoadFailure gDecodeResultWriter::WritePicture(FIBITMAP* standard, FIBITMAP* decoded,
                                               const std::vector<unsigned char>& icc, uint64_t iccBytesLeftOut,
                                               const std::vector<unsigned char>& photoMetadata)
{
    const unsigned width = FreeImage_GetWidth(standard);
    const unsigned height = FreeImage_GetHeight(standard);
    const unsigned bpp = FreeImage_GetBPP(standard);
    const unsigned bytesPerPixel = LoaderBytesPerPixel(bpp);
    if (bytesPerPixel == 0 || width == 0 || height == 0)
        return gLoadFailure::DecoderFailed;
    const std::vector<unsigned char> metadata = gSerialiseMetadata(decoded);

    gDecodeResultHeader header{};
    header.magic = kDecodeResultMagic;
    header.headerBytes = sizeof header;
    header.failure = static_cast<int32_t>(gLoadFailure::None);
    header.width = width;
    header.height = height;
    header.bytesPerPixel = bytesPerPixel;
    header.dotsPerMeterX = FreeImage_GetDotsPerMeterX(decoded);
    header.dotsPerMeterY = FreeImage_GetDotsPerMeterY(decoded);
    const size_t rowBytes = static_cast<size_t>(gDecodedRowBytes(width, bytesPerPixel));
    header.pixelOffset = AlignedToPage(sizeof header);
    header.pixelBytes = uint64_t(rowBytes) * height;
    header.iccOffset = header.pixelOffset + header.pixelBytes;
    header.iccBytes = icc.size();
    header.iccBytesLeftOut = iccBytesLeftOut;
    header.metadataOffset = header.iccOffset + header.iccBytes;
    header.metadataBytes = metadata.size();
    header.photoMetadataOffset = header.metadataOffset + header.metadataBytes;
    header.photoMetadataBytes = photoMetadata.size();
    const std::string& messages = gTiffErrors();
    header.messagesOffset = header.photoMetadataOffset + header.photoMetadataBytes;
    header.messagesBytes = messages.size();
    const uint64_t total = header.messagesOffset + header.messagesBytes;

    // Growing the file past the limit would end the process (SIGXFSZ).
    if (total > LargestFileBytes())
        return gLoadFailure::FileSizeLimit;
    if (ftruncate(m_descriptor, static_cast<off_t>(total)) != 0)
        return gLoadFailure::DecoderFailed;
    // The pixels go into the shared file in the loader's row layout (the
    // padding at each row's end stays zero), a batch of rows at a time:
    // written rather than mapped, so that no page of the file is faulted in
    // one by one. The batch is small: each of its pages is a fresh page of
    // the forked process, and faulting one in costs about as much as
    // decoding a few kilobytes of a small picture.
    constexpr size_t kBatchBytes = size_t(64) << 10;
    const unsigned rowsPerBatch = static_cast<unsigned>(std::max<size_t>(1, kBatchBytes / rowBytes));
    std::vector<unsigned char> batch(rowBytes * std::min(rowsPerBatch, height));
    for (unsigned first = 0; first < height; first += rowsPerBatch)
    {
        const unsigned rows = std::min(rowsPerBatch, height - first);
        for (unsigned i = 0; i < rows; ++i)
        {
            // FreeImage keeps the bottom row first.
            const int line = static_cast<int>(height - 1 - (first + i));
            CopyRow(FreeImage_GetScanLine(standard, line), bpp, width, batch.data() + rowBytes * i);
        }
        if (!WriteAll(m_descriptor, batch.data(), rowBytes * rows,
                      static_cast<off_t>(header.pixelOffset + uint64_t(rowBytes) * first)))
            return gLoadFailure::DecoderFailed;
    }
    const bool written =
        (icc.empty() || WriteAll(m_descriptor, icc.data(), icc.size(), static_cast<off_t>(header.iccOffset))) &&
        (metadata.empty() ||
         WriteAll(m_descriptor, metadata.data(), metadata.size(), static_cast<off_t>(header.metadataOffset))) &&
        (photoMetadata.empty() || WriteAll(m_descriptor, photoMetadata.data(), photoMetadata.size(),
                                           static_cast<off_t>(header.photoMetadataOffset))) &&
        (messages.empty() ||
         WriteAll(m_descriptor, messages.data(), messages.size(), static_cast<off_t>(header.messagesOffset))) &&
        WriteAll(m_descriptor, &header, sizeof header, 0);
    return written ? gLoadFailure::None : gLoadFailure::DecoderFailed;
}

std::vector<unsigned char> gSerialiseMetadata(FIBITMAP* bitmap)
{
    // The loader's own check, so that it takes every record sent: what fails
    // it is sent as a note that it was left out, for the save's warning.
    std::vector<unsigned char> bytes;
    gMetadataRecordCheck check;
    // Past the bound of all records the loader reads no more: the tags left
    // are counted, and one record at the end tells how many.
    uint64_t notSent = 0;
    for (int model = FIMD_COMMENTS; model <= FIMD_CUSTOM; ++model)
    {
        // FreeImage's first search hands out a stale tag for a model present
        // with no tag in it.
        if (FreeImage_GetMetadataCount(static_cast<FREE_IMAGE_MDMODEL>(model), bitmap) == 0)
            continue;
        FITAG* tag = nullptr;
        FIMETADATA* search = FreeImage_FindFirstMetadata(static_cast<FREE_IMAGE_MDMODEL>(model), bitmap, &tag);
        if (!search)
            continue;
        for (bool found = tag != nullptr; found; found = FreeImage_FindNextMetadata(search, &tag) && tag)
        {
            const char* key = FreeImage_GetTagKey(tag);
            const void* value = FreeImage_GetTagValue(tag);
            const DWORD length = FreeImage_GetTagLength(tag);
            if (!key || !*key || (length > 0 && !value))
                continue;
            if (check.Full())
            {
                ++notSent;
                continue;
            }
            gMetadataRecordHeader record{};
            record.model = static_cast<uint32_t>(model);
            record.id = FreeImage_GetTagID(tag);
            record.type = static_cast<uint32_t>(FreeImage_GetTagType(tag));
            record.count = FreeImage_GetTagCount(tag);
            record.valueBytes = length;
            record.keyBytes = static_cast<uint32_t>(std::min<size_t>(std::strlen(key), kMaxMetadataKeyBytes + 1));
            const gRecordFault fault = check.Check(record, key);
            if (fault != gRecordFault::None)
            {
                record = gMetadataRecordHeader{kMetadataRecordLeftOut,
                                               static_cast<uint32_t>(model),
                                               static_cast<uint32_t>(fault),
                                               0,
                                               0,
                                               std::min<uint32_t>(record.keyBytes, kMaxMetadataKeyBytes)};
                value = nullptr;
            }
            Append(bytes, &record, sizeof record);
            Append(bytes, key, record.keyBytes);
            Append(bytes, value, record.valueBytes);
        }
        FreeImage_FindCloseMetadata(search);
    }
    if (notSent > 0)
    {
        const gMetadataRecordHeader rest{kMetadataRecordLeftOut,
                                         FIMD_COMMENTS,
                                         static_cast<uint32_t>(gRecordFault::OverTotalBound),
                                         static_cast<uint32_t>(std::min<uint64_t>(notSent, UINT32_MAX)),
                                         0,
                                         0};
        Append(bytes, &rest, sizeof rest);
    }
    return bytes;
}
