/*
 * Turns mx12ctl's argv into a CommandLine in one pass, then checks it. Each word starting with '-'
 * is looked up in kOptions, its value taken and range-checked at once and stored in the
 * CommandLine or its Request; every other word is collected as a positional. After the pass, the
 * first positional is looked up in kCommands, and the command-bound options, --format, the
 * positionals (TakeArguments) and the devices (CheckDevices) are checked in that order.
 * CheckDevices reads r.file, so it must run after TakeArguments. Every rejection goes through
 * Usage, printing one line and yielding EXIT_USAGE.
 */
#include "cli/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "link/port_choice.h"
#include "platform/rs232.h"

namespace mx12::cli {

// Printed unchanged by --help. Parsing accepts only what kOptions and kCommands hold, so a change
// to either table needs this text changed by hand.
const char kUsage[] =
    "usage: mx12ctl [OPTIONS] COMMAND [ARGS]    (options anywhere; -- ends them)\n"
    "\n"
    "  info                          line check, both records, then the firmware text\n"
    "  get    ram|eeprom FILE|-      both channels' records into a parameter file\n"
    "                                (- = standard output)\n"
    "  send   ram|eeprom FILE        both records from a parameter file, then read back\n"
    "                                and compare (--no-verify: no read-back)\n"
    "  verify ram|eeprom FILE        read back and compare only\n"
    "  teach | reset | refresh       the order, with the window's read-backs\n"
    "  live   [--count N]            one line per live answer on standard output\n"
    "  record --interval S --samples N FILE\n"
    "                                a recorder file, as the window writes it\n"
    "  package SOURCE FILE|-         the 128-sample data package of a graph source as CSV\n"
    "                                (SOURCE 0-9 or norm-a norm-b norm-ab norm-t max-a\n"
    "                                max-b min-a min-b raw none)\n"
    "  ports                         the serial ports the window's port selector lists\n"
    "\n"
    "  --device [NAME=]DEVICE        the serial device; repeated: several devices at once.\n"
    "                                A path, or a serial device server on the network:\n"
    "                                socket://HOST:PORT (raw TCP), rfc2217://HOST:PORT\n"
    "                                (telnet with RFC 2217); HOST a name, an IPv4 or a\n"
    "                                [bracketed] IPv6 address\n"
    "  --devices FILE                the devices of FILE, one \"NAME DEVICE\" a line\n"
    "  --port N                      port N: the device MX12_COM<N> names, else\n"
    "                                /dev/ttyS<N-1> (default 1)\n"
    "  --format text|tsv|json        json: one result object a device on standard output;\n"
    "                                live, record: tsv or json lines with a time column\n"
    "  --quiet, -q                   no status texts and no progress, only the failure\n"
    "  --trace FILE                  every frame on the wire, decoded and timed, into FILE\n"
    "  --help, -h | --version\n"
    "\n"
    "Several devices run at once, each in a process of its own, with a summary at\n"
    "the end; {name} in a file name stands for the device's name, and every file\n"
    "written needs it. --option=VALUE works for every option with a value.\n"
    "\n"
    "Exit status: 0 done (send: verified), 1 read-back differs, 2 line failed or port\n"
    "in use, 3 file not read or written, 64 usage error, 130 interrupted (Ctrl-C,\n"
    "SIGTERM), 141 standard output closed. Several devices: 0 when all are done, else\n"
    "the status of the first device, in the order given, that failed.\n";

namespace {

// One id per row of kOptions, used by the switch in ParseCommandLine to decide what each option
// stores.
enum class Opt {
    Device,
    Devices,
    Port,
    Format,
    Quiet,
    Trace,
    Help,
    Version,
    NoVerify,
    Count,
    Interval,
    Samples,
};

// One accepted option; FindOption matches a command-line word against name or letter.
struct OptionSpec {
    Opt id;
    const char* name;
    const char* letter;  // the short form, or nullptr
    // When true, the value comes after '=' in the same word or else from the next argv word.
    bool value;          // takes a value
    // Checked only once the whole line is read, since options may come before the command.
    const char* command; // the one command it belongs to; nullptr: any
};

// Every option mx12ctl takes.
constexpr OptionSpec kOptions[] = {
    {Opt::Device, "--device", nullptr, true, nullptr},
    {Opt::Devices, "--devices", nullptr, true, nullptr},
    {Opt::Port, "--port", nullptr, true, nullptr},
    {Opt::Format, "--format", nullptr, true, nullptr},
    {Opt::Quiet, "--quiet", "-q", false, nullptr},
    {Opt::Trace, "--trace", nullptr, true, nullptr},
    {Opt::Help, "--help", "-h", false, nullptr},
    {Opt::Version, "--version", nullptr, false, nullptr},
    {Opt::NoVerify, "--no-verify", nullptr, false, "send"},
    {Opt::Count, "--count", nullptr, true, "live"},
    {Opt::Interval, "--interval", nullptr, true, "record"},
    {Opt::Samples, "--samples", nullptr, true, "record"},
};

// One command: the positional arguments it needs and how the device checks and --format treat it.
struct CommandSpec {
    const char* name;
    // The exact number of positionals after the command; TakeArguments rejects any other count
    // before indexing them.
    int arguments;    // how many it takes
    const char* form; // what they are, for the usage error
    // Copied into Request::result by ParseCommandLine.
    bool result;      // --format json gives one result object
    // With several devices, CheckDevices demands {name} in this file, or --format json when it is
    // "-".
    bool writesFile;  // its last argument is a file it writes
    // Only commands with this set accept --format tsv.
    bool streams;     // live values line by line (tsv or json)
};

// record takes one positional, the file; its interval and sample count arrive as options.
constexpr CommandSpec kCommands[] = {
    {"info", 0, "no arguments", true, false, false},
    {"get", 2, "ram|eeprom and a file", true, true, false},
    {"send", 2, "ram|eeprom and a file", true, false, false},
    {"verify", 2, "ram|eeprom and a file", true, false, false},
    {"teach", 0, "no arguments", true, false, false},
    {"reset", 0, "no arguments", true, false, false},
    {"refresh", 0, "no arguments", true, false, false},
    {"live", 0, "no arguments", false, false, true},
    {"record", 1, "--interval S --samples N FILE", false, true, true},
    {"package", 2, "a graph source and a file", true, true, false},
    {"ports", 0, "no arguments", false, false, false},
};

// Matches the first `length` characters exactly, so "--device=x" with length cut at '=' finds
// "--device". Abbreviations such as "--dev" and bundled letters such as "-qh" match nothing.
const OptionSpec* FindOption(const char* word, std::size_t length) {
    for (const OptionSpec& o : kOptions) {
        if ((std::strlen(o.name) == length && std::strncmp(o.name, word, length) == 0) ||
            (o.letter != nullptr && std::strlen(o.letter) == length &&
             std::strncmp(o.letter, word, length) == 0)) {
            return &o;
        }
    }
    return nullptr;
}

// Exact, case-sensitive match; nullptr for an unknown command.
const CommandSpec* FindCommand(const char* name) {
    for (const CommandSpec& c : kCommands) {
        if (std::strcmp(c.name, name) == 0) {
            return &c;
        }
    }
    return nullptr;
}

// A whole number from `low` to `high`, or -1.
long Number(const char* text, long low, long high) {
    // strtol on "" converts nothing, leaves end on '\0' and returns 0, which would pass as the
    // number 0 without this test.
    if (text == nullptr || text[0] == '\0') {
        return -1;
    }
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    return *end == '\0' && errno == 0 && n >= low && n <= high ? n : -1;
}

// Fills the format with up to two strings, truncated to 512 bytes, then reports it as a usage
// error; b defaults so one-%s formats work.
int UsageF(const char* format, const char* a, const char* b = "") {
    char why[512];
    std::snprintf(why, sizeof why, format, a, b);
    return Usage(why);
}

// A device's name: letters, digits, '.', '_' and '-', not starting with
// '.' or '-', so that it is safe in a file name and on a line.
bool ValidName(std::string_view name) {
    // Names become parts of file names through {name}; the 32-character cap keeps them short.
    if (name.empty() || name.size() > 32 || name[0] == '.' || name[0] == '-') {
        return false;
    }
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!plain) {
            return false;
        }
    }
    return true;
}

