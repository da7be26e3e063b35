#include "engine/colour_transforms.h"

#include "image/image.h"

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
        if (cmsHTRANSFORM transform = gCreateTransform(image->GetProfile(), format, labProfile, TYPE_Lab_DBL))
            return transform;
    }
    // No profile, or one that does not fit the pixels or cannot be read.
    image->SetProfile(gCreateDefaultProfile(format));
    return gCreateTransform(image->GetProfile(), format, labProfile, TYPE_Lab_DBL);
}

cmsHTRANSFORM gCreateDisplayTransform(cmsHPROFILE labProfile, cmsHPROFILE displayProfile)
{
    if (cmsHTRANSFORM transform = gCreateTransform(labProfile, TYPE_Lab_DBL, displayProfile, TYPE_RGB_8))
        return transform;
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = gCreateTransform(labProfile, TYPE_Lab_DBL, srgb, TYPE_RGB_8);
    cmsCloseProfile(srgb); // a transform keeps what it needs of its profiles
    return transform;
}
