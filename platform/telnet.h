// The client side of telnet with the com-port option (RFC 854, RFC 2217), as
// a device server speaks it: a state machine that takes the bytes the server
// sends apart into the line's data, the server's commands and the replies
// they call for, and builds what the client sends. It knows nothing of
// sockets; net_line.cpp moves its bytes.
//
// Data travels in binary mode both ways, with the byte 0xFF doubled on the
// wire. Every telnet command is taken out of the data, wherever a read splits
// it. The options negotiate as RFC 1143 asks, so no reply ever answers a
// reply: the client wants the com-port option and binary mode, lets either
// side suppress go-ahead, and refuses everything else.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace telnet {

inline constexpr unsigned char IAC = 255;
inline constexpr unsigned char DONT = 254;
inline constexpr unsigned char DO = 253;
inline constexpr unsigned char WONT = 252;
inline constexpr unsigned char WILL = 251;
inline constexpr unsigned char SB = 250;
inline constexpr unsigned char SE = 240;

inline constexpr unsigned char OPT_BINARY = 0;
inline constexpr unsigned char OPT_ECHO = 1;
inline constexpr unsigned char OPT_SGA = 3;
inline constexpr unsigned char OPT_COM_PORT = 44;

// Com-port commands as the client sends them; the server answers each with
// the same command plus SERVER_OFFSET.
enum ComPortCommand : unsigned char {
    CPC_SIGNATURE = 0,
    CPC_SET_BAUDRATE = 1,
    CPC_SET_DATASIZE = 2,
    CPC_SET_PARITY = 3,
    CPC_SET_STOPSIZE = 4,
    CPC_SET_CONTROL = 5,
    CPC_NOTIFY_LINESTATE = 6,
    CPC_NOTIFY_MODEMSTATE = 7,
    CPC_PURGE_DATA = 12,
};
inline constexpr unsigned char SERVER_OFFSET = 100;

// Values of the settings (RFC 2217, section 3).
inline constexpr unsigned char PARITY_NONE = 1, PARITY_ODD = 2, PARITY_EVEN = 3;
inline constexpr unsigned char STOPSIZE_1 = 1, STOPSIZE_2 = 2;
inline constexpr unsigned char CONTROL_NONE = 1, CONTROL_HARDWARE = 3;
inline constexpr unsigned char PURGE_BOTH = 3;

// Appends `count` bytes of line data to `out`, each 0xFF doubled.
void Escape(const char* bytes, std::size_t count, std::string& out);

// The line settings the client asks for.
struct LineSettings {
    std::uint32_t baud = 19200;
    unsigned char dataBits = 8;
    unsigned char parity = PARITY_NONE;
    unsigned char stopBits = STOPSIZE_1;
};

class ComPortClient {
  public:
    // The client's opening: it will do binary mode and the com-port option
    // and asks the server to do binary mode.
    std::string Start();
    // The settings, the flow control and a purge of the server's buffers,
    // for once the com-port option is agreed. The server's confirmations are
    // compared with `settings` as they come.
    std::string Configure(const LineSettings& settings, bool hardwareHandshake);
    // Another flow control later on.
    std::string SetControl(bool hardwareHandshake);

    // Takes the bytes the server sent apart: the line's data go to `data`,
    // the replies the server's requests call for to `reply`.
    void Receive(const char* bytes, std::size_t count, std::string& data, std::string& reply);

    // The com-port option is on for the client and binary mode both ways.
    bool Agreed() const;
    // The server turned down an option the client needs; Refusal() names it.
    bool Refused() const { return refused_ != nullptr; }
    const char* Refusal() const { return refused_; }
    // Baud rate, data size, parity and stop size have each been confirmed.
    // A server need not confirm the flow control; some never do.
    bool SettingsConfirmed() const;
    // A confirmation that named another value than the one asked for, as the
    // operator reads it ("9600 baud"); empty while there is none.
    const std::string& Mismatch() const { return mismatch_; }

  private:
    // An option's state on one side, after RFC 1143 (without its queue).
    enum class Q : unsigned char { No, WantYes, Yes, WantNo };
    enum class State : unsigned char { Data, Iac, Option, SubOption, SubData, SubIac };

    void Negotiate(unsigned char command, unsigned char option, std::string& reply);
    void SubNegotiation();
    void Confirmed(unsigned char command, std::uint32_t value);
    void Ask(std::string& out, unsigned char command, unsigned char option, Q& side);

    std::array<Q, 256> us_{};  // options the client does
    std::array<Q, 256> him_{}; // options the server does
    State state_ = State::Data;
    unsigned char command_ = 0; // WILL, WONT, DO or DONT awaiting its option
    unsigned char subOption_ = 0;
    std::string sub_; // a sub-negotiation's bytes after its option, IAC undone
    LineSettings asked_;
    unsigned confirmed_ = 0; // bit n: com-port command n confirmed
    const char* refused_ = nullptr;
    std::string mismatch_;
};

} // namespace telnet
