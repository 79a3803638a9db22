/*
 * Implements the client side of a telnet connection to an RFC 2217 com-port server. Start produces
 * the opening option requests, Configure the sub-negotiations that set the server's line, and
 * Escape doubles IAC in outgoing line data. Receive takes the incoming stream and splits it into
 * line data and protocol bytes. It answers option requests into a reply string and records the
 * server's confirmations. The per-option states us_ and him_, the parser state_ and the
 * confirmed_, mismatch_ and refused_ results persist across calls, so callers poll Agreed,
 * SettingsConfirmed and the recorded reasons as data arrives.
 */
#include "platform/telnet.h"

#include <cstring>

namespace telnet {

namespace {

// Longest sub-negotiation kept; the com-port answers need at most five bytes.
// Longer ones are read to their end and judged by their start.
constexpr std::size_t kMaxSub = 64;

// Options the client does when asked, and those it lets the server do.
bool ClientDoes(unsigned char option) {
    // Options the client agrees to turn on for itself when the server sends DO; any other DO is
    // refused with WONT.
    return option == OPT_BINARY || option == OPT_COM_PORT || option == OPT_SGA;
}
// Options the server is allowed to turn on with WILL; a WILL for any other option, the com-port
// option included, is answered with DONT.
bool ServerMayDo(unsigned char option) {
    return option == OPT_BINARY || option == OPT_SGA;
}

// Without these the line cannot carry the controller's frames.
const char* NeededOption(unsigned char option, bool clientSide) {
    // The com-port option matters only on the client side, while binary mode is needed in both
    // directions; the returned text becomes refused_ when the server turns one of them off.
    if (option == OPT_COM_PORT && clientSide) {
        return "the com-port option (RFC 2217)";
    }
    if (option == OPT_BINARY) {
        return "binary mode";
    }
    return nullptr;
}

void Command(std::string& out, unsigned char command, unsigned char option) {
    out += static_cast<char>(IAC);
    out += static_cast<char>(command);
    out += static_cast<char>(option);
}

// IAC SB COM-PORT-OPTION command value... IAC SE.
void ComPort(std::string& out, unsigned char command, const unsigned char* value,
             std::size_t size) {
    // The value is escaped, so a baud rate of 255 (bytes 00 00 00 FF) goes out as 00 00 00 FF FF
    // before IAC SE.
    out += static_cast<char>(IAC);
    out += static_cast<char>(SB);
    out += static_cast<char>(OPT_COM_PORT);
    out += static_cast<char>(command);
    Escape(reinterpret_cast<const char*>(value), size, out);
    out += static_cast<char>(IAC);
    out += static_cast<char>(SE);
}

void ComPort(std::string& out, unsigned char command, unsigned char value) {
    ComPort(out, command, &value, 1);
}

const char* ParityName(std::uint32_t value) {
    static constexpr const char* kNames[] = {"no", "odd", "even", "mark", "space"};
    // Values 1 to 5 name none, odd, even, mark and space; 0 or 6 give "unknown".
    return value >= 1 && value <= 5 ? kNames[value - 1] : "unknown";
}

} // namespace

// Copies each run up to and including an IAC, then adds a second IAC, so the bytes 41 FF 42 become
// 41 FF FF 42.
void Escape(const char* bytes, std::size_t count, std::string& out) {
    const char* end = bytes + count;
    while (bytes < end) {
        const auto* iac = static_cast<const char*>(
            std::memchr(bytes, IAC, static_cast<std::size_t>(end - bytes)));
        const char* stop = iac != nullptr ? iac + 1 : end;
        out.append(bytes, static_cast<std::size_t>(stop - bytes));
        if (iac != nullptr) {
            out += static_cast<char>(IAC);
        }
        bytes = stop;
    }
}

void ComPortClient::Ask(std::string& out, unsigned char command, unsigned char option, Q& side) {
    // Only an option that is off is asked for, so a request already pending (WantYes) or granted
    // is not sent again.
    if (side == Q::No) {
        side = Q::WantYes;
        Command(out, command, option);
    }
}

// Offers binary mode, asks the server for binary mode and offers the com-port option; Agreed
// becomes true once all three are answered with yes.
std::string ComPortClient::Start() {
    std::string out;
    Ask(out, WILL, OPT_BINARY, us_[OPT_BINARY]);
    Ask(out, DO, OPT_BINARY, him_[OPT_BINARY]);
    Ask(out, WILL, OPT_COM_PORT, us_[OPT_COM_PORT]);
    return out;
}

std::string ComPortClient::Configure(const LineSettings& settings, bool hardwareHandshake) {
    // Confirmations and the first mismatch are reset here, so later server answers are judged
    // against these new settings.
    asked_ = settings;
    confirmed_ = 0;
    mismatch_.clear();
    std::string out;
    // The baud rate goes out big-endian in four bytes: 9600 becomes 00 00 25 80.
    const unsigned char baud[4] = {
        static_cast<unsigned char>(settings.baud >> 24),
        static_cast<unsigned char>(settings.baud >> 16),
        static_cast<unsigned char>(settings.baud >> 8),
        static_cast<unsigned char>(settings.baud),
    };
    ComPort(out, CPC_SET_BAUDRATE, baud, sizeof baud);
    ComPort(out, CPC_SET_DATASIZE, settings.dataBits);
    ComPort(out, CPC_SET_PARITY, settings.parity);
    ComPort(out, CPC_SET_STOPSIZE, settings.stopBits);
    out += SetControl(hardwareHandshake);
    // The purge is sent after the settings and the flow-control request.
    ComPort(out, CPC_PURGE_DATA, PURGE_BOTH);
    return out;
}

std::string ComPortClient::SetControl(bool hardwareHandshake) {
    std::string out;
    ComPort(out, CPC_SET_CONTROL, hardwareHandshake ? CONTROL_HARDWARE : CONTROL_NONE);
    return out;
}

bool ComPortClient::Agreed() const {
    return us_[OPT_COM_PORT] == Q::Yes && us_[OPT_BINARY] == Q::Yes && him_[OPT_BINARY] == Q::Yes;
}

bool ComPortClient::SettingsConfirmed() const {
    // One bit per confirmed command number; flow control and purge are not required, so a server
    // that never confirms them still counts as configured.
    constexpr unsigned kSettings = 1u << CPC_SET_BAUDRATE | 1u << CPC_SET_DATASIZE |
                                   1u << CPC_SET_PARITY | 1u << CPC_SET_STOPSIZE;
    return (confirmed_ & kSettings) == kSettings;
}

void ComPortClient::Receive(const char* bytes, std::size_t count, std::string& data,
                            std::string& reply) {
    // state_ outlives the call, so a command split between two reads is continued in the next
    // call.
    const char* end = bytes + count;
    while (bytes < end) {
        if (state_ == State::Data) {
            // Line data runs up to the next IAC and is taken in one piece.
            const auto* iac = static_cast<const char*>(
                std::memchr(bytes, IAC, static_cast<std::size_t>(end - bytes)));
            const char* stop = iac != nullptr ? iac : end;
            data.append(bytes, static_cast<std::size_t>(stop - bytes));
            bytes = stop;
            if (iac != nullptr) {
                state_ = State::Iac;
                ++bytes;
            }
            continue;
        }
        const auto b = static_cast<unsigned char>(*bytes++);
        switch (state_) {
        case State::Iac:
            // IAC IAC is a single literal 0xFF byte of line data.
            if (b == IAC) {
                data += static_cast<char>(IAC);
                state_ = State::Data;
            } else if (b >= WILL && b <= DONT) {
                command_ = b;
                state_ = State::Option;
            } else if (b == SB) {
                state_ = State::SubOption;
            } else {
                // NOP, go-ahead, data mark and the like carry nothing here.
                state_ = State::Data;
            }
            break;
        case State::Option:
            Negotiate(command_, b, reply);
            state_ = State::Data;
            break;
        case State::SubOption:
            subOption_ = b;
            sub_.clear();
            state_ = State::SubData;
            break;
        case State::SubData:
            if (b == IAC) {
                state_ = State::SubIac;
            } else if (sub_.size() < kMaxSub) {
                sub_ += static_cast<char>(b);
            }
            break;
        case State::SubIac:
            if (b == IAC) {
                if (sub_.size() < kMaxSub) {
                    sub_ += static_cast<char>(IAC);
                }
                state_ = State::SubData;
                break;
            }
            SubNegotiation();
            state_ = State::Data;
            // An IAC followed by anything but SE ends the sub-negotiation
            // too; that byte is a command of its own.
            if (b != SE) {
                // The byte after IAC is stepped back over and parsed again as a command in the Iac
                // state.
                state_ = State::Iac;
                --bytes;
            }
            break;
        case State::Data:
            break;
        }
    }
}

void ComPortClient::Negotiate(unsigned char command, unsigned char option, std::string& reply) {
    const bool serverSide = command == WILL || command == WONT;
    const bool enable = command == WILL || command == DO;
    Q& q = serverSide ? him_[option] : us_[option];
    const unsigned char yes = serverSide ? DO : WILL;
    const unsigned char no = serverSide ? DONT : WONT;
    if (enable) {
        switch (q) {
        case Q::No:
            // A request on an option that is off is accepted or refused by the lists above; in
            // WantYes it is the answer to Ask, so no reply is sent, and the two sides cannot keep
            // answering each other.
            if (serverSide ? ServerMayDo(option) : ClientDoes(option)) {
                q = Q::Yes;
                Command(reply, yes, option);
            } else {
                Command(reply, no, option);
            }
            break;
        case Q::WantYes:
            q = Q::Yes;
            break;
        case Q::WantNo:
            q = Q::No;
            break;
        case Q::Yes:
            break;
        }
        return;
    }
    // A refusal or removal of a needed option is recorded unless the client itself asked to turn
    // it off or it was already off; only the first one is kept.
    const char* needed = NeededOption(option, !serverSide);
    switch (q) {
    case Q::Yes:
        q = Q::No;
        Command(reply, no, option);
        break;
    case Q::WantYes:
        q = Q::No;
        break;
    case Q::WantNo:
        q = Q::No;
        needed = nullptr;
        break;
    case Q::No:
        needed = nullptr;
        break;
    }
    if (needed != nullptr && refused_ == nullptr) {
        refused_ = needed;
    }
}

void ComPortClient::SubNegotiation() {
    if (subOption_ != OPT_COM_PORT || sub_.empty()) {
        return;
    }
    const auto command = static_cast<unsigned char>(sub_[0]);
    // Only server answers count, which carry the command number plus SERVER_OFFSET; echoes of
    // client commands are ignored.
    if (command < SERVER_OFFSET) {
        return;
    }
    std::uint32_t value = 0;
    // Up to four value bytes are read big-endian: 00 00 25 80 gives 9600, and a single byte 08
    // gives 8.
    for (std::size_t i = 1; i < sub_.size() && i <= 4; ++i) {
        value = value << 8 | static_cast<unsigned char>(sub_[i]);
    }
    Confirmed(static_cast<unsigned char>(command - SERVER_OFFSET), value);
}

void ComPortClient::Confirmed(unsigned char command, std::uint32_t value) {
    // The confirmation mask has one bit per command, and 1u << command is defined only for
    // commands below 32.
    if (command >= 32) {
        return;
    }
    confirmed_ |= 1u << command;
    // A server answers a setting with the value it now uses.
    std::string other;
    switch (command) {
    case CPC_SET_BAUDRATE:
        if (value != asked_.baud) {
            other = std::to_string(value) + " baud";
        }
        break;
    case CPC_SET_DATASIZE:
        if (value != asked_.dataBits) {
            other = std::to_string(value) + " data bits";
        }
        break;
    case CPC_SET_PARITY:
        if (value != asked_.parity) {
            other = std::string(ParityName(value)) + " parity";
        }
        break;
    case CPC_SET_STOPSIZE:
        if (value != asked_.stopBits) {
            // A stop size of 3 is shown as 1.5 stop bits.
            other = value == 3 ? "1.5 stop bits" : std::to_string(value) + " stop bits";
        }
        break;
    default:
        break;
    }
    // Only the first differing setting is kept, until Configure clears it.
    if (!other.empty() && mismatch_.empty()) {
        mismatch_ = other;
    }
}

} // namespace telnet
