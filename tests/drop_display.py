"""An X display that lets the first client through and drops every later one.

Usage: drop_display.py SERVER_SOCKET

Takes the first free display number from 60100 on (both its socket in
/tmp/.X11-unix and the abstract name libxcb tries first), prints it and
flushes. The first connection is passed on to the real server at
SERVER_SOCKET, both ways, until either side closes; every later connection is
accepted and closed at once, as a server that goes away right after a client
checked it. Runs until killed.
"""

import os
import selectors
import signal
import socket
import sys


def listen(number):
    path = "/tmp/.X11-unix/X%d" % number
    if os.path.exists(path) or os.path.exists("/tmp/.X%d-lock" % number):
        return None
    sockets = []
    try:
        for name in ("\0" + path, path):
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            sockets.append(s)
            s.bind(name)
            s.listen(8)
    except OSError:
        for s in sockets:
            s.close()
        return None
    return sockets, path


def main():
    server = sys.argv[1]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    os.makedirs("/tmp/.X11-unix", mode=0o1777, exist_ok=True)
    number = 60100
    found = listen(number)
    while found is None:
        number += 1
        found = listen(number)
    listeners, path = found
    print(number, flush=True)

    sel = selectors.DefaultSelector()
    for s in listeners:
        sel.register(s, selectors.EVENT_READ, "listen")
    passed = False
    try:
        while True:
            for key, _ in sel.select():
                if key.data == "listen":
                    client, _ = key.fileobj.accept()
                    if passed:
                        client.close()
                        continue
                    passed = True
                    upstream = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                    upstream.connect(server)
                    sel.register(client, selectors.EVENT_READ, upstream)
                    sel.register(upstream, selectors.EVENT_READ, client)
                    continue
                other = key.data
                data = key.fileobj.recv(65536)
                if data:
                    other.sendall(data)
                    continue
                for s in (key.fileobj, other):
                    sel.unregister(s)
                    s.close()
    finally:
        os.unlink(path)


if __name__ == "__main__":
    main()
