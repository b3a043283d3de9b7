// The simulated moulding machine behind the IO board simulator: its cycles,
// planted faults, the stop on the monitor's alarm and the operator at the
// safety door, against a scripted monitor on a stepped clock.
#include "boardsim.h"
#include "ioprotocol.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>

namespace {

using Us = BoardSim::Us;

// Plays the monitor's part from the pictures the cameras would see: OK
// releases the permissions, a fault raises the alarm; opening the safety door
// releases the alarm, and the re-check after the door closed lets it clamp.
struct Rig {
    std::vector<std::string> log;
    std::vector<MachineState> states;
    BoardSim sim;
    int outputs = 0;

    explicit Rig(BoardSim::Options o)
        : sim(
              o, [this](Us, const std::string& l) { log.push_back(l); },
              [this](const MachineState& s) { states.push_back(s); }) {}

    void set(int word, Us now) {
        if (word == outputs)
            return;
        outputs = word;
        const auto q = ioproto::encodeRequest(ioproto::kSetOutputs, std::uint16_t(word));
        sim.receive(q.data(), q.size(), now);
    }

    void monitor(Us now) {
        const MachineState& s = sim.machineState();
        const bool doorClosed = (sim.inputs() >> 1 & 1) != 0;
        const bool alarm = (outputs & 0b100) != 0;
        if (alarm) {
            if (!doorClosed)
                set(0b001, now);  // the door releases the alarm; clamping still withheld
            return;
        }
        if (!doorClosed)
            return;
        switch (s.phase) {
            case MachinePhase::Closed:
                set(0b011, now);  // a cycle is coming: eject and clamp withheld
                break;
            case MachinePhase::Open:
                set(s.fault == MouldFault::ShortShot ? 0b111 : 0b001, now);
                break;
            case MachinePhase::Ejected:
                set(s.fault == MouldFault::PartLeftInCavity ? 0b101 : 0b000, now);
                break;
        }
    }

    void run(Us untilUs) {
        for (Us now = 0; now < untilUs && !sim.finished(); now += 1000) {
            sim.tick(now);
            monitor(now);
        }
    }

