#include "image/decoder/profiles/png_colour.h"

#include "image/colour_profile/held_profile.h"
#include "image/colour_profile/icc_profile_check.h"

#include <zlib.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// An embedded profile larger than this is refused rather than inflated: a
// few hundred bytes of deflated zeros would otherwise claim gigabytes.
constexpr size_t kMaxProfileBytes = size_t(16) << 20;

// The PNG format caps chunk lengths at 2^31 - 1.
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFFu;

uint32_t BigEndian32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

struct gChunk
{
    const unsigned char* data = nullptr;
    size_t length = 0;
    bool present = false;
};

// The chunks that declare the colour space, as found before the image data.
struct gColourChunks
{
    bool grey = false; // colour types 0 and 4
    gChunk iccp, srgb, gama, chrm;
};

// Walks the chunks from the signature to the first IDAT. False when the bytes
// are not a PNG (no signature, or no IHDR first). A chunk running past the
// end of the bytes ends the walk: what came before it still counts.
bool FindColourChunks(const unsigned char* bytes, size_t size, gColourChunks* found)
{
    if (!bytes || size < sizeof kSignature || std::memcmp(bytes, kSignature, sizeof kSignature) != 0)
        return false;
    size_t offset = sizeof kSignature;
    bool first = true;
    while (size - offset >= 12)
    {
        const uint32_t length = BigEndian32(bytes + offset);
        const unsigned char* type = bytes + offset + 4;
        if (length > kMaxChunkLength || length > size - offset - 12)
            break;
        const unsigned char* data = bytes + offset + 8;
        if (first)
        {
            // IHDR: width, height, bit depth, colour type, ...
            if (std::memcmp(type, "IHDR", 4) != 0 || length < 13)
                return false;
            found->grey = data[9] == 0 || data[9] == 4;
            first = false;
        }
        else if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0)
            break;
        gChunk* chunk = nullptr;
        if (std::memcmp(type, "iCCP", 4) == 0)
            chunk = &found->iccp;
        else if (std::memcmp(type, "sRGB", 4) == 0)
            chunk = &found->srgb;
        else if (std::memcmp(type, "gAMA", 4) == 0)
            chunk = &found->gama;
        else if (std::memcmp(type, "cHRM", 4) == 0)
            chunk = &found->chrm;
        // The first of each counts, as in PNG decoders.
        if (chunk && !chunk->present)
            *chunk = gChunk{data, length, true};
        offset += 12 + static_cast<size_t>(length);
    }
    return !first;
}

// The whole pages of the `size` bytes at `bytes`, mapped in one call rather
// than faulted in one by one as they are written (a kernel without the
// advice faults them in one by one).
void MapInForWriting(unsigned char* bytes, size_t size)
{
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0 || size < static_cast<size_t>(page))
        return;
    const uintptr_t mask = static_cast<uintptr_t>(page) - 1;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(bytes) + mask) & ~mask;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(bytes) + size) & ~mask;
    if (first < end)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}

// The zlib stream inflated into `out`: false when it is damaged, or holds
// more than the bound (what it gave until then is left in `out`). A profile
// whose first word (its own length) passes the bound is not inflated
// further: that length goes to `declaredPastBound`.
bool Inflate(const unsigned char* data, size_t length, std::vector<unsigned char>* out, uint64_t* declaredPastBound)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(length);
    unsigned char block[16384];
    int status = Z_OK;
    while (status == Z_OK)
    {
        stream.next_out = block;
        stream.avail_out = sizeof block;
        status = inflate(&stream, Z_NO_FLUSH);
        const size_t produced = sizeof block - stream.avail_out;
        if ((status != Z_OK && status != Z_STREAM_END) || out->size() + produced > kMaxProfileBytes ||
            (status == Z_OK && produced == 0))
        {
            status = Z_DATA_ERROR;
            break;
        }
        // A profile's first word is its length: room for that much (within
        // the bound) is made at once, not grown by doubling, each step a
        // copy of all before it.
        if (out->empty() && produced >= 4)
        {
            if (BigEndian32(block) > kMaxProfileBytes)
            {
                *declaredPastBound = BigEndian32(block);
                status = Z_DATA_ERROR;
                break;
            }
            out->reserve(std::min<size_t>(BigEndian32(block), kMaxProfileBytes));
            MapInForWriting(out->data(), out->capacity());
        }
        out->insert(out->end(), block, block + produced);
    }
    inflateEnd(&stream);
    return status == Z_STREAM_END;
}

