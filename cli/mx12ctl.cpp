// mx12ctl: every exchange with the controller from the command line, one
// command per operation, for scripts and production lines. It uses the
// same exchanges as the window, needs no display, writes only the data asked
// for to standard output and tells the outcome by its exit status.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include <string>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/station.h"
#include "cli/terminal.h"
#include "link/exchange.h"
#include "link/line_tap.h"
#include "link/port_choice.h"
#include "platform/events.h"
#include "state/globals.h"
#include "state/para_record.h"

namespace {

using namespace mx12::cli;

int Run(const Request& r) {
    const char* c = r.command;
    if (std::strcmp(c, "info") == 0) {
        return Info(r);
    }
    if (std::strcmp(c, "get") == 0) {
        return Get(r);
    }
    if (std::strcmp(c, "send") == 0) {
        return Send(r);
    }
    if (std::strcmp(c, "verify") == 0) {
        return Verify(r);
    }
    if (std::strcmp(c, "live") == 0) {
        return Live(r);
    }
    if (std::strcmp(c, "record") == 0) {
        return Record(r);
    }
    if (std::strcmp(c, "package") == 0) {
        return Package(r);
    }
    if (std::strcmp(c, "ports") == 0) {
        return Ports(r);
    }
    return Order(r);
}

// The command's outcome as one JSON object on standard output.
int WriteResult(const Request& r, const char* device, const char* name, int status,
                double seconds) {
    JsonObject result;
    result.String("device", device)
        .String("name", name)
        .String("command", r.command)
        .Bool("ok", status == EXIT_DONE)
        .Number("exit", status)
        .String("message", LastMessage())
        .Fixed("seconds", seconds, 3);
    AddFound(result);
    const std::string text = result.Text();
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
        return errno == EPIPE ? EXIT_PIPE : EXIT_FILE;
    }
    return status;
}

// A station member tells the station its closing message.
void Report(int fd) {
    std::string text = LastMessage();
    for (char& c : text) {
        if (c == '\n') {
            c = ' ';
        }
    }
    text += '\n';
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0 && errno != EINTR) {
            break;
        }
        done += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    ::close(fd);
}

// Runs the command with its trace, when one is asked for.
int RunTraced(const Request& r, const char* trace) {
    char reason[160];
    if (trace != nullptr && mx12::StartLineLog(trace, reason, sizeof reason) < 0) {
        Fail("trace file cannot be written: %s: %s", trace, reason);
        return EXIT_FILE;
    }
    int status = Run(r);
    mx12::ClosePort(mx12::com);
    // The trace is part of what was asked for: a command that did all else
    // but could not write all of its trace ends with the file status.
    if (trace != nullptr && !mx12::LineLogWhole(reason, sizeof reason)) {
        Fail("trace file not written in full: %s: %s", trace, reason);
        if (status == EXIT_DONE) {
            status = EXIT_FILE;
        }
    }
    mx12::StopLineLog();
    return status;
}

// The command on one device, in this process.
int RunOne(int argc, char** argv, CommandLine& line) {
    Request& r = line.request;
    const DeviceEntry* device = line.devices.empty() ? nullptr : &line.devices.front();
    const std::string name = device != nullptr ? device->name : "COM" + std::to_string(line.port);
    // {name} in a file name stands for the device's name.
    std::string file, trace;
    if (r.file != nullptr) {
        file = WithName(r.file, name);
        r.file = file.c_str();
    }
    if (line.trace != nullptr) {
        trace = WithName(line.trace, name);
        line.trace = trace.c_str();
    }
    if (device != nullptr && device->named) {
        r.name = device->name.c_str();
    }
    // A station prints the column names once for all its members.
    r.header = line.resultFd < 0;

    if (InitEventProcessing(argc, argv) == 0) {
        std::fprintf(stderr, "mx12ctl: cannot start\n");
        return EXIT_LINE;
    }
    const double start = Timer();
    UseTerminalFrontEnd(line.quiet, r.name, NoteRecordRead);
    mx12::SetParameterDefaults();
    mx12::PortChoice port;
    port.port = device != nullptr ? 1 : line.port;
    port.device = device != nullptr ? device->device.c_str() : nullptr;
    mx12::com = port.port;
    mx12::ApplyPortChoice(port);
    if (device == nullptr && port.port > NUMBERED_COM_PORTS) {
        // The ports above the numbered ones are the devices found, numbered
        // as `mx12ctl ports` and the window's port selector show them.
        ComPortEntry ports[MAX_COM_PORT];
        mx12::ListPorts(ports, MAX_COM_PORT);
    }
    char deviceText[MAX_PATHNAME_LEN] = "";
    if (device != nullptr) {
        CopyBounded(deviceText, device->device.c_str());
    } else {
        mx12::PortDevice(port.port, deviceText, sizeof deviceText);
    }

    int status = RunTraced(r, line.trace);
    // A stop signal makes the waits give up; what they then report is no
    // failure of the line. A live stream without a count ends this way.
    if (status != EXIT_DONE && status != EXIT_PIPE && StopSignalled()) {
        status = EXIT_STOPPED;
        if (std::strcmp(r.command, "live") != 0 || r.count != 0) {
            Interrupted();
        } else {
            status = EXIT_DONE;
        }
    }
    if (r.format == Format::Json && r.result && status != EXIT_PIPE) {
        status = WriteResult(r, deviceText, name.c_str(), status, Timer() - start);
    }
    if (line.resultFd >= 0) {
        Report(line.resultFd);
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // First of all: a stop signal ends a command properly from its start on,
    // and a station's devices, run in copies of this process, have it from
    // theirs.
    CatchStopSignals();
    CommandLine line;
    bool done = false;
    if (const int status = ParseCommandLine(argc, argv, line, done); done) {
        return status;
    }
    if (line.Station()) {
        return RunStation(line, [&](CommandLine& member) { return RunOne(argc, argv, member); });
    }
    return RunOne(argc, argv, line);
}
