#pragma once

// Test doubles of the cycle's seams and a rig that runs a cycle on fake time.

#include "cycletimers.h"
#include "inspectioncycle.h"
#include "platform.h"
#include "systemparams.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>
#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace cycle_test {

// One line of the event log: a time in ms since the rig started and a text.
struct Event {
    qint64 t = 0;
    QString what;
};

class Rig;

// The IO board: the test sets input levels; edges latch on rising levels;
// committed outputs are kept as a history per channel.
class FakeIo final : public CycleIo {
public:
    explicit FakeIo(Rig& rig) : m_rig(rig) {}
    void setInput(int i, bool level) {
        if (level && !m_in[i])
            m_edge[i] = true;
        m_in[i] = level;
    }
    bool inputEdge(int i) override { return std::exchange(m_edge[i], false); }
    bool inputState(int i) const override { return m_in[i]; }
    void setOutput(int k, bool active) override { m_pending[k] = active; }
    void resetOutputs() override { m_pending.fill(false); }
    void commitOutputs() override;
    bool linkLost() const override { return lost; }
    void clearSafetyDoorOpened() override {
        ++safetyClears;
        doorOpened = false;
    }
    bool safetyDoorOpened() const override { return doorOpened; }

    // Committed level of output k at time t (ms since the rig started).
    bool levelAt(int k, qint64 t) const {
        bool level = false;
        for (const auto& [when, l] : m_history[k])
            if (when <= t)
                level = l;
        return level;
    }
    bool level(int k) const { return m_committed[k]; }
    const std::vector<std::pair<qint64, bool>>& history(int k) const { return m_history[k]; }
    int commits = 0;
    bool lost = false;
    int safetyClears = 0;
    bool doorOpened = false;  // the board saw the safety door open

private:
    Rig& m_rig;
    std::array<bool, kInputs> m_in{}, m_edge{};
    std::array<bool, 9> m_pending{}, m_committed{};
    std::array<std::vector<std::pair<qint64, bool>>, 9> m_history;
};

// A camera whose verdicts the test scripts: judge(d) takes the next scripted
// verdict of d, OK when none is left.
class FakeCamera final : public CycleCamera {
public:
    FakeCamera(Rig& rig, int index) : m_rig(rig), m_index(index) {}

    bool takeFrame() override { return delivering; }
    int brightness() const override { return 100; }
    void judge(int d) override;
    bool detectionOk() const override { return m_ok; }
    void setDetectionOk(bool ok) override { m_ok = ok; }
    int regionCount(int /*d*/) const override { return static_cast<int>(regions.size()); }
    bool regionOk(int /*d*/, int k) const override { return m_regionOk[k]; }
    int regionValue(int /*d*/, int /*k*/) const override { return 0; }
    int regionOutput(int /*d*/, int k) const override { return regions[k]; }
    void resetResults() override {
        m_ok = true;
        m_regionOk.fill(true);
    }
    void storeRecentNg(int d) override { ++recentNg[d]; }
    void SaveFailImage(int d, int ok) override;
    int UpdateFailImage(int d, int ok, int code) override;
    void handOffImage(int d, bool ok) override;
    void SaveReTrainImage(int d) override;
    void retrain(int d) override { ++retrained[d]; }
    bool modelsPending(int d) const override { return modelsBusy[std::size_t(d)]; }
    void startAlarmBlink() override { ++blinks; }
    void checkConnection() override { ++connectionChecks; }
    void whiteBalanceOnce() override { ++whiteBalances; }
    void reapplyAcquisition() override { ++reapplied; }

    // The next n judgements of d fail (failing regions with the given outputs).
    void failNext(int d, int n, std::vector<int> failingRegions = {}) {
        for (int i = 0; i < n; ++i)
            m_script[d].push_back(false);
        m_failing = std::move(failingRegions);
    }

    bool delivering = true;
    // Judging detection d holds the event loop this long (0: at once).
    std::array<qint64, 8> judgeBusyMs{};
    std::vector<int> regions{0, 1, 2, 3};  // output number of each region
    std::array<int, 8> recentNg{}, retrained{}, samples{};
    // Models of d are being trained (the test decides when they are in).
    std::array<bool, 8> modelsBusy{};
    int blinks = 0, connectionChecks = 0, whiteBalances = 0, reapplied = 0;

private:
    Rig& m_rig;
    int m_index;
    bool m_ok = true;
    std::array<bool, 50> m_regionOk{};
    std::array<std::deque<bool>, 8> m_script;
    std::vector<int> m_failing;
};

