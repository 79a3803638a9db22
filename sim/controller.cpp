#include "sim/controller.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace mx12sim {

namespace {

// Word positions in a parameter record.
enum : std::size_t {
    W_CHANNEL = 0,
    W_REF = 2,
    W_TOL = 3,
    W_TRIGGER = 4,
    W_AVERAGE = 8,
    W_PRETRIGGER = 14,
};

// Everything the program shows on its normalised charts runs from 0 to 1024.
constexpr int kScale = 1024;

int clampScale(double v) {
    return static_cast<int>(std::lround(std::clamp(v, 0.0, 1024.0)));
}
std::uint16_t u16(int v) {
    return static_cast<std::uint16_t>(std::clamp(v, 0, 0xFFFF));
}

// 0 before x = 0, 1 after x = 1, a half cosine between: a smooth edge.
double edge(double x) {
    if (x <= 0)
        return 0;
    if (x >= 1)
        return 1;
    return (1 - std::cos(std::numbers::pi * x)) / 2;
}

std::vector<std::uint8_t> frameBytes(std::uint16_t order, const Words& words) {
    const FrameBytes b = encodeFrame(Frame{order, words});
    return {b.begin(), b.end()};
}

// Small deterministic ripple for the packages, independent of the live noise.
struct Ripple {
    std::uint32_t state;
    int next(int amplitude) {
        state = state * 1103515245u + 12345u;
        return amplitude == 0 ? 0
                              : static_cast<int>((state >> 16) % (2 * amplitude + 1)) - amplitude;
    }
};

// A pulse that rises through the channel's trigger level at the trigger
// index and falls back 20 samples later.
Package pulse(const Words& rec, int channel) {
    const int level = std::min<int>(rec[W_TRIGGER] & 0x3FFF, kScale);
    const int tol = std::clamp<int>(rec[W_TOL], 16, kScale);
    const double lo = std::max(level - 2 * tol, 0);
    const double hi = std::min(level + 3 * tol, kScale);
    int trigger = static_cast<int>(kPackageSamples) - rec[W_PRETRIGGER];
    if (channel == 1 && rec[W_AVERAGE] != 0)
        trigger -= 8 / rec[W_AVERAGE];
    trigger = std::clamp(trigger, 8, 120);
    Ripple ripple{static_cast<std::uint32_t>(17 + channel)};
    Package p{};
    for (std::size_t i = 0; i < kPackageSamples; ++i) {
        const double x = static_cast<double>(i);
        const double shape = edge((x - trigger + 4) / 8) - edge((x - trigger - 20) / 8);
        p[i] = static_cast<std::uint16_t>(clampScale(lo + (hi - lo) * shape + ripple.next(3)));
    }
    return p;
}

// The running maximum (or minimum) of a wavy signal around the reference.
Package tracker(const Words& rec, bool maximum, std::uint32_t seed) {
    const double ref = rec[W_REF];
    const double tol = rec[W_TOL];
    Ripple ripple{seed};
    Package p{};
    double held = maximum ? -1.0 : 1e9;
    for (std::size_t i = 0; i < kPackageSamples; ++i) {
        const double x = ref + 0.8 * tol * std::sin(2 * std::numbers::pi * i / 40.0) +
                         ripple.next(static_cast<int>(tol / 5));
        held = maximum ? std::max(held, x) : std::min(held, x);
        p[i] = static_cast<std::uint16_t>(clampScale(held));
    }
    return p;
}

} // namespace

Words Controller::defaultRam(int channel) {
    // Common words 5 to 13 and 15 are the same for both channels, as the
    // program sends them; per-channel words 1 to 4 and 14 differ.
    if (channel == 0)
        return {0, 600, 512, 100, 0x4000 | 400, 12, 0, 50, 4, 2, 1, 1, 1, 2, 28, 10};
    return {1, 450, 640, 80, 0x8000 | 560, 12, 0, 50, 4, 2, 1, 1, 1, 2, 20, 10};
}

Words Controller::defaultEeprom(int channel) {
    // The references in RAM have been taught since power-up, so RAM and
    // EEPROM differ there and a read of either memory can be told apart.
    Words rec = defaultRam(channel);
    rec[W_REF] = channel == 0 ? 480 : 600;
    return rec;
}

const char* Controller::defaultFirmwareText() {
    return "MX12-SIM firmware V1.12";
}

Controller::Controller()
    : ram_{defaultRam(0), defaultRam(1)}, eeprom_{defaultEeprom(0), defaultEeprom(1)},
      firmware_(defaultFirmwareText()) {
    capturePackages();
}

void Controller::setRam(int channel, const Words& record) {
    const int c = channel == 0 ? 0 : 1;
    ram_[c] = record;
    ram_[c][W_CHANNEL] = static_cast<std::uint16_t>(c);
}

void Controller::setEeprom(int channel, const Words& record) {
    const int c = channel == 0 ? 0 : 1;
    eeprom_[c] = record;
    eeprom_[c][W_CHANNEL] = static_cast<std::uint16_t>(c);
}

const Package& Controller::package(int source) const {
    static const Package none{};
    return source >= 0 && source < static_cast<int>(kSources) ? packages_[source] : none;
}

void Controller::setPackage(int source, const Package& samples) {
    if (source >= 0 && source < static_cast<int>(kSources))
        packages_[source] = samples;
}

