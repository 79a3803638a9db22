// Operating-system parts of the serial layer (rs232.cpp). Each system has its
// own implementation under os/<system>/, picked by CMake; the shared code
// reaches the device only through these calls and QSerialPort.
//
// None of these calls blocks longer than the time it is given, and none
// raises a signal on a vanished device: they report it as a failure.
#pragma once

#include <QSerialPort>

#include <string>
#include <utility>

namespace serialos {

// What QSerialPort::handle() gives: a file descriptor, or a Windows handle.
using Handle = decltype(std::declval<QSerialPort&>().handle());

// Device name that port n (1 and up) stands for.
std::string portDevice(int port);
// Full location of a device name as QSerialPort resolves it (bare names live
// in the system's device directory), and whether something exists there.
std::string deviceLocation(const std::string& name);
bool deviceExists(const std::string& location);

enum class Wait { Ready, TimedOut, Failed };
// Waits until input is waiting (or output has room), at most timeoutMs
// milliseconds; 0 only looks. Failed: the device has hung up or gone.
Wait waitReadable(Handle handle, int timeoutMs);
Wait waitWritable(Handle handle, int timeoutMs);

// Reads what the driver holds, up to size bytes, without waiting. Returns the
// count, 0 when nothing waits, or -1 when the device has failed.
long readSome(Handle handle, char* buffer, long size);
// Hands up to size bytes to the driver without waiting. Returns the count,
// 0 when the driver has no room now, or -1 when the device has failed.
long writeSome(Handle handle, const char* data, long size);

// Discards what the driver holds for reading, or has not yet sent.
bool discardInput(Handle handle);
bool discardOutput(Handle handle);

// True when the device has hung up, vanished or the handle is not valid.
bool hasFailed(Handle handle);

} // namespace serialos
