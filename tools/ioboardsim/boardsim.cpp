/*
 * Simulates an I/O board that drives a moulding machine, on a clock of microsecond timestamps
 * supplied by the caller. tick() advances the machine through its phases and sets input bits: 0 is
 * high when the mould is open, 1 when the door is closed and 2 when the ejector is back. It also
 * plays the operator who answers an alarm and trips the watchdog when polls stop. receive() parses
 * request frames, which update the commanded outputs or queue replies; takeDue() hands back the
 * queued replies once their time has come. command() takes text lines that inject link faults or
 * change inputs and machine settings. Output channels 0 to 2 are read through per-channel
 * polarity, and the code uses them as clamp prohibit, eject prohibit and alarm.
 */
#include "boardsim.h"

#include <bitset>
#include <sstream>

namespace {

// Writes the low n bits most significant first: word 5 with n = 4 gives "0101".
std::string bits(int word, int n) {
    std::string s;
    for (int b = n - 1; b >= 0; --b)
        s += (word >> b & 1) ? '1' : '0';
    return s;
}

}  // namespace

// The random generator is seeded from the options, so the garbage bytes it later produces repeat
// from run to run.
BoardSim::BoardSim(Options opt, std::function<void(Us, const std::string&)> log,
                   std::function<void(const MachineState&)> publish)
    : m_opt(opt), m_log(std::move(log)), m_rng(opt.seed), m_publish(std::move(publish)) {}

void BoardSim::cycleLog(Us now, const std::string& what) {
    m_log(now, "cycle " + std::to_string(m_state.cycle) + ": " + what);
}

// The current cycle number is carried over, and subscribers are told only when the resulting state
// differs from the current one.
void BoardSim::setMachine(MachinePhase phase, MouldFault fault) {
    const MachineState next{m_state.cycle, phase, fault};
    if (next == m_state)
        return;
    m_state = next;
    if (m_publish)
        m_publish(m_state);
}

// Reads the host's commanded word, not the relays, so the watchdog's forced alarm does not count.
// A nonzero polarity inverts the bit: with polarity[2] = 1, a commanded bit 2 of 0 means the alarm
// is asked for.
bool BoardSim::alarmCommanded() const {
    const bool level = (m_commanded >> 2 & 1) != 0;
    return level != (m_opt.polarity[2] != 0);
}

// The operator's part after an alarm: open the safety door (input 1 falls,
// which releases the monitor's alarm), clear the mould by hand, close the door.
void BoardSim::playOperator(Us now) {
    // A negative m_doorOpenedAt means the operator has no door open. The option is in milliseconds
    // and timestamps are in microseconds, hence the factor of 1000.
    if (m_doorOpenedAt >= 0 && now - m_doorOpenedAt >= Us(m_opt.doorOpenMs) * 1000) {
        m_doorOpenedAt = -1;
        m_log(now, "safety door closed");
        setInput(1, true, now, "door");
    }
    // The operator acts once per alarm, only after doorAfterMs has passed since the alarm and only
    // while the door is closed. A negative doorAfterMs turns the operator off.
    if (!m_alarmSeen || m_doorDone || m_opt.doorAfterMs < 0 ||
        now - m_alarmAt < Us(m_opt.doorAfterMs) * 1000 || (m_inputs >> 1 & 1) == 0)
        return;
    m_doorDone = true;
    m_doorOpenedAt = now;
    m_log(now, "safety door opened");
    setInput(1, false, now, "door");
    if (m_state.fault != MouldFault::None)
        cycleLog(now, "mould cleared by hand");
    // In the other phases the machine phase is kept, except that Open is shown as Ejected because
    // the parts are gone.
    if (m_phase == Phase::WaitEject) {
        // the parts were taken out by hand: no ejection this cycle
        setMachine(MachinePhase::Ejected, MouldFault::None);
        enter(Phase::WaitClose, now);
    } else {
        setMachine(m_state.phase == MachinePhase::Open ? MachinePhase::Ejected : m_state.phase,
                   MouldFault::None);
    }
}

const char* BoardSim::name(Phase p) {
    switch (p) {
        case Phase::Idle:
            return "idle";
        case Phase::Closing:
            return "closing";
        case Phase::Injecting:
            return "injecting";
        case Phase::Cooling:
            return "cooling";
        case Phase::Opening:
            return "opening";
        case Phase::WaitEject:
            return "wait-eject";
        case Phase::Ejecting:
            return "ejecting";
        case Phase::WaitClose:
            return "wait-close";
    }
    return "?";
}

// Uses the relay word, watchdog override included, with the same polarity rule as alarmCommanded.
bool BoardSim::active(int ch) const {
    const bool level = (m_effective >> ch & 1) != 0;
    return level != (m_opt.polarity[std::size_t(ch)] != 0);
}

