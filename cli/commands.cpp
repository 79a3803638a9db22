#include "cli/commands.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "cli/terminal.h"
#include "link/blocks.h"
#include "link/com232.h"
#include "link/connection.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "link/line_format.h"
#include "link/live_pump.h"
#include "params/para_file.h"
#include "params/para_orders.h"
#include "platform/files.h"
#include "platform/events.h"
#include "platform/utility.h"
#include "rarer/graph_source.h"
#include "rarer/live_values.h"
#include "rarer/package.h"
#include "recorder/rec_file.h"
#include "state/globals.h"
#include "state/para_record.h"
#include "state/status.h"

namespace mx12::cli {

namespace {

const char* MemoryName(int target) {
    return target == EEPROM ? "EEPROM" : "RAM";
}

char ChannelLetter(int channel) {
    return channel == 0 ? 'A' : 'B';
}

// What the command found, for its JSON result.
struct FoundThings {
    bool read[2] = {};
    std::uint16_t records[2][PNUM] = {};
    std::string firmware;
    bool compared = false;
    ReadBack readBack;
    std::string package; // the rows as a JSON array
} g_found;

bool Json(const Request& r) {
    return r.format == Format::Json;
}

// Whether `file` stands for standard output. With --format json standard
// output carries the result, which holds what the file would.
bool ToStandardOutput(const char* file) {
    return std::strcmp(file, "-") == 0;
}

// Opens port com. On failure says so as the window does: the port as the
// operator named it, its device and the system's reason.
int OpenLine() {
    const int result = OpenPort(com);
    if (result < 0) {
        char text[PORT_LABEL_LEN + 256];
        PortOpenFailureText(com, result, text, sizeof text);
        Fail("%s", text);
        return EXIT_LINE;
    }
    return EXIT_DONE;
}

// Opens port com and checks the line with the echo order: a controller that
// does not answer ends the command before anything is written.
int OpenCheckedLine() {
    if (const int status = OpenLine(); status != EXIT_DONE) {
        return status;
    }
    if (CheckComLine(com) != 1) {
        Fail("%s", szStatus);
        return EXIT_LINE;
    }
    return EXIT_DONE;
}

// Says that `what` could not be written to the port.
int NotWritten(const char* what) {
    char label[PORT_LABEL_LEN];
    PortLabel(com, label, sizeof label);
    Fail("%s could not be written to %s", what, label);
    return EXIT_LINE;
}

// Reads both channels' records from `target` into the variables, as the
// window's Get does. Returns EXIT_DONE, or EXIT_LINE after saying which
// channel failed and why.
int ReadBoth(int target) {
    for (int channel = 0; channel < 2; ++channel) {
        if (!GetChannel(target, channel)) {
            Fail("channel %c not read from %s: %s", ChannelLetter(channel), MemoryName(target),
                 szStatus);
            return EXIT_LINE;
        }
    }
    return EXIT_DONE;
}

// Writes `count` bytes to standard output. A reader that went away (a
// closed pipe) ends the command quietly.
int WriteOut(const char* bytes, std::size_t count) {
    if (std::fwrite(bytes, 1, count, stdout) != count || std::fflush(stdout) != 0) {
        if (errno == EPIPE) {
            return EXIT_PIPE;
        }
        Fail("standard output cannot be written: %s", std::strerror(errno));
        return EXIT_FILE;
    }
    return EXIT_DONE;
}

// Reads a parameter file's 32 values, or says why it cannot be used.
int ReadParameterFile(const char* path, std::uint16_t* values) {
    char reason[FILE_REASON_LEN];
    if (!ReadParaFileValues(path, values, reason, sizeof reason)) {
        char text[MAX_PATHNAME_LEN + FILE_REASON_LEN + 64];
        FileFailureText(text, sizeof text, "Parameter file not read", path, reason);
        Fail("%s", text);
        return EXIT_FILE;
    }
    return EXIT_DONE;
}

// Reads both records back from `target`, compares them with the file's
// values and names every word that differs.
int CompareWithFile(int target, const std::uint16_t* values) {
    const ReadBack r = ReadBackAndCompare(target, values);
    g_found.compared = r.unread < 0;
    g_found.readBack = r;
    if (r.unread >= 0) {
        Fail("channel %c not read back from %s: %s", ChannelLetter(r.unread), MemoryName(target),
             szStatus);
        return EXIT_LINE;
    }
    for (int i = 0; i < r.count; ++i) {
        const WordDifference& d = r.differences[i];
        Fail("channel %c word %d (%s%c): sent %u, read %u", ChannelLetter(d.channel), d.word,
             RecordWordName(d.word), ChannelLetter(d.channel), unsigned{d.sent}, unsigned{d.read});
    }
    if (r.count > 0) {
        Fail("%s differs from the file in %d word%s", MemoryName(target), r.count,
             r.count == 1 ? "" : "s");
        return EXIT_DIFFERS;
    }
    Say("%s holds every word of the file", MemoryName(target));
    return EXIT_DONE;
}

// A live run or a recording on the core's live pump: `onAnswer` takes each
// answer in step and returns EXIT_DONE to go on (setting `done` once it has
// all it wants) or the status that ends the run.
template <typename OnAnswer> int RunLive(double timeout, OnAnswer onAnswer) {
    int status = EXIT_DONE;
    bool done = false;
    LiveRun run;
    run.timeout = timeout;
    run.answer = [&] {
        if (status == EXIT_DONE && !done) {
            DecodeLiveValues();
            status = onAnswer(done);
        }
    };
    run.done = [&] { return done || status != EXIT_DONE; };
    const LiveEnd end = RunLivePump(run);
    EndLiveRun();
    if (end == LiveEnd::TimedOut) {
        Fail("%s", LastStatus());
        return EXIT_LINE;
    }
    if (end == LiveEnd::Quit) {
        return EXIT_STOPPED;
    }
    return status;
}

// The live values a recorder line holds: valNORMA, valNORMB, adcCHA, adcCHB.
constexpr int RECORDED_VALUES = 4;

// One line of a live or record stream: the device's name when it has one,
// the seconds since the start (3 decimals), then the first `count` live
// values of the answer just decoded.
std::string StreamLine(const Request& r, double seconds, int count) {
    char number[32];
    std::snprintf(number, sizeof number, "%.3f", seconds);
    if (Json(r)) {
        JsonObject o;
        if (r.name != nullptr) {
            o.String("name", r.name);
        }
        o.Raw("time", number);
        for (int i = 0; i < count; ++i) {
            o.Number(LiveWordName(i), kLiveValues[i]());
        }
        return o.Text();
    }
    std::string line = r.name != nullptr ? std::string(r.name) + '\t' : std::string();
    line += number;
    for (int i = 0; i < count; ++i) {
        line += '\t';
        line += std::to_string(kLiveValues[i]());
    }
    return line + '\n';
}

constexpr char kPackageColumns[] = "sample,data,maximum,minimum,marker,level";

struct SourceName {
    const char* name;
    int source;
};
constexpr SourceName kSourceNames[] = {
    {"norm-a", 0}, {"norm-b", 1}, {"norm-ab", 2}, {"norm-t", 3}, {"max-a", 4},
    {"max-b", 5},  {"min-a", 6},  {"min-b", 7},   {"raw", 8},    {"none", 9},
};

} // namespace

int TargetNamed(const char* name) {
    if (name != nullptr && strcasecmp(name, "ram") == 0) {
        return RAM;
    }
    if (name != nullptr && strcasecmp(name, "eeprom") == 0) {
        return EEPROM;
    }
    return 0;
}

int SourceNamed(const char* name) {
    if (name == nullptr) {
        return -1;
    }
    if (std::isdigit(static_cast<unsigned char>(name[0])) && name[1] == '\0') {
        return name[0] - '0';
    }
    for (const SourceName& s : kSourceNames) {
        if (strcasecmp(s.name, name) == 0) {
            return s.source;
        }
    }
    return -1;
}

int Info(const Request& r) {
    // The window's connection sequence: line check, both records, firmware.
    if (!ConnectPort(com).Complete()) {
        Fail("%s", LastStatus());
        return EXIT_LINE;
    }
    // szStatus holds the firmware text, control bytes already replaced.
    std::size_t n = std::strlen(szStatus);
    while (n > 0 && szStatus[n - 1] == ' ') {
        --n;
    }
    g_found.firmware.assign(szStatus, n);
    if (Json(r)) {
        return EXIT_DONE;
    }
    std::string text = r.name != nullptr ? std::string(r.name) + '\t' : std::string();
    text += g_found.firmware + '\n';
    return WriteOut(text.data(), text.size());
}

int Get(const Request& r) {
    const int target = TargetNamed(r.memory);
    if (const int status = OpenLine(); status != EXIT_DONE) {
        return status;
    }
    if (const int status = ReadBoth(target); status != EXIT_DONE) {
        return status;
    }
    if (ToStandardOutput(r.file)) {
        char text[PARA_FILE_BYTES + 1];
        return Json(r) ? EXIT_DONE : WriteOut(text, FormatParaFile(text, sizeof text));
    }
    char reason[FILE_REASON_LEN];
    if (!WriteParaFile(r.file, reason, sizeof reason)) {
        char text[MAX_PATHNAME_LEN + FILE_REASON_LEN + 64];
        FileFailureText(text, sizeof text, "Parameter file not written", r.file, reason);
        Fail("%s", text);
        return EXIT_FILE;
    }
    return EXIT_DONE;
}

int Send(const Request& r) {
    const int target = TargetNamed(r.memory);
    std::uint16_t values[PARA_FILE_VALUES];
    // A file that cannot be used stops the command before anything is sent.
    if (const int status = ReadParameterFile(r.file, values); status != EXIT_DONE) {
        return status;
    }
    LoadParaFileValues(values);
    // The parameter orders get no answer: only the line check tells that a
    // controller is there to take them.
    if (const int status = OpenCheckedLine(); status != EXIT_DONE) {
        return status;
    }
    if (!SendParameters(target)) {
        return NotWritten("the parameters");
    }
    return r.verify ? CompareWithFile(target, values) : EXIT_DONE;
}

int Verify(const Request& r) {
    const int target = TargetNamed(r.memory);
    std::uint16_t values[PARA_FILE_VALUES];
    if (const int status = ReadParameterFile(r.file, values); status != EXIT_DONE) {
        return status;
    }
    if (const int status = OpenLine(); status != EXIT_DONE) {
        return status;
    }
    return CompareWithFile(target, values);
}

int Order(const Request& r) {
    if (const int status = OpenLine(); status != EXIT_DONE) {
        return status;
    }
    // The order carries channel A's record as the window would send it right
    // after connecting: the controller's own parameters from RAM.
    if (const int status = ReadBoth(RAM); status != EXIT_DONE) {
        return status;
    }
    // What the order's read-backs bring is what it found.
    g_found.read[0] = g_found.read[1] = false;
    bool done = false;
    if (std::strcmp(r.command, "teach") == 0) {
        done = TeachAndReadBack();
    } else {
        done = OrderAndReadBack(std::strcmp(r.command, "reset") == 0 ? ORD_RESET : ORD_REFRESH);
        // Its read-back of channel A is left in pp.
        if (done) {
            NoteRecordRead(0, true);
        }
    }
    if (!done) {
        Fail("%s", LastStatus());
        return EXIT_LINE;
    }
    return EXIT_DONE;
}

int Live(const Request& r) {
    if (const int status = OpenLine(); status != EXIT_DONE) {
        return status;
    }
    if (r.header && !Json(r)) {
        const std::string header = StreamHeader(r);
        if (const int status = WriteOut(header.data(), header.size()); status != EXIT_DONE) {
            return status;
        }
    }
    long printed = 0;
    const double start = Timer();
    const int status = RunLive(LIVE_TIMEOUT, [&](bool& done) {
        const std::string line = StreamLine(r, Timer() - start, LIVE_VALUES);
        ++printed;
        done = r.count > 0 && printed >= r.count;
        return WriteOut(line.data(), line.size());
    });
    // Without a count the stream ends only by Ctrl-C, which is its normal end.
    return status == EXIT_STOPPED && r.count == 0 ? EXIT_DONE : status;
}

int Record(const Request& r) {
    const auto interval = static_cast<std::uint16_t>(r.interval);
    const auto samples = static_cast<std::uint16_t>(r.samples);
    const auto fileFailed = [&r] {
        char text[MAX_PATHNAME_LEN + 256];
        RecorderFailureText(text, sizeof text, r.file);
        Fail("%s", text);
        return int{EXIT_FILE};
    };
    // A file that cannot be written stops the command before anything is
    // sent; a recording already in the file stays there unless a controller
    // is there to record a new one.
    if (CheckFileWritable(r.file) != 0) {
        return fileFailed();
    }
    if (const int status = OpenCheckedLine(); status != EXIT_DONE) {
        return status;
    }
    if (!WriteRecorderHeader(r.file, interval)) {
        return fileFailed();
    }
    // The file keeps the window's format; the samples with their time go to
    // standard output when a format is asked for.
    const bool stream = r.format != Format::Default;
    if (stream && r.header && !Json(r)) {
        const std::string header = StreamHeader(r);
        if (const int status = WriteOut(header.data(), header.size()); status != EXIT_DONE) {
            return status;
        }
    }
    Progress progress("recording", samples);
    progress.Show(0);
    // A sample is the first answer at least `interval` whole-second ticks
    // after the previous one, as in the window's recording.
    std::uint16_t mark = WholeSeconds();
    const double start = Timer();
    int taken = 0;
    return RunLive(TIMEOUT, [&](bool& done) {
        const auto elapsed = static_cast<std::uint16_t>(WholeSeconds() - mark);
        int status = EXIT_DONE;
        if (elapsed >= interval) {
            if (!AppendRecorderSample(r.file)) {
                return fileFailed();
            }
            ++taken;
            progress.Show(taken);
            mark = WholeSeconds();
            if (stream) {
                const std::string line = StreamLine(r, Timer() - start, RECORDED_VALUES);
                status = WriteOut(line.data(), line.size());
            }
        }
        done = taken >= samples;
        return status;
    });
}

int Package(const Request& r) {
    const int source = SourceNamed(r.source);
    if (const int status = OpenLine(); status != EXIT_DONE) {
        return status;
    }
    // Which package the controller keeps, and where its guide lines lie,
    // follows from its parameters: read as the window reads them on
    // connecting.
    if (const int status = ReadBoth(RAM); status != EXIT_DONE) {
        return status;
    }
    PackageResult result;
    {
        Progress progress("package", PACKAGE_BLOCKS);
        result = FetchPackageView(source, {}, [&progress](int block) { progress.Show(block); });
    }
    if (result != PackageResult::Fetched) {
        Fail("%s", LastStatus());
        return EXIT_LINE;
    }

    const PackageArrays arrays = PackageArraysOf(source);
    char text[64 + PACKAGE_SAMPLES * 48];
    std::size_t n =
        static_cast<std::size_t>(std::snprintf(text, sizeof text, "%s\r\n", kPackageColumns));
    g_found.package = "[";
    for (int i = 0; i < PACKAGE_SAMPLES; ++i) {
        const std::uint16_t row[] = {static_cast<std::uint16_t>(i + 1),
                                     arrays.data[i],
                                     upArray[i],
                                     loArray[i],
                                     arrays.marker[i],
                                     refArray[i]};
        n += static_cast<std::size_t>(std::snprintf(
            text + n, sizeof text - n, "%u,%u,%u,%u,%u,%u\r\n", unsigned{row[0]}, unsigned{row[1]},
            unsigned{row[2]}, unsigned{row[3]}, unsigned{row[4]}, unsigned{row[5]}));
        g_found.package += (i > 0 ? ", " : "") + JsonWords(row, 6);
    }
    g_found.package += ']';
    if (ToStandardOutput(r.file)) {
        return Json(r) ? EXIT_DONE : WriteOut(text, n);
    }
    char reason[FILE_REASON_LEN];
    if (ReplaceFile(r.file, text, n, reason, sizeof reason) < 0) {
        Fail("Package file not written: %s: %s", r.file, reason);
        return EXIT_FILE;
    }
    return EXIT_DONE;
}

int Ports(const Request& r) {
    ComPortEntry ports[MAX_COM_PORT];
    const int count = std::max(0, ListPorts(ports, MAX_COM_PORT));
    std::string out;
    if (Json(r)) {
        for (int i = 0; i < count; ++i) {
            const ComPortEntry& p = ports[i];
            out += JsonObject()
                       .Number("port", p.port)
                       .String("name", p.name)
                       .String("device", p.device)
                       .String("description", p.description)
                       .Bool("present", p.present)
                       .Text();
        }
        return WriteOut(out.data(), out.size());
    }
    // A table with a column as wide as its widest entry; names from the
    // system are shown without their control bytes.
    const auto plain = [](const char* text) {
        std::string s = text;
        for (char& c : s) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                c = '.';
            }
        }
        return s;
    };
    std::size_t nameWidth = 4, deviceWidth = 6;
    for (int i = 0; i < count; ++i) {
        nameWidth = std::max(nameWidth, std::strlen(ports[i].name));
        deviceWidth = std::max(deviceWidth, std::strlen(ports[i].device));
    }
    char line[sizeof ports[0].name + sizeof ports[0].device + sizeof ports[0].description + 64];
    const auto row = [&](const char* port, const char* name, const char* state,
                         const std::string& device, const std::string& description) {
        const int n = std::snprintf(
            line, sizeof line, "%-4s  %-*s  %-7s  %-*s  %s", port, static_cast<int>(nameWidth),
            name, state, static_cast<int>(deviceWidth), device.c_str(), description.c_str());
        std::string text(line, static_cast<std::size_t>(std::max(0, n)));
        text.erase(text.find_last_not_of(' ') + 1);
        out += text + '\n';
    };
    row("PORT", "NAME", "STATE", "DEVICE", "DESCRIPTION");
    for (int i = 0; i < count; ++i) {
        const ComPortEntry& p = ports[i];
        row(std::to_string(p.port).c_str(), plain(p.name).c_str(), p.present ? "present" : "absent",
            plain(p.device), plain(p.description));
    }
    return WriteOut(out.data(), out.size());
}

