// A device on the network, named where a device path goes:
// socket://HOST:PORT, raw TCP, and rfc2217://HOST:PORT, telnet with the
// com-port option (RFC 2217). HOST is a host name, an IPv4 address, or an
// IPv6 address in brackets ([::1]).
#pragma once

#include <string>

namespace deviceurl {

struct DeviceUrl {
    bool rfc2217 = false;
    std::string host; // without brackets
    int port = 0;     // 1 to 65535
};

// Whether `device` is written as a URL (a scheme followed by "://"), which
// ParseDeviceUrl then has to accept. A path never is.
bool IsDeviceUrl(const std::string& device);

// Takes a URL apart. False with the reason in `why`, which names the device,
// when it is no network device this layer can open.
bool ParseDeviceUrl(const std::string& device, DeviceUrl& url, std::string& why);

} // namespace deviceurl
