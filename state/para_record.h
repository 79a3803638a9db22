// The 16-word parameter record `pp` and the channel variables it is built
// from and copied into.
#pragma once

#include <cstdint>

namespace mx12 {

// Number of payload words of a frame, and of a parameter record.
inline constexpr int PNUM = 16;

// Storage targets of send and get.
inline constexpr int RAM = 1;
inline constexpr int EEPROM = 2;
inline constexpr int DATFILE = 3;

// The record: payload of every frame sent and received, so it holds whatever
// the last exchange left (a parameter set, live values, a request).
extern std::uint16_t pp[PNUM];

// Per-channel parameters (A and B) and the ten common ones. A value that came
// out of a record lies in 0..65535; a value going into one keeps its low 16 bits.
extern int powerA, powerB;
extern int refA, refB;
extern int tolA, tolB;
extern int triglvlA, triglvlB; // bits 0..13 level, bits 14..15 option bits
extern int pretriggerA, pretriggerB;
extern int hysteresis, polarity, hold, average, hwmode;
extern int evalmode, trigmode, outmode, anamode, scantime;

// What the controller does with channel A's tolerance and reference in a
// hardware mode: when it takes them from elsewhere it reports the values in
// use with every live answer, the channel A fields on the panel follow them,
// and the tolerance field is greyed because typing into it would change
// nothing.
struct HwModeRule {
    bool tolFromController;
    bool refFromController;
};
// The rule of hardware mode 0 to 3, or nullptr for any other mode (which
// leaves the panel as it is).
const HwModeRule* FindHwModeRule(int mode);

// Sets every channel variable to its start-up default.
void SetParameterDefaults();

// Builds the record of one channel in pp. channel is taken as 16 bits:
// 0 selects channel A, anything else channel B; word 0 receives the channel
// value itself.
void CopyVarsToPP(int channel);
// Copies pp into the variables of one channel (0: A, else B) and into the
// common variables. Word 0 is ignored: the caller decides the channel.
void CopyPPtoVars(int channel);

} // namespace mx12