// --device [NAME=]DEVICE: a name only when what stands before the first '='
// is one (a path or an address never is).
DeviceEntry DeviceOption(const char* value) {
    // "cell=/dev/ttyUSB0" gives name "cell" and device "/dev/ttyUSB0". In "/dev/a=b" the part
    // before '=' holds '/', so the whole word is the device; "cell=" with nothing after '=' is
    // also taken whole as the device.
    DeviceEntry d;
    const char* equals = std::strchr(value, '=');
    if (equals != nullptr && equals[1] != '\0' &&
        ValidName(std::string_view(value, static_cast<std::size_t>(equals - value)))) {
        d.name.assign(value, equals);
        d.device = equals + 1;
        d.named = true;
    } else {
        d.device = value;
    }
    return d;
}

// Reads a device list: one "NAME DEVICE" a line, '#' to the end of the
// line a comment, blank lines ignored.
int ReadDeviceList(const char* path, std::vector<DeviceEntry>& devices) {
    // Appends to `devices`, which may already hold --device entries or an earlier list, keeping
    // file order.
    std::ifstream file(path);
    if (!file) {
        std::fprintf(stderr, "mx12ctl: device list not read: %s: %s\n", path, std::strerror(errno));
        // An unreadable file is a file failure, EXIT_FILE, not a usage error.
        return EXIT_FILE;
    }
    std::string text;
    int number = 0;
    const std::size_t before = devices.size();
    while (std::getline(file, text)) {
        ++number;
        // The comment is cut off before splitting, so '#' can never be part of a name or device.
        if (const std::size_t hash = text.find('#'); hash != std::string::npos) {
            text.erase(hash);
        }
        std::istringstream words(text);
        DeviceEntry d;
        std::string extra;
        // A line with no words, blank or comment only, is skipped.
        if (!(words >> d.name)) {
            continue;
        }
        char where[64];
        std::snprintf(where, sizeof where, "line %d", number);
        // Exactly two words: a missing device or a third word both reject the line.
        if (!(words >> d.device) || (words >> extra)) {
            return UsageF("%s %s: a line is a name and a device", path, where);
        }
        if (!ValidName(d.name)) {
            char why[512];
            std::snprintf(why, sizeof why, "%s %s: \"%s\" is no name (letters, digits, . _ -)",
                          path, where, d.name.substr(0, 64).c_str());
            return Usage(why);
        }
        d.named = true;
        devices.push_back(d);
    }
    // Counts against the size on entry, so a file of only comments and blank lines is an error
    // even when other devices were given.
    if (devices.size() == before) {
        return UsageF("%s names no device", path);
    }
    return EXIT_DONE;
}

