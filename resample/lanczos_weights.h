#pragma once
// Six-tap Lanczos (a = 3) weights for fractional source positions.

// Entries 0..300: L(k / 100) with L(x) = 3 sin(pi x) sin(pi x / 3) / (pi x)^2,
// L(0) = 1, exact zeros at 1, 2 and 3; entries 301..303 are 0, so a look-up
// at k + 1 for k = 300 stays inside the table.
extern const float gLanczos3Table[304];

// For each of `count` positions with fraction t writes six weights for the
// taps at -2..+3, normalised to sum 1 (nothing for count <= 0).
void gLanczosWeights(const float* fractions, int count, float* weights);
