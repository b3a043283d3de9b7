#pragma once

#include "systemparams.h"

#include <QString>
#include <array>
#include <functional>
#include <vector>

// Confirming the parameter screen: the rules applied to the edit copy, the change
// entry of the operation record, and the save with its follow-up actions. Runs
// without a screen; the parameter screen and the maintenance actions drive it.
namespace paramsave {

// Rules applied to the edit copy before it is checked and compared: an enabled
// blob, direction or distance algorithm needs the detailed parameters shown; a
// timed capture runs without the external trigger.
void applyForcedRules(SystemParams& edit);

// At least one detection algorithm is enabled.
bool hasAlgorithm(const SystemParams& p);

// The change entry: "Modify the system parameters" followed by one fragment per
// changed field in the fixed order, in language lang (0..2).
QString changeText(const SystemParams& before, const SystemParams& after, int lang);

// What changed between the live record and the edit copy, for the follow-ups.
struct Changes {
    std::array<bool, 8> camera{};   // exposure, gain, clarity, truth or gamma of camera c
    std::array<bool, 8> restore{};  // camera c runs with settings other than the live ones
    bool correction = false;        // motion correction or angle
    bool twoTest = false, firstDetect = false;
    bool recordLimits = false;  // template, NG-image or OK-image maximum
    bool differenceMultiplier = false, locationEdge = false, captureSpeed = false;
    bool restartHardware = false;  // IO port, colour camera, gray channel, lens optimisation
    bool moldSide = false, externalTrigger = false, statistics = false, mode = false;
    bool detectionCount = false;  // mode 4 kept, number of detections changed
    bool snapShot = false;
    bool timingAlarm = false;
    bool outputPolarity = false;
};
Changes changesBetween(const SystemParams& live, const SystemParams& edit);

// Actions the main window takes after a save, in the order they are asked for.
enum class FollowUp {
    StopDetection,       // before the number of detections or the mode changes under the cycle
    DetectionCount,      // mode 4: the editor and the cameras take the new count
    ResetTimedAlarm,     // timed-alarm reference time becomes now
    RecommitOutputs,     // polarity changed: every output again at its logical level
    TriggerMode,         // cameras re-apply their trigger mode
    CaptureSpeed,        // capture speed applied
    PrepareRegions,      // every enabled detection re-prepares its regions
    CopyProductRegions,  // cavity detection takes over the product regions where due
    DifferenceSettings,  // every enabled detection re-reads its difference settings
    IoNames,             // built-in IO names of the mode
    RebuildButtonBar,    // snapshot button or first detection changed
};

enum class Outcome {
    NoAlgorithm,  // refused: the screen stays open, nothing saved
    Unchanged,    // nothing to save; nothing asked, nothing recorded
    Declined,     // the operator said No: the edit copy is the live record again
    SaveFailed,   // the database refused the save: warned, nothing recorded
    Saved,
};

// The seams of the procedure. Every hook may be empty except store.
struct Hooks {
    std::function<bool(const QString&)> ask;         // yes/no question
    std::function<void(const QString&)> warn;        // warning box
    std::function<void(const QString&)> record;      // one line of the operation record
    std::function<bool(const SystemParams&)> store;  // writes the record to PARAM.db
    std::function<void(int camera)> applyCamera;     // camera re-applies the live settings
    std::function<void(FollowUp)> followUp;
    // The network settings of the plant link: whether they differ from the
    // live ones, and the save that reports whether a restart is needed.
    std::function<bool()> networkChanged;
    std::function<bool()> saveNetwork;
    std::function<void()> revertNetwork;
    // Told once the new record is stored and live (the plant link reports it).
    std::function<void()> saved;
};

// Runs the save procedure on live and edit (edit has already been filled from
// the screen). lang is the language of the texts shown and recorded.
Outcome accept(SystemParams& live, SystemParams& edit, const Hooks& hooks, int lang);

}  // namespace paramsave
