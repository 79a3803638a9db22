// The one part of the serial layer (rs232.cpp) that differs between systems:
// which device a port number stands for. Each system has its own
// implementation under os/<system>/, picked by CMake; everything else goes
// through QSerialPort.
#pragma once

#include <string>

namespace serialos {

// Device name that port n (1 and up) stands for, as QSerialPort takes it.
std::string portDevice(int port);

} // namespace serialos
