#pragma once
// Pixel types of the image family. Fields are in memory order and packed: the
// resampling kernels, LittleCMS (TYPE_ARGB_8, TYPE_ARGB_16, TYPE_Lab_DBL) and
// the loader all rely on these exact layouts. Grey pixels are plain
// `unsigned char` and `unsigned short`.

#include <cstdint>

struct gRGB8
{
    uint8_t red, green, blue;
};

struct gARGB8
{
    uint8_t alpha, red, green, blue;
};

struct gARGB16
{
    uint16_t alpha, red, green, blue;
};

// Channels run from 0 to 1 when converted from 8- or 16-bit pixels.
struct gARGB32
{
    float alpha, red, green, blue;
};

struct gARGB64
{
    double alpha, red, green, blue;
};

// The LittleCMS double Lab layout (cmsCIELab).
struct gLab
{
    double L, a, b;
};

static_assert(sizeof(gRGB8) == 3, "gRGB8 must be packed");
static_assert(sizeof(gARGB8) == 4, "gARGB8 must be packed");
static_assert(sizeof(gARGB16) == 8, "gARGB16 must be packed");
static_assert(sizeof(gARGB32) == 16, "gARGB32 must be packed");
static_assert(sizeof(gARGB64) == 32, "gARGB64 must be packed");
static_assert(sizeof(gLab) == 24, "gLab must match cmsCIELab");
