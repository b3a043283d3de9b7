/*
 * Computes, without widgets, what the IO screens show: machine-signal names from two fixed tables,
 * the 18 channel names of each system mode, the status bar's texts and lamps, and the editing
 * rules of the multi-detection grid. channelNames supplies the names that barContent attaches to
 * an IoBarState's bit masks. sameShown lets a caller skip barContent when nothing visible changed.
 * IoGrid is filled from SystemParams by prepare, edited through changeDetectNum, clickCheckBox,
 * changeTrigger and the cut-mode and name setters, and copied back by writeTo and writeNamesTo.
 * Its column-to-row map keeps a staircase: a lower row only holds columns left of every column
 * held by a higher row.
 */
#include "ioconfig.h"

#include "globals.h"
#include "systemparams.h"

#include <QDir>
#include <algorithm>
#include <limits>

namespace ioconfig {

namespace {

// signalName picks en when lang is 1 and zh for any other language value.
struct SignalName {
    const char* en;
    const char* zh;
};

// Indexed by SystemParams' input_name_index and output_name_index values, and by IoGrid's name
// choices after setNames clamps them.
constexpr SignalName kInputTable[kInputSignals] = {
    {"Mol op", "开模到位"}, {"clo door", "安全门关"}, {"op door", "安全门开"},
    {"Thim O", "顶针退"},   {"Thim I", "顶针进"},     {"Mol val", "开模阀"},
    {"Manip", "机械手"},    {"Res but", "复位键"},    {"Slid bac", "滑块退"},
    {"Mac up", "机手上行"}, {"Neu A I", "中子A进"},   {"Neu A O", "中子A退"},
    {"Neu B I", "中子B进"}, {"Neu B O", "中子B退"},   {"Neu C I", "中子C进"},
    {"Neu C O", "中子C退"},
};

constexpr SignalName kOutputTable[kOutputSignals] = {
    {"Al clam", "允许合模"}, {"Al thim", "允许顶针"}, {"Neu A I", "中子A进"},
    {"Neu A O", "中子A退"},  {"Neu B I", "中子B进"},  {"Neu B O", "中子B退"},
    {"Neu C I", "中子C进"},  {"Neu C O", "中子C退"},  {"Al thread", "允许绞牙"},
    {"Rot", "允许旋转"},     {"L shift", "允许左移"}, {"R shift", "允许右移"},
    {"Mov mol", "允许移模"}, {"Mac mov", "机手动作"},
};

QString signalName(const SignalName* table, int size, int index, int lang) {
    if (index < 0 || index >= size)
        return QStringLiteral("?");
    return QString::fromUtf8(lang == 1 ? table[index].en : table[index].zh);
}

// Message m in language lang (zh-TW falls back to zh-CN where it is empty).
QString text(int m, int lang) {
    // Language values outside 0..2 are clamped to the nearest column. For example, 5 reads column
    // 2, including its fallback to column 0.
    const int l = std::clamp(lang, 0, 2);
    const QString& t = gText[m][l];
    return (t.isEmpty() && l == 2) ? gText[m][0] : t;
}

enum : int {
    kMsgCycle = 110,
    kMsgUnlogged = 156,
    kMsgOpen = 301,
    kMsgSafety = 302,
    kMsgBack = 303,
    kMsgRsv = 304,
    kMsgClamp = 305,
    kMsgThim = 306,
    kMsgAlarm = 307,
    kMsgLogged = 308,
    kMsgLeftMold = 376,
    kMsgRightMold = 377,
    kMsgTransfer = 378,
    kMsgShiftLeft = 379,
    kMsgResetKey = 380,
    kMsgStartKey = 381,
    kMsgShiftRight = 382,
    kMsgGroup = 557,
};

}  // namespace

QString inputSignalName(int index, int lang) {
    return signalName(kInputTable, kInputSignals, index, lang);
}

QString outputSignalName(int index, int lang) {
    return signalName(kOutputTable, kOutputSignals, index, lang);
}

int triggerInputOfColumn(int k) {
    return multiDetectTriggerInput(k);
}

int detectionOutputOfColumn(int k) {
    // Column k skips output 2. For example, column 2 gives output 3 and column 7 gives output 8; k
    // outside 0..7 gives -1.
    static constexpr int kOutputs[8] = {0, 1, 3, 4, 5, 6, 7, 8};
    return k >= 0 && k < 8 ? kOutputs[k] : -1;
}

QStringList channelNames(const SystemParams& p, int lang) {
    QStringList names;
    auto msgs = [&](std::initializer_list<int> ids) {
        for (int m : ids)
            names << text(m, lang);
    };
    // Modes other than multi-detection produce entries 0..7 only; the padding below fills the rest
    // with empty names up to kChannels.
    switch (p.system_mode) {
        case kModeTwoColor:
            msgs({kMsgOpen, kMsgSafety, kMsgLeftMold, kMsgRightMold, kMsgClamp, kMsgTransfer,
                  kMsgAlarm, kMsgRsv});
            break;
        case kModeTurntable:
            msgs({kMsgShiftLeft, kMsgResetKey, kMsgStartKey, kMsgShiftRight, kMsgTransfer, kMsgThim,
                  kMsgAlarm, kMsgRsv});
            break;
        case kModeMultiDetect: {
            // Entry 1 is the safety text and entry 11 the alarm text. Chosen input names 1..7
            // therefore land on entries 2..8, and chosen output names 2..7 on entries 12..17,
            // filling all 18 entries.
            const auto in = [&](int k) { return inputSignalName(p.input_name_index[k], lang); };
            const auto out = [&](int k) { return outputSignalName(p.output_name_index[k], lang); };
            names << in(0) << text(kMsgSafety, lang);
            for (int k = 1; k < 8; ++k)
                names << in(k);
            names << out(0) << out(1) << text(kMsgAlarm, lang);
            for (int k = 2; k < 8; ++k)
                names << out(k);
            break;
        }
        default:
            msgs(
                {kMsgOpen, kMsgSafety, kMsgBack, kMsgRsv, kMsgClamp, kMsgThim, kMsgAlarm, kMsgRsv});
            break;
    }
    // io_names overrides entries 0..7 in every mode, up to its own length. In multi-detection mode
    // that includes the chosen input names.
    if (!p.io_names.isEmpty())
        for (int i = 0; i < 8 && i < p.io_names.size(); ++i)
            names[i] = p.io_names[i];
    while (names.size() < kChannels)
        names << QString();
    return names;
}

QString parameterGroupName(const QString& groupDir, int index) {
    // The folder is listed on every call. index counts sub-folders in name order without . and ..,
    // so adding or removing a folder shifts the later indexes.
    const QStringList groups =
        QDir(groupDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    return index >= 0 && index < groups.size() ? groups[index] : QString();
}

bool sameShown(const IoBarState& a, const IoBarState& b) {
    // the shown date and second, without a time-zone conversion
    // (an invalid time, the bar before its first tick, is its own second)
    const auto second = [](const QDateTime& t) -> qint64 {
        if (!t.isValid())
            return std::numeric_limits<qint64>::min();
        // Julian day times 86400 plus whole seconds since midnight. For example, 10:00:00.100 and
        // 10:00:00.900 on the same day give the same value.
        return t.date().toJulianDay() * 86400 + t.time().msecsSinceStartOfDay() / 1000;
    };
    return a.inputs == b.inputs && a.outputs == b.outputs && a.unlockLevel == b.unlockLevel &&
           a.cyclePeriod == b.cyclePeriod && a.groupName == b.groupName &&
           second(a.now) == second(b.now);
}

IoBarContent barContent(const IoBarState& s, const SystemParams& p, const QStringList& names) {
    IoBarContent c;
    const int lang = language;
    // The group line is left empty both for no group and for the folder named default.
    if (!s.groupName.isEmpty() && s.groupName != QLatin1String("default"))
        c.group = text(kMsgGroup, lang) + u':' + s.groupName;
    // The login text appears only when is_psw_used is set; unlock level 0 reads as not logged in.
    if (p.is_psw_used)
        c.login = text(s.unlockLevel == 0 ? kMsgUnlogged : kMsgLogged, lang);
    // cyclePeriod counts tenths of a second, so 123 shows as "12.3".
    c.clock = text(kMsgCycle, lang)
                  .arg(s.now.toString(QStringLiteral("yyyy-MM-dd hh.mm.ss")),
                       QString::number(s.cyclePeriod / 10.0, 'f', 1));
    const auto name = [&](int entry) { return entry < names.size() ? names[entry] : QString(); };
    // modes 0..3 name inputs 0..3 by entries 0..3 and outputs 0..3 by entries
    // 4..7; multi-detection names outputs by entries 9..17
    const bool multi = p.system_mode == kModeMultiDetect;
    // Multi-detection shows count + 1 lamps per line, clamped to 4..9. For example, 5 detections
    // give 6 input lamps named from entries 0..5 and 6 output lamps named from entries 9..14. Bit
    // i of each mask lights lamp i.
    const int shown = multi ? std::clamp(p.multi_detect_count + 1, 4, 9) : 4;
    const int firstOutput = multi ? 9 : 4;
    for (int i = 0; i < shown; ++i) {
        c.inputs.push_back({name(i), (s.inputs >> i & 1) != 0});
        c.outputs.push_back({name(firstOutput + i), (s.outputs >> i & 1) != 0});
    }
    // Outside multi-detection mode, enable_stop_not_alarm adds four output lamps, N 1 to N 4,
    // showing output bits 4..7.
    if (p.system_mode != kModeMultiDetect && p.enable_stop_not_alarm)
        for (int k = 4; k < 8; ++k)
            c.outputs.push_back({QStringLiteral(" N %1 ").arg(k - 3), (s.outputs >> k & 1) != 0});
    return c;
}

// --- IoGrid ---

void IoGrid::prepare(const SystemParams& p) {
    // The count is clamped to 2..8 and cut modes to 0..5. Rows and triggers are copied as stored;
    // changeDetectNum then repairs both against the count.
    m_count = std::clamp(p.multi_detect_count, 2, 8);
    for (int k = 0; k < 8; ++k) {
        m_rows[k] = p.detect_row[k];
        m_triggers[k] = p.row_trigger[k];
        m_cutModes[k] = std::clamp(p.row_cut_mode[k], 0, 5);
    }
    m_notSequential = p.not_sequential != 0;
    m_inputNames = p.input_name_index;
    m_outputNames = p.output_name_index;
    changeDetectNum(m_count - 2);
}

void IoGrid::writeTo(SystemParams& p) const {
    p.multi_detect_count = m_count;
    for (int k = 0; k < 8; ++k) {
        p.row_trigger[k] = m_triggers[k];
        p.detect_row[k] = m_rows[k];
        p.row_cut_mode[k] = m_cutModes[k];
    }
    p.not_sequential = m_notSequential ? 1 : 0;
}

void IoGrid::writeNamesTo(SystemParams& p) const {
    p.input_name_index = m_inputNames;
    p.output_name_index = m_outputNames;
}

void IoGrid::changeDetectNum(int index) {
    // index is the count minus 2, so combo index 0 means 2 detections.
    m_count = std::clamp(index + 2, 2, 8);
    refillTriggers(0);
    recheckAssignments();
}

// Keeps, column by column, the assignments that still fit the count and the
// staircase; rows and columns beyond the count, and stored rows that break the
// staircase, are cleared.
void IoGrid::recheckAssignments() {
    // The map is rebuilt from empty in column order, so isBlocked sees only the columns already
    // kept and an earlier column wins a conflict. For example, wanted rows {1, 0} keep column 0 in
    // row 1 and clear column 1, because row 0 may not take a column right of row 1's.
    const auto wanted = m_rows;
    m_rows.fill(-1);
    for (int c = 0; c < kColumns; ++c) {
        const int r = wanted[c];
        if (r >= 0 && r < m_count && c < m_count && !isBlocked(r, c))
            m_rows[c] = r;
    }
}

int IoGrid::rowOf(int column) const {
    return column >= 0 && column < kColumns ? m_rows[column] : -1;
}

bool IoGrid::isChecked(int row, int column) const {
    return row >= 0 && rowOf(column) == row;
}

// Only other rows' assigned columns can block, so one row may take several columns. With column 2
// in row 1, row 0 is blocked at columns 2 and up and row 2 at columns 2 and below. A column held
// by another row is therefore itself blocked.
bool IoGrid::isBlocked(int row, int column) const {
    if (row < 0 || row >= m_count || column < 0 || column >= m_count)
        return true;
    for (int c = 0; c < m_count; ++c) {
        const int r = m_rows[c];
        if (r < 0 || r == row)
            continue;
        // an earlier row may not take this column or a later one; a later row
        // may not take this column or an earlier one
        if ((row < r && column >= c) || (row > r && column <= c))
            return true;
    }
    return false;
}

// Unchecking clears the column only when it belongs to this row, and it never reports a refusal.
bool IoGrid::clickCheckBox(int row, int column, bool checked) {
    if (!checked) {
        if (isChecked(row, column))
            m_rows[column] = -1;
        return true;
    }
    if (isBlocked(row, column))
        return false;
    m_rows[column] = row;
    return true;
}

void IoGrid::reset() {
    m_rows.fill(-1);
}

bool IoGrid::acceptable() const {
    // The grid is complete only when the last detection column, count - 1, has a row.
    return rowOf(m_count - 1) >= 0;
}

int IoGrid::firstTrigger(int row) const {
    // Row 0's list starts at 0. Row r's list starts at row r - 1's trigger, clamped into
    // 0..count-1; for example, count 5 and row 1's trigger 3 give row 2 the items 3 and 4.
    if (row <= 0)
        return 0;
    return std::clamp(m_triggers[std::min(row, kRows) - 1], 0, m_count - 1);
}

int IoGrid::triggerCount(int row) const {
    return m_count - firstTrigger(row);
}

int IoGrid::trigger(int row) const {
    return row >= 0 && row < kRows ? m_triggers[row] : 0;
}

// item indexes the row's list, so the stored trigger is firstTrigger(row) + item. Refilling then
// pulls later rows up to at least that value.
void IoGrid::changeTrigger(int row, int item) {
    if (row < 0 || row >= m_count || item < 0 || item >= triggerCount(row))
        return;
    m_triggers[row] = firstTrigger(row) + item;
    refillTriggers(row + 1);
}

void IoGrid::refillTriggers(int fromRow) {
    // This runs in row order because each row's list start depends on the row above, already
    // repaired.
    for (int r = fromRow; r < m_count; ++r) {
        const int first = firstTrigger(r);
        if (m_triggers[r] < first || m_triggers[r] > m_count - 1)
            m_triggers[r] = first;
    }
}

int IoGrid::cutMode(int row) const {
    return row >= 0 && row < kRows ? m_cutModes[row] : 0;
}

void IoGrid::setCutMode(int row, int mode) {
    // Rows or modes out of range are ignored.
    if (row >= 0 && row < kRows && mode >= 0 && mode <= 5)
        m_cutModes[row] = mode;
}

void IoGrid::setNames(const std::array<int, 8>& inputs, const std::array<int, 8>& outputs) {
    for (int k = 0; k < 8; ++k) {
        // Choices are clamped into the signal tables, so -1 stores 0 and 20 stores the last
        // output.
        m_inputNames[k] = std::clamp(inputs[k], 0, kInputSignals - 1);
        m_outputNames[k] = std::clamp(outputs[k], 0, kOutputSignals - 1);
    }
}

QString IoGrid::triggerText(int selection, int lang) const {
    return selection >= 0 && selection < 8 ? inputSignalName(m_inputNames[selection], lang)
                                           : QString();
}

QString IoGrid::boxText(int column, int lang) const {
    if (column < 0 || column >= kColumns)
        return {};
    return outputSignalName(m_outputNames[column == kColumns - 1 ? 0 : column + 1], lang);
}

}  // namespace ioconfig
