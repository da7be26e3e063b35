#include "image/decoder/orientation.h"
#include "image/freeimage_bitmap.h"

#include <memory>

namespace
{

// FreeImage turns anticlockwise for positive angles; multiples of 90 degrees
// are exact pixel moves, not resampled.
constexpr double kQuarterClockwise = -90;
constexpr double kQuarterAnticlockwise = 90;
constexpr double kHalfTurn = 180;

FIBITMAP* Turned(FIBITMAP* bitmap, double degrees)
{
    return FreeImage_Rotate(bitmap, degrees, nullptr);
}

FIBITMAP* Mirrored(FIBITMAP* bitmap, bool leftRight)
{
    gBitmap copy(FreeImage_Clone(bitmap));
    if (!copy)
        return nullptr;
    const BOOL flipped = leftRight ? FreeImage_FlipHorizontal(copy.get()) : FreeImage_FlipVertical(copy.get());
    return flipped ? copy.release() : nullptr;
}

// Turned a quarter, then mirrored left-right: the two orientations whose rows
// and columns are exchanged without a turn (5 and 7).
FIBITMAP* TurnedAndMirrored(FIBITMAP* bitmap, double degrees)
{
    gBitmap turned(Turned(bitmap, degrees));
    if (!turned || !FreeImage_FlipHorizontal(turned.get()))
        return nullptr;
    return turned.release();
}

FIBITMAP* UprightPixels(FIBITMAP* decoded, int orientation)
{
    switch (orientation)
    {
    case 2:
        return Mirrored(decoded, true);
    case 3:
        return Turned(decoded, kHalfTurn);
    case 4:
        return Mirrored(decoded, false);
    case 5:
        return TurnedAndMirrored(decoded, kQuarterClockwise);
    case 6:
        return Turned(decoded, kQuarterClockwise);
    case 7:
        return TurnedAndMirrored(decoded, kQuarterAnticlockwise);
    case 8:
        return Turned(decoded, kQuarterAnticlockwise);
    default:
        return decoded;
    }
}

// What the turn leaves behind: FreeImage's rotation keeps neither the
// profile nor the resolution. The metadata still describe the stored
// picture (its orientation tag included); the save writes corrected ones.
bool CarryOver(FIBITMAP* from, FIBITMAP* to, bool sidesExchanged)
{
    const FIICCPROFILE* profile = FreeImage_GetICCProfile(from);
    if (profile && profile->data && profile->size > 0)
    {
        FreeImage_DestroyICCProfile(to);
        if (!FreeImage_CreateICCProfile(to, profile->data, profile->size))
            return false;
    }
    // Cloning the metadata copies the resolution too: exchange it after.
    if (!FreeImage_CloneMetadata(to, from))
        return false;
    const unsigned xDots = FreeImage_GetDotsPerMeterX(from);
    const unsigned yDots = FreeImage_GetDotsPerMeterY(from);
    FreeImage_SetDotsPerMeterX(to, sidesExchanged ? yDots : xDots);
    FreeImage_SetDotsPerMeterY(to, sidesExchanged ? xDots : yDots);
    return true;
}

} // namespace

FIBITMAP* gUprightBitmap(FIBITMAP* decoded, int orientation)
{
    if (!decoded || orientation < 2 || orientation > 8)
        return decoded;
    gBitmap upright(UprightPixels(decoded, orientation));
    if (!upright || upright.get() == decoded)
        return nullptr;
    if (!CarryOver(decoded, upright.get(), orientation >= 5))
        return nullptr;
    return upright.release();
}
