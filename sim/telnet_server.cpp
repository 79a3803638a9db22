/*
 * Implements the server side of telnet negotiation and com-port control. greeting() marks each
 * option it asks for as Asked, so that the client's matching reply counts as an acknowledgement
 * and not a new request; it should therefore go out before fromClient() sees any bytes.
 * fromClient() is a byte-at-a-time state machine whose state (parse_, command_, sub_) survives
 * between calls, so a command split across two reads carries on where it stopped. Negotiation
 * commands go to option(), which updates the client_ and server_ tables and writes replies. A
 * finished subnegotiation goes to subnegotiation(), which records the settings and builds the
 * com-port answer.
 */
#include "sim/telnet_server.h"

namespace mx12sim {

namespace {

// WILL to DONT are the contiguous values 251 to 254, which the range test in fromClient relies on.
constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                       kSe = 240;
constexpr std::uint8_t kBinary = 0, kSga = 3, kTerminalType = 24, kComPort = 44;
// Com-port commands of the client; the server answers with the command + 100.
constexpr std::uint8_t kSignature = 0, kSetBaud = 1, kSetDataSize = 2, kSetParity = 3,
                       kSetStopSize = 4, kSetControl = 5, kPurge = 12;
// Body bytes past this count are dropped, so a client that never sends IAC SE cannot grow sub_
// without bound.
constexpr std::size_t kMaxSub = 64;

void put(std::string& out, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    out += static_cast<char>(a);
    out += static_cast<char>(b);
    out += static_cast<char>(c);
}

} // namespace

// For example, the bytes 01 FF 02 become 01 FF FF 02, so the client reads the 0xFF as data and not
// as IAC.
void TelnetServer::escape(const std::uint8_t* bytes, std::size_t count, std::string& out) {
    for (std::size_t i = 0; i < count; ++i) {
        out += static_cast<char>(bytes[i]);
        if (bytes[i] == kIac)
            out += static_cast<char>(kIac);
    }
}

// The com-port option stays No when refused, so a later WILL from the client is answered by
// option() as an unprompted request.
std::string TelnetServer::greeting() {
    std::string out;
    if (!behaviour_.refuseComPort) {
        client_[kComPort] = Asked;
        put(out, kIac, kDo, kComPort);
    }
    client_[kBinary] = Asked;
    put(out, kIac, kDo, kBinary);
    server_[kBinary] = Asked;
    put(out, kIac, kWill, kBinary);
    server_[kSga] = Asked;
    put(out, kIac, kWill, kSga);
    client_[kTerminalType] = Asked;
    put(out, kIac, kDo, kTerminalType);
    return out;
}

void TelnetServer::fromClient(const std::uint8_t* bytes, std::size_t count, std::string& data,
                              std::string& reply, std::string& answers) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = bytes[i];
        switch (parse_) {
        case Parse::Data:
            if (b == kIac)
                parse_ = Parse::Iac;
            else
                data += static_cast<char>(b);
            break;
        // IAC IAC is a literal 0xFF in the data. WILL to DONT wait for an option byte, and SB
        // starts a subnegotiation. Any other command byte (NOP, GA and the like) is dropped
        // together with its IAC.
        case Parse::Iac:
            if (b == kIac) {
                data += static_cast<char>(kIac);
                parse_ = Parse::Data;
            } else if (b >= kWill && b <= kDont) {
                command_ = b;
                parse_ = Parse::Option;
            } else if (b == kSb) {
                parse_ = Parse::SubOption;
            } else {
                parse_ = Parse::Data;
            }
            break;
        case Parse::Option:
            option(command_, b, reply);
            parse_ = Parse::Data;
            break;
        // The first byte after SB names the option, and the body collects from the next byte on.
        case Parse::SubOption:
            subOption_ = b;
            sub_.clear();
            parse_ = Parse::Sub;
            break;
        case Parse::Sub:
            if (b == kIac)
                parse_ = Parse::SubIac;
            else if (sub_.size() < kMaxSub)
                sub_ += static_cast<char>(b);
            break;
        // Inside a body, IAC IAC is a literal 0xFF. IAC followed by any other byte ends the body
        // as well as IAC SE does.
        case Parse::SubIac:
            if (b == kIac) {
                if (sub_.size() < kMaxSub)
                    sub_ += static_cast<char>(kIac);
                parse_ = Parse::Sub;
            } else {
                subnegotiation(answers);
                // For example, in IAC SB 44 1 IAC WILL 3 the WILL ends the body, and stepping i
                // back rereads WILL in the Iac state as a new command. At i = 0 the unsigned wrap
                // is undone by the loop's ++i.
                parse_ = b == kSe ? Parse::Data : Parse::Iac;
                if (b != kSe)
                    --i; // that byte starts a command of its own
            }
            break;
        }
    }
}

