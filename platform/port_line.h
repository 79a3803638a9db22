// Inside the serial layer: an open port's way to its device. rs232.cpp keeps
// each port's input queue, time-out and receive callback, the same for every
// kind of device; a line only moves bytes between that queue and its device:
// the local serial device (serial_line.cpp), or a device server on the
// network (net_line.cpp). The layer above cannot tell them apart.
//
// A line tells rs232.cpp what its device did through LineArrived,
// LineWritten and LineFailed, from event processing or from inside its own
// waits, the same way for every kind.
#pragma once

#include "platform/device_url.h"

#include <cstddef>
#include <memory>
#include <string>

namespace portline {

class Line {
  public:
    Line() = default;
    virtual ~Line() = default;
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // Takes in everything the device has brought; copies up to `max` bytes of
    // the line's data into `into` and drops the rest, as a full receiver
    // would lose it. Returns the number copied.
    virtual std::size_t Read(char* into, std::size_t max) = 0;
    // Lets the device bring bytes for up to `ms` milliseconds (0: only what
    // is there now), handing queued output on to it on the way.
    virtual void Wait(int ms) = 0;
    // Queues up to `count` bytes for the device; returns how many it took.
    virtual long long Write(const char* bytes, long long count) = 0;
    // Bytes queued and not yet taken by the system.
    virtual long long Queued() const = 0;
    // Waits up to `ms` milliseconds for the system to take queued bytes.
    virtual void WaitWritten(int ms) = 0;
    // Drop what has arrived and not been read, or what is queued and not
    // sent, as far as this kind of device can reach. False when it failed.
    virtual bool DiscardInput() = 0;
    virtual bool DiscardOutput() = 0;
    // Turns RTS/CTS handshake on or off. Returns 0 or an RS232Error.
    virtual int SetHandshake(bool on) = 0;
    // After a call that failed: whether the device is still there.
    virtual bool Present() = 0;
    // Ends the use of a device that failed: its signals stop and it closes.
    virtual void Close() = 0;
    // Why the device failed, when there is more to say than that it is gone.
    virtual std::string LossReason() const { return {}; }
};

// What a line's device did, told to the port it belongs to.
void LineArrived(int port);
void LineWritten(int port);
void LineFailed(int port);

// Marks a serial call under way for as long as it lives: bytes that a line's
// own waits bring meanwhile are told to the receive callback by a posted
// check, never from inside the wait. A line's wait outside the calls of
// rs232.cpp (a look at the device from a signal) is marked the same way.
class InSerialCall {
  public:
    InSerialCall();
    ~InSerialCall();
    InSerialCall(const InSerialCall&) = delete;
    InSerialCall& operator=(const InSerialCall&) = delete;
};

// Whether a receive callback called straight from a line's signal runs now.
// A line deleted meanwhile leaves its device to be deleted later, as the
// device is still inside that signal.
bool InsidePortSignal();

// The settings a port is opened with.
struct LineSettings {
    long baudRate = 19200;
    int parity = 0; // 0 none, 1 odd, 2 even
    int dataBits = 8;
    int stopBits = 1;
};

// Open a line for `port`. Each returns 0 or an RS232Error; on failure the
// system's reason, for the operator, is in `failure`.
// `holder`: who holds the device when it is in use (a process id, -1 when
// it cannot be told), else 0.
int OpenSerialLine(int port, const std::string& device, const LineSettings& settings,
                   std::unique_ptr<Line>& line, std::string& failure, int& holder);
// Connects, and for RFC 2217 agrees on the com-port option and sets the line,
// all within a few seconds.
int OpenNetLine(int port, const deviceurl::DeviceUrl& url, const LineSettings& settings,
                std::unique_ptr<Line>& line, std::string& failure);

} // namespace portline
