#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

// What the simulated moulding machine is doing, as the IO board simulator
// publishes it for the simulated cameras: one line in a small file of the
// working directory, replaced atomically (written aside, then renamed):
//
//   cycle 12 phase open fault short-shot
//
// Header only and free of Qt: the simulator writes it, the camera layer reads it.

// Where the machine is in its cycle, as a camera over the mould sees it.
enum class MachinePhase {
    Closed,   // closing, injecting, cooling, opening: the halves meet
    Open,     // "Open" has risen: the moulded parts sit in the cavities
    Ejected,  // the ejector has pushed the parts out: empty cavities
};

// What a cycle's picture may show wrongly.
enum class MouldFault {
    None,
    PartLeftInCavity,  // after ejection a part stays in a cavity: the cavity check fails
    ShortShot,         // a part is not filled: the product check fails
};

struct MachineState {
    std::uint64_t cycle = 0;
    MachinePhase phase = MachinePhase::Closed;
    MouldFault fault = MouldFault::None;
    bool operator==(const MachineState&) const = default;
};

inline const char* phaseName(MachinePhase p) {
    switch (p) {
        case MachinePhase::Closed:
            return "closed";
        case MachinePhase::Open:
            return "open";
        case MachinePhase::Ejected:
            return "ejected";
    }
    return "closed";
}

inline const char* faultName(MouldFault f) {
    switch (f) {
        case MouldFault::None:
            return "none";
        case MouldFault::PartLeftInCavity:
            return "part-left";
        case MouldFault::ShortShot:
            return "short-shot";
    }
    return "none";
}

inline std::string formatMachineState(const MachineState& s) {
    return "cycle " + std::to_string(s.cycle) + " phase " + phaseName(s.phase) + " fault " +
           faultName(s.fault) + "\n";
}

// The state of one line; nullopt when the line is not one.
inline std::optional<MachineState> parseMachineState(const std::string& line) {
    unsigned long long cycle = 0;
    char phase[16] = {}, fault[16] = {};
    if (std::sscanf(line.c_str(), "cycle %llu phase %15s fault %15s", &cycle, phase, fault) != 3)
        return std::nullopt;
    MachineState s;
    s.cycle = cycle;
    if (std::strcmp(phase, "closed") == 0)
        s.phase = MachinePhase::Closed;
    else if (std::strcmp(phase, "open") == 0)
        s.phase = MachinePhase::Open;
    else if (std::strcmp(phase, "ejected") == 0)
        s.phase = MachinePhase::Ejected;
    else
        return std::nullopt;
    if (std::strcmp(fault, "none") == 0)
        s.fault = MouldFault::None;
    else if (std::strcmp(fault, "part-left") == 0)
        s.fault = MouldFault::PartLeftInCavity;
    else if (std::strcmp(fault, "short-shot") == 0)
        s.fault = MouldFault::ShortShot;
    else
        return std::nullopt;
    return s;
}
