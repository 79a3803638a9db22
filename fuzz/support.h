// What the fuzz targets share: the check that ends a run, and the
// controller's end of a pseudo-terminal whose other end is the program's port.
#pragma once

#include <QAbstractEventDispatcher>
#include <QEventLoop>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/toolkit.h"

namespace fuzz {

// A broken rule ends the run; libFuzzer keeps the input that broke it.
inline void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// Starts the toolkit offscreen, as the program's own start does on a display.
inline void StartToolkit(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Require(InitToolkit(*argc, *argv) == 1);
}

// Word `at` of bytes from the line, high byte first.
inline std::uint16_t Word(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) << 8 |
                                      static_cast<unsigned char>(bytes[at + 1]));
}

// Whether bytes from the line begin with the sync word 0x0055.
inline bool InStep(std::string_view bytes) {
    return bytes.size() >= 2 && bytes[0] == '\x00' && bytes[1] == '\x55';
}

// Longest real time the line may take to pass bytes on, or the program to
// take in what arrived, before the target counts it as a hang.
inline constexpr std::chrono::seconds kLineBound{3};

// A pseudo-terminal pair in raw mode. The program opens the slave by its
// path as a serial port; the target plays the controller on the master. The
// clocks here are real ones: the program's Timer may be replaced.
class PtyLine {
  public:
    // Opens the pair and makes the slave port `port` (MX12_COM<port>).
    explicit PtyLine(int port) {
        termios raw{};
        cfmakeraw(&raw);
        cfsetispeed(&raw, B19200);
        cfsetospeed(&raw, B19200);
        raw.c_cflag |= CLOCAL | CREAD;
        Require(openpty(&master_, &slave_, nullptr, &raw, nullptr) == 0);
        Require(fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK) == 0);
        const char* path = ttyname(slave_);
        Require(path != nullptr);
        Require(setenv(("MX12_COM" + std::to_string(port)).c_str(), path, 1) == 0);
    }
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    // Bytes that arrived at the slave and wait for the program to read them.
    // The slave descriptor kept here shares its input with the program's.
    int Arrived() const {
        int count = 0;
        Require(ioctl(slave_, FIONREAD, &count) == 0);
        return count;
    }

    // Writes count bytes to the master and returns once they have all
    // arrived at the slave (the pseudo-terminal passes them on
    // asynchronously), so that the program's next look at its port sees
    // them.
    void Send(const char* bytes, std::size_t count) {
        const int before = Arrived();
        const auto deadline = std::chrono::steady_clock::now() + kLineBound;
        std::size_t written = 0;
        while (written < count) {
            const ssize_t n = write(master_, bytes + written, count - written);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
                continue;
            }
            Require(n < 0 && errno == EAGAIN && std::chrono::steady_clock::now() < deadline);
            pollfd room{master_, POLLOUT, 0};
            poll(&room, 1, 1);
        }
        while (Arrived() < before + static_cast<int>(count)) {
            Require(std::chrono::steady_clock::now() < deadline);
        }
    }
    void Send(const std::string& bytes) { Send(bytes.data(), bytes.size()); }

    // Reads count bytes the program wrote, waiting for them at most
    // kLineBound. Returns how many came.
    std::size_t Receive(char* bytes, std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + kLineBound;
        std::size_t got = 0;
        while (got < count) {
            const ssize_t n = read(master_, bytes + got, count - got);
            if (n > 0) {
                got += static_cast<std::size_t>(n);
                continue;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                break;
            }
            pollfd input{master_, POLLIN, 0};
            poll(&input, 1,
                 static_cast<int>(
                     std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count()));
        }
        return got;
    }

    // Throws away whatever the program has written so far.
    void DropWritten() {
        char scrap[256];
        while (read(master_, scrap, sizeof scrap) > 0) {
        }
    }

  private:
    int master_ = -1;
    int slave_ = -1;
};

// Processes events until none is pending and every byte that arrived at the
// slave has been taken in by the serial layer. ProcessSystemEvents(0) does
// the same pass but does not tell whether anything ran.
inline void Settle(const PtyLine& line) {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    Require(dispatcher != nullptr);
    const auto deadline = std::chrono::steady_clock::now() + kLineBound;
    for (;;) {
        const bool ran = dispatcher->processEvents(QEventLoop::AllEvents);
        if (!ran && line.Arrived() == 0) {
            return;
        }
        Require(std::chrono::steady_clock::now() < deadline);
    }
}

} // namespace fuzz
