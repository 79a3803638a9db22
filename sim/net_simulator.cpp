/*
 * Runs the simulated controller behind a TCP listener. The constructor binds the address and
 * starts run() on its own thread; run() waits on the listener and a self-pipe, accepts a client
 * and hands it to relay(). relay() starts Simulator::serve() on one end of a UNIX socket pair and
 * copies bytes between the other end and the client, passing them through TelnetServer when
 * rfc2217 is set. stop() and dropClient() only set an atomic flag and write to the pipe, and the
 * poll loops check the flags after draining it. A newcomer accepted under kickOld is returned by
 * relay() and served next without another accept.
 */
#include "sim/net_simulator.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace mx12sim {

namespace {

constexpr const char* kKickText = "kicked off, new user is coming\r\n";
constexpr const char* kInUseText = "Port already in use\r\n";

// Writes all of `bytes`; false when the other side is gone or stuck (a
// client's socket gives up after its send time-out).
bool writeAll(int fd, const char* bytes, std::size_t count) {
    // Loops because send() may take only part of the bytes. An interrupted send is retried, and a
    // zero or error result ends the write. MSG_NOSIGNAL makes a write to a closed peer an error
    // instead of a SIGPIPE.
    while (count > 0) {
        const ssize_t n = send(fd, bytes, count, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const std::string& bytes) {
    return writeAll(fd, bytes.data(), bytes.size());
}

// Tries each address getaddrinfo returns until one socket binds and listens, and throws with the
// last failure's errno text if none does. With port 0 the system picks the port, so boundPort is
// read back through getsockname.
int listenOn(const std::string& host, int port, int& boundPort) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int error = getaddrinfo(host.c_str(), service.c_str(), &hints, &found))
        throw std::runtime_error("cannot listen on " + host + ": " + gai_strerror(error));
    int fd = -1;
    std::string why = "no address";
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        const int on = 1;
        // SO_REUSEADDR lets a new listener bind a port that still has connections in TIME_WAIT
        // from an earlier run.
        if (fd >= 0 && (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
                        bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 4) != 0)) {
            why = std::strerror(errno);
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0)
        throw std::runtime_error("cannot listen on " + host + ":" + service + ": " + why);
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    boundPort = address.ss_family == AF_INET6
                    ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                    : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    return fd;
}

// The time a poll may sleep until `due` (seconds of the steady clock; a
// negative value: no limit), in whole milliseconds rounded up.
int pollTimeout(double due) {
    if (due < 0)
        return -1;
    const double left = due - steadySeconds();
    // The added millisecond rounds the truncated value up, so poll does not wake just before the
    // due time. For example, 2.3 ms left gives 2 + 1 = 3 ms.
    return left <= 0 ? 0 : static_cast<int>(left * 1000) + 1;
}

} // namespace

NetSimulator::NetSimulator(const Options& options) : options_(options) {
    listener_ = listenOn(options.host, options.port, port_);
    // The pipe is non-blocking, so wakeServer() cannot block on a full pipe and the drain loops
    // stop at EAGAIN.
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(listener_);
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    // The thread starts only after listener_ and wake_ are ready, because run() polls both at
    // once.
    thread_ = std::thread([this] { run(); });
}

NetSimulator::~NetSimulator() {
    // stop() joins the thread before the pipe is closed, so run() never polls a closed descriptor.
    stop();
    for (int fd : wake_)
        if (fd >= 0)
            close(fd);
}

std::string NetSimulator::url() const {
    const bool v6 = options_.host.find(':') != std::string::npos;
    return std::string(options_.rfc2217 ? "rfc2217://" : "socket://") + (v6 ? "[" : "") +
           options_.host + (v6 ? "]" : "") + ":" + std::to_string(port_);
}

void NetSimulator::wakeServer() {
    const char c = 1;
    if (write(wake_[1], &c, 1) < 0) {
        // A full pipe already holds a wake-up.
    }
}

void NetSimulator::stop() {
    // stopping_ is set before the wake-up, so the loop sees it once it drains the pipe. The
    // listener is closed only after the join, because run() and relay() poll it.
    stopping_.store(true);
    Simulator::stop();
    wakeServer();
    if (thread_.joinable())
        thread_.join();
    if (listener_ >= 0) {
        close(listener_);
        listener_ = -1;
    }
}

void NetSimulator::dropClient() {
    // When no client is connected, run() clears this flag on its next wake-up. A drop asked for
    // between clients therefore does not hit the next client.
    dropping_.store(true);
    wakeServer();
}

TelnetServer::Settings NetSimulator::lineSettings() const {
    std::lock_guard lock(settingsMutex_);
    return settings_;
}

