#include "engine/colour_transforms.h"

#include "engine/parallel_rows.h"
#include "image/image.h"

#include <vector>

namespace
{
void IgnoreColourError(cmsContext, cmsUInt32Number, const char*)
{
}

// The sRGB tone curve as LittleCMS's parametric type 4.
cmsToneCurve* BuildSrgbCurve()
{
    const cmsFloat64Number parameters[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, parameters);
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
    return cmsCreateLab4Profile(nullptr);
}

cmsHPROFILE gCreateDefaultProfile(cmsUInt32Number format)
{
    if (!IsGreyFormat(format))
        return cmsCreate_sRGBProfile();
    cmsToneCurve* curve = BuildSrgbCurve();
    if (!curve)
        return nullptr;
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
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

cmsHTRANSFORM gCreateInputTransform(gImage* image, cmsUInt32Number format, cmsHPROFILE labProfile)
{
    if (!image || !format)
        return nullptr;
    if (image->GetProfile())
    {
        if (cmsHTRANSFORM transform = gCreateTransform(image->GetProfile(), format, labProfile, TYPE_Lab_16))
            return transform;
    }
    // No profile, or one that does not fit the pixels or cannot be read.
    image->SetProfile(gCreateDefaultProfile(format));
    return gCreateTransform(image->GetProfile(), format, labProfile, TYPE_Lab_16);
}

cmsHTRANSFORM gCreateDisplayTransform(cmsHPROFILE labProfile, cmsHPROFILE displayProfile)
{
    if (cmsHTRANSFORM transform = gCreateTransform(labProfile, TYPE_Lab_16, displayProfile, TYPE_RGB_8))
        return transform;
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = gCreateTransform(labProfile, TYPE_Lab_16, srgb, TYPE_RGB_8);
    cmsCloseProfile(srgb); // a transform keeps what it needs of its profiles
    return transform;
}

cmsHTRANSFORM gCreateGreyTransform(cmsHPROFILE labProfile, cmsHPROFILE greyProfile)
{
    return gCreateTransform(labProfile, TYPE_Lab_16, greyProfile, TYPE_GRAY_16);
}

namespace
{
// One row band: each row through the transform and a 16-bit Lab row of the
// thread's own.
void ToLabBand(cmsHTRANSFORM transform, int width, const gRowAddress& fromRow, const gRowAddress& labRow, int first,
               int end)
{
    std::vector<cmsUInt16Number> encoded(static_cast<size_t>(width) * 3);
    for (int y = first; y < end; ++y)
    {
        cmsDoTransform(transform, fromRow(y), encoded.data(), static_cast<cmsUInt32Number>(width));
        cmsCIELab* lab = static_cast<cmsCIELab*>(labRow(y));
        for (int x = 0; x < width; ++x)
            cmsLabEncoded2Float(&lab[x], &encoded[static_cast<size_t>(x) * 3]);
    }
}

void FromLabBand(cmsHTRANSFORM transform, int width, const gRowAddress& labRow, const gRowAddress& toRow, int first,
                 int end)
{
    std::vector<cmsUInt16Number> encoded(static_cast<size_t>(width) * 3);
    for (int y = first; y < end; ++y)
    {
        const cmsCIELab* lab = static_cast<const cmsCIELab*>(labRow(y));
        for (int x = 0; x < width; ++x)
            cmsFloat2LabEncoded(&encoded[static_cast<size_t>(x) * 3], &lab[x]);
        cmsDoTransform(transform, encoded.data(), toRow(y), static_cast<cmsUInt32Number>(width));
    }
}
} // namespace

void gConvertRowsToLab(cmsHTRANSFORM transform, int width, int height, const gRowAddress& fromRow,
                       const gRowAddress& labRow)
{
    gParallelRows(height, [&](int first, int end) { ToLabBand(transform, width, fromRow, labRow, first, end); });
}

void gConvertRowsFromLab(cmsHTRANSFORM transform, int width, int height, const gRowAddress& labRow,
                         const gRowAddress& toRow)
{
    gParallelRows(height, [&](int first, int end) { FromLabBand(transform, width, labRow, toRow, first, end); });
}

bool gConvertRowsToLabWithProgress(cmsHTRANSFORM transform, int width, int height, const gRowAddress& fromRow,
                                   const gRowAddress& labRow)
{
    return gParallelRowsWithProgress(
        height, height, [&](int first, int end) { ToLabBand(transform, width, fromRow, labRow, first, end); });
}

bool gConvertRowsFromLabWithProgress(cmsHTRANSFORM transform, int width, int height, const gRowAddress& labRow,
                                     const gRowAddress& toRow)
{
    return gParallelRowsWithProgress(
        height, height, [&](int first, int end) { FromLabBand(transform, width, labRow, toRow, first, end); });
}
