#include "engine/colour_transforms.h"

#include "engine/lab_row_converter.h"
#include "engine/parallel_rows.h"
#include "engine/platform_paths.h"
#include "image/image.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace
{
void IgnoreColourError(cmsContext, cmsUInt32Number, const char*)
{
}

// The sRGB tone curve as LittleCMS's parametric type 4.
cmsToneCurve* BuildSrgbCurve(cmsContext context)
{
    const cmsFloat64Number parameters[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(context, 4, parameters);
}

bool IsGreyFormat(cmsUInt32Number format)
{
    return T_COLORSPACE(format) == PT_GRAY;
}
} // namespace

void gSilenceColourErrors()
{
    cmsSetLogErrorHandler(IgnoreColourError);
}

cmsUInt32Number gInputFormatFor(int bytesPerPixel)
{
    switch (bytesPerPixel)
    {
    case 1:
        return TYPE_GRAY_8;
    case 2:
        return TYPE_GRAY_16;
    case 4:
        return TYPE_ARGB_8;
    case 8:
        return TYPE_ARGB_16;
    default:
        return 0;
    }
}

cmsHPROFILE gCreateLabProfile()
{
    return cmsCreateLab4ProfileTHR(gBuiltInProfileContext(gBuiltInProfile::Lab), nullptr);
}

cmsHPROFILE gCreateDefaultProfile(cmsUInt32Number format)
{
    if (!IsGreyFormat(format))
        return cmsCreate_sRGBProfileTHR(gBuiltInProfileContext(gBuiltInProfile::Srgb));
    const cmsContext context = gBuiltInProfileContext(gBuiltInProfile::SrgbGrey);
    cmsToneCurve* curve = BuildSrgbCurve(context);
    if (!curve)
        return nullptr;
    cmsHPROFILE profile = cmsCreateGrayProfileTHR(context, cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return profile;
}

cmsHTRANSFORM gCreateTransform(cmsHPROFILE input, cmsUInt32Number inputFormat, cmsHPROFILE output,
                               cmsUInt32Number outputFormat)
{
    if (!input || !output || !inputFormat || !outputFormat)
        return nullptr;
    return cmsCreateTransform(input, inputFormat, output, outputFormat, INTENT_PERCEPTUAL,
                              cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_NOCACHE);
}

namespace
{
// Pixels of `format` in `profile` into the engine's 16-bit Lab.
gSharedTransform InputTransform(cmsHPROFILE profile, cmsUInt32Number format, cmsHPROFILE labProfile)
{
    return gSharedTransformFor(profile, format, labProfile, TYPE_Lab_16);
}
} // namespace

gSharedTransform gCreateInputTransform(gImage* image, cmsUInt32Number format, cmsHPROFILE labProfile)
{
    if (!image || !format)
        return nullptr;
    if (image->GetProfile())
    {
        if (gSharedTransform transform = InputTransform(image->GetProfile(), format, labProfile))
            return transform;
    }
    // No profile, or one that does not fit the pixels or cannot be read.
    image->SetProfile(gCreateDefaultProfile(format));
    return InputTransform(image->GetProfile(), format, labProfile);
}

gSharedTransform gCreateDisplayTransform(cmsHPROFILE labProfile, cmsHPROFILE displayProfile)
{
    if (gSharedTransform transform = gSharedTransformFor(labProfile, TYPE_Lab_16, displayProfile, TYPE_RGB_8))
        return transform;
    cmsHPROFILE srgb = gCreateDefaultProfile(TYPE_RGB_8);
    gSharedTransform transform = gSharedTransformFor(labProfile, TYPE_Lab_16, srgb, TYPE_RGB_8);
    if (srgb)
        cmsCloseProfile(srgb); // a transform keeps what it needs of its profiles
    return transform;
}

void gPrepareCommonTransforms()
{
    struct Preparer
    {
        std::thread thread;
        ~Preparer()
        {
            if (thread.joinable())
                thread.join();
        }
    };
    static Preparer preparer;
    if (preparer.thread.joinable())
        return;
    // Profiles are not shared between threads: each build has its own.
    cmsHPROFILE display = gOpenDisplayProfile();
    try
    {
        preparer.thread = std::thread([display] {
            // The pixels of an 8-bit colour photograph, as the pipeline takes them.
            const cmsUInt32Number format = gInputFormatFor(4);
            cmsHPROFILE lab = gCreateLabProfile();
            cmsHPROFILE srgb = gCreateDefaultProfile(format);
            InputTransform(srgb, format, lab);
            gCreateDisplayTransform(lab, display);
            for (cmsHPROFILE profile : {lab, srgb, display})
                if (profile)
                    cmsCloseProfile(profile);
        });
    }
    catch (const std::system_error&)
    {
        // No thread: the first photograph builds them itself.
        if (display)
            cmsCloseProfile(display);
    }
}

cmsHTRANSFORM gCreateGreyTransform(cmsHPROFILE labProfile, cmsHPROFILE greyProfile)
{
    return gCreateTransform(labProfile, TYPE_Lab_DBL, greyProfile, TYPE_GRAY_DBL);
}

namespace
{
// LittleCMS's 16-bit Lab encoding (version 4) and back, computed exactly as
// cmsLabEncoded2Float and cmsFloat2LabEncoded do, but inline: called through
// the library for every pixel they cost as much as the transforms.
constexpr double kEncodedPerL = 655.35;
constexpr double kEncodedPerAB = 257.0;
constexpr double kABOffset = 128.0;
constexpr double kLargestAB = 127.0; // the encoding's a and b span -128..127

void DecodeLab(const cmsUInt16Number* encoded, cmsCIELab* lab)
{
    lab->L = static_cast<double>(encoded[0]) / kEncodedPerL;
    lab->a = static_cast<double>(encoded[1]) / kEncodedPerAB - kABOffset;
    lab->b = static_cast<double>(encoded[2]) / kEncodedPerAB - kABOffset;
}

// LittleCMS's rounding to 16 bits: half up, saturating, with its fast floor
// (the value plus 1.5 * 2^36, whose low 32 bits hold it in 16.16 fixed point).
// NaN passes the comparisons and comes out as the library gives it.
cmsUInt16Number SaturateToWord(double value)
{
    value += 0.5;
    if (value <= 0)
        return 0;
    if (value >= 65535.0)
        return 0xffff;
    const double shifted = (value - 32767.0) + 68719476736.0 * 1.5;
    uint64_t bits;
    std::memcpy(&bits, &shifted, sizeof bits);
    const int32_t fixed = static_cast<int32_t>(static_cast<uint32_t>(bits));
    return static_cast<cmsUInt16Number>((fixed >> 16) + 32767);
}

double ClampL(double L)
{
    if (L < 0)
        L = 0;
    if (L > 100.0)
        L = 100.0;
    return L;
}

double ClampAB(double ab)
{
    if (ab < -kABOffset)
        ab = -kABOffset;
    if (ab > kLargestAB)
        ab = kLargestAB;
    return ab;
}

constexpr cmsUInt16Number kEncodedZeroAB = 32896; // (0 + 128) * 257

void EncodeLab(const cmsCIELab* lab, cmsUInt16Number* encoded)
{
    encoded[0] = SaturateToWord(ClampL(lab->L) * kEncodedPerL);
    // Filtered pixels are neutral: their a and b encode alike.
    if (lab->a == 0.0 && lab->b == 0.0)
    {
        encoded[1] = kEncodedZeroAB;
        encoded[2] = kEncodedZeroAB;
        return;
    }
    encoded[1] = SaturateToWord((ClampAB(lab->a) + kABOffset) * kEncodedPerAB);
    encoded[2] = SaturateToWord((ClampAB(lab->b) + kABOffset) * kEncodedPerAB);
}

// One row band, through a conversion of the thread's own.
void ToLabBand(cmsHTRANSFORM transform, int width, const gRowAddress& fromRow, const gRowAddress& labRow, int first,
               int end)
{
    gLabRowConverter converter(transform, width);
    for (int y = first; y < end; ++y)
        converter.Convert(fromRow(y), static_cast<cmsCIELab*>(labRow(y)));
}

// Rows out of the film filter are grey: a and b are 0, and their conversion
// depends on the lightness code alone. For images of a few times the table's
// size (a preview fitted to a screen among them) the conversion of every
// lightness code is computed once, in bands over all threads, and rows whose
// pixels are all grey are looked up in it. LittleCMS converts every pixel by
// itself (no cache), so the table holds exactly what the row conversion would
// give.
constexpr long long kGreyTableFromPixels = 4LL * 65536;
constexpr int kGreyTableBandCodes = 1024;

class GreyTable
{
public:
    // Empty when the output format is not one pixel after another without
    // extra channels (which a transform leaves as the caller's buffer had them).
    explicit GreyTable(cmsHTRANSFORM transform)
    {
        const cmsUInt32Number format = cmsGetTransformOutputFormat(transform);
        if (T_PLANAR(format) || T_EXTRA(format) != 0 || T_CHANNELS(format) == 0)
            return;
        const size_t sampleBytes = T_BYTES(format) == 0 ? sizeof(double) : T_BYTES(format);
        const size_t bytes = sampleBytes * T_CHANNELS(format);
        std::vector<cmsUInt16Number> grey(kCodes * 3);
        for (size_t code = 0; code < kCodes; ++code)
        {
            grey[code * 3] = static_cast<cmsUInt16Number>(code);
            grey[code * 3 + 1] = kEncodedZeroAB;
            grey[code * 3 + 2] = kEncodedZeroAB;
        }
        table.resize(kCodes * bytes);
        gParallelRows(static_cast<int>(kCodes / kGreyTableBandCodes), [&](int first, int end) {
            const size_t code = static_cast<size_t>(first) * kGreyTableBandCodes;
            cmsDoTransform(transform, &grey[code * 3], &table[code * bytes],
                           static_cast<cmsUInt32Number>((end - first) * kGreyTableBandCodes));
        });
        pixelBytes = bytes;
    }

    // Converts the encoded row from the table when all its pixels are grey;
    // false (nothing written) otherwise.
    bool ConvertRow(const cmsUInt16Number* encoded, int width, void* to) const
    {
        if (pixelBytes == 0)
            return false;
        for (int x = 0; x < width; ++x)
            if (encoded[x * 3 + 1] != kEncodedZeroAB || encoded[x * 3 + 2] != kEncodedZeroAB)
                return false;
        unsigned char* out = static_cast<unsigned char*>(to);
        if (pixelBytes == 2)
        {
            const cmsUInt16Number* words = reinterpret_cast<const cmsUInt16Number*>(table.data());
            for (int x = 0; x < width; ++x)
            {
                const cmsUInt16Number value = words[encoded[x * 3]];
                std::memcpy(out + static_cast<size_t>(x) * 2, &value, 2);
            }
            return true;
        }
        if (pixelBytes == 3)
        {
            // The display's RGB bytes, copied by hand: a call per pixel would
            // cost more than the copy.
            for (int x = 0; x < width; ++x, out += 3)
            {
                const unsigned char* from = &table[static_cast<size_t>(encoded[x * 3]) * 3];
                out[0] = from[0];
                out[1] = from[1];
                out[2] = from[2];
            }
            return true;
        }
        for (int x = 0; x < width; ++x)
            std::memcpy(out + static_cast<size_t>(x) * pixelBytes, &table[encoded[x * 3] * pixelBytes], pixelBytes);
        return true;
    }

private:
    static constexpr size_t kCodes = 65536;
    std::vector<unsigned char> table;
    size_t pixelBytes = 0;
};

void FromLabBand(cmsHTRANSFORM transform, const GreyTable* greyTable, int width, const gRowAddress& labRow,
                 const gRowAddress& toRow, int first, int end)
{
    std::vector<cmsUInt16Number> encoded(static_cast<size_t>(width) * 3);
    for (int y = first; y < end; ++y)
    {
        const cmsCIELab* lab = static_cast<const cmsCIELab*>(labRow(y));
        for (int x = 0; x < width; ++x)
            EncodeLab(&lab[x], &encoded[static_cast<size_t>(x) * 3]);
        if (!greyTable || !greyTable->ConvertRow(encoded.data(), width, toRow(y)))
            cmsDoTransform(transform, encoded.data(), toRow(y), static_cast<cmsUInt32Number>(width));
    }
}

std::unique_ptr<GreyTable> GreyTableFor(cmsHTRANSFORM transform, int width, int height)
{
    if (static_cast<long long>(width) * height < kGreyTableFromPixels)
        return nullptr;
    return std::make_unique<GreyTable>(transform);
}
} // namespace

void gDecodeLabRow(const cmsUInt16Number* encoded, int width, cmsCIELab* lab)
{
    for (int x = 0; x < width; ++x)
        DecodeLab(&encoded[static_cast<size_t>(x) * 3], &lab[x]);
}

void gLabToEncoded(const cmsCIELab& lab, cmsUInt16Number encoded[3])
{
    EncodeLab(&lab, encoded);
}

void gEncodedToLab(const cmsUInt16Number encoded[3], cmsCIELab* lab)
{
    DecodeLab(encoded, lab);
}

void gConvertRowsToLab(cmsHTRANSFORM transform, int width, int height, const gRowAddress& fromRow,
                       const gRowAddress& labRow)
{
    gParallelRows(height, [&](int first, int end) { ToLabBand(transform, width, fromRow, labRow, first, end); });
}

void gConvertRowsFromLab(cmsHTRANSFORM transform, int width, int height, const gRowAddress& labRow,
                         const gRowAddress& toRow)
{
    const std::unique_ptr<GreyTable> greyTable = GreyTableFor(transform, width, height);
    gParallelRows(
        height, [&](int first, int end) { FromLabBand(transform, greyTable.get(), width, labRow, toRow, first, end); });
}

bool gConvertRowsToLabWithProgress(cmsHTRANSFORM transform, int width, int height, const gRowAddress& fromRow,
                                   const gRowAddress& labRow)
{
    return gParallelRowsWithProgress(
        height, height, [&](int first, int end) { ToLabBand(transform, width, fromRow, labRow, first, end); });
}
