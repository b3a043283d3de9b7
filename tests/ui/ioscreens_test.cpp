/*
 * Tests the rules IoGrid uses to assign detections to rows, the channel name tables, the IO status
 * bar and the screens built on them. The grid cases drive IoGrid through changeDetectNum,
 * clickCheckBox, changeTrigger, prepare and writeTo, then compare a text picture or a row table.
 * The screen cases run the same rules through IOWidget and CustomIONameWidget over an edit copy of
 * SystemParams, and finally through the full main window. The bar cases read ioconfig::barContent
 * and IOStatusWidget::refresh. Tests that switch the global language put it back right after
 * building their texts.
 */
#include "app/testworkdir.h"
#include "colorbutton.h"
#include "derawizard.h"
#include "globals.h"
#include "ioconfig.h"
#include "iostatuswidget.h"
#include "iowidget.h"
#include "monitorcycle.h"
#include "operatorprompt.h"
#include "platform.h"
#include "screenopener.h"
#include "simplewidgets.h"
#include "systemparams.h"
#include "wizardparawidget.h"

#include <gtest/gtest.h>
#include <QTest>
#include <memory>

using ioconfig::IoGrid;

namespace {

// Records each warning so tests can compare them, and answers yes to every question.
class NotingPrompt final : public OperatorPrompt {
public:
    void warn(const QString& text) override { warnings << text; }
    bool ask(const QString&) override { return true; }
    QStringList warnings;
};

// The grid of the first count rows and columns, one string per row:
// 'x' checked, '#' blocked, '.' usable.
std::vector<std::string> picture(const IoGrid& g) {
    std::vector<std::string> rows;
    // Rows and columns both run to the detection count, so the picture is square: with 8
    // detections it is eight strings of eight characters.
    for (int r = 0; r < g.detections(); ++r) {
        std::string s;
        for (int c = 0; c < g.detections(); ++c)
            s += g.isChecked(r, c) ? 'x' : g.isBlocked(r, c) ? '#' : '.';
        rows.push_back(s);
    }
    return rows;
}

// One click on the grid: the row, the detection column and the requested check state.
struct Click {
    int row, column;
    bool checked;
};

// A named grid case: the detection count, the clicks applied in order, and the picture expected
// afterwards.
struct GridCase {
    const char* name;
    int count;
    std::vector<Click> clicks;
    std::vector<std::string> expected;
};

class GridRules : public ::testing::TestWithParam<GridCase> {};

// Unchecking recomputes the blocking from the checks that remain. In
// UncheckKeepsTheBlockingOfOtherChecks, the check at (3, 5) still blocks rows 0 to 2 in columns 5
// to 7 after (1, 2) is cleared.
TEST_P(GridRules, ClicksLeaveTheStaircase) {
    const GridCase& c = GetParam();
    IoGrid g;
    // changeDetectNum takes the count less two, which is the index in the count combo, so 8
    // detections pass 6 and 3 pass 1.
    g.changeDetectNum(c.count - 2);
    for (const Click& k : c.clicks)
        g.clickCheckBox(k.row, k.column, k.checked);
    EXPECT_EQ(picture(g), c.expected);
}

// A check at (r, c) blocks every earlier row from column c rightwards and every later row from
// column c leftwards, so a detection belongs to at most one row and rows never go back as columns
// rise. With 8 detections, a check at (1, 2) blocks row 0 in columns 2 to 7 and rows 2 to 7 in
// columns 0 to 2. The other boxes of the checked row stay usable, which is how row 0 takes
// detections 0 and 1 in OneRowMayTakeSeveralDetections.
INSTANTIATE_TEST_SUITE_P(
    IoGrid, GridRules,
    ::testing::Values(GridCase{"CheckBlocksEarlierRowsRightAndLaterRowsLeft",
                               8,
                               {{1, 2, true}},
                               {"..######", "..x.....", "###.....", "###.....", "###.....",
                                "###.....", "###.....", "###....."}},
                      GridCase{"UncheckFreesEverything",
                               8,
                               {{1, 2, true}, {1, 2, false}},
                               std::vector<std::string>(8, "........")},
                      GridCase{"UncheckKeepsTheBlockingOfOtherChecks",
                               8,
                               {{1, 2, true}, {3, 5, true}, {1, 2, false}},
                               {".....###", ".....###", ".....###", ".....x..", "######..",
                                "######..", "######..", "######.."}},
                      GridCase{"BlockedBoxRefused",
                               4,
                               {{1, 2, true}, {0, 3, true}, {2, 1, true}},
                               {"..##", "..x.", "###.", "###."}},
                      GridCase{"OneRowMayTakeSeveralDetections",
                               4,
                               {{0, 0, true}, {0, 1, true}, {2, 2, true}},
                               {"xx##", "####", "##x.", "###."}},
                      GridCase{"TwoSteps", 3, {{0, 0, true}, {1, 1, true}}, {"x##", "#x.", "##."}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IoGrid, ResetUnchecksAndFreesEveryBox) {
    IoGrid g;
    g.changeDetectNum(1);
    g.clickCheckBox(0, 0, true);
    // Row 1 column 2 is still usable here, because the check at (0, 0) blocks later rows only at
    // column 0.
    g.clickCheckBox(1, 2, true);
    g.reset();
    EXPECT_EQ(picture(g), std::vector<std::string>(3, "..."));
    // An empty grid is not acceptable.
    EXPECT_FALSE(g.acceptable());
}

// Lowering the count drops the assignments to rows and columns that no longer
// exist; stored rows that break the staircase are dropped on prepare.
struct CountCase {
    const char* name;
    // The stored detect_row: the row of each of the eight detections, with -1 for none.
    std::array<int, 8> rows;
    // The detection count chosen after prepare.
    int count;
    // The expected rowOf for each detection, which is also what writeTo must store.
    std::array<int, 8> expected;
};

class CountChange : public ::testing::TestWithParam<CountCase> {};

TEST_P(CountChange, KeepsOnlyAssignmentsThatStillExist) {
    const CountCase& c = GetParam();
    SystemParams p;
    // The store starts at 8 detections, so prepare keeps every stored row that fits the staircase,
    // and the later count change does the dropping.
    p.multi_detect_count = 8;
    p.detect_row = c.rows;
    IoGrid g;
    g.prepare(p);
    g.changeDetectNum(c.count - 2);
    std::array<int, 8> got{};
    for (int k = 0; k < 8; ++k)
        got[k] = g.rowOf(k);
    EXPECT_EQ(got, c.expected);
    SystemParams out;
    g.writeTo(out);
    EXPECT_EQ(out.detect_row, c.expected);
    // writeTo stores the count itself, not the combo index that changeDetectNum took.
    EXPECT_EQ(out.multi_detect_count, c.count);
}

// A detection is dropped when its index or its row reaches the new count. In RowBeyondTheCount
// with 4 detections, detection 3 sits in row 5 and goes, and detections 4 to 7 go with their
// columns. In BrokenStaircaseFromStore, detection 1 is in row 1, below detection 0's row 2, so
// prepare drops it, while detection 2 in row 3 stays.
INSTANTIATE_TEST_SUITE_P(
    IoGrid, CountChange,
    ::testing::Values(
        CountCase{"Diagonal", {0, 1, 2, 3, 4, 5, 6, 7}, 4, {0, 1, 2, 3, -1, -1, -1, -1}},
        CountCase{"RowBeyondTheCount", {0, 0, 1, 5, 6, 6, 7, 7}, 4, {0, 0, 1, -1, -1, -1, -1, -1}},
        CountCase{"BrokenStaircaseFromStore",
                  {2, 1, 3, -1, -1, -1, -1, -1},
                  8,
                  {2, -1, 3, -1, -1, -1, -1, -1}},
        CountCase{
            "RaisingKeepsAll", {0, 1, -1, -1, -1, -1, -1, -1}, 8, {0, 1, -1, -1, -1, -1, -1, -1}}),
    [](const auto& info) { return std::string(info.param.name); });

// Trigger lists: row r offers the selections from row r - 1's selection to count - 1.
struct TriggerCase {
    const char* name;
    // The detection count, which is also the number of selections row 0 offers.
    int count;
    // The stored row_trigger; an empty brace leaves all eight at zero.
    std::array<int, 8> stored;
    std::vector<std::pair<int, int>> picks;    // row, item
    std::vector<std::pair<int, int>> offered;  // first selection and count per shown row
};

class TriggerLists : public ::testing::TestWithParam<TriggerCase> {};

TEST_P(TriggerLists, NeverDecreaseFromRowToRow) {
    const TriggerCase& c = GetParam();
    SystemParams p;
    p.multi_detect_count = c.count;
    p.row_trigger = c.stored;
    IoGrid g;
    g.prepare(p);
    // Each pick changes one row's selection; later rows whose selection falls below their new
    // start are raised to it.
    for (auto [row, item] : c.picks)
        g.changeTrigger(row, item);
    std::vector<std::pair<int, int>> got;
    for (int r = 0; r < c.count; ++r) {
        got.emplace_back(g.firstTrigger(r), g.triggerCount(r));
        // Each row's selection must stay inside what it offers: from its first selection up to the
        // count less one.
        EXPECT_GE(g.trigger(r), g.firstTrigger(r)) << "row " << r;
        EXPECT_LT(g.trigger(r), c.count) << "row " << r;
    }
    EXPECT_EQ(got, c.offered);
}

// In RowZeroOnTwo, row 0 picks 2 out of 0 to 4, so row 1 offers 2 to 4 (three items). Its zero
// selection is raised to 2, which carries the same start to rows 2 to 4. In
// LaterRowKeepsItsSelection, row 1 already holds 3, so row 2 starts at 3; holding 4, row 2 leaves
// rows 3 and 4 a single item. Stored selections of 7 with 3 detections end at 0, and item 9 of a
// four-item list changes nothing.
INSTANTIATE_TEST_SUITE_P(
    IoGrid, TriggerLists,
    ::testing::Values(
        TriggerCase{"RowZeroOnTwo", 5, {}, {{0, 2}}, {{0, 5}, {2, 3}, {2, 3}, {2, 3}, {2, 3}}},
        TriggerCase{"LaterRowKeepsItsSelection",
                    5,
                    {0, 3, 4, 4, 4, 0, 0, 0},
                    {{0, 2}},
                    {{0, 5}, {2, 3}, {3, 2}, {4, 1}, {4, 1}}},
        TriggerCase{"StoredBeyondTheCountFallsBack",
                    3,
                    {0, 7, 7, 0, 0, 0, 0, 0},
                    {},
                    {{0, 3}, {0, 3}, {0, 3}}},
        TriggerCase{
            "ItemOutsideTheListIgnored", 4, {}, {{1, 9}}, {{0, 4}, {0, 4}, {0, 4}, {0, 4}}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- names ---

struct NamesCase {
    const char* name;
    int mode;
    // The language passed to channelNames: 1 gives the English tables in these cases and 0 the
    // Chinese ones.
    int lang;
    // Custom names that replace the mode's table entry by entry when given.
    QStringList nameFile;
    QStringList expected;  // entries 0..7
};

class ChannelNames : public ::testing::TestWithParam<NamesCase> {};

TEST_P(ChannelNames, PerModeAndFromNameFile) {
    const NamesCase& c = GetParam();
    SystemParams p;
    p.system_mode = c.mode;
    p.io_names = c.nameFile;
    p.input_name_index = {3, 9, 1, 2, 4, 5, 6, 15};
    p.output_name_index = {13, 1, 0, 2, 3, 4, 5, 12};
    const QStringList names = ioconfig::channelNames(p, c.lang);
    // The list holds kChannels entries, and the cases compare only the first eight.
    ASSERT_EQ(names.size(), ioconfig::kChannels);
    EXPECT_EQ(names.mid(0, 8), c.expected);
}

// The English input names of standard mode, shared by the standard and auto-parts cases.
const QStringList kStandardEn = {"Open", "Safety", "Back", "RSV", "Clmp", "Thim", "Alrm", "RSV"};

// The name file wins over the standard table for every entry it covers. A shorter file leaves the
// later entries to the mode, so ShortNameFileKeepsTheRest keeps the standard names from entry 2
// on. Two-color and turntable modes have tables of their own, while auto-parts mode reads like
// standard.
INSTANTIATE_TEST_SUITE_P(
    Io, ChannelNames,
    ::testing::Values(NamesCase{"StandardWithoutNameFile", kModeStandard, 1, {}, kStandardEn},
                      NamesCase{"AutoPartsAsStandard", kModeAutoParts, 1, {}, kStandardEn},
                      NamesCase{"TwoColor",
                                kModeTwoColor,
                                1,
                                {},
                                {"Open", "Safety", "Left mold", "Right mold", "Clmp",
                                 "Transfer mold", "Alrm", "RSV"}},
                      NamesCase{"Turntable",
                                kModeTurntable,
                                1,
                                {},
                                {"Shift left", "Reset key", "Start key", "Shift right",
                                 "Transfer mold", "Thim", "Alrm", "RSV"}},
                      NamesCase{"MultiDetInputsFromTheNameChoice",
                                kModeMultiDetect,
                                1,
                                {},
                                {"Thim O", "Safety", "Mac up", "clo door", "op door", "Thim I",
                                 "Mol val", "Manip"}},
                      NamesCase{"MultiDetChinese",
                                kModeMultiDetect,
                                0,
                                {},
                                {"顶针退", "安全门", "机手上行", "安全门关", "安全门开", "顶针进",
                                 "开模阀", "机械手"}},
                      NamesCase{"NameFileWins",
                                kModeStandard,
                                1,
                                {"A", "B", "C", "D", "E", "F", "G", "H"},
                                {"A", "B", "C", "D", "E", "F", "G", "H"}},
                      NamesCase{"ShortNameFileKeepsTheRest",
                                kModeStandard,
                                1,
                                {"Door", ""},
                                {"Door", "", "Back", "RSV", "Clmp", "Thim", "Alrm", "RSV"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Entries 9 onward are the outputs. The eight output choices fill every slot there except entry
// 11, which shows the alarm, and the choice 99, outside the name table, shows "?".
TEST(ChannelNames, MultiDetOutputsSkipTheAlarm) {
    SystemParams p;
    p.system_mode = kModeMultiDetect;
    p.output_name_index = {13, 1, 0, 2, 3, 4, 5, 99};
    const QStringList names = ioconfig::channelNames(p, 1);
    EXPECT_EQ(names.mid(9), (QStringList{"Mac mov", "Al thim", "Alrm", "Al clam", "Neu A I",
                                         "Neu A O", "Neu B I", "Neu B O", "?"}));
}

// --- status bar ---

struct BarCase {
    const char* name;
    // Adjusts the params and the bar state from the common starting point before barContent runs.
    std::function<void(SystemParams&, ioconfig::IoBarState&)> setUp;
    QString group, login;
    int inputs, outputs;  // lamps shown
};

class BarContent : public ::testing::TestWithParam<BarCase> {};

TEST_P(BarContent, ShowsWhatTheStateAsks) {
    const BarCase& c = GetParam();
    // language is global; it is set to English for the texts and restored right after barContent,
    // before any check.
    const int before = language;
    language = 1;
    SystemParams p;
    p.multi_detect_count = 8;
    ioconfig::IoBarState s;
    s.now = QDateTime(QDate(2026, 3, 14), QTime(9, 26, 5));
    // A cycle period of 123 shows as 12.3S in the clock text.
    s.cyclePeriod = 123;
    c.setUp(p, s);
    const auto content = ioconfig::barContent(s, p, ioconfig::channelNames(p, 1));
    language = before;
    EXPECT_EQ(content.group, c.group);
    EXPECT_EQ(content.login, c.login);
    EXPECT_EQ(content.clock, QStringLiteral("2026-03-14 09.26.05  Cycle 12.3S"));
    EXPECT_EQ(int(content.inputs.size()), c.inputs);
    EXPECT_EQ(int(content.outputs.size()), c.outputs);
}

// A group named default is hidden, and other names get the group prefix. With is_psw_used, the
// login text reads Unlogged until unlockLevel is raised. enable_stop_not_alarm raises the outputs
// to 8 lamps. In multi-detect mode, 3 detections keep 4 lamps each, 6 show 7 and 8 show 9.
INSTANTIATE_TEST_SUITE_P(
    IoBar, BarContent,
    ::testing::Values(
        BarCase{"Standard", [](SystemParams&, ioconfig::IoBarState&) {}, "", "", 4, 4},
        BarCase{"DefaultGroupHidden",
                [](SystemParams&, ioconfig::IoBarState& s) { s.groupName = "default"; }, "", "", 4,
                4},
        BarCase{"NamedGroupShown",
                [](SystemParams&, ioconfig::IoBarState& s) { s.groupName = "Mould7"; },
                "Parameter group:Mould7", "", 4, 4},
        BarCase{"PasswordOnNotLoggedIn",
                [](SystemParams& p, ioconfig::IoBarState&) { p.is_psw_used = 1; }, "", "Unlogged",
                4, 4},
        BarCase{"PasswordOnLoggedIn",
                [](SystemParams& p, ioconfig::IoBarState& s) {
                    p.is_psw_used = 1;
                    s.unlockLevel = 1;
                },
                "", "Logged", 4, 4},
        BarCase{"RegionNgOutputs",
                [](SystemParams& p, ioconfig::IoBarState&) { p.enable_stop_not_alarm = 1; }, "", "",
                4, 8},
        BarCase{"MultiDetThree",
                [](SystemParams& p, ioconfig::IoBarState&) {
                    p.system_mode = kModeMultiDetect;
                    p.multi_detect_count = 3;
                },
                "", "", 4, 4},
        BarCase{"MultiDetSix",
                [](SystemParams& p, ioconfig::IoBarState&) {
                    p.system_mode = kModeMultiDetect;
                    p.multi_detect_count = 6;
                },
                "", "", 7, 7},
        BarCase{"MultiDetEightShowsInputEight",
                [](SystemParams& p, ioconfig::IoBarState&) {
                    p.system_mode = kModeMultiDetect;
                    p.multi_detect_count = 8;
                },
                "", "", 9, 9}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IoBar, LampsFollowTheBoardAndStandardNames) {
    SystemParams p;
    ioconfig::IoBarState state;
    // Bit k of the board word lights lamp k: 0b0101 lights inputs 0 and 2, and 0b0010 lights
    // output 1.
    state.inputs = 0b0101;
    state.outputs = 0b0010;
    const int before = language;
    language = 1;
    // The getter captures state by reference, so each refresh reads the values the test changes
    // later.
    IOStatusWidget bar(p, ioconfig::channelNames(p, 1), [&state] { return state; });
    language = before;
    bar.resize(1000, IOStatusWidget::barHeight());
    // refresh reports whether the content changed; the first call fills it.
    EXPECT_TRUE(bar.refresh());
    EXPECT_FALSE(bar.refresh());  // nothing changed: no repaint
    const auto& c = bar.content();
    ASSERT_EQ(c.inputs.size(), 4u);
    EXPECT_EQ(c.inputs[0], (ioconfig::IoLamp{"Open", true}));
    EXPECT_EQ(c.inputs[1], (ioconfig::IoLamp{"Safety", false}));
    EXPECT_EQ(c.inputs[2], (ioconfig::IoLamp{"Back", true}));
    EXPECT_EQ(c.outputs[0], (ioconfig::IoLamp{"Clmp", false}));
    EXPECT_EQ(c.outputs[1], (ioconfig::IoLamp{"Thim", true}));
    EXPECT_EQ(c.outputs[3].name, QStringLiteral("RSV"));
    // Clearing the inputs turns lamp 0 off, so the next refresh reports a change.
    state.inputs = 0;
    EXPECT_TRUE(bar.refresh());
    EXPECT_FALSE(bar.content().inputs[0].lit);
    bar.grab();  // paints without a picture set
}

// --- screens ---

class IoScreens : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(1280, 800);
        edit.system_mode = kModeMultiDetect;
        edit.multi_detect_count = 4;
        // Detection 3 starts without a row, so accept warns until it is given one.
        edit.detect_row = {0, 1, 2, -1, -1, -1, -1, -1};
        IOWidget::Hooks h;
        h.edit = &edit;
        h.prompt = &prompt;
        // Counts successful confirms; a refused confirm leaves it at 0.
        h.accepted = [this] { ++accepted; };
        io = new IOWidget(std::move(h), &window);
        // The name screen works on the same IOWidget and edit copy, so its choices relabel the
        // grid rows.
        names = new CustomIONameWidget(*io, edit, &window);
        // The window is shown so that isVisible reflects each screen's own state, since Qt reports
        // a child as hidden while its window is.
        window.show();
    }

    QWidget window;
    SystemParams edit;
    NotingPrompt prompt;
    IOWidget* io = nullptr;
    CustomIONameWidget* names = nullptr;
    int accepted = 0;
};

TEST_F(IoScreens, ConfirmWithoutTheLastDetectionWarnsAndStays) {
    io->open();
    // Detection 3 has no row, so accept warns once, stays open and leaves the edit copy untouched.
    io->accept();
    ASSERT_EQ(prompt.warnings.size(), 1);
    EXPECT_EQ(prompt.warnings[0], tx(512));
    EXPECT_TRUE(io->isVisible());
    EXPECT_EQ(accepted, 0);
    EXPECT_EQ(edit.detect_row[3], -1);
}

TEST_F(IoScreens, TouchedBoxesAndCombosReachTheEditCopyOnConfirm) {
    io->open();
    // Detection 3 goes to row 2, after detection 2 in the same row, so the staircase holds.
    QTest::mouseClick(io->row(2)->box(3), Qt::LeftButton);
    EXPECT_FALSE(io->row(1)->box(3)->isEnabled());  // blocked by row 2's check
    EXPECT_FALSE(io->row(3)->box(2)->isEnabled());
    QTest::mouseClick(io->row(1)->box(3), Qt::LeftButton);  // refused
    EXPECT_FALSE(io->row(1)->box(3)->isChecked());
    // Row 0's selection 2 raises the start of row 1's list, which with 4 detections then offers
    // only 2 and 3.
    io->SlotChangeTrigin(0, 2);
    EXPECT_EQ(io->row(1)->firstSelection(), 2);
    EXPECT_EQ(io->row(1)->triggerCombo()->count(), 2);
    io->row(3)->cutCombo()->setCurrentIndex(4);
    // setCurrentIndex alone does not emit activated, so the test emits it as a user pick would.
    emit io->row(3)->cutCombo()->activated(4);
    io->notSequentialBox()->setCheckedState(true);
    io->accept();
    EXPECT_TRUE(prompt.warnings.isEmpty());
    EXPECT_FALSE(io->isVisible());
    EXPECT_EQ(accepted, 1);
    // The edit copy is written only on a successful accept, and row 1's selection is the 2 it was
    // raised to by row 0's pick.
    EXPECT_EQ(edit.detect_row, (std::array<int, 8>{0, 1, 2, 2, -1, -1, -1, -1}));
    EXPECT_EQ(edit.row_trigger[0], 2);
    EXPECT_EQ(edit.row_trigger[1], 2);
    EXPECT_EQ(edit.row_cut_mode[3], 4);
    EXPECT_EQ(edit.not_sequential, 1);
}

TEST_F(IoScreens, LoweringTheCountHidesRowsAndDropsTheirDetections) {
    edit.detect_row = {0, 1, 2, 3, -1, -1, -1, -1};
    io->open();
    // Combo index 1 is three detections, the count less two as for changeDetectNum.
    io->countCombo()->setCurrentIndex(1);
    emit io->countCombo()->activated(1);  // three detections
    EXPECT_FALSE(io->row(3)->isVisible());
    EXPECT_TRUE(io->row(2)->isVisible());
    // Detection 3 loses its row together with its column, and accept succeeds because detection 2,
    // now the last, has a row.
    EXPECT_EQ(io->grid().rowOf(3), -1);
    io->accept();
    EXPECT_EQ(edit.multi_detect_count, 3);
    EXPECT_EQ(edit.detect_row[3], -1);
}

TEST_F(IoScreens, NameChoicesReachTheEditCopyAndRelabelTheRows) {
    io->open();
    names->prepare();
    names->inputCombo(0)->setCurrentIndex(9);    // "Mac up"
    names->outputCombo(1)->setCurrentIndex(13);  // "Mac mov": box of column 0
    names->accept();
    EXPECT_FALSE(names->isVisible());
    EXPECT_TRUE(io->isVisible());
    EXPECT_EQ(edit.input_name_index[0], 9);
    EXPECT_EQ(edit.output_name_index[1], 13);
    // Row 0's trigger list and its boxes take the new names as soon as the name screen accepts,
    // without reopening the grid.
    EXPECT_EQ(io->row(0)->triggerCombo()->itemText(0), ioconfig::inputSignalName(9, language));
    EXPECT_EQ(io->row(0)->box(0)->text(), ioconfig::outputSignalName(13, language));
}

// In the main window: the bar sits along the bottom left of the button bar and
// follows the tick; "Custom IO" opens the grid over the parameter screen, whose
// closing closes it; the region editor hides the bar while it is open.
TEST(IoWindow, BarAndScreensInTheMainWindow) {
    TestWorkDir wd;
    Platform platform = recordingPlatform();
    NotingPrompt prompt;
    auto w = std::make_unique<DeRaWizard>(platform, wd.path(), &prompt);
    ASSERT_TRUE(w->started());
    w->show();
    IOStatusWidget* bar = w->ioBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    // The bar's bottom edge is the window's last pixel row, and its right edge leaves at least 230
    // pixels free.
    EXPECT_EQ(bar->geometry().bottom(), w->height() - 1);
    EXPECT_LE(bar->geometry().right(), w->width() - 230);
    // repaintIoBar is the tick's path into the bar; the default setup shows 4 input lamps.
    w->cycle()->repaintIoBar();
    EXPECT_EQ(bar->content().inputs.size(), 4u);

    w->screens()->SlotSystemPara();
    ASSERT_TRUE(w->paramScreen()->isVisible());
    auto* customIo = w->paramScreen()->findChild<ColorButton*>(QStringLiteral("customIo"));
    ASSERT_NE(customIo, nullptr);
    emit customIo->clicked();
    ASSERT_TRUE(w->ioScreen()->isVisible());
    EXPECT_EQ(w->ioScreen()->grid().rowOf(1), 1);  // as stored
    // (1, 1) must be cleared first: while checked it blocks row 0 from column 1 rightwards, so the
    // check at (0, 1) would be refused. Moving detection 1 to row 0 then stores detect_row[1] as
    // 0.
    w->ioScreen()->SlotClickCheckBox(1, 1, Qt::Unchecked);
    w->ioScreen()->SlotClickCheckBox(0, 1, Qt::Checked);
    w->ioScreen()->accept();
    EXPECT_FALSE(w->ioScreen()->isVisible());
    EXPECT_EQ(w->editParams().detect_row[1], 0);
    // Reopening the grid and then hiding the parameter screen closes the grid too.
    emit customIo->clicked();
    w->paramScreen()->hide();
    EXPECT_FALSE(w->ioScreen()->isVisible());

    // Opening the region editor hides the status bar.
    w->screens()->SlotAdjustArea();
    EXPECT_FALSE(bar->isVisible());
}

}  // namespace
