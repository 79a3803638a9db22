// mx12sim: the simulated MX12 controller as a program. Serves a fresh
// pseudo-terminal (its path printed on stdout), a real serial device, or a
// TCP port as a serial device server does (its URL printed on stdout).

#include "sim/line_log.h"
#include "sim/net_simulator.h"
#include "sim/parameter_file.h"
#include "sim/simulator.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <memory>
#include <optional>
#include <pthread.h>
#include <pty.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The text that --help prints as it stands. Each option it lists has a branch in parseOptions, and
// the exit statuses it names are the ones main and parseOptions return.
const char kUsage[] = R"(Usage: mx12sim [options]

Simulated MX12 controller. Serves a new pseudo-terminal and prints the path of
its slave side (the program's serial port) as the only line on stdout; or
serves a real serial device, set to raw 19200 baud 8N1; or listens on a TCP
port as a serial device server does and prints the program's device,
socket://HOST:PORT or rfc2217://HOST:PORT. Runs until SIGINT, SIGTERM or SIGHUP, or
until a hang-up fault closes the line (on a TCP port: the connection).

Options:
  --device PATH        serve the serial device PATH instead of a pseudo-terminal
  --listen HOST:PORT   serve raw TCP on HOST:PORT (an IPv6 address in brackets;
                       port 0: a free one) instead of a pseudo-terminal, one
                       client at a time; the controller keeps its state from
                       one client to the next
  --listen-rfc2217 HOST:PORT
                       the same with telnet and the com-port option (RFC 2217)
  --kick-old           with --listen*: a newer client takes the line over, and
                       the one connected is told "kicked off, new user is
                       coming" and disconnected, as ser2net's kickolduser does;
                       without it a newer client is turned away with "Port
                       already in use"
  --server-fault F     with --listen-rfc2217, the server misbehaves: refuse
                       (turns the com-port option down), no-control-answer
                       (never confirms the flow control), slow=S (confirms
                       every setting S seconds late); repeatable
  --link PATH          also make a symbolic link PATH to the pseudo-terminal;
                       removed at exit (an old symbolic link there is replaced)
  --pacing             keep the timing of a 19200-baud 8N1 line, 1920 bytes/s
                       each way (the default)
  --no-pacing          answer at once, in one write
  --answer-delay S     controller reaction time in seconds before an answer
                       starts (default 0)
  --fault CODE:F[,F..] misbehave on order CODE (a number, or "all" for every
                       order without a fault of its own); repeatable, faults
                       for one code add up. F is one of:
                         silent          no answer
                         delay=S         the answer starts S seconds later
                         short=N         only the first N bytes of the answer
                         extra=N         N garbage bytes after the answer
                         wrongack        acknowledgements carry 0xAA00, not 0x00AA
                         garbage=N       N garbage bytes before the answer
                                         (with short=0: instead of it)
                         silent-after=N  answer N such frames, then no more
                         hangup          close the line when such a frame comes
                         keep=N          a SET order stores all but word N (0-15),
                                         which keeps its old value
                       Garbage bytes run 0xFF, 0xFE, ... 0x80 and never look
                       like a frame. The order is still carried out (except
                       with hangup); an order without an answer stays without.
  --mode MODE          give the pseudo-terminal the octal mode MODE (for
                       example 0660, at most 0777)
  --group GROUP        give the pseudo-terminal and the --link GROUP (a name or
                       a number), with mode 0660 unless --mode says otherwise,
                       so that GROUP's members can open a simulator another
                       user started (for example: --group dialout)
  --firmware TEXT      firmware text answered to ORD_VERSION (at most 36
                       printable ASCII characters; default "MX12-SIM firmware
                       V1.12")
  --ram FILE           channel A's and B's RAM records at start, from FILE in
                       the program's parameter file format: 32 numbers from 0
                       to 65535, one a line, words 0 to 15 of channel A, then
                       of channel B (word 0 of a record always holds its
                       channel number, whatever the file says)
  --eeprom FILE        the EEPROM records at start, from FILE in that format
  --log FILE           write the line log to FILE, as the program's line
                       monitor saves it: a line per frame, "SECONDS TX|RX
                       HEX BYTES # DECODING", TX the request received (time
                       of its first byte), RX the bytes written back (time of
                       the last); steady-clock seconds
  --timing-log FILE    write every frame received to FILE, one tab-separated
                       line each: first byte arrived, frame complete, answer's
                       first and last byte written (steady-clock seconds, "-"
                       for none), answer length, bytes written, order code,
                       the 16 payload words
  --quiet              print nothing but the path and errors
  --help               show this text
  --version            show the version

Orders answered: 1 ORD_SETRAM and 3 ORD_SETEEPROM store the record into the
channel its word 0 names (0 A, else B), no answer; 2 ORD_GETRAM and
4 ORD_GETEEPROM answer that channel's record; 5 ORD_ECHO, 6 ORD_TEACH,
10 ORD_RESET, 11 ORD_REFRESH and 20 ORD_FLASHINFO answer the request with
word 0 = 0x00AA; 7 ORD_VERSION answers 36 bytes of text; 8 ORD_LIVE the live
values; 9 ORD_DATABLOCK 16 samples from index word 0 of the package of source
word 1; 12 ORD_DATA64 a raw 128-byte block of 64 samples of source word 1
(word 0: 0 or 128 the first half of the package, 64 or 192 the second). Other
codes get no answer.

Exit status: 0 after a signal or a hang-up, 1 when the line fails or cannot be
opened or given its group or mode, 2 for a wrong option or a parameter file
that cannot be used.
)";