// The screen side: records what the cycle shows and asks; answers scripted.
class TestHost final : public CycleHost {
public:
    explicit TestHost(Rig& rig) : m_rig(rig) {}
    void record(const QString& line) override;
    void showWarnBox(const QString& text) override;
    void hideWarnBox() override;
    bool choose(const QString& question) override;
    bool lostComBoxShown() const override { return lostComShown; }
    void showLostComBox(const QString& text) override {
        lostComShown = true;
        lostComText = text;
    }
    void setLostComBoxText(const QString& text) override { lostComText = text; }
    int passwordCheck() override { return passwordLevel; }
    int passwordDialog() override { return passwordLevel; }
    bool paramScreenShown() const override { return paramShown; }
    bool editorShown() const override { return editorOpen; }
    void openEditorForCheck() override { ++editorChecks; }
    void prepareEditorForAlarm() override { ++editorAlarms; }
    void activateReCheck(const QString& text) override;
    void setStartStopText(const QString& text) override { startStopText = text; }
    void setSkipText(const QString& text) override { skipText = text; }
    void setLamp(int index, int on) override { lamps[index] = on; }
    void ChangeCammer(int shown) override { shownCamera = shown; }
    bool networkConnected() const override { return connected; }
    void sendResult(bool ng) override;
    void sendAlarmRelease(qint64 ms) override { releases.push_back(ms); }
    void statisticsResult(int, bool ok, int camera, int d) override;
    void CountWrite(const ProductionCounters&) override { ++countWrites; }
    bool cameraRestartRequested() const override { return restartRequested; }
    void restartCameras() override { ++restarts; }
    void deleteTemplates() override { ++templateDeletions; }

    InspectionCycle* cycle = nullptr;
    bool answer = true;        // the ChooseBox answer
    bool pressReCheck = true;  // the editor presses its re-detect button when activated
    int passwordLevel = 2;
    bool paramShown = false, editorOpen = false;
    bool lostComShown = false;
    QString lostComText, startStopText, skipText;
    bool warnShown = false;
    QString warnText;
    QStringList questions;
    std::array<int, 8> lamps{};
    int shownCamera = 0;
    int editorChecks = 0, editorAlarms = 0, reCheckActivations = 0;
    bool connected = false;
    std::vector<bool> results;
    std::vector<qint64> releases;
    int statistics = 0, countWrites = 0, restarts = 0, templateDeletions = 0;
    bool restartRequested = false;

private:
    Rig& m_rig;
};

// A cycle with its fakes on a fake clock; time 0 is the moment it was built.
class Rig {
public:
    Rig() : clock(QDateTime(QDate(2026, 1, 5), QTime(8, 0), Qt::UTC)), timers(clock) {
        p.system_mode = kModeStandard;
        p.enable_first_detect = 1;
        p.finished_product_detect = 10;
        p.cavity_detect = 20;
        p.ng_max_num = 100;
        p.ok_record_max_num = 50;
        p.save_ok_record = 1;
        p.enable_statistics = 1;
        p.multi_detect_count = 2;
    }

    // Derives the mode values and starts the cycle as the monitor does at start-up.
    void build(int cameras = 2) {
        params::deriveModeValues(p);
        cycle = std::make_unique<InspectionCycle>(&p, io, host, timers, clock);
        host.cycle = cycle.get();
        std::vector<CycleCamera*> raw;
        for (int c = 0; c < cameras; ++c) {
            cams.push_back(std::make_unique<FakeCamera>(*this, c));
            raw.push_back(cams.back().get());
        }
        cycle->setCameras(raw);
        cycle->start();
        cycle->StartDetect();
    }

    qint64 now() const { return timers.nowMs(); }
    void runTo(qint64 t) {
        if (t > now())
            timers.advance(t - now());
    }
    void run(qint64 ms) { timers.advance(ms); }
    void input(int i, bool level) {
        io.setInput(i, level);
        log.push_back({now(), QStringLiteral("in %1 %2").arg(i).arg(level ? 1 : 0)});
    }
    // A pulse on input i from now for ms.
    void pulse(int i, qint64 ms = 100) {
        input(i, true);
        run(ms);
        input(i, false);
    }
    FakeCamera& cam(int c) { return *cams[c]; }

