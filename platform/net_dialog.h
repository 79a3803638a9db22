// The dialog that asks the operator for a serial device server on the
// network: its host, its TCP port and the kind of line it serves (telnet
// with RFC 2217, or raw TCP). Nothing of it is stored: it proposes what was
// chosen last in this run.
#pragma once

#include <cstddef>

// Modal. Writes the device chosen, as a URL (rfc2217://HOST:PORT or
// socket://HOST:PORT; an IPv6 address gets its brackets), into `url` and
// returns 1; returns 0 when the operator cancelled, and a negative
// ToolkitError when the toolkit has not started or the URL does not fit in
// `size`. OK stays dimmed while the host is empty or not a host name or
// address, and a line under the fields says why.
int NetworkDevicePopup(char* url, std::size_t size);