// The simulator that onSignal stops. catchSignals sets it before serving, and main clears it once
// serve returns, so a later signal finds nullptr and does nothing.
mx12sim::Simulator* g_sim = nullptr;

void onSignal(int) {
    if (g_sim)
        g_sim->stop();
}

// Accepts only a whole string that strtod reads fully, with a value in [0, 1e6). So "0.5" gives
// 0.5, while "0.5s", "-1", "1e6" and "" fail. errno is cleared first because strtod only sets it
// on a range error.
bool parseNumber(const std::string& text, double& value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && *end == '\0' && value >= 0 && value < 1e6;
}

// Takes decimal integers from 0 to 1000000 that fill the whole string. value is left untouched on
// failure. strtol also skips leading blanks and takes a plus sign.
bool parseCount(const std::string& text, int& value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < 0 || v > 1000000)
        return false;
    value = static_cast<int>(v);
    return true;
}

// Adds one fault item ("delay=0.5") to f. False when it is not one.
bool parseFaultItem(const std::string& item, mx12sim::Fault& f) {
    // Without "=", the whole item is the name and only the three flag faults fit. With "=", the
    // text after the first "=" is the argument. So "delay=0.5" sets delay to 0.5, and "silent=1"
    // is refused.
    const std::size_t eq = item.find('=');
    const std::string name = item.substr(0, eq);
    const std::string arg = eq == std::string::npos ? "" : item.substr(eq + 1);
    if (eq == std::string::npos) {
        if (name == "silent")
            f.silent = true;
        else if (name == "wrongack")
            f.wrongAck = true;
        else if (name == "hangup")
            f.hangUp = true;
        else
            return false;
        return true;
    }
    if (name == "delay")
        return parseNumber(arg, f.delay);
    if (name == "short")
        return parseCount(arg, f.shortBytes);
    if (name == "extra")
        return parseCount(arg, f.extraBytes);
    if (name == "garbage")
        return parseCount(arg, f.garbageBytes);
    if (name == "silent-after")
        return parseCount(arg, f.silentAfter);
    if (name == "keep")
        return parseCount(arg, f.keepWord) && f.keepWord < 16;
    return false;
}

