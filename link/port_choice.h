// The port a program starts on, named on its command line the same way for
// the window and the command-line program: --port N (port N, that is
// MX12_COM<N> when set, else /dev/ttyS<N-1>; COMN on Windows) and
// --device DEVICE (the device itself, which port N then stands for: a path,
// or a device server on the network, socket://HOST:PORT or
// rfc2217://HOST:PORT).
#pragma once

#include <cstddef>

namespace mx12 {

struct PortChoice {
    int port = 1;
    const char* device = nullptr; // nullptr: the port's own device
};

// Takes --port N, --port=N, --device DEVICE and --device=DEVICE out of argv
// (argc and argv shrink; what is left keeps its order). Returns 0; or -1 with
// the reason in `error` for a port that is no number from 1 to 32, a network
// device of no known form, or an option without its value.
int TakePortOptions(int& argc, char** argv, PortChoice& choice, char* error, std::size_t size);

// Checks a device as a port takes it, without opening it: a path as it is,
// a network device in one of its forms. Returns 0, or -1 with the reason,
// which names the device, in `why`.
int CheckDeviceName(const char* device, char* why, std::size_t size);

// Makes choice.port stand for choice.device when one was given.
void ApplyPortChoice(const PortChoice& choice);

// The port that stands for the network device `url` for the rest of the run:
// the one that already does, else the highest number above the numbered
// ports that stands for no device, which is given it. 0 when every number is
// taken.
int NetworkPort(const char* url);

} // namespace mx12