// Logs only when the word changes, in decimal and as 10 bits.
void BoardSim::setInput(int bit, bool on, Us now, const char* why) {
    const int before = m_inputs;
    if (on)
        m_inputs |= 1 << bit;
    else
        m_inputs &= ~(1 << bit);
    if (m_inputs != before)
        m_log(now, "in " + std::to_string(m_inputs) + " " + bits(m_inputs, 10) + " " + why);
}

// The relays show the commanded word, except in the watchdog's safe state:
// clamping and ejection prohibited, alarm on.
void BoardSim::applyOutputs(Us now, const char* why) {
    int word = m_commanded;
    // In the safe state, channels 0 to 2 are forced to the level that active() reads as on: the
    // bit is set for polarity 0 and cleared otherwise.
    if (m_watchdogSafe) {
        for (int ch = 0; ch < 3; ++ch) {
            const bool level = m_opt.polarity[std::size_t(ch)] == 0;
            word = level ? word | 1 << ch : word & ~(1 << ch);
        }
    }
    // m_effective starts negative, so the first call always applies and logs.
    if (word == m_effective)
        return;
    m_effective = word;
    m_log(now, "out " + std::to_string(word) + " " + bits(word, 9) + " " + why);
    const bool stop = active(2);
    if (stop != m_stopped) {
        m_stopped = stop;
        m_log(now, stop ? "stop alarm" : "resume");
    }
    // An alarm is only recognised from the host's own command after at least one set, and never in
    // the safe state. Resetting m_doorDone lets the operator answer this alarm.
    if (stop && m_commandedOnce && !m_watchdogSafe && alarmCommanded() && !m_alarmSeen) {
        m_alarmSeen = true;
        m_doorDone = false;
        m_alarmAt = now;
        cycleLog(now, active(0) ? "clamping withheld, alarm on, machine stopped"
                                : "alarm on, machine stopped");
    } else if (!stop && m_alarmSeen) {
        m_alarmSeen = false;
        cycleLog(now, "alarm off, machine resumes");
    }
}

// Clearing m_hold makes the next hold log again. Phase durations in the options are milliseconds,
// converted here to microseconds.
void BoardSim::enter(Phase p, Us now) {
    m_phase = p;
    m_hold.clear();
    const CycleTimes& c = m_opt.cycle;
    switch (p) {
        case Phase::Closing: {
            m_phaseLeft = Us(c.close) * 1000;
            setInput(0, false, now, "closing");
            ++m_state.cycle;
            MouldFault fault = MouldFault::None;
            // With faultEvery = 5, cycle 5 gives quotient 1 (odd), so a part left in a cavity;
            // cycle 10 gives 2, so a short shot; cycle 15 gives a part left again. A faultEvery of
            // 0 or less plants none.
            if (m_opt.faultEvery > 0 && m_state.cycle % std::uint64_t(m_opt.faultEvery) == 0)
                fault = (m_state.cycle / std::uint64_t(m_opt.faultEvery)) % 2 == 1
                            ? MouldFault::PartLeftInCavity
                            : MouldFault::ShortShot;
            setMachine(MachinePhase::Closed, fault);
            cycleLog(now, "mould closing");
            if (fault != MouldFault::None)
                cycleLog(now, fault == MouldFault::ShortShot
                                  ? "fault planted: short shot"
                                  : "fault planted: part left in a cavity");
            break;
        }
        case Phase::Injecting:
            m_phaseLeft = Us(c.inject) * 1000;
            break;
        case Phase::Cooling:
            m_phaseLeft = Us(c.cool) * 1000;
            break;
        case Phase::Opening:
            m_phaseLeft = Us(c.open) * 1000;
            break;
        case Phase::Ejecting:
            m_phaseLeft = Us(c.eject) * 1000;
            // Input 2 stays low while the ejector is forward and goes high again when this phase
            // runs out.
            setInput(2, false, now, "ejecting");
            setMachine(MachinePhase::Ejected, m_state.fault);
            cycleLog(now, "ejecting");
            break;
        case Phase::WaitEject:
        case Phase::WaitClose:
            m_phaseLeft = Us(c.dwell) * 1000;
            break;
        default:
            m_phaseLeft = 0;
            break;
    }
    m_log(now, std::string("machine ") + name(p));
}

