#pragma once
// Lab doubles to the saved file's 16-bit grey.
//
// The grey follows the gamma-2.2 curve, which is steepest near black: one
// step of LittleCMS's 16-bit Lab encoding (1/655.35 of lightness) is worth
// up to 155 grey levels there, so nothing on the way may round the lightness
// to 16 bits. The conversion is LittleCMS's double-precision transform; for
// speed its results are kept in a table of every 16-bit lightness code and
// interpolated between codes, and in the first few codes, where the curve
// bends too sharply for that, in a denser table of its own. Every result lies
// within one grey level of the transform's own.
//
// Grey output depends on the lightness alone (Y is a function of L), so a and
// b are not read.

#include "image/pixel_types.h"

#include <lcms2.h>

#include <vector>

class gLabToGrey
{
public:
    // transform: Lab doubles (TYPE_Lab_DBL) to grey doubles (TYPE_GRAY_DBL),
    // built without LittleCMS's one-pixel cache so that the tables can be
    // filled on several threads at once. Used only while constructing.
    explicit gLabToGrey(cmsHTRANSFORM transform);

    bool IsValid() const
    {
        return !levels.empty();
    }

    // width pixels of row into grey; thread-safe.
    void ConvertRow(const gLab* row, int width, unsigned short* grey) const;

private:
    std::vector<double> levels;       // per lightness code, 0..65535 scale, one more for the last interval
    std::vector<double> shadowLevels; // the first codes, evenly in the square root of the lightness
};
