// The serial-port layer. Ports are numbered from 1. Port n is the device
// named by the environment variable MX12_COM<n> when that is set, else the
// system's own: COMn on Windows, /dev/ttyS<n-1> elsewhere (the directory is
// MX12_DEV_DIR when that is set). Ports above NUMBERED_COM_PORTS stand for the serial devices
// ListComPorts found (USB adapters and the like), unless MX12_COM<n> is set.
//
// A port's device may also be a device server on the network, named by a URL
// wherever a device goes (MX12_COM<n>, SetComPortDevice, OpenComConfig):
// socket://HOST:PORT is raw TCP, rfc2217://HOST:PORT telnet with the
// com-port option (RFC 2217), which sets the server's line as OpenComConfig
// asks. HOST is a host name, an IPv4 address or an IPv6 address in brackets
// (rfc2217://[::1]:4001). Every call below works the same on such a port.
//
// Results: a negative value is an error code (RS232Error); zero or more is
// success or a byte count. All calls are made on the GUI thread. None blocks
// longer than the port's time-out (SetComTime); a port that vanishes while
// open makes the calls fail instead of hanging.
//
// A call on a port number outside 1..MAX_COM_PORT gives InvalidPortNum, on a
// port that is not open PortNotOpenErr. Once the device has vanished or
// failed (a pulled adapter, the far side of a pseudo-terminal closed), every
// call on the port except CloseCom and OpenComConfig gives UnknownIOErr at
// once; CloseCom then frees the port for a new OpenComConfig. For a network
// device that is the server closing the connection, or the connection
// breaking.
#pragma once

#include <cstddef>

enum RS232Error : int {
    UnknownSysErr = -1,        // anything unexpected
    InvalidPortNum = -2,       // port number below 1 (or above the highest supported)
    PortNotOpenErr = -3,       // the port is not open
    UnknownIOErr = -4,         // the device failed during a transfer
    NoPortFoundErr = -6,       // the device does not exist
    CannotOpenPortErr = -7,    // the device exists but cannot be opened
    InvalidParameterErr = -13, // an argument is out of range
    TimeOutErr = -99,          // a write could not finish within the time-out
};

inline constexpr int MAX_COM_PORT = 32;
// Ports that stand for a device by their number alone (COM1 to COM16).
inline constexpr int NUMBERED_COM_PORTS = 16;

// Event bits of the receive callback.
enum : int {
    LWRS_RXFLAG = 0x0002,  // the event character has arrived
    LWRS_TXEMPTY = 0x0004, // the output queue has become empty
    LWRS_RECEIVE = 0x8000, // at least the notify count of bytes is waiting
};

using ComCallback = void (*)(int port, int eventMask, void* callbackData);

// Device that port n stands for (for showing next to the port number).
// Writes at most size - 1 characters. Returns 0, or InvalidPortNum, or
// InvalidParameterErr when there is no room at all (device null or size 0).
// An empty MX12_COM<n> counts as not set.
int GetComPortDevice(int port, char* device, std::size_t size);
// Makes port n stand for `device` (a path such as /dev/ttyUSB0) instead of
// its own device for the rest of the run, ahead of MX12_COM<n>; "" or nullptr
// gives the port its own device back. Returns 0 or InvalidPortNum.
int SetComPortDevice(int port, const char* device);
// Whether SetComPortDevice gave port n its device.
bool ComPortDeviceGiven(int port);

// A port as a port selector offers it.
struct ComPortEntry {
    int port;              // the number to open it by
    bool present;          // its device is there now
    char name[32];         // "COM1", or the found device's short name, e.g. "ttyUSB0"
    char device[260];      // the device it stands for
    char description[128]; // the adapter's description; empty for numbered ports
};
// Looks at the serial devices the system has now and lists the ports, at most
// max of them: the numbered ports whose device is there, then the devices
// found (USB and ACM adapters first, by their stable names where they have
// one), then the ports above NUMBERED_COM_PORTS given a network device, then
// the numbered ports whose device is not there, then the found devices of
// earlier calls that have gone. A network device counts as there: whether
// its server answers shows only when the port is opened. A found device gets
// the lowest free port number above NUMBERED_COM_PORTS and keeps it while the
// program runs, gone or not; a device that a numbered port already stands for
// is not listed again. Returns the number of entries.
int ListComPorts(ComPortEntry* entries, int max);
// The name a port is shown by ("COM1", "ttyUSB0"); as GetComPortDevice.
int GetComPortName(int port, char* name, std::size_t size);
// The system's reason for the last failure of OpenComConfig on the port, with
// what the operator can do about it where the system suggests something
// ("Permission denied - is the user in group dialout?"); empty after a
// success. As GetComPortDevice.
int GetComOpenFailure(int port, char* reason, std::size_t size);
// Who held the port when its last OpenComConfig failed because it is in use:
// the process id; -1 when the holder cannot be told; 0 when the port was not
// in use (or any number outside 1..MAX_COM_PORT).
int GetComPortHolder(int port);