void BoardSim::tick(Us now) {
    // On the first tick the relays are set from the commanded word and the initial machine state
    // is published.
    if (m_effective < 0) {
        applyOutputs(now, "power-on");
        if (m_publish)
            m_publish(m_state);
    }
    // The first tick has dt = 0, so no phase time is lost to an unknown gap.
    const Us dt = m_lastTick < 0 ? 0 : now - m_lastTick;
    m_lastTick = now;
    // The watchdog counts from the first tick if no poll has come yet.
    if (m_lastPoll < 0)
        m_lastPoll = now;

    // A watchdogMs of 0 disables the watchdog. With 500, it trips once more than 500000 µs pass
    // without a poll.
    if (m_opt.watchdogMs > 0 && !m_watchdogSafe && now - m_lastPoll > Us(m_opt.watchdogMs) * 1000) {
        m_watchdogSafe = true;
        m_log(now, "watchdog safe");
        applyOutputs(now, "watchdog");
    }

    // The operator runs before the phase logic, so a door change made on this tick already holds
    // the machine.
    playOperator(now);
    // m_finished keeps the machine idle after it has done its cycle count, even while run is still
    // set.
    if (m_phase == Phase::Idle && m_opt.run && !m_finished)
        enter(Phase::Closing, now);
    if (m_phase == Phase::Idle)
        return;

    const bool doorOpen = (m_inputs >> 1 & 1) == 0;
    auto hold = [&](const std::string& why) {
        if (m_hold != why) {
            m_hold = why;
            m_log(now, "hold " + why);
        }
    };
    // Both holds return before any countdown, so the phase clock stands still while the alarm is
    // on or the door is open. The alarm is checked first.
    if (m_stopped)
        return hold("alarm");
    if (doorOpen)
        return hold("door-open");

    // The wait phases first spend their dwell time; only then are the prohibit outputs checked.
    // After that, a prohibit holds the machine for as long as it stays active.
    if (m_phase == Phase::WaitEject || m_phase == Phase::WaitClose) {
        m_phaseLeft -= dt;
        if (m_phaseLeft > 0)
            return;
    }
    switch (m_phase) {
        case Phase::WaitEject:
            if (active(1))
                return hold("eject-prohibited");
            enter(Phase::Ejecting, now);
            return;
        case Phase::WaitClose:
            if (active(0))
                return hold("clamp-prohibited");
            cycleLog(now, "clamping released");
            // With cycles = 3, the machine stops after the third cycle has released clamping; 0 or
            // less means no limit.
            if (m_opt.cycles > 0 && m_state.cycle >= std::uint64_t(m_opt.cycles)) {
                m_finished = true;
                m_phase = Phase::Idle;
                m_log(now, "machine finished after " + std::to_string(m_state.cycle) + " cycles");
                return;
            }
            if (!m_opt.run) {
                m_phase = Phase::Idle;
                m_log(now, "machine idle");
                return;
            }
            enter(Phase::Closing, now);
            return;
        default:
            break;
    }
    // Reaching this point means nothing holds the timed phases, so the hold reason is cleared.
    m_hold.clear();
    m_phaseLeft -= dt;
    if (m_phaseLeft > 0)
        return;
    switch (m_phase) {
        case Phase::Closing:
            enter(Phase::Injecting, now);
            break;
        case Phase::Injecting:
            enter(Phase::Cooling, now);
            break;
        case Phase::Cooling:
            enter(Phase::Opening, now);
            break;
        case Phase::Opening:
            setInput(0, true, now, "mould-open");
            setMachine(MachinePhase::Open, m_state.fault);
            cycleLog(now, "mould open");
            enter(Phase::WaitEject, now);
            break;
        case Phase::Ejecting:
            setInput(2, true, now, "ejector-back");
            cycleLog(now, "ejector back");
            enter(Phase::WaitClose, now);
            break;
        default:
            break;
    }
}

void BoardSim::reply(const ioproto::Reply& r, Us now) {
    // While silent, requests are still acted on, but no reply is sent.
    if (m_silent)
        return;
    std::vector<std::uint8_t> bytes;
    // All pending garbage bytes go in front of this one reply.
    for (; m_garbage > 0; --m_garbage)
        bytes.push_back(std::uint8_t(m_rng()));
    const std::size_t at = bytes.size();
    bytes.insert(bytes.end(), r.begin(), r.end());
    // Each bad-sum request changes one reply by adding 1 to its seventh byte.
    if (m_badSums > 0) {
        --m_badSums;
        bytes[at + 6] = std::uint8_t(bytes[at + 6] + 1);
    }
    // The first write carries the garbage and the first 3 reply bytes; the rest follows 2000 µs
    // later.
    if (m_split) {
        const std::size_t cut = at + 3;
        m_queue.push_back({now, {bytes.begin(), bytes.begin() + long(cut)}});
        m_queue.push_back({now + 2000, {bytes.begin() + long(cut), bytes.end()}});
    } else {
        m_queue.push_back({now, std::move(bytes)});
    }
}

