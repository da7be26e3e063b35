#pragma once
// Writes a film's ".info" description (XML, UTF-8) from its source and the
// chart it is described with.

#include "chart.h"
#include "film_source.h"

#include <string>
#include <vector>

// `chart` is the full chart whose patches were measured (24 or 228);
// `samples` the patches the description lists in "SpectralChart".
bool WriteInfoFile(const std::string& path, const FilmSource& film, const std::vector<ChartPatch>& chart,
                   const std::vector<ChartPatch>& samples, std::string& error);
