// The part of the serial layer (rs232.cpp) that differs between systems:
// which device a numbered port stands for, and which serial devices the
// system has. Each system has its own implementation under os/<system>/,
// picked by CMake; everything else goes through QSerialPort.
#pragma once

#include <string>
#include <vector>

namespace serialos {

// The system's own device of number n (1 and up), as QSerialPort takes it;
// the serial layer asks for it when the operator named no device for port n.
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

// The device itself, every link on the way resolved, so that two names of
// one device (a stable name and the device node it leads to) open, and lock,
// the same thing; the name as given when it leads nowhere.
std::string realDevice(const std::string& device);

// Makes the descriptor of a port just opened the program's hold on its
// device: a lock that no other program of ours gets past and that ends with
// the process however it ends (a kill included), instead of the terminal's
// exclusive mode, which a killed program would leave behind for every
// normal user. Returns 0; or, when another process holds the device, its
// process id (-1 when it cannot be told), and the port must be closed again.
int holdDevice(long long handle);

// Who holds `device` now, after it could not be opened: a process id, -1
// for a holder that cannot be told (lockRefused: the opening was refused
// for another program's lock), or 0 when it is not in use.
int deviceHolder(const std::string& device, bool lockRefused);

// What the operator can do about a failure to open a device, given the
// system's reason (its text in the present locale); empty when nothing is to
// be said.
std::string openFailureHint(const std::string& reason);

} // namespace serialos
