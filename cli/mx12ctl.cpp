// mx12ctl: every exchange with the controller from the command line, one
// command per operation, for scripts and production lines. It uses the
// same exchanges as the window, needs no display, writes only the data asked
// for to standard output and tells the outcome by its exit status.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/commands.h"
#include "cli/terminal.h"
#include "link/exchange.h"
#include "link/line_tap.h"
#include "link/port_choice.h"
#include "platform/events.h"
#include "state/globals.h"
#include "state/para_record.h"

namespace {

using namespace mx12::cli;

constexpr char kUsage[] =
    "usage: mx12ctl [--device PATH | --port N] [--quiet] [--trace FILE] COMMAND [ARGS]\n"
    "\n"
    "  info                          line check, both records, then the firmware text\n"
    "  get    ram|eeprom FILE|-      both channels' records into a parameter file\n"
    "                                (- = standard output)\n"
    "  send   ram|eeprom FILE        both records from a parameter file, then read back\n"
    "                                and compare (--no-verify: no read-back)\n"
    "  verify ram|eeprom FILE        read back and compare only\n"
    "  teach | reset | refresh       the order, with the window's read-backs\n"
    "  live   [--count N] [--format tsv|json]\n"
    "                                one line per live answer on standard output\n"
    "  record --interval S --samples N FILE\n"
    "                                a recorder file, as the window writes it\n"
    "  package SOURCE FILE|-         the 128-sample data package of a graph source as CSV\n"
    "                                (SOURCE 0-9 or norm-a norm-b norm-ab norm-t max-a\n"
    "                                max-b min-a min-b raw none)\n"
    "\n"
    "  --port N       port N: the device MX12_COM<N> names, else /dev/ttyS<N-1> (default 1)\n"
    "  --device PATH  the serial device itself\n"
    "  --quiet        no status texts and no progress, only the failure line\n"
    "  --trace FILE   every frame on the wire, decoded and timed, into FILE (the line log)\n"
    "\n"
    "Exit status: 0 done (send: verified), 1 read-back differs, 2 line failed or port\n"
    "in use, 3 file not read or written, 64 usage error, 130 interrupted (Ctrl-C,\n"
    "SIGTERM), 141 standard output closed.\n";

int Usage(const char* why) {
    std::fprintf(stderr, "mx12ctl: %s\n%s", why, kUsage);
    return EXIT_USAGE;
}

// A whole number from `low` to `high`, or -1.
long Number(const char* text, long low, long high) {
    if (text == nullptr || text[0] == '\0') {
        return -1;
    }
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    return *end == '\0' && n >= low && n <= high ? n : -1;
}

// Takes the arguments after the command into `r`. Returns 0 or the usage
// status after saying what is wrong.
int TakeArguments(int argc, char** argv, Request& r) {
    const char* c = r.command;
    const char* positional[2] = {nullptr, nullptr};
    int count = 0;
    for (int i = 0; i < argc; ++i) {
        const char* a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (std::strcmp(a, "--no-verify") == 0 && std::strcmp(c, "send") == 0) {
            r.verify = false;
        } else if (std::strcmp(a, "--count") == 0 && std::strcmp(c, "live") == 0) {
            if ((r.count = Number(value, 1, 2147483647)) < 0) {
                return Usage("--count takes a whole number of answers from 1 on");
            }
            ++i;
        } else if (std::strcmp(a, "--format") == 0 && std::strcmp(c, "live") == 0) {
            if (value == nullptr ||
                (std::strcmp(value, "tsv") != 0 && std::strcmp(value, "json"))) {
                return Usage("--format takes tsv or json");
            }
            r.json = std::strcmp(value, "json") == 0;
            ++i;
        } else if (std::strcmp(a, "--interval") == 0 && std::strcmp(c, "record") == 0) {
            if ((r.interval = Number(value, 0, 65535)) < 0) {
                return Usage("--interval takes whole seconds from 0 to 65535");
            }
            ++i;
        } else if (std::strcmp(a, "--samples") == 0 && std::strcmp(c, "record") == 0) {
            if ((r.samples = Number(value, 1, 65535)) < 0) {
                return Usage("--samples takes a count from 1 to 65535");
            }
            ++i;
        } else if (a[0] == '-' && a[1] != '\0' && std::strcmp(a, "--") != 0) {
            char why[160];
            std::snprintf(why, sizeof why, "%s: unknown option %s", c, a);
            return Usage(why);
        } else if (std::strcmp(a, "--") == 0) {
            continue;
        } else if (count == 2) {
            char why[160];
            std::snprintf(why, sizeof why, "%s: too many arguments", c);
            return Usage(why);
        } else {
            positional[count++] = a;
        }
    }

    const auto want = [&](int n, const char* form) {
        if (count == n) {
            return 0;
        }
        char why[160];
        std::snprintf(why, sizeof why, "%s takes %s", c, form);
        return Usage(why);
    };
    if (std::strcmp(c, "info") == 0 || std::strcmp(c, "teach") == 0 ||
        std::strcmp(c, "reset") == 0 || std::strcmp(c, "refresh") == 0 ||
        std::strcmp(c, "live") == 0) {
        return want(0, "no arguments");
    }
    if (std::strcmp(c, "get") == 0 || std::strcmp(c, "send") == 0 ||
        std::strcmp(c, "verify") == 0) {
        if (const int status = want(2, "ram|eeprom and a file"); status != 0) {
            return status;
        }
        r.memory = positional[0];
        r.file = positional[1];
        if (TargetNamed(r.memory) == 0) {
            return Usage("the memory is ram or eeprom");
        }
        if (std::strcmp(c, "get") != 0 && std::strcmp(r.file, "-") == 0) {
            return Usage("the parameter file is read from a file, not from standard input");
        }
        return 0;
    }
    if (std::strcmp(c, "record") == 0) {
        if (const int status = want(1, "--interval S --samples N FILE"); status != 0) {
            return status;
        }
        if (r.interval < 0 || r.samples < 0) {
            return Usage("record takes --interval S and --samples N");
        }
        r.file = positional[0];
        if (std::strcmp(r.file, "-") == 0) {
            return Usage("the recorder file is a file, not standard output");
        }
        return 0;
    }
    if (std::strcmp(c, "package") == 0) {
        if (const int status = want(2, "a graph source and a file"); status != 0) {
            return status;
        }
        r.source = positional[0];
        r.file = positional[1];
        if (SourceNamed(r.source) < 0) {
            return Usage("the graph source is 0 to 9 or norm-a norm-b norm-ab norm-t max-a max-b "
                         "min-a min-b raw none");
        }
        return 0;
    }
    char why[160];
    std::snprintf(why, sizeof why, "unknown command %s", c);
    return Usage(why);
}

int Run(const Request& r) {
    const char* c = r.command;
    if (std::strcmp(c, "info") == 0) {
        return Info();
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
    return Order(r);
}

} // namespace

int main(int argc, char** argv) {
    mx12::PortChoice port;
    char error[160];
    if (mx12::TakePortOptions(argc, argv, port, error, sizeof error) < 0) {
        return Usage(error);
    }
    bool quiet = false;
    const char* trace = nullptr;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (std::strcmp(argv[i], "--quiet") == 0 || std::strcmp(argv[i], "-q") == 0) {
            quiet = true;
        } else if (std::strcmp(argv[i], "--trace") == 0 && i + 1 < argc) {
            trace = argv[++i];
        } else if (std::strncmp(argv[i], "--trace=", 8) == 0 && argv[i][8] != '\0') {
            trace = argv[i] + 8;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return EXIT_DONE;
        } else if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("mx12ctl %s\n", MX12_VERSION);
            return EXIT_DONE;
        } else {
            char why[160];
            std::snprintf(why, sizeof why, "unknown option %s", argv[i]);
            return Usage(why);
        }
    }
    if (i == argc) {
        return Usage("no command");
    }
    Request request;
    request.command = argv[i];
    if (const int status = TakeArguments(argc - i - 1, argv + i + 1, request); status != 0) {
        return status;
    }

    if (InitEventProcessing(argc, argv) == 0) {
        std::fprintf(stderr, "mx12ctl: cannot start\n");
        return EXIT_LINE;
    }
    // Ctrl-C and SIGTERM end the command within a second, the port closed
    // properly; a closed standard output ends it quietly.
    CatchStopSignals();
    UseTerminalFrontEnd(quiet);
    mx12::SetParameterDefaults();
    mx12::com = port.port;
    mx12::ApplyPortChoice(port);

    char reason[160];
    if (trace != nullptr && mx12::StartLineLog(trace, reason, sizeof reason) < 0) {
        Fail("trace file cannot be written: %s: %s", trace, reason);
        return EXIT_FILE;
    }
    int status = Run(request);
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
    // A stop signal makes the waits give up; what they then report is no
    // failure of the line. A live stream without a count ends this way.
    if (status != EXIT_DONE && status != EXIT_PIPE && StopSignalled()) {
        status = EXIT_STOPPED;
        if (std::strcmp(request.command, "live") != 0 || request.count != 0) {
            Interrupted();
        } else {
            status = EXIT_DONE;
        }
    }
    return status;
}
