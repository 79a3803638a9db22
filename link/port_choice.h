// The port a program starts on, named on its command line the same way for
// the window and the command-line program: --port N (port N, that is
// MX12_COM<N> when set, else /dev/ttyS<N-1>; COMN on Windows) and
// --device PATH (the device itself, which port N then stands for).
#pragma once

#include <cstddef>

namespace mx12 {

struct PortChoice {
    int port = 1;
    const char* device = nullptr; // nullptr: the port's own device
};

// Takes --port N, --port=N, --device PATH and --device=PATH out of argv
// (argc and argv shrink; what is left keeps its order). Returns 0; or -1 with
// the reason in `error` for a port that is no number from 1 to 32, or an
// option without its value.
int TakePortOptions(int& argc, char** argv, PortChoice& choice, char* error, std::size_t size);

// Makes choice.port stand for choice.device when one was given.
void ApplyPortChoice(const PortChoice& choice);

} // namespace mx12
