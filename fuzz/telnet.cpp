// The telnet and com-port client (platform/telnet.h) on arbitrary server
// bytes. The first input byte picks how the rest is cut into reads; the
// rest is what a server sends.
//
// Checked: the outcome does not depend on where the reads are cut (the same
// data, replies, agreement, refusal and confirmations as in one read); no
// more data comes out than went in; every reply is a whole negotiation (IAC,
// WILL/WONT/DO/DONT, an option); and the client's own data, escaped as it
// sends it, comes back unchanged through a second client in the same state.
#include "fuzz/support.h"
#include "platform/telnet.h"

#include <cstddef>
#include <cstdint>
#include <string>

using fuzz::Require;
using namespace telnet;

namespace {

struct Outcome {
    std::string data, reply;
    bool agreed = false;
    const char* refusal = nullptr;
    bool confirmed = false;
    std::string mismatch;
};

Outcome Feed(const std::string& stream, std::size_t piece) {
    ComPortClient client;
    client.Start();
    client.Configure(LineSettings{}, false);
    Outcome o;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        const std::size_t n = std::min(piece, stream.size() - at);
        client.Receive(stream.data() + at, n, o.data, o.reply);
    }
    o.agreed = client.Agreed();
    o.refusal = client.Refusal();
    o.confirmed = client.SettingsConfirmed();
    o.mismatch = client.Mismatch();
    return o;
}

bool WholeNegotiations(const std::string& reply) {
    if (reply.size() % 3 != 0) {
        return false;
    }
    for (std::size_t i = 0; i < reply.size(); i += 3) {
        const auto command = static_cast<unsigned char>(reply[i + 1]);
        if (static_cast<unsigned char>(reply[i]) != IAC || command < WILL || command > DONT) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::size_t piece = 1 + bytes[0] % 7;
    const std::string stream(reinterpret_cast<const char*>(bytes + 1), size - 1);
    const Outcome whole = Feed(stream, stream.size() + 1);
    const Outcome cut = Feed(stream, piece);
    Require(cut.data == whole.data);
    Require(cut.reply == whole.reply);
    Require(cut.agreed == whole.agreed);
    Require(cut.refusal == whole.refusal);
    Require(cut.confirmed == whole.confirmed);
    Require(cut.mismatch == whole.mismatch);
    Require(whole.data.size() <= stream.size());
    Require(WholeNegotiations(whole.reply));

    // The same bytes as line data, escaped, come through whole.
    std::string escaped;
    Escape(stream.data(), stream.size(), escaped);
    ComPortClient client;
    std::string data, reply;
    client.Receive(escaped.data(), escaped.size(), data, reply);
    Require(data == stream);
    Require(reply.empty());
    return 0;
}