// iCCP: a profile name of 1-79 bytes, its terminator, the compression method
// (0, deflate) and the deflated profile, which gCheckIccProfile checks
// before it is opened. A chunk that holds no whole profile (no name, another
// method, a stream that does not inflate or holds more than the bound) holds
// a damaged one, refused as one the check finds damaged is; so is one of
// fewer bytes than its header declares. One past the bound is refused by
// the size it declares. When `bytes` is given, it is told the profile's
// bytes, and the profile is opened on them, not on a copy.
cmsHPROFILE EmbeddedProfile(const gChunk& chunk, gRefusedProfile* refused, std::vector<unsigned char>* bytes)
{
    std::vector<unsigned char> profile;
    const void* end = std::memchr(chunk.data, 0, std::min<size_t>(chunk.length, 81));
    const size_t nameBytes = end ? static_cast<size_t>(static_cast<const unsigned char*>(end) - chunk.data) : 0;
    const bool named = nameBytes > 0 && nameBytes + 2 <= chunk.length && chunk.data[nameBytes + 1] == 0;
    if (!named ||
        !Inflate(chunk.data + nameBytes + 2, chunk.length - nameBytes - 2, &profile, &refused->declaredPastBound))
    {
        if (refused->declaredPastBound == 0)
        {
            refused->bytes = std::move(profile);
            refused->check = gIccProfileCheck{gIccProfileFault::Damaged, 0};
        }
        return nullptr;
    }
    // LittleCMS would read some tables thousands of times over.
    const gIccProfileCheck check = gCheckIccProfile(profile.data(), profile.size());
    // The profile's header gives its own length, within its bytes once it
    // passed; trailing bytes are not part of it.
    if (check.fault != gIccProfileFault::Damaged)
        profile.resize(BigEndian32(profile.data()));
    if (check.fault != gIccProfileFault::None)
    {
        refused->bytes = std::move(profile);
        refused->check = check;
        return nullptr;
    }
    // Wanted with its bytes, the profile is only looked at before it is
    // closed: LittleCMS reads it from those bytes rather than a copy of them.
    if (!bytes)
        return cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    *bytes = std::move(profile);
    cmsHPROFILE opened = gOpenProfileOver(bytes->data(), bytes->size());
    if (!opened)
        bytes->clear();
    return opened;
}

// The sRGB tone curve, for grey PNGs marked sRGB.
cmsToneCurve* SrgbCurve()
{
    const cmsFloat64Number parameters[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, parameters);
}

const cmsCIExyY kD65 = {0.3127, 0.3290, 1.0};
const cmsCIExyYTRIPLE kSrgbPrimaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};

cmsHPROFILE ProfileWithCurve(bool grey, const cmsCIExyY& white, const cmsCIExyYTRIPLE& primaries, cmsToneCurve* curve)
{
    if (!curve)
        return nullptr;
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = grey ? cmsCreateGrayProfile(&white, curve) : cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return profile;
}

cmsHPROFILE SrgbSpace(bool grey)
{
    return grey ? ProfileWithCurve(true, kD65, kSrgbPrimaries, SrgbCurve()) : cmsCreate_sRGBProfile();
}

// cHRM: white x, y, then red, green and blue x, y, each times 100000. False
// for chromaticities no colour space can have.
bool ReadChromaticities(const gChunk& chunk, cmsCIExyY* white, cmsCIExyYTRIPLE* primaries)
{
    if (chunk.length != 32)
        return false;
    cmsCIExyY points[4];
    for (int i = 0; i < 4; ++i)
    {
        const double x = BigEndian32(chunk.data + 8 * i) / 100000.0;
        const double y = BigEndian32(chunk.data + 8 * i + 4) / 100000.0;
        if (x < 0 || y <= 0 || x + y > 1.0)
            return false;
        points[i] = cmsCIExyY{x, y, 1.0};
    }
    *white = points[0];
    *primaries = cmsCIExyYTRIPLE{points[1], points[2], points[3]};
    return true;
}

// gAMA holds the encoding exponent times 100000 (45455 for 1 / 2.2).
cmsHPROFILE GammaSpace(bool grey, const gChunk& gama, const gColourChunks& chunks)
{
    if (gama.length != 4 || BigEndian32(gama.data) == 0)
        return nullptr;
    const double exponent = 100000.0 / BigEndian32(gama.data);
    cmsCIExyY white = kD65;
    cmsCIExyYTRIPLE primaries = kSrgbPrimaries;
    // Unusable chromaticities leave the sRGB ones (read writes only on success).
    if (chunks.chrm.present)
        ReadChromaticities(chunks.chrm, &white, &primaries);
    return ProfileWithCurve(grey, white, primaries, cmsBuildGamma(nullptr, exponent));
}

// The luminance a grey profile gives each grey level, as a tone curve (null
// when the profile gives none).
cmsToneCurve* SampledLuminance(cmsHPROFILE grey)
{
    constexpr int kSamples = 4096;
    cmsHPROFILE xyz = cmsCreateXYZProfile();
    cmsHTRANSFORM transform =
        xyz ? cmsCreateTransform(grey, TYPE_GRAY_FLT, xyz, TYPE_XYZ_DBL, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE)
            : nullptr;
    if (xyz)
        cmsCloseProfile(xyz);
    if (!transform)
        return nullptr;
    std::vector<float> levels(kSamples);
    for (int i = 0; i < kSamples; ++i)
        levels[i] = static_cast<float>(i) / (kSamples - 1);
    std::vector<cmsCIEXYZ> colours(kSamples);
    cmsDoTransform(transform, levels.data(), colours.data(), kSamples);
    cmsDeleteTransform(transform);
    std::vector<float> luminance(kSamples);
    for (int i = 0; i < kSamples; ++i)
        luminance[i] = static_cast<float>(std::clamp(colours[i].Y, 0.0, 1.0));
    return cmsBuildTabulatedToneCurveFloat(nullptr, kSamples, luminance.data());
}

