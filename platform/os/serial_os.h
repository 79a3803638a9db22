// The part of the serial layer (rs232.cpp) that differs between systems:
// which device a numbered port stands for, and which serial devices the
// system has. Each system has its own implementation under os/<system>/,
// picked by CMake; everything else goes through QSerialPort.
#pragma once

#include <string>
#include <vector>

namespace serialos {

// The device port n (1 and up) stands for by its number, as QSerialPort
// takes it (on POSIX systems MX12_COM<n> names it when set).
std::string numberedDevice(int port);

// Whether each device is there now (one look at the system for all).
std::vector<bool> devicesPresent(const std::vector<std::string>& devices);

// A serial device the system has now, other than the numbered ports' own.
struct FoundDevice {
    std::string device;      // as QSerialPort takes it; a stable name where there is one
    std::string name;        // short name to list it by, e.g. ttyUSB0
    std::string description; // the adapter's description, may be empty
};
// USB and ACM adapters first, each kind in the order of its number.
std::vector<FoundDevice> foundDevices();

// What the operator can do about a failure to open a device, given the
// system's reason (its text in the present locale); empty when nothing is to
// be said.
std::string openFailureHint(const std::string& reason);

} // namespace serialos