// The last part of a device's path, as its name when it is one.
std::string DefaultName(const std::string& device, std::size_t position) {
    const std::size_t slash = device.find_last_of('/');
    const std::string last = slash == std::string::npos ? device : device.substr(slash + 1);
    return ValidName(last) ? last : "d" + std::to_string(position + 1);
}

// Checks what the arguments after the command say.
int TakeArguments(const CommandSpec& c, const std::vector<const char*>& positional, Request& r) {
    // The count check comes first, so the positional[] reads below stay in range.
    if (static_cast<int>(positional.size()) != c.arguments) {
        return UsageF("%s takes %s", c.name, c.form);
    }
    const std::string_view name = c.name;
    if (name == "get" || name == "send" || name == "verify") {
        r.memory = positional[0];
        r.file = positional[1];
        // TargetNamed returns 0 for anything but ram or eeprom, in either case.
        if (TargetNamed(r.memory) == 0) {
            return Usage("the memory is ram or eeprom");
        }
        // Only get may use "-"; send and verify read the file, and standard input is not accepted.
        if (name != "get" && std::strcmp(r.file, "-") == 0) {
            return Usage("the parameter file is read from a file, not from standard input");
        }
    } else if (name == "record") {
        if (r.interval < 0 || r.samples < 0) {
            return Usage("record takes --interval S and --samples N");
        }
        r.file = positional[0];
        if (std::strcmp(r.file, "-") == 0) {
            return Usage("the recorder file is a file, not standard output");
        }
    } else if (name == "package") {
        r.source = positional[0];
        r.file = positional[1];
        // SourceNamed gives -1 for anything other than one digit or a listed name.
        if (SourceNamed(r.source) < 0) {
            return Usage("the graph source is 0 to 9 or norm-a norm-b norm-ab norm-t max-a max-b "
                         "min-a min-b raw none");
        }
    }
    return EXIT_DONE;
}

