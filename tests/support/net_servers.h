// Servers on 127.0.0.1 for the network tests: ser2net (Debian's serial
// device server) serving the simulated controller's pseudo-terminal, mx12sim
// listening itself, and a port whose connections are never answered. Each
// takes a free port, and everything a test starts is stopped when its object
// goes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

// A TCP port of 127.0.0.1 that nothing listens on now.
inline int FreeTcpPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
        port = ntohs(a.sin_port);
    }
    close(fd);
    return port;
}

// Whether something listens on TCP port `port` of 127.0.0.1 now, as the
// system's table shows it; looking does not connect, so a server that
// serves one client at a time is not disturbed.
inline bool Listening(int port) {
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", port);
    std::ifstream table("/proc/net/tcp");
    for (std::string line; std::getline(table, line);) {
        // Columns: slot, local address, remote address, state (0A: listen).
        if (line.find(local) != std::string::npos && line.find(" 0A ") != std::string::npos) {
            return true;
        }
    }
    return false;
}

inline bool WaitUntil(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A plain TCP client of 127.0.0.1:port (-1 when it cannot connect), for a
// test that plays a second client.
inline int ConnectTcp(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A port whose connections are never answered, as a host that drops them
// (a firewall, no route): it listens with a backlog of one, which a first
// connection fills and nobody accepts, so the system lets the next
// connection's attempts go unanswered.
class UnansweredPort {
  public:
    UnansweredPort() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            listen(listener_, 0) == 0 &&
            getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
            port_ = ntohs(a.sin_port);
            filler_ = ConnectTcp(port_);
        }
    }
    ~UnansweredPort() {
        for (int fd : {filler_, listener_}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;
    int port() const { return port_; }

  private:
    int listener_ = -1;
    int filler_ = -1;
    int port_ = 0;
};

// ser2net serving one serial device on 127.0.0.1, with one accepter: "tcp"
// (raw), "telnet(rfc2217)" or "telnet" (without the com-port option). Its
// configuration, pid file and output stay in a directory of its own.
class Ser2net {
  public:
    static constexpr const char* kProgram = "/usr/sbin/ser2net";
    static bool Installed() { return access(kProgram, X_OK) == 0; }

    Ser2net() {
        char dirTemplate[] = "/tmp/mx12-ser2net.XXXXXX";
        if (mkdtemp(dirTemplate) != nullptr) {
            dir_ = dirTemplate;
        }
    }
    ~Ser2net() {
        Stop();
        if (!dir_.empty()) {
            std::filesystem::remove_all(dir_);
        }
    }
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    // Starts it serving `device` at 19200 8N1 with `accepter` and the given
    // option lines ("chardelay: false", "kickolduser: true"), on `port` (0: a
    // free one), and waits until it listens. False, with the reason in
    // `error`, when it does not within 5 s.
    bool Start(const std::string& device, const std::string& accepter,
               const std::vector<std::string>& options, std::string& error, int port = 0) {
        if (!Installed()) {
            error = "ser2net is not installed (tools/install-deps.sh installs it)";
            return false;
        }
        accepter_ = accepter;
        port_ = port != 0 ? port : FreeTcpPort();
        const std::string config = dir_ + "/ser2net.yaml";
        {
            std::ofstream yaml(config);
            // Telnet stacks on TCP; a raw accepter is TCP alone.
            const std::string stack = accepter == "tcp" ? "" : accepter + ",";
            yaml << "connection: &line\n"
                 << "  accepter: " << stack << "tcp,127.0.0.1," << port_ << "\n"
                 << "  connector: serialdev," << device << ",19200n81,local\n";
            if (!options.empty()) {
                yaml << "  options:\n";
                for (const std::string& option : options) {
                    yaml << "    " << option << "\n";
                }
            }
        }
        // -n: stays in the foreground; -u: takes no UUCP lock files.
        process_ = std::make_unique<ChildProcess>(
            kProgram, std::vector<std::string>{"-n", "-u", "-c", config, "-P", dir_ + "/pid"});
        if (!process_->started() || !WaitUntil([&] { return Listening(port_); }, 5.0)) {
            error = "ser2net did not listen on port " + std::to_string(port_);
            return false;
        }
        return true;
    }

    int Port() const { return port_; }
    // The program's device for it: rfc2217:// for a telnet accepter.
    std::string Url() const {
        const bool telnet = accepter_.rfind("telnet", 0) == 0;
        return std::string(telnet ? "rfc2217://" : "socket://") +
               "127.0.0.1:" + std::to_string(port_);
    }
    // The server dies at once, as a killed or crashed one does.
    void Kill() {
        if (process_) {
            process_->stop(SIGKILL);
        }
    }
    void Stop() {
        if (process_) {
            process_->stop(SIGTERM);
        }
    }

  private:
    std::string dir_;
    std::string accepter_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};
