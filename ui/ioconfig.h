#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

struct SystemParams;

// The decisions of the IO screens, free of widgets: machine-signal names, the
// names of the IO channels, what the status bar shows and the rules of the
// multi-detection IO grid.
namespace ioconfig {

constexpr int kInputSignals = 16;
constexpr int kOutputSignals = 14;
constexpr int kChannels = 18;  // inputs 0..8, then outputs 0..8

// Machine-signal names: the Chinese text for zh-CN and zh-TW, the English text
// for English. An index outside the table gives "?".
QString inputSignalName(int index, int lang);
QString outputSignalName(int index, int lang);

// The input of trigger column k (0, 2, 3, .. 8) and the output of detection
// column k (0, 1, 3, .. 8: every output but the alarm).
int triggerInputOfColumn(int k);
int detectionOutputOfColumn(int k);

// The 18 channel names: the lines of "name.txt" (p.io_names) for entries 0..7
// when it could be read, otherwise the names of the mode. In modes 0..3 entries
// 0..3 name inputs 0..3 and entries 4..7 outputs 0..3; in multi-detection mode
// entries 0..8 name inputs 0..8 and entries 9..17 outputs 0..8.
QStringList channelNames(const SystemParams& p, int lang);

// The name of parameter group index in the group folder (sub-folders sorted by
// name); empty when there is no such group.
QString parameterGroupName(const QString& groupDir, int index);

// What the status bar is told on every tick.
struct IoBarState {
    QString groupName;  // current parameter group; empty: none
    int unlockLevel = 0;
    QDateTime now;
    int cyclePeriod = 0;  // 0.1 s
    int inputs = 0;       // bit i: input i active
    int outputs = 0;      // bit k: output k level on the board
};

struct IoLamp {
    QString name;
    bool lit = false;
    bool operator==(const IoLamp&) const = default;
};

// What the status bar draws, in reading order.
struct IoBarContent {
    QString group;  // red; empty when not shown
    QString login;  // red; empty when not shown
    QString clock;  // green
    std::vector<IoLamp> inputs, outputs;
    bool operator==(const IoBarContent&) const = default;
};

// Whether two states show the same bar (the clock shows whole seconds).
bool sameShown(const IoBarState& a, const IoBarState& b);

// Decides the status bar's texts and lamps; names are the channel names.
IoBarContent barContent(const IoBarState& s, const SystemParams& p, const QStringList& names);

// The editing state of the multi-detection IO grid: rows 0..7 (trigger and cut
// mode each), columns = detections 0..7 (the row each one belongs to).
class IoGrid {
public:
    static constexpr int kRows = 8;
    static constexpr int kColumns = 8;

    // Copies the multi-detection fields of p and applies the count (prepare).
    void prepare(const SystemParams& p);
    // Writes the count, triggers, rows, cut modes and "Not sequential" into p.
    void writeTo(SystemParams& p) const;
    // Writes the name choices into p (system10 positions 0..15).
    void writeNamesTo(SystemParams& p) const;

    int detections() const { return m_count; }
    // Count combo index (count - 2): rows and columns from the new count on are
    // cleared, the trigger lists rebuilt and the assignments checked again.
    void changeDetectNum(int index);

    // Row of detection column c, or -1.
    int rowOf(int column) const;
    bool isChecked(int row, int column) const;
    // A blocked box is gray, unchecked and cannot be checked.
    bool isBlocked(int row, int column) const;
    // Checks (assigns column to row) or unchecks a box; false when refused (blocked).
    bool clickCheckBox(int row, int column, bool checked);
    // Every box usable and unchecked.
    void reset();
    // The last detection belongs to a row.
    bool acceptable() const;

    // Trigger selections row r offers: firstTrigger(r) .. detections() - 1.
    int firstTrigger(int row) const;
    int triggerCount(int row) const;
    int trigger(int row) const;
    // Picks item of row's list; the later rows keep their selection when still offered.
    void changeTrigger(int row, int item);

    int cutMode(int row) const;
    void setCutMode(int row, int mode);
    bool notSequential() const { return m_notSequential; }
    void setNotSequential(bool on) { m_notSequential = on; }

    const std::array<int, 8>& inputNames() const { return m_inputNames; }
    const std::array<int, 8>& outputNames() const { return m_outputNames; }
    void setNames(const std::array<int, 8>& inputs, const std::array<int, 8>& outputs);
    // Text of trigger item of row (the input-signal name of its selection).
    QString triggerText(int selection, int lang) const;
    // Caption of box column: the output name of column + 1, the last box output 0.
    QString boxText(int column, int lang) const;

private:
    void refillTriggers(int fromRow);
    void recheckAssignments();

    int m_count = 2;
    std::array<int, kColumns> m_rows{-1, -1, -1, -1, -1, -1, -1, -1};
    std::array<int, kRows> m_triggers{}, m_cutModes{};
    bool m_notSequential = false;
    std::array<int, 8> m_inputNames{}, m_outputNames{};
};

}  // namespace ioconfig