// An embedded grey profile for grey pixels handed on as colour. Under the
// intents the program renders with, a matrix-shaper profile maps R = G = B
// through the common tone curve onto its white, whatever its primaries; so
// does a grey profile through its own curve: the grey's curve and white make
// an RGB profile that maps them alike. A grey profile that LittleCMS reads
// through a table, or against Lab, is sampled into a tone curve instead. The
// grey profile's names go with it, so that the program shows the file's.
cmsHPROFILE RgbFormOfGrey(cmsHPROFILE grey)
{
    cmsCIExyY white = *cmsD50_xyY();
    if (const auto* media = static_cast<const cmsCIEXYZ*>(cmsReadTag(grey, cmsSigMediaWhitePointTag)))
    {
        if (media->Y > 0)
            cmsXYZ2xyY(&white, media);
    }
    cmsToneCurve* curve = nullptr;
    const auto* own = static_cast<const cmsToneCurve*>(cmsReadTag(grey, cmsSigGrayTRCTag));
    if (own && cmsGetPCS(grey) == cmsSigXYZData && !cmsIsCLUT(grey, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT))
        curve = cmsDupToneCurve(own);
    else
        curve = SampledLuminance(grey);
    cmsHPROFILE rgb = ProfileWithCurve(false, white, kSrgbPrimaries, curve);
    if (!rgb)
        return nullptr;
    for (const cmsTagSignature name :
         {cmsSigProfileDescriptionTag, cmsSigDeviceMfgDescTag, cmsSigDeviceModelDescTag, cmsSigCopyrightTag})
    {
        if (const void* text = cmsReadTag(grey, name))
            cmsWriteTag(rgb, name, text);
    }
    return rgb;
}

} // namespace

cmsHPROFILE gPngColourProfile(const unsigned char* bytes, size_t size, bool greyPixels, gRefusedProfile* refused,
                              std::vector<unsigned char>* embeddedBytes)
{
    gColourChunks chunks;
    if (!FindColourChunks(bytes, size, &chunks))
        return nullptr;
    const bool grey = chunks.grey && greyPixels;
    gRefusedProfile refusal;
    if (chunks.iccp.present)
    {
        if (cmsHPROFILE embedded = EmbeddedProfile(chunks.iccp, &refusal, embeddedBytes))
        {
            // Only a grey file's own grey pixels are converted: on a colour
            // file a grey profile is no account of the pixels.
            if (!chunks.grey || greyPixels || cmsGetColorSpace(embedded) != cmsSigGrayData)
                return embedded;
            cmsHPROFILE rgb = RgbFormOfGrey(embedded);
            cmsCloseProfile(embedded);
            if (embeddedBytes)
                embeddedBytes->clear();
            return rgb;
        }
    }
    // A refused profile is no account of the pixels, and neither are the
    // other chunks beside it: the photograph is read as sRGB, and told.
    if (refusal.check.fault != gIccProfileFault::None || refusal.declaredPastBound != 0)
    {
        if (refused)
            *refused = std::move(refusal);
        return nullptr;
    }
    if (chunks.srgb.present && chunks.srgb.length == 1)
        return SrgbSpace(grey);
    if (chunks.gama.present)
        return GammaSpace(grey, chunks.gama, chunks);
    return nullptr;
}

bool gFindPngProfileChunk(const unsigned char* bytes, size_t size, gPngProfileChunk* found)
{
    gColourChunks chunks;
    if (!FindColourChunks(bytes, size, &chunks) || !chunks.iccp.present)
        return false;
    const gChunk& iccp = chunks.iccp;
    found->offset = static_cast<size_t>(iccp.data - bytes) - 8;
    found->bytes = iccp.length + 12;
    // The profile's first word, its own length, is the first the stream
    // inflates to: nothing past it is inflated here.
    found->declaredBytes = 0;
    const void* end = std::memchr(iccp.data, 0, std::min<size_t>(iccp.length, 81));
    const size_t nameBytes = end ? static_cast<size_t>(static_cast<const unsigned char*>(end) - iccp.data) : 0;
    if (nameBytes == 0 || nameBytes + 2 > iccp.length)
        return true;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return true;
    unsigned char first[4];
    stream.next_in = const_cast<Bytef*>(iccp.data + nameBytes + 2);
    stream.avail_in = static_cast<uInt>(iccp.length - nameBytes - 2);
    stream.next_out = first;
    stream.avail_out = sizeof first;
    const int status = inflate(&stream, Z_NO_FLUSH);
    if ((status == Z_OK || status == Z_STREAM_END) && stream.avail_out == 0)
        found->declaredBytes = BigEndian32(first);
    inflateEnd(&stream);
    return true;
}