void NetSimulator::run() {
    // client carries a connection over between turns. At -1 the loop waits for a new connection,
    // while a descriptor returned by relay() is served at once.
    int client = -1;
    while (!stopping_.load()) {
        if (client < 0) {
            pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            // There is no time-out here: only a connection or a wake-up ends the wait. Any poll
            // failure other than an interrupt ends the server thread.
            if (poll(fds, 2, -1) < 0 && errno != EINTR)
                break;
            if (fds[1].revents & POLLIN) {
                char drain[64];
                while (read(wake_[0], drain, sizeof drain) > 0) {
                }
                dropping_.store(false);
            }
            if (stopping_.load() || !(fds[0].revents & POLLIN))
                continue;
            client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
        }
        // A client that takes the line over is served next.
        client = relay(client);
    }
    // A newcomer handed back by relay() just as stopping began is closed without being served.
    if (client >= 0)
        close(client);
}

int NetSimulator::relay(int client) {
    // Counts every call, including newcomers that took the line over.
    ++connections_;
    const int on = 1;
    // TCP_NODELAY sends small answer frames without Nagle's delay.
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A client that stops reading cannot hold the server up for long.
    const timeval sendTimeout{2, 0};
    setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);

    // The controller is served on one end of a socket pair; this thread
    // carries the bytes between the other end and the client.
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        close(client);
        return -1;
    }
    const int line = pair[0];
    // serve() closes pair[1] itself when it returns.
    std::thread serving([this, fd = pair[1]] { serve(fd); });

    TelnetServer telnet(options_.telnet);
    // Under rfc2217 the telnet greeting goes out first. If the client is already gone, the loop is
    // skipped and the line is torn down.
    bool open = !options_.rfc2217 || writeAll(client, telnet.greeting());
    // Com-port answers held back by answerDelay, with the time each is due.
    std::vector<std::pair<double, std::string>> held;
    // Holds the newcomer to return when kickOld hands the line over; otherwise it stays -1.
    int next = -1;
    std::uint8_t buf[4096];
    while (open && !stopping_.load()) {
        pollfd fds[4] = {
            {client, POLLIN, 0}, {line, POLLIN, 0}, {listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // poll sleeps only until the earliest held answer is due. Entries are appended with now
        // plus a constant delay, so the front is always the earliest.
        if (poll(fds, 4, pollTimeout(held.empty() ? -1 : held.front().first)) < 0 && errno != EINTR)
            break;
        if (fds[3].revents & POLLIN) {
            char drain[64];
            while (read(wake_[0], drain, sizeof drain) > 0) {
            }
            // exchange clears the flag as it reads it, so one dropClient() drops exactly one
            // connection.
            if (dropping_.exchange(false))
                break;
        }
        while (!held.empty() && held.front().first <= steadySeconds()) {
            open = writeAll(client, held.front().second);
            held.erase(held.begin());
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = read(client, buf, sizeof buf);
            // A zero from read means the client has closed. EINTR and EAGAIN are not treated as
            // errors, and both data paths below are skipped because n is not positive.
            if (n <= 0 && !(n < 0 && (errno == EINTR || errno == EAGAIN)))
                break;
            if (n > 0 && !options_.rfc2217) {
                writeAll(line, reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
            } else if (n > 0) {
                std::string data, reply, answers;
                // fromClient splits the bytes into data for the controller, replies for the client
                // and com-port answers; only the answers can be held back by answerDelay.
                telnet.fromClient(buf, static_cast<std::size_t>(n), data, reply, answers);
                {
                    // Noted before the answers go out: a client that has them
                    // may ask at once.
                    std::lock_guard lock(settingsMutex_);
                    settings_ = telnet.settings();
                }
                writeAll(line, data);
                open = writeAll(client, reply);
                if (!answers.empty() && options_.answerDelay > 0)
                    held.emplace_back(steadySeconds() + options_.answerDelay, answers);
                else
                    open = open && writeAll(client, answers);
            }
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            // The controller's answers; an end means a hang-up fault.
            const ssize_t n = read(line, buf, sizeof buf);
            if (n <= 0 && !(n < 0 && errno == EINTR))
                break;
            std::string out;
            // Under rfc2217, the controller's bytes pass through TelnetServer::escape before they
            // reach the client.
            if (options_.rfc2217)
                TelnetServer::escape(buf, static_cast<std::size_t>(n), out);
            else
                out.assign(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
            open = writeAll(client, out);
        }
        if (fds[2].revents & POLLIN) {
            // A client that has just left is not in the newcomer's way.
            char peek;
            // A zero from the non-blocking peek means the current client has already closed.
            // relay() then returns -1, and run() accepts the waiting newcomer from the
            // still-readable listener.
            if (recv(client, &peek, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
                break;
            const int newcomer = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (newcomer >= 0 && options_.kickOld) {
                writeAll(client, kKickText, std::strlen(kKickText));
                next = newcomer;
                break;
            }
            if (newcomer >= 0) {
                // Without kickOld the newcomer gets the refusal text and is closed, and the
                // current client keeps the line.
                writeAll(newcomer, kInUseText, std::strlen(kInUseText));
                close(newcomer);
            }
        }
    }
    close(client);
    // The controller's end sees the line hang up and its serve() returns.
    shutdown(line, SHUT_RDWR);
    close(line);
    // The join comes before the hungUp() check, so that check sees how this connection's serve()
    // ended.
    serving.join();
    if (hungUp())
        ++hangUps_;
    rearm();
    return next;
}

} // namespace mx12sim