// "CODE:item,item" into faults[code]; false when malformed.
bool parseFault(const std::string& faultText, std::map<int, mx12sim::Fault>& faults) {
    // Example: "all:delay=0.5,short=3" adds both items to faults[kAllCodes]. The options
    // "7:silent" and then "7:extra=2" both land in faults[7], because operator[] returns the entry
    // already made.
    const std::size_t colon = faultText.find(':');
    if (colon == std::string::npos)
        return false;
    const std::string codeText = faultText.substr(0, colon);
    int code = mx12sim::kAllCodes;
    if (codeText != "all" && (!parseCount(codeText, code) || code > 0xFFFF))
        return false;
    mx12sim::Fault& f = faults[code];
    std::size_t pos = colon + 1;
    // Each pass parses the text up to the next comma. On the last item comma is npos, and substr
    // takes the rest. An empty item, as in "5:" or "5:silent,", fails parseFaultItem and so fails
    // the whole option.
    for (;;) {
        const std::size_t comma = faultText.find(',', pos);
        if (!parseFaultItem(faultText.substr(pos, comma - pos), f))
            return false;
        if (comma == std::string::npos)
            return true;
        pos = comma + 1;
    }
}

// "HOST:PORT" or "[IPv6]:PORT" into the server's address.
bool parseAddress(const std::string& text, mx12sim::NetSimulator::Options& server) {
    // The last colon splits off the port. So "[::1]:5000" gives host "::1" and port 5000, while
    // "::1:5000" is refused because a host without brackets may hold no colon. "[]", a leading
    // colon and an empty port also fail.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    std::string host = text.substr(0, colon);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']')
            return false;
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        return false;
    }
    int port = 0;
    if (!parseCount(text.substr(colon + 1), port) || port > 65535)
        return false;
    server.host = host;
    server.port = port;
    return true;
}

// One --server-fault item.
bool parseServerFault(const std::string& item, mx12sim::NetSimulator::Options& server) {
    if (item == "refuse")
        server.telnet.refuseComPort = true;
    else if (item == "no-control-answer")
        server.telnet.answerControl = false;
    else if (item.rfind("slow=", 0) == 0)
        return parseNumber(item.substr(5), server.answerDelay);
    else
        return false;
    return true;
}

// Opens the device without making it the controlling terminal, then sets raw 8N1 at 19200 baud
// with no hardware or software flow control. CLOCAL ignores the modem lines. Returns -1 when the
// open or either termios call fails.
int openDevice(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        close(fd);
        return -1;
    }
    cfmakeraw(&t);
    cfsetispeed(&t, B19200);
    cfsetospeed(&t, B19200);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        close(fd);
        return -1;
    }
    // Discards whatever was queued before the simulator took the line, so old input is not scanned
    // for a frame.
    tcflush(fd, TCIOFLUSH);
    return fd;
}

// A negative time means the event never happened and prints as "-". Other times print with six
// decimals, which is microsecond resolution.
void printTime(FILE* out, double t) {
    if (t < 0)
        std::fputs("-", out);
    else
        std::fprintf(out, "%.6f", t);
}

// The columns follow the header that openTimingLog writes: four times, answer length, bytes
// written, order, then the 16 words. Each line is flushed so the file is current while the
// simulator runs until a signal.
void writeLogLine(FILE* out, const mx12sim::FrameRecord& r) {
    printTime(out, r.firstByteAt);
    std::fputc('\t', out);
    printTime(out, r.completeAt);
    std::fputc('\t', out);
    printTime(out, r.answerFirstAt);
    std::fputc('\t', out);
    printTime(out, r.answerLastAt);
    std::fprintf(out, "\t%zu\t%zu\t%u", r.answer.size(), r.written, r.frame.order);
    for (std::uint16_t w : r.frame.words)
        std::fprintf(out, "\t%u", w);
    std::fputc('\n', out);
    std::fflush(out);
}

