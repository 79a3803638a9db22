// Benchmark of mx12ctl against simulated controllers that keep the timing of
// a real 19200-baud line: how long each command takes against its wire floor
// (frames x 18.75 ms plus the fixed pauses) and the process start, how soon
// the first frame is on the wire, the live rate of `record --interval 0`
// against a minimal reference client in the same run, and eight mx12ctl on
// eight lines at once against one alone, started one by one and as one
// mx12ctl with eight devices.
//
//   bench_cli [--runs N]      (default 10 runs of each command)
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim/frame.h"
#include "sim/pty_simulator.h"

extern char** environ;

namespace {

constexpr double kFrame = 36 * 10 / 19200.0; // seconds a frame takes on the line
constexpr double kDirectReadPause = 0.05;
constexpr double kSendPause = 0.1;

double Now() {
    return mx12sim::steadySeconds();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

struct Started {
    pid_t pid = -1;
    double at = 0;
};

Started Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Started s;
    s.at = Now();
    if (posix_spawn(&s.pid, MX12_CTL_PATH, &actions, nullptr, argv.data(), environ) != 0) {
        s.pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return s;
}

// Waits for the process; its wall time, or -1 when it failed.
double Finish(const Started& s) {
    int status = 0;
    if (s.pid < 0 || waitpid(s.pid, &status, 0) != s.pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return -1;
    }
    return Now() - s.at;
}

std::vector<std::string> Command(const mx12sim::PtySimulator& sim, std::vector<std::string> args) {
    args.insert(args.begin(), {"mx12ctl", "--quiet", "--device", sim.devicePath()});
    return args;
}

struct Timing {
    double wall = 0;  // median seconds from spawn to exit
    double start = 0; // median seconds from spawn to the first byte on the wire
};

Timing Measure(mx12sim::PtySimulator& sim, const std::vector<std::string>& args, int runs) {
    std::vector<double> walls, starts;
    for (int i = 0; i < runs; ++i) {
        sim.clearFrameLog();
        const Started s = Spawn(Command(sim, args));
        const double wall = Finish(s);
        const auto log = sim.frameLog();
        if (wall < 0 || log.empty()) {
            std::fprintf(stderr, "bench_cli: mx12ctl %s failed\n", args[0].c_str());
            std::exit(1);
        }
        walls.push_back(wall);
        starts.push_back(log.front().firstByteAt - s.at);
    }
    return {Median(walls), Median(starts)};
}

// Live exchanges per second between the first and the last live request of
// the simulator's log.
double LiveRate(const mx12sim::Simulator& sim) {
    std::vector<double> at;
    for (const auto& r : sim.frameLog()) {
        if (r.frame.order == mx12sim::ORD_LIVE) {
            at.push_back(r.firstByteAt);
        }
    }
    return at.size() < 2 ? 0.0 : (at.size() - 1) / (at.back() - at.front());
}

// The least a client can do: the next live request the moment an answer is
// complete, with no event loop at all. Its rate is what this machine allows.
double ReferenceRate(mx12sim::PtySimulator& sim, int exchanges) {
    const int fd = open(sim.devicePath().c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) {
        return 0.0;
    }
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &tio);
    sim.clearFrameLog();
    const unsigned char request[36] = {0x00, 0x55, 0x00, mx12sim::ORD_LIVE};
    for (int i = 0; i < exchanges; ++i) {
        if (write(fd, request, sizeof request) != static_cast<ssize_t>(sizeof request)) {
            break;
        }
        std::size_t got = 0;
        while (got < sizeof request) {
            pollfd p{fd, POLLIN, 0};
            unsigned char answer[64];
            const ssize_t n = poll(&p, 1, 2000) > 0 ? read(fd, answer, sizeof answer) : -1;
            if (n <= 0) {
                close(fd);
                return 0.0;
            }
            got += static_cast<std::size_t>(n);
        }
    }
    close(fd);
    return LiveRate(sim);
}

void Row(const char* what, double value, const char* unit, double limit, double ratio,
         const char* goal) {
    std::printf("%-52s %10.3f %-3s %10.3f %7.3f  %s\n", what, value, unit, limit, ratio, goal);
}

} // namespace