std::string StreamHeader(const Request& r) {
    const int count = std::strcmp(r.command, "record") == 0 ? RECORDED_VALUES : LIVE_VALUES;
    std::string header = r.name != nullptr ? "name\ttime" : "time";
    for (int i = 0; i < count; ++i) {
        header += '\t';
        header += LiveWordName(i);
    }
    return header + '\n';
}

void NoteRecordRead(int channel, bool read) {
    if (channel < 0 || channel > 1) {
        return;
    }
    g_found.read[channel] = read;
    if (read) {
        std::copy(pp, pp + PNUM, g_found.records[channel]);
    }
}

void AddFound(JsonObject& result) {
    if (!g_found.firmware.empty()) {
        result.String("firmware", g_found.firmware);
    }
    if (g_found.read[0] || g_found.read[1]) {
        JsonObject records;
        for (int channel = 0; channel < 2; ++channel) {
            if (g_found.read[channel]) {
                const char letter[2] = {ChannelLetter(channel), '\0'};
                records.Raw(letter, JsonWords(g_found.records[channel], PNUM));
            }
        }
        result.Raw("records", records.Text(false));
    }
    if (g_found.compared) {
        std::string list = "[";
        for (int i = 0; i < g_found.readBack.count; ++i) {
            const WordDifference& d = g_found.readBack.differences[i];
            const char letter[2] = {ChannelLetter(d.channel), '\0'};
            char name[32];
            std::snprintf(name, sizeof name, "%s%c", RecordWordName(d.word),
                          ChannelLetter(d.channel));
            list += (i > 0 ? ", " : "") + JsonObject()
                                              .String("channel", letter)
                                              .Number("word", d.word)
                                              .String("name", name)
                                              .Number("sent", d.sent)
                                              .Number("read", d.read)
                                              .Text(false);
        }
        result.Raw("differences", list + ']');
    }
    if (!g_found.package.empty()) {
        std::string columns;
        for (std::string_view rest = kPackageColumns; !rest.empty();) {
            const std::size_t comma = std::min(rest.find(','), rest.size());
            columns += (columns.empty() ? "[" : ", ") + JsonString(rest.substr(0, comma));
            rest.remove_prefix(std::min(comma + 1, rest.size()));
        }
        result.Raw("columns", columns + ']');
        result.Raw("rows", g_found.package);
    }
}

} // namespace mx12::cli
