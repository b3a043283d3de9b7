// ioboardsim: the IO board and its moulding machine on a pseudo-terminal.
// The first stdout line is the terminal's path; the monitor opens it as its
// serial device. Commands arrive on stdin, one per line; every input and output
// change is logged with a millisecond time stamp, and so is every step of the
// machine's cycles ("cycle 12: clamping released"). With --state the machine
// state the simulated cameras film is kept in a file (replaced atomically).

#include "boardsim.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Us = BoardSim::Us;

// Microseconds on the steady clock, which never runs backwards. The simulator's times, the script
// offsets and the log stamps all share this base, so the gaps between them stay right even if the
// system's wall clock is changed.
Us nowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Printed on stderr both for --help, which then exits 0, and for any unknown option or any option
// lacking a valid value, which then exits 2.
void usage() {
    std::fputs(
        "usage: ioboardsim [options]\n"
        "  --idle                machine does not cycle until 'machine run'\n"
        "  --cycle C,I,K,O,E     close, inject, cool, open, eject times in ms\n"
        "  --dwell MS            pause after Open and after Back before the permission counts\n"
        "  --watchdog MS         safe state after MS without a poll (default 1000, 0 = off)\n"
        "  --polarity A,B,C      polarity of outputs Clmp, Thim, Alrm (1 = active low)\n"
        "  --script FILE         lines '<ms> <command>' run at ms after start\n"
        "  --log FILE            log to FILE instead of stdout\n"
        "  --monotonic           time stamps on the system's monotonic clock (ms.us)\n"
        "  --seed N              seed of the garbage bytes\n"
        "  --cycles N            stop after N machine cycles and exit (default 0 = never)\n"
        "  --cycle-time S        seconds per cycle, the phases scaled alike (default 3.8 + dwell)\n"
        "  --fault-every N       plant a fault every N-th cycle: part left in a cavity and short\n"
        "                        shot in turn (default 0 = none)\n"
        "  --door-after MS       after the alarm the operator opens the safety door (default -1 =\n"
        "                        only by command)\n"
        "  --door-open MS        how long the operator keeps the door open (default 1000)\n"
        "  --state FILE          write the machine state (cycle, phase, fault) to FILE\n"
        "commands on stdin: door open|close, input BIT 0|1, silent on|off, split on|off,\n"
        "  ignore on|off, garbage N, badsum N, machine run|idle, watchdog MS, status, quit\n",
        stderr);
}

// Replaces path with a file holding text: written aside, then renamed.
void writeAtomically(const std::string& path, const std::string& text) {
    // The temporary file sits beside path, so the POSIX rename replaces path in one step and a
    // reader sees either the old text or the new text. If opening, writing or closing fails, path
    // is left as it was.
    const std::string tmp = path + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f)
        return;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) == 0 && ok)
        std::rename(tmp.c_str(), path.c_str());
}

// Scales the phase times so that one cycle takes about seconds.
void scaleCycle(CycleTimes& c, double seconds) {
    // Only the five phase times are scaled; the two dwells are taken off the target first. Example
    // with the defaults (sum 3800, dwell 100) and --cycle-time 2: target = 2000 - 200 = 1800, so
    // close 378, inject 284, cool 568, open 378, eject 189. The 250 ms floor on the target and the
    // 50 ms floor per phase keep every phase from reaching zero.
    const double sum = c.close + c.inject + c.cool + c.open + c.eject;
    const double target = std::max(seconds * 1000.0 - 2.0 * c.dwell, 250.0);
    for (int* t : {&c.close, &c.inject, &c.cool, &c.open, &c.eject})
        *t = std::max(50, int(*t * target / sum));
}

// atoi turns a non-numeric item into 0 rather than failing, so "1,x,0" gives 1,0,0. The result is
// false only when no item was read at all.
bool parseList(const char* s, std::vector<int>& out) {
    std::stringstream in(s);
    std::string item;
    out.clear();
    while (std::getline(in, item, ','))
        out.push_back(std::atoi(item.c_str()));
    return !out.empty();
}

}  // namespace