    // Log lines that start with prefix.
    std::vector<Event> events(const QString& prefix) const {
        std::vector<Event> out;
        for (const Event& e : log)
            if (e.what.startsWith(prefix))
                out.push_back(e);
        return out;
    }
    QStringList records() const {
        QStringList out;
        for (const Event& e : events(QStringLiteral("rec ")))
            out << e.what.mid(4);
        return out;
    }
    // Times of the judgements of detection d by camera c.
    std::vector<qint64> judged(int d, int c = 0) const {
        std::vector<qint64> out;
        for (const Event& e : events(QStringLiteral("judge %1 %2").arg(c).arg(d)))
            out.push_back(e.t);
        return out;
    }

    FakeClock clock;
    FakeTimerSource timers;
    SystemParams p;
    std::vector<Event> log;
    FakeIo io{*this};
    TestHost host{*this};
    std::vector<std::unique_ptr<FakeCamera>> cams;
    std::unique_ptr<InspectionCycle> cycle;  // last: goes first
};

inline void FakeIo::commitOutputs() {
    ++commits;
    for (int k = 0; k < 9; ++k) {
        if (m_committed[k] == m_pending[k])
            continue;
        m_committed[k] = m_pending[k];
        m_history[k].push_back({m_rig.now(), m_pending[k]});
        m_rig.log.push_back({m_rig.now(), QStringLiteral("out %1 %2").arg(k).arg(m_pending[k])});
    }
}

inline void FakeCamera::judge(int d) {
    m_regionOk.fill(true);
    if (!m_script[d].empty()) {
        m_ok = m_script[d].front();
        m_script[d].pop_front();
    } else {
        m_ok = true;
    }
    if (!m_ok)
        for (int k : m_failing)
            m_regionOk[k] = false;
    m_rig.log.push_back(
        {m_rig.now(),
         QStringLiteral("judge %1 %2 %3").arg(m_index).arg(d).arg(m_ok ? "OK" : "NG")});
    if (d >= 0 && d < 8 && judgeBusyMs[std::size_t(d)] > 0)
        m_rig.timers.busy(judgeBusyMs[std::size_t(d)]);
}

inline void FakeCamera::SaveFailImage(int d, int ok) {
    m_rig.log.push_back({m_rig.now(), QStringLiteral("keep %1 %2 %3").arg(m_index).arg(d).arg(ok)});
}

// Logs the stamp and answers with the code a view's release stamp leaves.
inline int FakeCamera::UpdateFailImage(int d, int ok, int code) {
    m_rig.log.push_back(
        {m_rig.now(), QStringLiteral("update %1 %2 %3").arg(m_index).arg(d).arg(ok)});
    switch (code) {
        case 4:
        case 5:
        case 6:
            return 9;
        case 7:
            return 8;
        case 8:
            return 10;
        default:
            return code;
    }
}

inline void FakeCamera::handOffImage(int d, bool ok) {
    m_rig.log.push_back(
        {m_rig.now(), QStringLiteral("save %1 %2 %3").arg(m_index).arg(d).arg(ok ? "OK" : "NG")});
}

inline void FakeCamera::SaveReTrainImage(int d) {
    ++samples[d];
}

inline void TestHost::record(const QString& line) {
    m_rig.log.push_back({m_rig.now(), QStringLiteral("rec ") + line});
}

inline void TestHost::showWarnBox(const QString& text) {
    warnShown = true;
    warnText = text;
    m_rig.log.push_back({m_rig.now(), QStringLiteral("warn ") + text});
}

inline void TestHost::hideWarnBox() {
    warnShown = false;
    m_rig.log.push_back({m_rig.now(), QStringLiteral("warn hidden")});
}

inline bool TestHost::choose(const QString& question) {
    questions << question;
    return answer;
}

inline void TestHost::activateReCheck(const QString& /*text*/) {
    ++reCheckActivations;
    if (pressReCheck && cycle)
        cycle->OperatorReCheck();
}

inline void TestHost::sendResult(bool ng) {
    results.push_back(ng);
}

inline void TestHost::statisticsResult(int, bool ok, int camera, int d) {
    ++statistics;
    m_rig.log.push_back(
        {m_rig.now(), QStringLiteral("stat %1 %2 %3").arg(camera).arg(d).arg(ok ? "OK" : "NG")});
}

}  // namespace cycle_test