    bool has(const std::string& line) const {
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    // Index of the first line at or after from that equals line; -1 when none.
    long find(const std::string& line, long from = 0) const {
        for (long i = std::max(from, 0L); i < long(log.size()); ++i)
            if (log[std::size_t(i)] == line)
                return i;
        return -1;
    }
};

BoardSim::Options quickMachine() {
    BoardSim::Options o;
    o.cycle = {20, 10, 20, 20, 10, 5};
    o.watchdogMs = 0;
    o.cycles = 5;
    o.faultEvery = 2;
    o.doorAfterMs = 50;
    o.doorOpenMs = 30;
    return o;
}

TEST(SimulatedMachine, PlaysItsCyclesAndStopsOnTheAlarmUntilTheDoorOpens) {
    Rig rig(quickMachine());
    rig.run(Us(20) * 1000 * 1000);
    ASSERT_TRUE(rig.sim.finished());
    EXPECT_TRUE(rig.has("machine finished after 5 cycles"));
    for (int c = 1; c <= 5; ++c)
        EXPECT_TRUE(rig.has("cycle " + std::to_string(c) + ": clamping released")) << c;

    // cycle 2: a part stays in a cavity; the cavity check stops the machine
    const long planted = rig.find("cycle 2: fault planted: part left in a cavity");
    const long stopped = rig.find("cycle 2: clamping withheld, alarm on, machine stopped", planted);
    const long opened = rig.find("safety door opened", stopped);
    const long cleared = rig.find("cycle 2: mould cleared by hand", opened);
    const long resumed = rig.find("cycle 2: alarm off, machine resumes", cleared);
    const long closed = rig.find("safety door closed", resumed);
    const long released = rig.find("cycle 2: clamping released", closed);
    for (long i : {planted, stopped, opened, cleared, resumed, closed, released})
        EXPECT_GE(i, 0) << "in order: planted, stopped, opened, cleared, resumed, closed, released";

    // cycle 4: a short shot; the product check stops it before ejection
    const long shortShot = rig.find("cycle 4: fault planted: short shot");
    const long stopped4 =
        rig.find("cycle 4: clamping withheld, alarm on, machine stopped", shortShot);
    EXPECT_GE(shortShot, 0);
    EXPECT_GE(stopped4, 0);
    EXPECT_GE(rig.find("cycle 4: clamping released", stopped4), 0);
    EXPECT_FALSE(rig.has("cycle 4: ejecting"));  // the parts were taken out by hand

    // the cameras saw every phase, the faults only in their cycles
    EXPECT_EQ(rig.states.front(), MachineState{});
    for (const MachineState& s : rig.states) {
        if (s.fault == MouldFault::PartLeftInCavity) {
            EXPECT_EQ(s.cycle, 2u);
        }
        if (s.fault == MouldFault::ShortShot) {
            EXPECT_EQ(s.cycle, 4u);
        }
    }
    const auto seen = [&](MachineState s) {
        return std::find(rig.states.begin(), rig.states.end(), s) != rig.states.end();
    };
    EXPECT_TRUE(seen({1, MachinePhase::Open, MouldFault::None}));
    EXPECT_TRUE(seen({1, MachinePhase::Ejected, MouldFault::None}));
    EXPECT_TRUE(seen({2, MachinePhase::Ejected, MouldFault::PartLeftInCavity}));
    EXPECT_TRUE(seen({2, MachinePhase::Ejected, MouldFault::None}));  // cleared by hand
    EXPECT_TRUE(seen({4, MachinePhase::Open, MouldFault::ShortShot}));
    EXPECT_TRUE(seen({4, MachinePhase::Ejected, MouldFault::None}));
}

TEST(SimulatedMachine, WithoutTheOperatorTheAlarmHoldsTheMachine) {
    BoardSim::Options o = quickMachine();
    o.doorAfterMs = -1;
    Rig rig(o);
    rig.run(Us(5) * 1000 * 1000);
    EXPECT_FALSE(rig.sim.finished());
    EXPECT_TRUE(rig.has("cycle 2: clamping withheld, alarm on, machine stopped"));
    EXPECT_FALSE(rig.has("safety door opened"));
    EXPECT_FALSE(rig.has("cycle 3: mould closing"));
}

TEST(SimulatedMachine, ClampsOnlyWhenClampingIsAllowed) {
    BoardSim::Options o = quickMachine();
    o.faultEvery = 0;
    std::vector<std::string> log;
    BoardSim sim(o, [&](Us, const std::string& l) { log.push_back(l); });
    const auto q = ioproto::encodeRequest(ioproto::kSetOutputs, 0b001);
    sim.receive(q.data(), q.size(), 0);
    for (Us now = 0; now < Us(2) * 1000 * 1000; now += 1000)
        sim.tick(now);
    EXPECT_EQ(std::count(log.begin(), log.end(), "cycle 1: mould closing"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "cycle 2: mould closing"), 0);
    EXPECT_EQ(sim.machineState(), (MachineState{1, MachinePhase::Ejected, MouldFault::None}));
}

TEST(SimulatedMachine, OnlyTheMonitorsAlarmStopsItNotThePowerOnLevel) {
    BoardSim::Options o = quickMachine();
    o.polarity = {0, 0, 1};  // the alarm is active low: at power-on the relay shows "active"
    std::vector<std::string> log;
    BoardSim sim(o, [&](Us, const std::string& l) { log.push_back(l); });
    for (Us now = 0; now < 200 * 1000; now += 1000)
        sim.tick(now);
    EXPECT_EQ(std::count(log.begin(), log.end(), "cycle 1: alarm on, machine stopped"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "safety door opened"), 0);
    const auto q = ioproto::encodeRequest(ioproto::kSetOutputs, 0b001);  // alarm active
    sim.receive(q.data(), q.size(), 200 * 1000);
    EXPECT_EQ(
        std::count(log.begin(), log.end(), "cycle 1: clamping withheld, alarm on, machine stopped"),
        1);
}

}  // namespace