// WILL and WONT speak of the client's own options, DO and DONT of the server's. Agreement while
// Asked is an acknowledgement and gets no reply. Agreement while No is a fresh request, accepted
// only for a wanted option, and it is always answered.
void TelnetServer::option(std::uint8_t command, std::uint8_t option, std::string& reply) {
    const bool clientSide = command == kWill || command == kWont;
    const bool on = command == kWill || command == kDo;
    OptionState& state = clientSide ? client_[option] : server_[option];
    // Both WILL and WONT count, but only while the greeting's request is still open.
    if (option == kTerminalType && clientSide && state == Asked)
        terminalTypeAnswered_ = true;
    const bool wanted = clientSide ? option == kBinary || option == kSga ||
                                         (option == kComPort && !behaviour_.refuseComPort)
                                   : option == kBinary || option == kSga;
    const std::uint8_t yes = clientSide ? kDo : kWill;
    const std::uint8_t no = clientSide ? kDont : kWont;
    if (on) {
        if (state == Asked) {
            state = Yes;
        } else if (state == No) {
            state = wanted ? Yes : No;
            put(reply, kIac, wanted ? yes : no, option);
        }
        return;
    }
    // Only an option that was on is answered with its refusal. A refusal of our request (Asked) or
    // of an option already off gets no echo, which keeps the two sides from looping.
    if (state == Yes)
        put(reply, kIac, no, option);
    state = No;
}

void TelnetServer::subnegotiation(std::string& answers) {
    // The first body byte is the com-port command and the rest its value. Anything that is not a
    // non-empty com-port body, or arrives while the option is refused, gets no answer.
    if (subOption_ != kComPort || sub_.empty() || behaviour_.refuseComPort)
        return;
    const auto command = static_cast<std::uint8_t>(sub_[0]);
    std::string value = sub_.substr(1);
    // A zero or missing value is a query: the setting keeps its value and the answer carries
    // `current`. Example: SET-DATASIZE 7 stores 7 and answers 7, while SET-DATASIZE 0 answers 8.
    const auto byteValue = [&](int& setting, int current) {
        const int asked = value.empty() ? 0 : static_cast<std::uint8_t>(value[0]);
        if (asked != 0)
            setting = asked;
        value = std::string(1, static_cast<char>(asked != 0 ? asked : current));
    };
    switch (command) {
    case kSignature:
        value = "MX12-SIM device server";
        break;
    case kSetBaud: {
        // The value is read big-endian from up to four bytes, e.g. 00 00 4B 00 gives 19200. Zero
        // is a query, answered with the stored rate, or 9600 when none was set.
        std::uint32_t baud = 0;
        for (std::size_t i = 0; i < value.size() && i < 4; ++i)
            baud = baud << 8 | static_cast<std::uint8_t>(value[i]);
        if (baud != 0)
            settings_.baud = baud;
        const std::uint32_t now = settings_.baud != 0 ? settings_.baud : 9600;
        value = {static_cast<char>(now >> 24), static_cast<char>(now >> 16),
                 static_cast<char>(now >> 8), static_cast<char>(now)};
        break;
    }
    case kSetDataSize:
        byteValue(settings_.dataSize, 8);
        break;
    case kSetParity:
        byteValue(settings_.parity, 1);
        break;
    case kSetStopSize:
        byteValue(settings_.stopSize, 1);
        break;
    case kSetControl:
        byteValue(settings_.control, 1);
        // With answerControl off, the control value is still recorded but nothing is sent back.
        if (!behaviour_.answerControl)
            return;
        break;
    case kPurge:
        ++settings_.purges;
        break;
    // Unknown commands, like the purge, are answered with their value echoed back.
    default:
        break;
    }
    put(answers, kIac, kSb, kComPort);
    // Example: SET-BAUD (1) is answered as 101.
    answers += static_cast<char>(command + 100);
    // The value is escaped, so a 0xFF byte, as in some baud rates, cannot end the subnegotiation
    // early.
    escape(reinterpret_cast<const std::uint8_t*>(value.data()), value.size(), answers);
    answers += static_cast<char>(kIac);
    answers += static_cast<char>(kSe);
}

} // namespace mx12sim