// Holds everything parseOptions gathers. main uses listen to choose between the TCP server and a
// local line.
struct Options {
    std::string device;
    std::string link;
    std::string listen; // HOST:PORT of --listen or --listen-rfc2217
    mx12sim::NetSimulator::Options server;
    std::string logPath;
    std::string timingLogPath;
    std::string firmware;
    bool haveFirmware = false;
    // Set only when --ram read a usable file. configure then also captures the data packages.
    std::optional<mx12sim::Records> ram;
    std::optional<mx12sim::Records> eeprom;
    int mode = -1; // the pseudo-terminal's mode; -1: as the system made it
    gid_t group{}; // the pseudo-terminal's and the link's group, if haveGroup
    bool haveGroup = false;
    bool pacing = true;
    bool quiet = false;
    // The controller's reaction time from --answer-delay, passed to setAnswerDelay.
    double answerDelay = 0;
    // Faults keyed by order code, or by kAllCodes for "all", each adding up the items of every
    // --fault option for that code.
    std::map<int, mx12sim::Fault> faults;
};

// parseOptions' answer when the simulator is to run.
constexpr int kRun = -1;

// The values of the options that set the simulator apart from its siblings:
// each returns "" or why the value is refused.

std::string parseFirmware(const std::string& text, Options& o) {
    // Stores the text before checking it. A refusal makes parseOptions exit with 2, so a refused
    // text is never used. The length may not exceed kFirmwareBytes, and each character must lie in
    // 0x20 to 0x7E.
    o.firmware = text;
    o.haveFirmware = true;
    bool printable = text.size() <= mx12sim::kFirmwareBytes;
    for (char c : text)
        printable = printable && c >= 0x20 && c <= 0x7E;
    return printable ? "" : "--firmware takes at most 36 printable ASCII characters";
}

// strtol in base 8 reads "0660" as 432. The check on the first character turns away the signs and
// blanks that strtol would skip. An 8 or 9 stops strtol early and leaves *end non-empty, and
// anything above 0777 is refused.
std::string parseMode(const std::string& text, Options& o) {
    char* end = nullptr;
    const long mode = std::strtol(text.c_str(), &end, 8);
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) || *end != '\0' ||
        mode > 0777)
        return "--mode takes an octal mode from 0 to 0777, not \"" + text + "\"";
    o.mode = static_cast<int>(mode);
    return "";
}

// A name is tried first, so a group actually named "100" wins over gid 100. Otherwise a decimal
// gid from 0 to 1000000 is taken without checking that it exists.
std::string parseGroup(const std::string& text, Options& o) {
    if (const group* g = getgrnam(text.c_str())) {
        o.group = g->gr_gid;
    } else {
        int number = 0;
        if (!parseCount(text, number))
            return "--group: no group \"" + text + "\"";
        o.group = static_cast<gid_t>(number);
    }
    o.haveGroup = true;
    return "";
}

// records is assigned only when the file reads without complaint. The message names the option and
// the path, as in "--ram PATH: reason".
std::string parseRecords(const char* option, const std::string& path,
                         std::optional<mx12sim::Records>& records) {
    mx12sim::Records r{};
    const std::string why = mx12sim::readParameterFile(path, r);
    if (!why.empty())
        return std::string(option) + " " + path + ": " + why;
    records = r;
    return "";
}

