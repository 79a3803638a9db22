#include "cli/commands.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

int Info() {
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
    char text[STATUS_LEN + 1];
    std::memcpy(text, szStatus, n);
    text[n++] = '\n';
    return WriteOut(text, n);
}

int Get(const Request& r) {
    const int target = TargetNamed(r.memory);
    if (const int status = OpenLine(); status != EXIT_DONE) {
        return status;
    }
    if (const int status = ReadBoth(target); status != EXIT_DONE) {
        return status;
    }
    if (std::strcmp(r.file, "-") == 0) {
        char text[PARA_FILE_BYTES + 1];
        return WriteOut(text, FormatParaFile(text, sizeof text));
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
    bool done = false;
    if (std::strcmp(r.command, "teach") == 0) {
        done = TeachAndReadBack();
    } else {
        done = OrderAndReadBack(std::strcmp(r.command, "reset") == 0 ? ORD_RESET : ORD_REFRESH);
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
    if (!r.json) {
        char header[LIVE_VALUES * 12] = "";
        for (int i = 0; i < LIVE_VALUES; ++i) {
            AppendText(header, LiveWordName(i));
            AppendText(header, i + 1 < LIVE_VALUES ? "\t" : "\n");
        }
        if (const int status = WriteOut(header, std::strlen(header)); status != EXIT_DONE) {
            return status;
        }
    }
    long printed = 0;
    const int status = RunLive(LIVE_TIMEOUT, [&](bool& done) {
        char line[LIVE_VALUES * 24];
        std::size_t n = 0;
        if (r.json) {
            n += std::snprintf(line, sizeof line, "{");
        }
        for (int i = 0; i < LIVE_VALUES; ++i) {
            const char* end =
                i + 1 < LIVE_VALUES ? (r.json ? ", " : "\t") : (r.json ? "}\n" : "\n");
            n += r.json ? std::snprintf(line + n, sizeof line - n, "\"%s\": %d%s", LiveWordName(i),
                                        kLiveValues[i](), end)
                        : std::snprintf(line + n, sizeof line - n, "%d%s", kLiveValues[i](), end);
        }
        ++printed;
        done = r.count > 0 && printed >= r.count;
        return WriteOut(line, n);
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
    Progress progress("recording", samples);
    progress.Show(0);
    // A sample is the first answer at least `interval` whole-second ticks
    // after the previous one, as in the window's recording.
    std::uint16_t mark = WholeSeconds();
    int taken = 0;
    return RunLive(TIMEOUT, [&](bool& done) {
        const auto elapsed = static_cast<std::uint16_t>(WholeSeconds() - mark);
        if (elapsed >= interval) {
            if (!AppendRecorderSample(r.file)) {
                return fileFailed();
            }
            ++taken;
            progress.Show(taken);
            mark = WholeSeconds();
        }
        done = taken >= samples;
        return int{EXIT_DONE};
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
    std::size_t n = static_cast<std::size_t>(
        std::snprintf(text, sizeof text, "sample,data,maximum,minimum,marker,level\r\n"));
    for (int i = 0; i < PACKAGE_SAMPLES; ++i) {
        n += static_cast<std::size_t>(
            std::snprintf(text + n, sizeof text - n, "%d,%u,%u,%u,%u,%u\r\n", i + 1,
                          unsigned{arrays.data[i]}, unsigned{upArray[i]}, unsigned{loArray[i]},
                          unsigned{arrays.marker[i]}, unsigned{refArray[i]}));
    }
    if (std::strcmp(r.file, "-") == 0) {
        return WriteOut(text, n);
    }
    char reason[FILE_REASON_LEN];
    if (ReplaceFile(r.file, text, n, reason, sizeof reason) < 0) {
        Fail("Package file not written: %s: %s", r.file, reason);
        return EXIT_FILE;
    }
    return EXIT_DONE;
}

} // namespace mx12::cli
