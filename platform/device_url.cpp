#include "platform/device_url.h"

#include <cctype>
#include <cstring>

namespace deviceurl {

namespace {

constexpr const char* kForms = "socket://HOST:PORT or rfc2217://HOST:PORT";

bool IsSchemeChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

// A host name or an IPv4 address: letters, digits, dots, hyphens and
// underscores, as resolvers take them.
bool IsHostName(const std::string& host) {
    if (host.empty()) {
        return false;
    }
    for (char c : host) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '.' && c != '-' && c != '_') {
            return false;
        }
    }
    return true;
}

// What goes between the brackets: hexadecimal groups and colons, an IPv4
// tail, and a zone after '%'.
bool IsIpv6(const std::string& host) {
    const std::size_t zone = host.find('%');
    const std::string address = host.substr(0, zone);
    // The address needs at least one colon, and a '%' at the very end is refused: "fe80::1%eth0"
    // passes here, "fe80::1%" does not.
    if (address.find(':') == std::string::npos || zone + 1 == host.size()) {
        return false;
    }
    for (char c : address) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0 && c != ':' && c != '.') {
            return false;
        }
    }
    // A zone after '%' must pass as a host name, as "eth0" does.
    return zone == std::string::npos || IsHostName(host.substr(zone + 1));
}

} // namespace

bool IsDeviceUrl(const std::string& device) {
    const std::size_t colon = device.find("://");
    // A "://" at position 0 is refused, so "://host:1" has no scheme and is no URL.
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    for (std::size_t i = 0; i < colon; ++i) {
        if (!IsSchemeChar(device[i])) {
            return false;
        }
    }
    return std::isalpha(static_cast<unsigned char>(device[0])) != 0;
}

bool ParseDeviceUrl(const std::string& device, DeviceUrl& url, std::string& why) {
    const auto fail = [&](const std::string& reason) {
        why = device + ": " + reason;
        return false;
    };
    const std::size_t sep = device.find("://");
    if (sep == std::string::npos) {
        return fail(std::string("not a network device, which is ") + kForms);
    }
    std::string scheme = device.substr(0, sep);
    for (char& c : scheme) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (scheme != "socket" && scheme != "rfc2217") {
        return fail("unknown kind of network device \"" + scheme + "://\"; use " + kForms);
    }
    url.rfc2217 = scheme == "rfc2217";
    const std::string rest = device.substr(sep + 3);

    std::size_t portAt = 0;
    if (!rest.empty() && rest[0] == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string::npos) {
            return fail("the IPv6 address has no closing bracket");
        }
        // For "[::1]:4001", close is 4, and substr(1, 3) gives "::1" without the brackets.
        url.host = rest.substr(1, close - 1);
        if (!IsIpv6(url.host)) {
            return fail("\"" + url.host + "\" is no IPv6 address");
        }
        if (close + 1 >= rest.size() || rest[close + 1] != ':') {
            return fail(std::string("no port after the address; use ") + kForms);
        }
        // The port starts just after "]:", at index 6 in "[::1]:4001".
        portAt = close + 2;
    } else {
        const std::size_t colon = rest.find(':');
        if (colon == std::string::npos) {
            return fail(std::string("no port; use ") + kForms);
        }
        // A host name holds no colon: more than one is an IPv6 address.
        if (colon != rest.rfind(':')) {
            return fail("an IPv6 address goes in brackets, as in " + scheme + "://[::1]:4001");
        }
        url.host = rest.substr(0, colon);
        if (url.host.empty()) {
            return fail(std::string("no host; use ") + kForms);
        }
        if (!IsHostName(url.host)) {
            return fail("\"" + url.host + "\" is no host name or address");
        }
        portAt = colon + 1;
    }
    const std::string port = rest.substr(portAt);
    // Digits only and at most five of them, so std::stoi can neither throw nor overflow, and a
    // sign such as "+1" is refused. A value like "99999" passes this check and is refused by the
    // range check below.
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos) {
        return fail("the port is a number from 1 to 65535, not \"" + port + "\"");
    }
    url.port = std::stoi(port);
    if (url.port < 1 || url.port > 65535) {
        return fail("the port is a number from 1 to 65535, not \"" + port + "\"");
    }
    return true;
}

} // namespace deviceurl