// Reads the options into o. Returns kRun, or the exit status: 0 after --help,
// 2 for a wrong option (said on stderr).
int parseOptions(int argc, char** argv, Options& o) {
    // Options are read left to right, so a later --pacing or --no-pacing overrides an earlier one,
    // and repeated --fault options for a code add up. The checks after the loop compare options,
    // so their order on the command line does not matter there.
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        // Takes the next argument as this option's value and moves i past it. It is false when the
        // option is the last argument, and argv[i] in the error is then the option itself. After a
        // value was taken, a refusal names the value instead.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        bool ok = true;
        std::string why; // a refused value's own reason
        if (opt == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (opt == "--version") {
            std::printf("mx12sim %s\n", MX12_VERSION);
            return 0;
        } else if (opt == "--device") {
            ok = value(o.device);
        } else if (opt == "--link") {
            ok = value(o.link);
        } else if (opt == "--listen" || opt == "--listen-rfc2217") {
            o.server.rfc2217 = opt == "--listen-rfc2217";
            // Only one --listen or --listen-rfc2217 is allowed, because a non-empty o.listen fails
            // the second one.
            ok = o.listen.empty() && value(o.listen) && parseAddress(o.listen, o.server);
        } else if (opt == "--kick-old") {
            o.server.kickOld = true;
        } else if (opt == "--server-fault") {
            ok = value(v) && parseServerFault(v, o.server);
        } else if (opt == "--log") {
            ok = value(o.logPath);
        } else if (opt == "--timing-log") {
            ok = value(o.timingLogPath);
        } else if (opt == "--firmware") {
            // why takes the helper's own message. When it is not empty, it is printed in place of
            // the generic line.
            ok = value(v) && (why = parseFirmware(v, o)).empty();
        } else if (opt == "--mode") {
            ok = value(v) && (why = parseMode(v, o)).empty();
        } else if (opt == "--group") {
            ok = value(v) && (why = parseGroup(v, o)).empty();
        } else if (opt == "--ram") {
            ok = value(v) && (why = parseRecords("--ram", v, o.ram)).empty();
        } else if (opt == "--eeprom") {
            ok = value(v) && (why = parseRecords("--eeprom", v, o.eeprom)).empty();
        } else if (opt == "--pacing") {
            o.pacing = true;
        } else if (opt == "--no-pacing") {
            o.pacing = false;
        } else if (opt == "--quiet") {
            o.quiet = true;
        } else if (opt == "--answer-delay") {
            ok = value(v) && parseNumber(v, o.answerDelay);
        } else if (opt == "--fault") {
            ok = value(v) && parseFault(v, o.faults);
        } else {
            ok = false;
        }
        // A helper's own reason is printed in place of the generic bad-option line. Both cases
        // exit with 2.
        if (!why.empty()) {
            std::fprintf(stderr, "mx12sim: %s\n", why.c_str());
            return 2;
        }
        if (!ok) {
            std::fprintf(stderr, "mx12sim: bad option or value: %s (see --help)\n", argv[i]);
            return 2;
        }
    }
    if (!o.device.empty() && !o.link.empty()) {
        std::fputs("mx12sim: --link only goes with a pseudo-terminal, not with --device\n", stderr);
        return 2;
    }
    // A device is the system's: its owner and mode are not the simulator's to change.
    if (!o.device.empty() && (o.mode >= 0 || o.haveGroup)) {
        std::fputs(
            "mx12sim: --mode and --group only go with a pseudo-terminal, not with --device\n",
            stderr);
        return 2;
    }
    // --group alone implies mode 0660 so that members of the group can read and write. A --mode
    // given explicitly is kept.
    if (o.haveGroup && o.mode < 0)
        o.mode = 0660;
    if (!o.listen.empty() && (!o.device.empty() || !o.link.empty() || o.mode >= 0 || o.haveGroup)) {
        std::fputs("mx12sim: --listen serves a TCP port, not with --device, --link, --mode or "
                   "--group\n",
                   stderr);
        return 2;
    }
    if (o.listen.empty() && o.server.kickOld) {
        std::fputs("mx12sim: --kick-old goes with --listen or --listen-rfc2217\n", stderr);
        return 2;
    }
    // server.rfc2217 is only set by --listen-rfc2217. So any --server-fault with --listen, or with
    // no listen option at all, is refused here.
    if (!o.server.rfc2217 && (o.server.telnet.refuseComPort || !o.server.telnet.answerControl ||
                              o.server.answerDelay > 0)) {
        std::fputs("mx12sim: --server-fault goes with --listen-rfc2217\n", stderr);
        return 2;
    }
    return kRun;
}

