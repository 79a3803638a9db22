/*
 * Holds the sixteen live values as globals that DecodeLiveValues fills from pp word by word.
 * kLiveValues offers them as readers in that same word order, so a caller can list them without
 * naming each one.
 */
#include "rarer/live_values.h"

#include "state/para_record.h"

namespace mx12 {

int valNORMA, valNORMB;
std::uint16_t adcCHA, adcCHB, Amax, Bmax, MAXvalA, MAXvalB, MINvalA, MINvalB;
std::uint16_t tolval, btnval, inputs, tempC;
int tolerance, reference;
bool liveValuesDecoded;

int (*const kLiveValues[LIVE_VALUES])() = {
    [] { return valNORMA; },     [] { return valNORMB; },     [] { return int{adcCHA}; },
    [] { return int{adcCHB}; },  [] { return int{Amax}; },    [] { return int{Bmax}; },
    [] { return int{MAXvalA}; }, [] { return int{MAXvalB}; }, [] { return int{MINvalA}; },
    [] { return int{MINvalB}; }, [] { return int{tolval}; },  [] { return int{btnval}; },
    [] { return int{inputs}; },  [] { return int{tempC}; },   [] { return tolerance; },
    [] { return reference; },
};

// Word i of pp goes to the value that kLiveValues reads at index i. Words 0, 1, 14 and 15 are kept
// as int, and the rest are stored as 16-bit unsigned values.
void DecodeLiveValues() {
    valNORMA = pp[0];
    valNORMB = pp[1];
    adcCHA = pp[2];
    adcCHB = pp[3];
    Amax = pp[4];
    Bmax = pp[5];
    MAXvalA = pp[6];
    MAXvalB = pp[7];
    MINvalA = pp[8];
    MINvalB = pp[9];
    tolval = pp[10];
    btnval = pp[11];
    inputs = pp[12];
    tempC = pp[13];
    tolerance = pp[14];
    reference = pp[15];
    liveValuesDecoded = true;
}

} // namespace mx12
