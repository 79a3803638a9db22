// The simulated controller behind a device server of its own, for tests and
// training without a real one: listens on a TCP address and serves one
// client at a time, raw (as socket:// devices speak) or with telnet and the
// com-port option (as rfc2217:// devices speak). The controller's state,
// pacing and faults carry over from one connection to the next, as a
// controller behind a real server keeps them.
//
// A client connecting while another is served is turned away with the text
// "Port already in use", or, with kickOld, takes the line over: the old one
// gets the text ser2net sends then ("kicked off, new user is coming") and is
// disconnected. A hang-up fault closes the connection; the next client is
// served as usual.
//
// Thread safety: as Simulator; the server runs on threads of its own.
#pragma once

#include "sim/simulator.h"
#include "sim/telnet_server.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace mx12sim {

class NetSimulator : public Simulator {
  public:
    struct Options {
        bool rfc2217 = false;
        std::string host = "127.0.0.1";
        int port = 0; // 0: a free port, chosen by the system
        bool kickOld = false;
        TelnetServer::Behaviour telnet;
        // Seconds before the server answers a com-port command.
        double answerDelay = 0;
    };

    // Listens and starts serving. Throws std::runtime_error when the address
    // cannot be listened on.
    explicit NetSimulator(const Options& options);
    // Stops serving, closes the listener and joins the threads.
    ~NetSimulator() override;

    // The device as the program names it: "socket://127.0.0.1:41234",
    // "rfc2217://[::1]:4001".
    std::string url() const;
    int port() const { return port_; }
    // Stops serving and listening; harmless when already stopped.
    void stop();
    // Closes the connection being served, as a server that went away does;
    // the next client is served as usual.
    void dropClient();
    // Clients accepted and served so far, and the connections a hang-up
    // fault closed.
    int connections() const { return connections_.load(); }
    int hangUps() const { return hangUps_.load(); }
    // What the last client set over RFC 2217; zeros for a raw server.
    TelnetServer::Settings lineSettings() const;

  private:
    void run();
    // Serves one client until it leaves, is dropped or a newer one takes
    // over; returns that newer client, or -1.
    int relay(int client);
    void wakeServer();

    Options options_;
    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> dropping_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> hangUps_{0};
    mutable std::mutex settingsMutex_;
    TelnetServer::Settings settings_;
    std::thread thread_;
};

} // namespace mx12sim