int main(int argc, char** argv) {
    int runs = 10;
    if (argc == 3 && std::strcmp(argv[1], "--runs") == 0) {
        runs = std::max(1, std::atoi(argv[2]));
    }
    auto sim = std::make_unique<mx12sim::PtySimulator>();
    const std::string cfg = "/tmp/bench-cli-" + std::to_string(getpid()) + ".cfg";
    const std::string dat = "/tmp/bench-cli-" + std::to_string(getpid()) + ".dat";

    std::printf("%-52s %14s %10s %7s  %s\n", "figure", "measured", "limit", "ratio", "goal");
    const Timing info = Measure(*sim, {"info"}, runs);
    const Timing get = Measure(*sim, {"get", "eeprom", cfg}, runs);
    const Timing send = Measure(*sim, {"send", "eeprom", cfg}, runs);
    const double start = Median({info.start, get.start, send.start});
    Row("start-up: spawn to the first byte on the wire", start * 1e3, "ms", 50.0, start / 0.050,
        "<= 1");
    struct Floor {
        const char* what;
        const Timing& t;
        double floor;
    };
    const Floor floors[] = {
        // The connection sequence: line check, both records, firmware text.
        {"info (8 frames + 0.05 s pause) less start-up", info, 8 * kFrame + kDirectReadPause},
        {"get eeprom (4 frames) less start-up", get, 4 * kFrame},
        // The line check, both records, the read-back.
        {"send eeprom (8 frames + 0.15 s) less start-up", send,
         8 * kFrame + kDirectReadPause + kSendPause},
    };
    for (const Floor& f : floors) {
        const double net = f.t.wall - f.t.start;
        Row(f.what, net * 1e3, "ms", f.floor * 1e3, net / f.floor, "<= 1.1");
    }

    const double reference = ReferenceRate(*sim, 300);
    sim->clearFrameLog();
    if (Finish(Spawn(Command(*sim, {"record", "--interval", "0", "--samples", "300", dat}))) < 0) {
        std::fputs("bench_cli: mx12ctl record failed\n", stderr);
        return 1;
    }
    const double rate = LiveRate(*sim);
    Row("record --interval 0: exchanges/s of the reference's", rate, "/s", reference,
        rate / reference, ">= 0.99");

    // Eight controllers on eight lines at once, against one alone.
    constexpr int kLines = 8;
    std::vector<std::unique_ptr<mx12sim::PtySimulator>> sims;
    for (int i = 0; i < kLines; ++i) {
        sims.push_back(std::make_unique<mx12sim::PtySimulator>());
    }
    struct Job {
        const char* what;
        const char* station;
        std::vector<std::string> args;
    };
    const Job jobs[] = {
        {"8 at once: send eeprom, slowest of one alone",
         "8 in one mx12ctl: send eeprom, of one alone",
         {"send", "eeprom", cfg}},
        {"8 at once: record 100 samples, slowest of one alone",
         "8 in one mx12ctl: record 100 samples, of one alone",
         {"record", "--interval", "0", "--samples", "100", dat}},
    };
    for (const Job& job : jobs) {
        std::vector<double> alone;
        for (int i = 0; i < 3; ++i) {
            alone.push_back(Finish(Spawn(Command(*sims[0], job.args))));
        }
        const double one = Median(alone);
        double slowest = 0;
        for (int round = 0; round < 3; ++round) {
            std::vector<Started> started;
            for (int i = 0; i < kLines; ++i) {
                std::vector<std::string> args = job.args;
                std::replace(args.begin(), args.end(), dat, dat + std::to_string(i));
                started.push_back(Spawn(Command(*sims[static_cast<std::size_t>(i)], args)));
            }
            for (const Started& s : started) {
                const double wall = Finish(s);
                if (wall < 0) {
                    std::fputs("bench_cli: a parallel mx12ctl failed\n", stderr);
                    return 1;
                }
                slowest = std::max(slowest, wall);
            }
        }
        Row(job.what, slowest * 1e3, "ms", one * 1e3, slowest / one, "<= 1.2");

        // The same eight from one mx12ctl, which starts itself once per
        // device: its wall time against one device alone.
        std::vector<std::string> station = {"mx12ctl", "--quiet"};
        for (const auto& s : sims) {
            station.push_back("--device");
            station.push_back(s->devicePath());
        }
        std::vector<std::string> args = job.args;
        std::replace(args.begin(), args.end(), dat, dat + "{name}");
        station.insert(station.end(), args.begin(), args.end());
        double whole = 0;
        for (int round = 0; round < 3; ++round) {
            const double wall = Finish(Spawn(station));
            if (wall < 0) {
                std::fputs("bench_cli: mx12ctl with eight devices failed\n", stderr);
                return 1;
            }
            whole = std::max(whole, wall);
        }
        Row(job.station, whole * 1e3, "ms", one * 1e3, whole / one, "<= 1.1");
    }
    std::remove(cfg.c_str());
    std::remove(dat.c_str());
    for (int i = 0; i < kLines; ++i) {
        std::remove((dat + std::to_string(i)).c_str());
        const std::string path = sims[static_cast<std::size_t>(i)]->devicePath();
        std::remove((dat + path.substr(path.find_last_of('/') + 1)).c_str());
    }
    return 0;
}