void Controller::capturePackages() {
    packages_[0] = pulse(ram_[0], 0);
    packages_[1] = pulse(ram_[1], 1);
    for (std::size_t i = 0; i < kPackageSamples; ++i) {
        packages_[2][i] = static_cast<std::uint16_t>((packages_[0][i] + packages_[1][i]) / 2);
        // On-time ratio of a slowly varying duty cycle.
        packages_[3][i] = static_cast<std::uint16_t>(
            clampScale(512 + 200 * std::sin(2 * std::numbers::pi * i / 64.0)));
    }
    packages_[4] = tracker(ram_[0], true, 41);
    packages_[5] = tracker(ram_[1], true, 42);
    packages_[6] = tracker(ram_[0], false, 43);
    packages_[7] = tracker(ram_[1], false, 44);
}

int Controller::noise(int amplitude) {
    random_ = random_ * 1103515245u + 12345u;
    if (amplitude <= 0)
        return 0;
    return static_cast<int>((random_ >> 16) % (2 * amplitude + 1)) - amplitude;
}

// One measurement: each channel wanders around its reference inside the
// tolerance band, and now and then an object pushes channel A above its band
// (5 of every 37 measurements) and channel B below its band (7 of every 53).
Words Controller::measure() {
    ++step_;
    const int refA = ram_[0][W_REF], tolA = ram_[0][W_TOL];
    const int refB = ram_[1][W_REF], tolB = ram_[1][W_TOL];
    const double t = step_;
    double devA = 0.5 * tolA * std::sin(2 * std::numbers::pi * t / 50) + noise(tolA / 10);
    double devB = 0.5 * tolB * std::sin(2 * std::numbers::pi * t / 70 + 1) + noise(tolB / 10);
    if (step_ % 37 >= 32)
        devA += 1.8 * tolA;
    if (step_ % 53 >= 46)
        devB -= 1.8 * tolB;
    const int normA = clampScale(refA + devA);
    const int normB = clampScale(refB + devB);
    const int adcA = std::clamp(normA * kAmax / kScale + noise(6), 0, 4095);
    const int adcB = std::clamp(normB * kBmax / kScale + noise(6), 0, 4095);
    if (trackersFresh_) {
        maxA_ = minA_ = u16(normA);
        maxB_ = minB_ = u16(normB);
        trackersFresh_ = false;
    }
    maxA_ = std::max(maxA_, u16(normA));
    minA_ = std::min(minA_, u16(normA));
    maxB_ = std::max(maxB_, u16(normB));
    minB_ = std::min(minB_, u16(normB));
    // Switching outputs: bit 0 while A is outside its band, bit 8 for B.
    std::uint16_t inputs = 0;
    if (std::abs(normA - refA) > tolA)
        inputs |= 0x0001;
    if (std::abs(normB - refB) > tolB)
        inputs |= 0x0100;
    const int tempC = 31 + static_cast<int>((step_ / 200) % 4);
    live_ = {u16(normA),
             u16(normB),
             u16(adcA),
             u16(adcB),
             kAmax,
             kBmax,
             maxA_,
             maxB_,
             minA_,
             minB_,
             u16(std::abs(normA - refA)),
             0, // no key pressed on the controller
             inputs,
             u16(tempC),
             ram_[0][W_TOL],
             ram_[0][W_REF]};
    return live_;
}

Answer Controller::handle(const Frame& request) {
    const Words& w = request.words;
    auto acknowledge = [&] {
        Words echo = w;
        echo[0] = kAck;
        return Answer{frameBytes(request.order, echo), true};
    };
    switch (request.order) {
    case ORD_SETRAM:
        setRam(w[0], w);
        return {};
    case ORD_SETEEPROM:
        setEeprom(w[0], w);
        return {};
    case ORD_GETRAM:
        return {frameBytes(request.order, ram(w[0])), false};
    case ORD_GETEEPROM:
        return {frameBytes(request.order, eeprom(w[0])), false};
    case ORD_ECHO:
        return acknowledge();
    case ORD_TEACH:
        ram_[0][W_REF] = measure()[0];
        return acknowledge();
    case ORD_VERSION: {
        std::vector<std::uint8_t> text(kFirmwareBytes, 0);
        std::copy_n(firmware_.begin(), std::min(firmware_.size(), kFirmwareBytes), text.begin());
        return {text, false};
    }
    case ORD_LIVE:
        return {frameBytes(request.order, measure()), false};
    case ORD_DATABLOCK: {
        const Package& p = package(w[1]);
        Words samples{};
        for (std::size_t i = 0; i < kWords; ++i)
            if (w[0] + i < kPackageSamples)
                samples[i] = p[w[0] + i];
        return {frameBytes(request.order, samples), false};
    }
    case ORD_DATA64: {
        // Offsets 0 and 128 ask for the package's first half, 64 and 192 for
        // its second half; samples past the package's end read as zero.
        const Package& p = package(w[1]);
        std::vector<std::uint8_t> block(kBlockBytes, 0);
        for (std::size_t i = 0; i < kBlockBytes / 2; ++i) {
            const std::size_t k = w[0] % kPackageSamples + i;
            if (k < kPackageSamples)
                putWord(&block[2 * i], p[k]);
        }
        return {block, false};
    }
    case ORD_RESET:
        ram_[0] = eeprom_[0];
        ram_[1] = eeprom_[1];
        trackersFresh_ = true;
        return acknowledge();
    case ORD_REFRESH:
        trackersFresh_ = true;
        capturePackages();
        return acknowledge();
    case ORD_FLASHINFO:
        flash_ = {w[0], w[1]};
        return acknowledge();
    default:
        return {};
    }
}

} // namespace mx12sim
