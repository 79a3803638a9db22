// The server side of telnet with the com-port option (RFC 854, RFC 2217), as
// the simulator's own device server speaks it: takes what a client sends
// apart into line data, negotiation and com-port commands, and builds the
// answers. Written from the server's point of view and apart from the
// program's client, so that a fault in one is not hidden by the same fault in
// the other.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace mx12sim {

class TelnetServer {
  public:
    struct Behaviour {
        bool refuseComPort = false; // answers the com-port option with DONT
        bool answerControl = true;  // confirms SET-CONTROL, as not every server does
    };
    TelnetServer() = default;
    explicit TelnetServer(const Behaviour& behaviour) : behaviour_(behaviour) {}

    // What the server sends as a client connects: it asks for the com-port
    // option and binary mode, offers suppress-go-ahead, and asks for a
    // terminal type, which a serial client should turn down.
    std::string greeting();

    // Takes the client's bytes apart: line data to `data`, option replies
    // to `reply`, the answers to com-port commands to `answers`.
    void fromClient(const std::uint8_t* bytes, std::size_t count, std::string& data,
                    std::string& reply, std::string& answers);

    // Line data for the client, with every 0xFF doubled.
    static void escape(const std::uint8_t* bytes, std::size_t count, std::string& out);

    // What the client set so far; 0 for a setting never sent.
    struct Settings {
        std::uint32_t baud = 0;
        int dataSize = 0, parity = 0, stopSize = 0, control = 0;
        int purges = 0;
    };
    const Settings& settings() const { return settings_; }
    // Whether the client agreed to an option on its side or the server's.
    bool clientDoes(std::uint8_t option) const { return client_[option] == Yes; }
    bool serverDoes(std::uint8_t option) const { return server_[option] == Yes; }
    // The client answered the terminal-type request, with yes or no.
    bool terminalTypeAnswered() const { return terminalTypeAnswered_; }

  private:
    enum OptionState : std::uint8_t { No, Asked, Yes };
    enum class Parse { Data, Iac, Option, SubOption, Sub, SubIac };

    void option(std::uint8_t command, std::uint8_t option, std::string& reply);
    void subnegotiation(std::string& answers);

    Behaviour behaviour_;
    std::array<OptionState, 256> client_{}; // options the client does
    std::array<OptionState, 256> server_{}; // options the server does
    Parse parse_ = Parse::Data;
    std::uint8_t command_ = 0;
    std::uint8_t subOption_ = 0;
    std::string sub_;
    Settings settings_;
    bool terminalTypeAnswered_ = false;
};

} // namespace mx12sim
