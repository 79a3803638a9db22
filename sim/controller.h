// The controller's state and its reaction to each order: parameter records in
// RAM and EEPROM per channel, live values, the data packages, the firmware
// text. Not thread-safe by itself: the Simulator guards it.
//
// Behaviour chosen for the simulated controller:
//  - Records: word 0 of a stored record is its channel number (0 for A,
//    1 for B); a record sent with word 0 = 0 goes to channel A, any other
//    value to channel B.
//  - Teach: takes one measurement and makes its normalised value of channel
//    A the reference (word 2) of channel A's RAM record.
//  - Reset: RAM records of both channels become their EEPROM records, and
//    the maximum and minimum trackers restart.
//  - Refresh: the maximum and minimum trackers restart and the data packages
//    are captured anew from the current RAM records (replacing any package a
//    test set).
//  - Flash info block: its two words are kept (flashInfo()).
//  - Acknowledgement (echo, teach, reset, refresh, flash info): the request
//    frame sent back with payload word 0 replaced by 0x00AA.
#pragma once

#include "sim/frame.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mx12sim {

inline constexpr std::size_t kPackageSamples = 128;
inline constexpr std::size_t kSources = 8;
inline constexpr std::size_t kBlockBytes = 128; // raw 64-word block
inline constexpr std::size_t kFirmwareBytes = 36;
// Normalising maxima of the raw values (live words 4 and 5).
inline constexpr std::uint16_t kAmax = 3600;
inline constexpr std::uint16_t kBmax = 3400;

using Package = std::array<std::uint16_t, kPackageSamples>;

struct Answer {
    std::vector<std::uint8_t> bytes; // empty: the order gets no answer
    bool acknowledgement = false;    // payload word 0 is the 0x00AA acknowledgement
};

class Controller {
  public:
    Controller();

    // Carries out one order and returns its answer.
    Answer handle(const Frame& request);

    // Channel 0 is A, any other value B.
    const Words& ram(int channel) const { return ram_[channel == 0 ? 0 : 1]; }
    const Words& eeprom(int channel) const { return eeprom_[channel == 0 ? 0 : 1]; }
    void setRam(int channel, const Words& record);
    void setEeprom(int channel, const Words& record);

    // Package of source 0 to 7; any other source reads as all zero.
    const Package& package(int source) const;
    void setPackage(int source, const Package& samples); // ignores other sources
    const std::string& firmwareText() const { return firmware_; }
    void setFirmwareText(const std::string& text) { firmware_ = text; }
    // Payload words 0 and 1 of the last flash info block (zero before one).
    std::array<std::uint16_t, 2> flashInfo() const { return flash_; }
    // The last live values answered or measured (zero before the first).
    const Words& lastLive() const { return live_; }

    // Captures the data packages anew from the RAM records, as refresh does.
    void capturePackages();

    static Words defaultRam(int channel);
    static Words defaultEeprom(int channel);
    static const char* defaultFirmwareText();

  private:
    Words measure();
    int noise(int amplitude);

    Words ram_[2];
    Words eeprom_[2];
    Package packages_[kSources]{};
    std::string firmware_;
    std::array<std::uint16_t, 2> flash_{};
    Words live_{};
    std::uint32_t step_ = 0;
    std::uint32_t random_ = 12345;
    bool trackersFresh_ = true;
    std::uint16_t maxA_ = 0, maxB_ = 0, minA_ = 0, minB_ = 0;
};

} // namespace mx12sim