void configure(mx12sim::Simulator& sim, const Options& o) {
    // Frames go to the log file as they finish; memory keeps only a few.
    sim.setFrameLogLimit(100);
    sim.setPacing(o.pacing);
    sim.setAnswerDelay(o.answerDelay);
    // Hands each accumulated fault to the simulator, the one for kAllCodes included.
    for (const auto& [code, fault] : o.faults)
        sim.setFault(code, fault);
    if (o.haveFirmware)
        sim.setFirmwareText(o.firmware);
    // Index 0 is channel A and index 1 is channel B. A parameter file always supplies both.
    for (int channel = 0; channel < 2; ++channel) {
        if (o.ram)
            sim.setRamRecord(channel, (*o.ram)[channel]);
        if (o.eeprom)
            sim.setEepromRecord(channel, (*o.eeprom)[channel]);
    }
    // The data packages follow the RAM records the controller starts with.
    if (o.ram)
        sim.capturePackages();
}

// Opens a log at path; log stays nullptr when path is empty. False when the
// file cannot be written (said on stderr).
bool openLog(const std::string& path, FILE*& log) {
    // "wb" truncates an existing file, so each run starts a fresh log. errno from fopen supplies
    // the reason printed.
    if (path.empty())
        return true;
    log = std::fopen(path.c_str(), "wb");
    if (!log) {
        std::fprintf(stderr, "mx12sim: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// Opens the timing log and writes its header line.
bool openTimingLog(const std::string& path, FILE*& log) {
    // The header starts with "#", and its column names follow the field order of writeLogLine.
    if (path.empty())
        return true;
    if (!openLog(path, log))
        return false;
    std::fputs("# first_byte\tcomplete\tanswer_first\tanswer_last\tanswer_bytes\twritten"
               "\torder\tw0\tw1\tw2\tw3\tw4\tw5\tw6\tw7\tw8\tw9\tw10\tw11\tw12\tw13\tw14"
               "\tw15\n",
               log);
    std::fflush(log);
    return true;
}

// Every finished frame goes to the logs (when there are any) and, unless
// quiet, as a line to stderr.
void reportFrames(mx12sim::Simulator& sim, FILE* log, FILE* timingLog, bool quiet) {
    // The callback copies the FILE pointers. main closes them only after serving has ended, and a
    // null pointer simply skips that output. orderName may return null, which prints as "unknown".
    sim.setFrameCallback([log, timingLog, quiet](const mx12sim::FrameRecord& r) {
        if (log)
            mx12sim::writeLineLog(log, r);
        if (timingLog)
            writeLogLine(timingLog, r);
        if (!quiet) {
            const char* name = mx12sim::orderName(r.frame.order);
            std::fprintf(stderr,
                         "%.6f order %u (%s) word0 %u word1 %u: answered %zu of %zu bytes\n",
                         r.completeAt, r.frame.order, name ? name : "unknown", r.frame.words[0],
                         r.frame.words[1], r.written, r.answer.size());
        }
    });
}

// The line served: its descriptor, one that closes with it (the simulator's
// own slave side of a pseudo-terminal, or -1), and the path the program opens.
struct Line {
    int fd = -1;
    // -1 for a device. For a pseudo-terminal it is the slave side, which serve receives along with
    // fd and which setAccess changes.
    int keepFd = -1;
    std::string path;
};

// openpty applies raw 19200-baud settings to the new pair. The master, line.fd, is the simulator's
// end, and ttyname of the slave gives the path printed for the program.
bool openPseudoTerminal(Line& line) {
    termios raw{};
    cfmakeraw(&raw);
    cfsetispeed(&raw, B19200);
    cfsetospeed(&raw, B19200);
    raw.c_cflag |= CLOCAL | CREAD;
    const char* name = nullptr;
    if (openpty(&line.fd, &line.keepFd, nullptr, &raw, nullptr) != 0 ||
        (name = ttyname(line.keepFd)) == nullptr) {
        std::fprintf(stderr, "mx12sim: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
        return false;
    }
    line.path = name;
    return true;
}

// Gives the pseudo-terminal the mode and group of the options, through the
// descriptor the simulator holds on it.
bool setAccess(const Options& o, const Line& line) {
    // Works through the held descriptor, not the path, so the terminal actually opened is changed.
    // Passing uid -1 leaves the owner as it is, and the group is set before the mode.
    if (o.haveGroup && fchown(line.keepFd, static_cast<uid_t>(-1), o.group) != 0) {
        std::fprintf(stderr, "mx12sim: cannot give %s the group %u: %s\n", line.path.c_str(),
                     static_cast<unsigned>(o.group), std::strerror(errno));
        return false;
    }
    if (o.mode >= 0 && fchmod(line.keepFd, static_cast<mode_t>(o.mode)) != 0) {
        std::fprintf(stderr, "mx12sim: cannot give %s the mode %04o: %s\n", line.path.c_str(),
                     static_cast<unsigned>(o.mode), std::strerror(errno));
        return false;
    }
    return true;
}

// Makes the symbolic link `link` to path, replacing an old symbolic link,
// and gives it the group of the options.
bool makeLink(const std::string& link, const std::string& path, const Options& o) {
    // Only an old symbolic link is removed. A regular file or directory at that name stays,
    // symlink then fails, and main exits with 1.
    struct stat st {};
    if (lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        unlink(link.c_str());
    if (symlink(path.c_str(), link.c_str()) != 0) {
        std::fprintf(stderr, "mx12sim: cannot make the link %s: %s\n", link.c_str(),
                     std::strerror(errno));
        return false;
    }
    // lchown changes the link itself, not the terminal it points to. If that fails, the new link
    // is removed so none is left behind.
    if (o.haveGroup && lchown(link.c_str(), static_cast<uid_t>(-1), o.group) != 0) {
        std::fprintf(stderr, "mx12sim: cannot give the link %s the group %u: %s\n", link.c_str(),
                     static_cast<unsigned>(o.group), std::strerror(errno));
        unlink(link.c_str());
        return false;
    }
    return true;
}

// Removes the link only while it still points to path: another simulator may
// have taken the name over meanwhile.
void removeLink(const std::string& link, const std::string& path) {
    // readlink adds no terminating zero, hence the explicit length n. A missing link or a name
    // that is not a link gives n < 0, and nothing is removed.
    char target[4096];
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n >= 0 && std::string(target, static_cast<std::size_t>(n)) == path)
        unlink(link.c_str());
}

// Opens the device of the options, or a new pseudo-terminal with its link.
// False when that fails (said on stderr).
bool openLine(const Options& o, Line& line) {
    // For a pseudo-terminal the steps stop at the first failure: open, set group and mode, then
    // make the link. So a link is only made to a terminal whose access is already set. For a
    // device keepFd stays -1.
    if (o.device.empty())
        return openPseudoTerminal(line) && setAccess(o, line) &&
               (o.link.empty() || makeLink(o.link, line.path, o));
    line.fd = openDevice(o.device);
    if (line.fd < 0) {
        std::fprintf(stderr, "mx12sim: cannot open %s: %s\n", o.device.c_str(),
                     std::strerror(errno));
        return false;
    }
    line.path = o.device;
    return true;
}

// SIGINT, SIGTERM and SIGHUP stop the simulator; a program that closes its
// side while an answer is being written does not end this one.
void catchSignals(mx12sim::Simulator& sim) {
    // Registers sim for onSignal before installing the handlers.
    g_sim = &sim;
    struct sigaction sa {};
    // sa_flags stays zero, so there is no SA_RESTART, and these signals interrupt blocking calls
    // with EINTR.
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace

// Serves a TCP port until SIGINT, SIGTERM or SIGHUP, or until a hang-up fault
// closed a connection. The signals are taken by the main thread alone.
int serveNetwork(const Options& opt, FILE* log, FILE* timingLog) {
    // The three signals are blocked before the NetSimulator is built. Threads created after this
    // inherit the mask, and the signals stay pending until sigtimedwait takes them here.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // Errors in building the server arrive as exceptions. Their message is printed, and the exit
    // status is 1.
    std::unique_ptr<mx12sim::NetSimulator> sim;
    try {
        sim = std::make_unique<mx12sim::NetSimulator>(opt.server);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mx12sim: %s\n", e.what());
        return 1;
    }
    configure(*sim, opt);
    reportFrames(*sim, log, timingLog, opt.quiet);
    // The URL is the only stdout line. Flushing lets a parent that reads a pipe see it at once.
    std::printf("%s\n", sim->url().c_str());
    std::fflush(stdout);
    // Wakes every 100 ms. sigtimedwait returns the signal's number when one of the three is
    // pending, or -1 after the tick. The loop also ends once a hang-up has been counted, so a
    // hang-up is seen at most about one tick late.
    const timespec tick{0, 100000000};
    while (sim->hangUps() == 0 && sigtimedwait(&signals, nullptr, &tick) < 0) {
    }
    const bool hungUp = sim->hangUps() > 0;
    sim->stop();
    if (!opt.quiet)
        std::fputs(hungUp ? "mx12sim: hung up\n" : "mx12sim: stopped\n", stderr);
    // Both ways of stopping give 0, as the usage text states for a signal or a hang-up.
    return 0;
}

// Parses the options, then serves TCP when --listen was given, or a local line otherwise. The logs
// are opened before serving and closed after it, and a log that cannot be opened ends the run with
// 1.
int main(int argc, char** argv) {
    Options opt;
    const int parsed = parseOptions(argc, argv, opt);
    if (parsed != kRun)
        return parsed;
    if (!opt.listen.empty()) {
        FILE* log = nullptr;
        FILE* timingLog = nullptr;
        if (!openLog(opt.logPath, log) || !openTimingLog(opt.timingLogPath, timingLog))
            return 1;
        const int status = serveNetwork(opt, log, timingLog);
        if (log)
            std::fclose(log);
        if (timingLog)
            std::fclose(timingLog);
        return status;
    }
    // The local simulator is configured before its line opens, so the first frame already meets
    // every fault, record and firmware text.
    mx12sim::Simulator sim;
    configure(sim, opt);
    FILE* log = nullptr;
    FILE* timingLog = nullptr;
    if (!openLog(opt.logPath, log) || !openTimingLog(opt.timingLogPath, timingLog))
        return 1;
    reportFrames(sim, log, timingLog, opt.quiet);
    Line line;
    if (!openLine(opt, line))
        return 1;
    catchSignals(sim);

    // The path is printed only once the line, its access and its link are ready, so a parent
    // reading it can open the terminal at once.
    std::printf("%s\n", line.path.c_str());
    std::fflush(stdout);
    // serve returns a negative value when the line fails. g_sim is cleared right after it returns,
    // so a late signal has no simulator to stop.
    const int served = sim.serve(line.fd, line.keepFd);
    g_sim = nullptr;

    // removeLink checks the link's target first, so a link that another simulator has taken over
    // is left alone.
    if (!opt.link.empty())
        removeLink(opt.link, line.path);
    if (log)
        std::fclose(log);
    if (timingLog)
        std::fclose(timingLog);
    // The logs are already closed, so a failed line still leaves complete log files.
    if (served < 0) {
        std::fputs("mx12sim: the line failed\n", stderr);
        return 1;
    }
    // sim.hungUp() tells a hang-up fault apart from a signal. Both exit with 0.
    if (!opt.quiet)
        std::fputs(sim.hungUp() ? "mx12sim: hung up\n" : "mx12sim: stopped\n", stderr);
    return 0;
}