// The checks that concern the devices: names, the port, and the files that
// several devices would write over each other.
int CheckDevices(const CommandSpec& c, bool portGiven, CommandLine& line) {
    // A numbered port and named devices exclude each other.
    if (portGiven && !line.devices.empty()) {
        return Usage("--port does not go with --device or --devices");
    }
    // ports accepts neither kind of device, and its device checks are skipped.
    if (std::strcmp(c.name, "ports") == 0) {
        return portGiven || !line.devices.empty()
                   ? Usage("ports lists every port: it takes no --device, --devices or --port")
                   : EXIT_DONE;
    }
    for (std::size_t i = 0; i < line.devices.size(); ++i) {
        DeviceEntry& d = line.devices[i];
        // "--device=" or "--device NAME=" with nothing usable leaves an empty device.
        if (d.device.empty()) {
            return Usage("--device takes a serial device");
        }
        char why[320];
        // CheckDeviceName writes its reason into why, which is quoted in the usage line.
        if (mx12::CheckDeviceName(d.device.c_str(), why, sizeof why) < 0) {
            return UsageF("--device %s", why);
        }
        // Default names are assigned before the duplicate check, so it covers them too.
        if (!d.named) {
            d.name = DefaultName(d.device, i);
        }
    }
    for (std::size_t i = 0; i < line.devices.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            // /dev/ttyUSB0 and /tmp/ttyUSB0 both default to ttyUSB0 and are caught here, asking
            // for explicit names.
            if (line.devices[i].name == line.devices[j].name) {
                return UsageF("two devices have the name %s: name them, --device NAME=DEVICE",
                              line.devices[i].name.c_str());
            }
        }
    }
    // One device writes alone, so the file and trace checks below apply only to several.
    if (line.devices.size() < 2) {
        return EXIT_DONE;
    }
    const Request& r = line.request;
    const bool json = r.format == Format::Json;
    // "-" passes with json because each device's result object carries what the file would hold.
    if (c.writesFile && std::strcmp(r.file, "-") == 0 && !json) {
        return UsageF("%s: several devices cannot share standard output: name a file with "
                      "{name} in it, or use --format json",
                      c.name);
    }
    // Without {name}, WithName would give every device the same path.
    if (c.writesFile && std::strcmp(r.file, "-") != 0 && std::strstr(r.file, "{name}") == nullptr) {
        return UsageF("%s: several devices would write one file: put {name} in %s", c.name, r.file);
    }
    // The trace file has the same rule, whatever the command.
    if (line.trace != nullptr && std::strstr(line.trace, "{name}") == nullptr) {
        return UsageF("several devices would write one trace: put {name} in %s", line.trace);
    }
    return EXIT_DONE;
}

} // namespace

// Every usage error goes through here: one line on stderr, then EXIT_USAGE.
int Usage(const char* why) {
    std::fprintf(stderr, "mx12ctl: %s (see mx12ctl --help)\n", why);
    return EXIT_USAGE;
}

// "log-{name}.txt" with "a" gives "log-a.txt". The search resumes after the inserted name, so text
// inside the name is never rescanned.
std::string WithName(const char* text, const std::string& name) {
    std::string out = text;
    for (std::size_t at = out.find("{name}"); at != std::string::npos;
         at = out.find("{name}", at + name.size())) {
        out.replace(at, 6, name);
    }
    return out;
}

