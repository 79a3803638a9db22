// The commands of mx12ctl. Each runs one operation on the controller at port
// com with the same exchanges the window uses, and returns the exit status.
#pragma once

#include <string>

#include "cli/json.h"

namespace mx12::cli {

enum ExitStatus : int {
    EXIT_DONE = 0,      // done, and for send verified
    EXIT_DIFFERS = 1,   // the read-back differs from the file
    EXIT_LINE = 2,      // the line failed: no port, no answer, time-out, out of step
    EXIT_FILE = 3,      // a file could not be read or written
    EXIT_STOPPED = 130, // interrupted (Ctrl-C, SIGTERM) before it was done
    EXIT_PIPE = 141,    // standard output's reader went away (as a SIGPIPE ends a program)
    EXIT_USAGE = 64,    // the command line is wrong
};

// What standard output gets: Default is text for every command but record,
// which then prints nothing; Text is tab-separated values for live and
// record.
enum class Format { Default, Text, Json };

// What the command line asked for, past the devices.
struct Request {
    const char* command = nullptr;
    const char* memory = nullptr; // ram | eeprom (get, send, verify)
    const char* file = nullptr;   // FILE, or "-" for standard input/output where allowed
    const char* source = nullptr; // package: graph source by number or name
    bool verify = true;           // send: read back and compare
    long count = 0;               // live: answers to print, 0 for no end
    Format format = Format::Default;
    bool result = false; // the command's outcome is one JSON object with --format json
    long interval = -1;  // record: seconds between samples
    long samples = -1;   // record: samples to take
    // The device's name, which every line the command prints then carries
    // (tsv: a first column, JSON: a member); nullptr for an unnamed device.
    const char* name = nullptr;
    bool header = true; // live, record: the column names before the first line
};

int Info(const Request& r);
int Get(const Request& r);
int Send(const Request& r);
int Verify(const Request& r);
int Order(const Request& r); // teach, reset, refresh
int Live(const Request& r);
int Record(const Request& r);
int Package(const Request& r);
int Ports(const Request& r);

// The column names of a live or record stream as `r` prints it, with the
// line end.
std::string StreamHeader(const Request& r);

// Notes the record of a channel just read (pp holds it when `read`), for
// the command's result. The front end calls it after every record read.
void NoteRecordRead(int channel, bool read);

// Adds what the command found to its JSON result: the firmware text, the
// records read last (each channel's words as they came), the words that
// differ from the file, the package rows.
void AddFound(JsonObject& result);

// The storage target named ram or eeprom, or 0.
int TargetNamed(const char* name);
// The graph source given by number (0 to 9) or name, or -1.
int SourceNamed(const char* name);

} // namespace mx12::cli
