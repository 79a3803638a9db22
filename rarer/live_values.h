// The live values: the sixteen words of a live-value answer under their own
// names.
#pragma once

#include <cstdint>

namespace mx12 {

extern int valNORMA, valNORMB;
extern std::uint16_t adcCHA, adcCHB, Amax, Bmax, MAXvalA, MAXvalB, MINvalA, MINvalB;
extern std::uint16_t tolval, btnval, inputs, tempC;
extern int tolerance, reference;
// True once a live answer has been decoded into the live values; until then
// they are zeros that no controller reported.
extern bool liveValuesDecoded;

// Copies the sixteen answer words out of pp into the live values.
void DecodeLiveValues();

// The live values in answer word order, for whoever lists them (their names:
// LiveWordName of link/line_format.h).
inline constexpr int LIVE_VALUES = 16;
extern int (*const kLiveValues[LIVE_VALUES])();

} // namespace mx12