int main(int argc, char** argv) {
    BoardSim::Options opt;
    std::string scriptPath, logPath, statePath;
    bool monotonic = false;
    double cycleSeconds = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // The value is the next argument, if there is one. Each branch that uses it consumes it
        // with ++i.
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        std::vector<int> list;
        if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else if (a == "--idle") {
            opt.run = false;
        } else if (a == "--monotonic") {
            monotonic = true;
        } else if (a == "--cycle" && v && parseList(v, list) && list.size() == 5) {
            // The current dwell is carried over, so --dwell takes effect whether it comes before
            // or after --cycle.
            opt.cycle = {list[0], list[1], list[2], list[3], list[4], opt.cycle.dwell};
            ++i;
        } else if (a == "--dwell" && v) {
            opt.cycle.dwell = std::atoi(v);
            ++i;
        } else if (a == "--polarity" && v && parseList(v, list) && list.size() == 3) {
            opt.polarity = {list[0], list[1], list[2]};
            ++i;
        } else if (a == "--watchdog" && v) {
            opt.watchdogMs = std::atoi(v);
            ++i;
        } else if (a == "--seed" && v) {
            opt.seed = unsigned(std::strtoul(v, nullptr, 10));
            ++i;
        } else if (a == "--script" && v) {
            scriptPath = v;
            ++i;
        } else if (a == "--log" && v) {
            logPath = v;
            ++i;
        } else if (a == "--cycles" && v) {
            // A negative count is clamped to 0, which means the machine never stops.
            opt.cycles = std::max(0, std::atoi(v));
            ++i;
        } else if (a == "--cycle-time" && v) {
            cycleSeconds = std::atof(v);
            ++i;
        } else if (a == "--fault-every" && v) {
            opt.faultEvery = std::max(0, std::atoi(v));
            ++i;
        } else if (a == "--door-after" && v) {
            opt.doorAfterMs = std::atoi(v);
            ++i;
        } else if (a == "--door-open" && v) {
            opt.doorOpenMs = std::max(0, std::atoi(v));
            ++i;
        } else if (a == "--state" && v) {
            statePath = v;
            ++i;
        } else {
            usage();
            return 2;
        }
    }

    // Scaling runs after all options have been read, so --cycle-time scales whatever --cycle and
    // --dwell set, in any order.
    if (cycleSeconds > 0)
        scaleCycle(opt.cycle, cycleSeconds);

    std::vector<std::pair<Us, std::string>> script;
    if (!scriptPath.empty()) {
        std::ifstream f(scriptPath);
        if (!f) {
            std::fprintf(stderr, "ioboardsim: cannot read %s\n", scriptPath.c_str());
            return 1;
        }
        std::string line;
        while (std::getline(f, line)) {
            std::istringstream in(line);
            long ms;
            // Empty lines, lines starting with '#' and lines that do not start with an integer are
            // skipped without a message. The rest of a line, leading space included, becomes the
            // command. Entries run in file order, so a line with an earlier time that follows a
            // later one waits for it.
            if (line.empty() || line[0] == '#' || !(in >> ms))
                continue;
            std::string rest;
            std::getline(in, rest);
            script.emplace_back(Us(ms) * 1000, rest);
        }
    }

    // If any step of the pseudo-terminal setup fails, the program exits 1 before printing the
    // path.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("ioboardsim: pseudo-terminal");
        return 1;
    }
    // ptsname returns a static buffer, so its text is copied at once.
    const std::string slavePath = ptsname(master);
    // Keep a slave descriptor open so the master never sees a hang-up while the
    // monitor reconnects, and start the line raw.
    const int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
    // If the slave cannot be opened, the line keeps its default mode and the master is still
    // served.
    if (slave >= 0) {
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
    }
    // With a non-blocking master, read and write never stall the loop. The write loop below
    // retries on EAGAIN.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    // Line buffering sends each line to a reading process at once. The terminal path is therefore
    // available as the first stdout line before anything else happens.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("%s\n", slavePath.c_str());
    std::FILE* logFile = stdout;
    if (!logPath.empty()) {
        logFile = std::fopen(logPath.c_str(), "w");
        if (!logFile) {
            std::perror("ioboardsim: log");
            return 1;
        }
        std::setvbuf(logFile, nullptr, _IOLBF, 0);
    }

    const Us start = nowUs();
    // With --monotonic, t is printed on the steady clock as milliseconds, a dot and three digits
    // of microseconds: t = 12345678 prints "12345.678". Otherwise the stamp is whole milliseconds
    // since start.
    auto log = [&](Us t, const std::string& text) {
        if (monotonic)
            std::fprintf(logFile, "%lld.%03lld %s\n", (long long)(t / 1000), (long long)(t % 1000),
                         text.c_str());
        else
            std::fprintf(logFile, "%lld %s\n", (long long)((t - start) / 1000), text.c_str());
    };
    // Without --state, publishing does nothing.
    auto publish = [&](const MachineState& state) {
        if (!statePath.empty())
            writeAtomically(statePath, formatMachineState(state));
    };
    BoardSim sim(opt, log, publish);

    std::string stdinBuf;
    bool stdinOpen = true;
    std::size_t nextScript = 0;
    std::vector<std::uint8_t> rx(1024);
    // Each pass waits at most 1 ms, so tick runs about every millisecond even when no bytes or
    // commands arrive.
    for (;;) {
        pollfd fds[2] = {{master, POLLIN, 0}, {0, POLLIN, 0}};
        // After stdin reaches end of file, only the master is polled.
        const int nfds = stdinOpen ? 2 : 1;
        // An interrupted poll just runs the pass again. Any other poll error ends the loop.
        if (poll(fds, nfds_t(nfds), 1) < 0 && errno != EINTR)
            break;
        Us now = nowUs();
        if (fds[0].revents & POLLIN) {
            const ssize_t n = read(master, rx.data(), rx.size());
            if (n > 0)
                sim.receive(rx.data(), std::size_t(n), now);
        }
        // POLLHUP is included so that a closed stdin is read, returns 0 and is then dropped from
        // polling.
        if (stdinOpen && (fds[1].revents & (POLLIN | POLLHUP))) {
            char buf[512];
            const ssize_t n = read(0, buf, sizeof buf);
            if (n <= 0) {
                stdinOpen = false;
            } else {
                stdinBuf.append(buf, std::size_t(n));
                // Only complete lines run; a partial line waits in stdinBuf for its newline. Every
                // line from one read gets the same now, and a trailing CR is removed so CRLF input
                // works.
                for (std::size_t eol; (eol = stdinBuf.find('\n')) != std::string::npos;) {
                    std::string line = stdinBuf.substr(0, eol);
                    stdinBuf.erase(0, eol + 1);
                    if (!line.empty() && line.back() == '\r')
                        line.pop_back();
                    // quit exits at once, without a last tick and without sending writes still
                    // queued.
                    if (line == "quit")
                        return 0;
                    std::string error;
                    if (!sim.command(line, now, &error))
                        log(now, "error " + error);
                }
            }
        }
        // Every script entry due by now runs in this pass, so several may run together if the loop
        // fell behind.
        while (nextScript < script.size() && start + script[nextScript].first <= now) {
            std::string error;
            if (!sim.command(script[nextScript].second, now, &error))
                log(now, "error " + error);
            ++nextScript;
        }
        // tick comes after this pass's bytes and commands and before takeDue, so the writes handed
        // out below reflect the state advanced to now.
        sim.tick(now);
        // The process exits 0 as soon as the configured cycles are done. Writes still in the queue
        // are not sent.
        if (sim.finished())
            return 0;
        for (auto& w : sim.takeDue(now)) {
            std::size_t off = 0;
            // Each write is pushed out in full, retrying on EAGAIN and EINTR. Any other error
            // drops the rest of that write, and the loop moves on to the next one.
            while (off < w.bytes.size()) {
                const ssize_t n = write(master, w.bytes.data() + off, w.bytes.size() - off);
                if (n > 0)
                    off += std::size_t(n);
                else if (errno != EAGAIN && errno != EINTR)
                    break;
            }
        }
    }
    // Reached only when poll fails with an error other than EINTR.
    return 0;
}