// Why the device of a port failed while it was open, when there is more to
// say than that it is gone: for a network device "the server closed the
// connection", "the server gave the line to another client" or the system's
// reason; empty for a local device, and once the port opens again. Kept after
// CloseCom. As GetComPortDevice.
int GetComLossReason(int port, char* reason, std::size_t size);
// Checks a device name as OpenComConfig takes it, without opening anything:
// a path is taken as it is; a URL (a name with "://") must be one of the
// forms above. Returns 0, or InvalidParameterErr with the reason in `why`
// (at most size - 1 characters).
int CheckComDevice(const char* device, char* why, std::size_t size);

// Opens and configures a port. deviceName "" means the port's own device.
// parity: 0 none, 1 odd, 2 even. Queue sizes are in bytes. An already open
// port is closed and opened again.
//
// The input queue holds inputQueueSize bytes (0: 4096); bytes arriving while
// it is full are dropped. The output queue holds outputQueueSize bytes (0:
// 4096); both sizes go up to 1 MiB. No modem line is touched and there is no
// handshake, so a pseudo-terminal works as a port.
// The time-out starts at 5 s. Results: 0; InvalidPortNum; NoPortFoundErr when
// the device does not exist; CannotOpenPortErr when it exists but cannot be
// opened (permission, in use, not a terminal); InvalidParameterErr for a
// setting out of range or one the device refuses; UnknownSysErr for anything
// else (also when the Qt application does not exist yet). After a failure the
// port is closed.
//
// A network device is connected within 2.5 s, look-up and negotiation
// included, or the open fails: NoPortFoundErr for a host that is not found,
// CannotOpenPortErr for a refused connection, no route, a server that
// refuses the com-port option or binary mode, or closes the connection at
// once; TimeOutErr when nothing answered in time; InvalidParameterErr for a
// URL of no known form, or a server that sets the line otherwise than asked.
// A raw TCP port takes no settings: the server's own apply. An RFC 2217
// server is asked for the settings, no flow control and a purge of its
// buffers; it need not confirm the flow control, and confirmations later
// than 1 s are not waited for.
int OpenComConfig(int port, const char* deviceName, long baudRate, int parity, int dataBits,
                  int stopBits, int inputQueueSize, int outputQueueSize);
int CloseCom(int port); // harmless on a port that is not open
// Time-out of ComRd and ComWrt, in seconds (0 to 1e6; 0: do not wait).
int SetComTime(int port, double timeoutSeconds);
// 0: no hardware handshake, 1: RTS/CTS. A raw TCP device has no handshake to
// turn on (InvalidParameterErr); an RFC 2217 server is asked to switch.
int SetCTSMode(int port, int mode);
// Discards the input queue and what the driver holds for reading.
int FlushInQ(int port);
// Discards the output queue and what the driver has not sent yet. On a
// network device what the system has taken is on its way and stays so.
int FlushOutQ(int port);
// Puts count bytes on the line, even when no event loop runs: they are handed
// to the driver before the call returns. While the driver is full the call
// waits for room, at most the port's time-out; what the driver has not taken
// by then stays in the output queue and follows with the next serial call or
// event processing. Returns the number of bytes written (count on success;
// fewer when the output queue had no room for the rest within the time-out)
// or an error code (TimeOutErr when it took none). Every byte counted reaches
// the line unless FlushOutQ, CloseCom or a failing device discards it.
int ComWrt(int port, const char* buffer, int count);
// Copies up to count bytes from the input queue, waiting for them at most the
// port's time-out. Returns the number of bytes copied or an error code. A
// short count means the time-out passed (or the queue is full and smaller
// than count).
int ComRd(int port, char* buffer, int count);
// Bytes waiting in the input queue, including those that arrived while no
// event loop ran. Returns the count or an error code.
int GetInQLen(int port);
// Copies up to count of the bytes waiting in the input queue without taking
// them out and without waiting. Returns the number copied or an error code.
int ComPeek(int port, char* buffer, int count);
// Waits without processing events until at least count bytes wait in the
// input queue or maxWaitSeconds have passed (0: only looks), sleeping until
// input arrives rather than polling. Returns the bytes waiting, as GetInQLen
// does, or an error code.
int WaitInQLen(int port, int count, double maxWaitSeconds);
// Installs the receive callback; eventMask 0 or callback nullptr removes it.
// The callback is called only from event processing (RunUserInterface or
// ProcessSystemEvents) on the GUI thread, with the events that occurred:
// LWRS_RECEIVE once at least notifyCount bytes wait (again after more bytes
// arrive), LWRS_RXFLAG when eventChar arrived, LWRS_TXEMPTY when the output
// queue has drained.
//
// Never from inside a serial call: bytes arriving during one only schedule a
// check, and the check looks at the queue when it runs, so bytes that ComRd or
// FlushInQ took meanwhile raise no LWRS_RECEIVE. A callback that leaves bytes waiting
// is not called for them again until more arrive. Bytes waiting when the
// callback is installed count as arrived before it. LWRS_TXEMPTY follows a
// ComWrt once the driver has taken all the queued bytes. After removal nothing is
// delivered, not even for a check already scheduled. notifyCount must be 1 to
// the input queue's size when LWRS_RECEIVE is asked for, eventChar 0 to 255
// when LWRS_RXFLAG is; other event bits give InvalidParameterErr.
int InstallComCallback(int port, int eventMask, int notifyCount, int eventChar,
                       ComCallback callback, void* callbackData);