int ParseCommandLine(int argc, char** argv, CommandLine& line, bool& done) {
    // Set first so every early return tells the caller to stop; only full success at the end
    // clears it.
    done = true;
    Request& r = line.request;
    std::vector<const char*> positional;
    // Options are remembered with their word so the command-bound check can run once the command
    // is known.
    struct Given {
        const OptionSpec* option;
        const char* word;
    };
    std::vector<Given> given;
    bool portGiven = false;
    const char* format = nullptr;
    bool endOfOptions = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // A lone "-" is a positional (standard output as a file), as is every word after "--".
        if (endOfOptions || a[0] != '-' || a[1] == '\0') {
            positional.push_back(a);
            continue;
        }
        if (std::strcmp(a, "--") == 0) {
            endOfOptions = true;
            continue;
        }
        // Only long options split at '='; "-q=x" is looked up whole and rejected as unknown.
        const char* equals = std::strncmp(a, "--", 2) == 0 ? std::strchr(a, '=') : nullptr;
        const std::size_t length =
            equals != nullptr ? static_cast<std::size_t>(equals - a) : std::strlen(a);
        const OptionSpec* o = FindOption(a, length);
        if (o == nullptr) {
            return UsageF("unknown option %s", a);
        }
        const char* value = nullptr;
        if (o->value) {
            if (equals != nullptr) {
                value = equals + 1;
            } else if (i + 1 < argc) {
                // The next word is taken as the value even when it starts with '-': "--trace -q"
                // traces into a file named "-q".
                value = argv[++i];
            } else {
                return UsageF("%s needs a value", o->name);
            }
        } else if (equals != nullptr) {
            return UsageF("%s takes no value", o->name);
        }
        switch (o->id) {
        // --help and --version end parsing where they stand, with done still true, ignoring
        // whatever follows.
        case Opt::Help:
            std::fputs(kUsage, stdout);
            return EXIT_DONE;
        case Opt::Version:
            std::printf("mx12ctl %s\n", MX12_VERSION);
            return EXIT_DONE;
        case Opt::Device:
            line.devices.push_back(DeviceOption(value));
            break;
        case Opt::Devices:
            line.deviceList = true;
            // The list file is read at once, so its errors are reported in option order.
            if (const int status = ReadDeviceList(value, line.devices); status != EXIT_DONE) {
                return status;
            }
            break;
        case Opt::Port:
            if ((line.port = static_cast<int>(Number(value, 1, MAX_COM_PORT))) < 0) {
                return UsageF("--port takes a port number from 1 to %s, not \"%s\"",
                              std::to_string(MAX_COM_PORT).c_str(), value);
            }
            portGiven = true;
            break;
        case Opt::Format:
            // Kept as text until the command is known, because whether tsv is allowed depends on
            // it.
            format = value;
            break;
        case Opt::Quiet:
            line.quiet = true;
            break;
        case Opt::Trace:
            if (value[0] == '\0') {
                return Usage("--trace takes a file");
            }
            line.trace = value;
            break;
        case Opt::NoVerify:
            r.verify = false;
            break;
        case Opt::Count:
            // Number rejects anything below 1 here, so a count given on the line is never 0.
            if ((r.count = Number(value, 1, 2147483647)) < 0) {
                return Usage("--count takes a whole number of answers from 1 on");
            }
            break;
        case Opt::Interval:
            if ((r.interval = Number(value, 0, 65535)) < 0) {
                return Usage("--interval takes whole seconds from 0 to 65535");
            }
            break;
        case Opt::Samples:
            if ((r.samples = Number(value, 1, 65535)) < 0) {
                return Usage("--samples takes a count from 1 to 65535");
            }
            break;
        }
        // Only options that passed their own checks get here for the command-bound check.
        given.push_back({o, a});
    }

    if (positional.empty()) {
        return Usage("no command");
    }
    r.command = positional.front();
    positional.erase(positional.begin());
    const CommandSpec* c = FindCommand(r.command);
    if (c == nullptr) {
        return UsageF("unknown command %s", r.command);
    }
    // "--count 5 get" fails here: --count belongs to live, not to get.
    for (const Given& g : given) {
        if (g.option->command != nullptr && std::strcmp(g.option->command, c->name) != 0) {
            char why[256];
            std::snprintf(why, sizeof why, "%s is an option of %s, not of %s", g.option->name,
                          g.option->command, c->name);
            return Usage(why);
        }
    }
    if (format != nullptr) {
        const bool tsv = std::strcmp(format, "tsv") == 0;
        if (std::strcmp(format, "json") == 0) {
            r.format = Format::Json;
        } else if (std::strcmp(format, "text") == 0 || (tsv && c->streams)) {
            r.format = Format::Text;
        } else {
            return UsageF(c->streams ? "%s: --format takes text, tsv or json"
                                     : "%s: --format takes text or json",
                          c->name);
        }
    }
    // Taken from the command table; which commands give a result object is not a user choice.
    r.result = c->result;
    if (const int status = TakeArguments(*c, positional, r); status != EXIT_DONE) {
        return status;
    }
    if (const int status = CheckDevices(*c, portGiven, line); status != EXIT_DONE) {
        return status;
    }
    // Reached only when every check passed: the command is to run.
    done = false;
    return EXIT_DONE;
}

} // namespace mx12::cli
