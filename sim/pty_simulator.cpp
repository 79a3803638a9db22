/*
 * Creates a pseudo-terminal pair already set raw at 19200 baud, records the slave's path for
 * clients, and hands both descriptors to Simulator::serve() on a thread. serve() serves the
 * master, keeps the slave open and closes both when it returns. stop() raises the base class's
 * stop flag and joins the thread; the destructor only calls stop().
 */
#include "sim/pty_simulator.h"

#include <cerrno>
#include <cstring>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace mx12sim {

PtySimulator::PtySimulator() {
    int master = -1;
    int slave = -1;
    termios raw{};
    cfmakeraw(&raw);
    cfsetispeed(&raw, B19200);
    cfsetospeed(&raw, B19200);
    raw.c_cflag |= CLOCAL | CREAD;
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0)
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    const char* name = ttyname(slave);
    if (name == nullptr) {
        close(master);
        close(slave);
        throw std::runtime_error("ttyname of the pseudo-terminal failed");
    }
    path_ = name;
    thread_ = std::thread([this, master, slave] { serve(master, slave); });
}

PtySimulator::~PtySimulator() {
    stop();
}

void PtySimulator::stop() {
    Simulator::stop();
    if (thread_.joinable())
        thread_.join();
}

} // namespace mx12sim
