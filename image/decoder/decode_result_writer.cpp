#include "image/decoder/decode_result_writer.h"

#include "image/pixel_types.h"
#include "image/decode_time/decode_time_limits.h"
#include "image/answer/decoder_messages.h"
#include "image/decoder/bounds/limits.h"

#include <FreeImage.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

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

// Where FreeImage keeps a pixel's bytes as blue, green, red (and alpha), the
// four bytes at a pixel read as one little-endian word and turned round are
// the loader's alpha, red, green and blue: a photograph's 60 MB go through
// this on every load, a word at a time rather than a byte.
constexpr bool kWordTurnsRound = FI_RGBA_BLUE == 0 && FI_RGBA_GREEN == 1 && FI_RGBA_RED == 2 && FI_RGBA_ALPHA == 3 &&
                                 __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

uint32_t TurnedRound(const BYTE* pixel)
{
    uint32_t word;
    std::memcpy(&word, pixel, sizeof word);
    return __builtin_bswap32(word);
}

void CopyColourRow(const BYTE* line, unsigned width, gARGB8* out)
{
    unsigned x = 0;
    if (kWordTurnsRound)
    {
        // The last pixel's word would reach past the line: it goes by bytes.
        for (; x + 1 < width; ++x)
        {
            const uint32_t pixel = (TurnedRound(line + 3 * size_t(x)) & 0xFFFFFF00u) | 0xFFu;
            std::memcpy(out + x, &pixel, sizeof pixel);
        }
    }
    for (line += 3 * size_t(x); x < width; ++x, line += 3)
        out[x] = gARGB8{255, line[FI_RGBA_RED], line[FI_RGBA_GREEN], line[FI_RGBA_BLUE]};
}

void CopyColourAndAlphaRow(const BYTE* line, unsigned width, gARGB8* out)
{
    if (kWordTurnsRound)
    {
        for (unsigned x = 0; x < width; ++x)
        {
            const uint32_t pixel = TurnedRound(line + 4 * size_t(x));
            std::memcpy(out + x, &pixel, sizeof pixel);
        }
        return;
    }
    for (unsigned x = 0; x < width; ++x, line += 4)
        out[x] = gARGB8{line[FI_RGBA_ALPHA], line[FI_RGBA_RED], line[FI_RGBA_GREEN], line[FI_RGBA_BLUE]};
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
    case 24:
        CopyColourRow(line, width, static_cast<gARGB8*>(row));
        break;
    case 32:
        CopyColourAndAlphaRow(line, width, static_cast<gARGB8*>(row));
        break;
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

bool WriteProfile(int descriptor, const gProfileToWrite& icc, uint64_t at)
{
    if (icc.size == 0)
        return true;
    if (icc.bytes)
        return icc.size <= SIZE_MAX &&
               WriteAll(descriptor, icc.bytes, static_cast<size_t>(icc.size), static_cast<off_t>(at));
    std::vector<unsigned char> buffer(static_cast<size_t>(std::min<uint64_t>(icc.size, uint64_t(64) << 10)));
    const std::vector<gFileRange> whole{gFileRange{icc.offset, icc.size}};
    uint64_t written = 0;
    for (const gFileRange& piece : icc.pieces.empty() ? whole : icc.pieces)
    {
        if (piece.size > icc.size - written)
            return false;
        for (uint64_t done = 0; done < piece.size;)
        {
            const size_t wanted = static_cast<size_t>(std::min<uint64_t>(buffer.size(), piece.size - done));
            const ssize_t read = pread(icc.descriptor, buffer.data(), wanted, static_cast<off_t>(piece.offset + done));
            if (read <= 0 ||
                !WriteAll(descriptor, buffer.data(), static_cast<size_t>(read), static_cast<off_t>(at + written)))
                return false;
            done += static_cast<uint64_t>(read);
            written += static_cast<uint64_t>(read);
        }
    }
    return written == icc.size;
}

} // namespace

gDecodeResultWriter::gDecodeResultWriter(int descriptor, std::function<std::string()> messages)
    : m_descriptor(descriptor), m_messages(std::move(messages))
{
}

std::string gDecodeResultWriter::Messages() const
{
    return m_messages ? m_messages() : std::string();
}

bool gDecodeResultWriter::WriteFailure(gLoadFailure failure, unsigned width, unsigned height, const std::string& note)
{
    gDecodeResultHeader header{};
    header.magic = kDecodeResultMagic;
    header.headerBytes = sizeof header;
    header.failure = static_cast<int32_t>(failure);
    header.width = width;
    header.height = height;
    const std::string messages = note.empty() ? Messages() : note + "\n" + Messages();
    header.messagesOffset = sizeof header;
    header.messagesBytes = messages.size();
    return ftruncate(m_descriptor, static_cast<off_t>(sizeof header + messages.size())) == 0 &&
           WriteAll(m_descriptor, &header, sizeof header, 0) &&
           WriteAll(m_descriptor, messages.data(), messages.size(), sizeof header);
}

gLoadFailure gDecodeResultWriter::WritePicture(FIBITMAP* standard, FIBITMAP* decoded, const gProfileToWrite& icc,
                                               const std::vector<unsigned char>& photoMetadata, bool hadCameraData)
{
    const unsigned width = FreeImage_GetWidth(standard);
    const unsigned height = FreeImage_GetHeight(standard);
    const unsigned bpp = FreeImage_GetBPP(standard);
    const unsigned bytesPerPixel = LoaderBytesPerPixel(bpp);
    if (bytesPerPixel == 0 || width == 0 || height == 0)
        return gLoadFailure::DecoderFailed;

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
    header.pixelOffset = kDecodedPixelsOffset;
    header.pixelBytes = uint64_t(rowBytes) * height;
    header.iccOffset = header.pixelOffset + header.pixelBytes;
    header.iccBytes = icc.size;
    header.iccBytesLeftOut = icc.leftOutBytes;
    header.iccLeftOutFault = static_cast<uint32_t>(icc.leftOutCheck.fault);
    header.iccLeftOutFigure = icc.leftOutCheck.figure;
    header.hadCameraData = hadCameraData ? 1 : 0;
    header.photoMetadataOffset = header.iccOffset + header.iccBytes;
    header.photoMetadataBytes = photoMetadata.size();
    const std::string messages = Messages();
    header.messagesOffset = header.photoMetadataOffset + header.photoMetadataBytes;
    header.messagesBytes = messages.size();
    const uint64_t total = header.messagesOffset + header.messagesBytes;

    // Growing the file past the limit would end the process (SIGXFSZ).
    if (total > gLargestFileBytes(UINT64_MAX))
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
    const bool written = WriteProfile(m_descriptor, icc, header.iccOffset) &&
                         (photoMetadata.empty() || WriteAll(m_descriptor, photoMetadata.data(), photoMetadata.size(),
                                                            static_cast<off_t>(header.photoMetadataOffset))) &&
                         (messages.empty() || WriteAll(m_descriptor, messages.data(), messages.size(),
                                                       static_cast<off_t>(header.messagesOffset))) &&
                         WriteAll(m_descriptor, &header, sizeof header, 0);
    return written ? gLoadFailure::None : gLoadFailure::DecoderFailed;
}