void BoardSim::receive(const std::uint8_t* data, std::size_t n, Us now) {
    while (n > 0) {
        // append may take fewer than n bytes, so the loop feeds the rest after draining the
        // complete requests. When it takes nothing, the scanner is cleared so the loop can move
        // on.
        const std::size_t took = m_scanner.append(data, n);
        data += took;
        n -= took;
        while (auto q = m_scanner.next()) {
            // Every complete request counts as a poll, and it releases the watchdog's safe state.
            m_lastPoll = now;
            if (m_watchdogSafe) {
                m_watchdogSafe = false;
                m_log(now, "watchdog released");
                applyOutputs(now, "polled");
            }
            // The value is masked to its low 10 bits.
            const int value = ioproto::requestValue(*q) & 0x3FF;
            switch ((*q)[1]) {
                case ioproto::kSetOutputs:
                    // While ignoring, set requests are logged but leave the commanded word
                    // unchanged.
                    if (m_ignoreSet) {
                        m_log(now, "set " + std::to_string(value) + " ignored");
                    } else {
                        m_commanded = value;
                        m_commandedOnce = true;
                        applyOutputs(now, "set");
                    }
                    break;
                case ioproto::kReadInputs:
                    reply(ioproto::encodeInputsReply(m_inputs, m_commanded), now);
                    break;
                case ioproto::kInfoLow:
                    reply(ioproto::encodeInfoReply(3, m_version), now);
                    break;
                case ioproto::kInfoHigh:
                    reply(ioproto::encodeInfoReply(4, m_serial), now);
                    break;
                default:
                    break;
            }
        }
        if (took == 0)
            m_scanner.clear();
    }
}

// Entries are taken from the front only, up to the first one not yet due. A later reply therefore
// waits behind the delayed second half of a split one, which keeps the byte order.
std::vector<BoardSim::Write> BoardSim::takeDue(Us now) {
    std::vector<Write> due;
    std::size_t i = 0;
    while (i < m_queue.size() && m_queue[i].due <= now)
        ++i;
    due.assign(std::make_move_iterator(m_queue.begin()),
               std::make_move_iterator(m_queue.begin() + long(i)));
    m_queue.erase(m_queue.begin(), m_queue.begin() + long(i));
    return due;
}

std::string BoardSim::status() const {
    std::ostringstream s;
    s << "status phase=" << name(m_phase) << " in=" << m_inputs << " out=" << m_effective
      << " watchdog=" << (m_watchdogSafe ? "safe" : "ok") << " silent=" << m_silent
      << " split=" << m_split << " ignore=" << m_ignoreSet << " cycle=" << m_state.cycle
      << " scene=" << phaseName(m_state.phase) << " fault=" << faultName(m_state.fault);
    return s.str();
}

bool BoardSim::command(const std::string& line, Us now, std::string* error) {
    std::istringstream in(line);
    std::string cmd, arg;
    in >> cmd;
    // Blank lines and lines starting with # are accepted without doing anything.
    if (cmd.empty() || cmd[0] == '#')
        return true;
    auto onOff = [&](bool& flag) {
        in >> arg;
        if (arg != "on" && arg != "off")
            return false;
        flag = arg == "on";
        m_log(now, cmd + " " + arg);
        return true;
    };
    bool ok = false;
    if (cmd == "door") {
        in >> arg;
        if (arg == "open" || arg == "close") {
            m_log(now, "door " + arg);
            setInput(1, arg == "close", now, "door");
            ok = true;
        }
    } else if (cmd == "input") {
        int bit = -1, v = -1;
        in >> bit >> v;
        // For example, "input 3 1" sets bit 3. Bits outside 0 to 9 and values other than 0 or 1
        // are rejected.
        if (bit >= 0 && bit < 10 && (v == 0 || v == 1)) {
            setInput(bit, v == 1, now, "command");
            ok = true;
        }
    } else if (cmd == "silent") {
        ok = onOff(m_silent);
    } else if (cmd == "split") {
        ok = onOff(m_split);
    } else if (cmd == "ignore") {
        ok = onOff(m_ignoreSet);
    } else if (cmd == "garbage" || cmd == "badsum") {
        int n = -1;
        in >> n;
        // Counts from 0 to 4096 are accepted; each one replaces, rather than adds to, the pending
        // count.
        if (n >= 0 && n <= 4096) {
            (cmd == "garbage" ? m_garbage : m_badSums) = n;
            m_log(now, cmd + " " + std::to_string(n));
            ok = true;
        }
    } else if (cmd == "machine") {
        in >> arg;
        if (arg == "run" || arg == "idle") {
            m_opt.run = arg == "run";
            m_log(now, "machine " + arg + " requested");
            ok = true;
        }
    } else if (cmd == "watchdog") {
        int ms = -1;
        in >> ms;
        // A value of 0 turns the watchdog check off in tick().
        if (ms >= 0) {
            m_opt.watchdogMs = ms;
            ok = true;
        }
    } else if (cmd == "status") {
        m_log(now, status());
        ok = true;
    }
    if (!ok && error)
        *error = "unknown or malformed command: " + line;
    return ok;
}
