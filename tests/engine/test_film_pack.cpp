// The sample film pack as the engine renders it: each film's described look
// must come through the spectral curve the film filter really fits from the
// chart patches it reads, not only through the generator's own model.

#include "engine/monoline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
const char* const kSamplePack = MZ_BUILD_DIR "/app/Data/Films";

struct Lab
{
    double L, a, b;
};

// Chart reference colours (CIE Lab, D50) of the looks the films are known by.
const Lab kFoliage = {43.46, -12.74, 22.72};
const Lab kBlueSky = {49.32, -3.82, -22.54};
const Lab kRed = {42.43, 51.05, 28.62};

// The lightness a colour renders at under a film with its default curves,
// without grain.
double RenderedLightness(const char* filmId, const Lab& colour)
{
    auto filter = std::make_unique<gMonoline>(nullptr);
    EXPECT_GT(filter->films.Load(kSamplePack), 0);
    const int film = filter->films.FindByName(filmId);
    EXPECT_GE(film, 0) << filmId;
    filter->SetFilm(film, false);
    filter->SetGrainEnabled(false);
    filter->Update(true);

    gImageVirtual<gLab> lab;
    lab.Create(1, 1);
    lab.GetRow(0)[0] = gLab{colour.L, colour.a, colour.b};
    filter->Filter(&lab, wxRect(0, 0, 1, 1));
    return lab.GetRow(0)[0].L;
}

TEST(SampleFilmPack, FilmsShowTheirDescribedLook)
{
    // Measured against the everyday panchromatic film.
    const char* const pan = "alvena_pan_400";
    const double panFoliage = RenderedLightness(pan, kFoliage);
    const double panSky = RenderedLightness(pan, kBlueSky);
    const double panRed = RenderedLightness(pan, kRed);

    // Infrared: foliage glows, blue skies go dark.
    EXPECT_GE(RenderedLightness("noctivar_ir_200", kFoliage), panFoliage + 10.0);
    EXPECT_LE(RenderedLightness("noctivar_ir_200", kBlueSky), panSky - 10.0);
    // Orthochromatic: red-blind, so reds render dark.
    EXPECT_LE(RenderedLightness("orthelle_25", kRed), panRed - 10.0);
}
} // namespace
