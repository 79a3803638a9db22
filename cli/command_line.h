// mx12ctl's command line: one table of options, taken anywhere on the line
// (up to "--"), each with a value as "--option VALUE" or "--option=VALUE";
// the devices to run on; and the checks that make a wrong line a one-line
// usage error before anything is opened.
#pragma once

#include <string>
#include <vector>

#include "cli/commands.h"

namespace mx12::cli {

// A device to run the command on.
struct DeviceEntry {
    std::string name;   // the name it was given, or its default name
    std::string device; // as given; the serial layer makes of it what it is
    bool named = false; // given as NAME=DEVICE or in a device list
};

struct CommandLine {
    // The devices in the order given; empty: a numbered port (--port N or 1).
    std::vector<DeviceEntry> devices;
    bool deviceList = false; // --devices FILE was given
    int port = 1;
    bool quiet = false;
    const char* trace = nullptr;
    int resultFd = -1; // a station's member reports its closing message here
    Request request;

    // Whether each device runs in an mx12ctl process of its own with a
    // summary at the end: several devices, or a device list.
    bool Station() const { return devices.size() > 1 || deviceList; }
};

// The text of --help.
extern const char kUsage[];

// Takes argv into `line`. Returns EXIT_DONE when the command is to run;
// otherwise the status to end with, after printing the help or version, or
// after one line on standard error saying what is wrong (EXIT_USAGE; a
// device list that cannot be read: EXIT_FILE). `done` tells which.
int ParseCommandLine(int argc, char** argv, CommandLine& line, bool& done);

// Says on one line what is wrong and where to look. Returns EXIT_USAGE.
int Usage(const char* why);

// `text` with every "{name}" replaced by `name`.
std::string WithName(const char* text, const std::string& name);

} // namespace mx12::cli
