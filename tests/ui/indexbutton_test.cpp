/*
 * Tests the index button bar and the camera deck. indexButtonVisibility turns the system
 * parameters plus the bar-shown and statistics flags into one visibility flag per button.
 * IndexButton folds its buttons when its header is clicked, unfolds them on every show, and hides
 * itself when its auto-hide timer runs out. CameraDeck lays out eight CammerWidgets as tiles or
 * one selected view. It routes presses either to showing the bar or to selecting and zooming, and
 * runs the tool, zoom and hint timers.
 */
#include "indexbutton.h"
#include "cameradeck.h"
#include "cammerwidget.h"
#include "globals.h"
#include "systemparams.h"
#include "viewtools.h"

#include <gtest/gtest.h>
#include <QComboBox>
#include <QTest>
#include <memory>

namespace {

// The five ints set the matching SystemParams fields. visible lists every button expected to be
// shown.
struct VisibilityCase {
    int mode, snapShot, firstDetect, skip, modeButton;
    bool statistics, shown;
    std::vector<IndexButtonId> visible;
};

class Visibility : public ::testing::TestWithParam<VisibilityCase> {};

// These six buttons are visible whenever the bar is shown, whatever the parameters.
const std::vector<IndexButtonId> kAlways = {kBtnMultiScreen, kBtnStartStop,    kBtnSystemParam,
                                            kBtnResample,    kBtnAreaSettings, kBtnHelp};

// Returns the six buttons shown whenever the bar is, followed by the extra ones given.
std::vector<IndexButtonId> with(std::vector<IndexButtonId> more) {
    std::vector<IndexButtonId> v = kAlways;
    v.insert(v.end(), more.begin(), more.end());
    return v;
}

TEST_P(Visibility, Table) {
    const VisibilityCase& c = GetParam();
    SystemParams p;
    p.system_mode = c.mode;
    p.snap_shot = c.snapShot;
    p.enable_first_detect = c.firstDetect;
    p.enable_skip = c.skip;
    p.show_mode_button = c.modeButton;
    const auto v = indexButtonVisibility(p, c.shown, c.statistics);
    // Every id is checked both ways, so a button shown but not listed fails as well as a listed
    // one that is hidden.
    for (int id = 0; id < kIndexButtonCount; ++id) {
        const bool expected = std::find(c.visible.begin(), c.visible.end(), id) != c.visible.end();
        EXPECT_EQ(v[id], expected) << "button " << id;
    }
}

// In standard mode with snapshots, first detect adds the product snapshot button to the cavity
// one. Multi-detect with snapshots adds the chooser and the snapshot button. Statistics, skip and
// the mode button each add their button. A bar that is not shown has no visible buttons.
INSTANTIATE_TEST_SUITE_P(
    Table, Visibility,
    ::testing::Values(VisibilityCase{kModeStandard, 0, 1, 0, 0, false, true, kAlways},
                      VisibilityCase{kModeStandard, 1, 1, 0, 0, false, true,
                                     with({kBtnProductSnapshot, kBtnCavitySnapshot})},
                      VisibilityCase{kModeStandard, 1, 0, 0, 0, false, true,
                                     with({kBtnCavitySnapshot})},
                      VisibilityCase{kModeMultiDetect, 1, 1, 0, 0, false, true,
                                     with({kBtnDetectionChooser, kBtnSnapshot})},
                      VisibilityCase{kModeMultiDetect, 0, 1, 0, 0, false, true, kAlways},
                      VisibilityCase{kModeStandard, 0, 1, 1, 1, true, true,
                                     with({kBtnStatistics, kBtnSkip, kBtnAcquisitionMode})},
                      VisibilityCase{kModeStandard, 1, 1, 1, 1, true, false, {}}));

class ButtonBar : public ::testing::Test {
protected:
    // Multi-detect with three detections fills the chooser with three entries. The bar is built
    // before the window is shown.
    void SetUp() override {
        m_saved = language;
        language = 1;
        params.system_mode = kModeMultiDetect;
        params.snap_shot = 1;
        params.multi_detect_count = 3;
        window = std::make_unique<QWidget>();
        window->resize(1280, 800);
        bar = new IndexButton(params, false, window.get());
        window->show();
    }
    void TearDown() override {
        // The window and all its children are destroyed before the language is restored.
        window.reset();
        language = m_saved;
    }

    SystemParams params;
    std::unique_ptr<QWidget> window;
    IndexButton* bar = nullptr;

private:
    int m_saved = 0;
};

TEST_F(ButtonBar, HeaderFoldsTheButtonsAndTheTimerHidesTheBar) {
    EXPECT_TRUE(bar->button(kBtnSnapshot)->isVisible());
    auto* chooser = static_cast<QComboBox*>(bar->button(kBtnDetectionChooser));
    ASSERT_EQ(chooser->count(), 3);
    EXPECT_EQ(chooser->itemText(1), QStringLiteral("2nd"));

    int chosen = -1;
    QObject::connect(bar, &IndexButton::snapshotClicked, [&](int d) { chosen = d; });
    // The snapshot signal carries the chooser's current index, 2 here.
    chooser->setCurrentIndex(2);
    QTest::mouseClick(bar->button(kBtnSnapshot), Qt::LeftButton);
    EXPECT_EQ(chosen, 2);

    // A click at (100, 50) falls on the header and toggles the buttons folded or unfolded.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(100, 50));  // header
    EXPECT_FALSE(bar->buttonsShown());
    EXPECT_FALSE(bar->button(kBtnMultiScreen)->isVisible());
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(100, 50));
    EXPECT_TRUE(bar->button(kBtnMultiScreen)->isVisible());

    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(100, 50));  // folded again
    bar->hide();
    bar->show();  // every show unfolds the buttons
    EXPECT_TRUE(bar->buttonsShown());

    bar->restartAutoHide();
    EXPECT_EQ(bar->autoHideTimer().interval(), IndexButton::kAutoHideMs);
    // A timeout hides the bar and stops the auto-hide timer.
    bar->SlotShowHideTimeout();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(bar->autoHideTimer().isActive());
}

TEST_F(ButtonBar, DeckTilesSelectsAndZooms) {
    std::array<CammerWidget*, 8> views{};
    for (int c = 0; c < 8; ++c) {
        views[c] = new CammerWidget(c, window.get());
        views[c]->setDisplaySpace(QSize(1280, 800));
    }
    auto* tools = new ViewToolBar(window.get());
    // With four cameras on a 1280 x 800 panel, the views tile 2 x 2 at 640 x 400 each, and view 3
    // sits at (640, 400). Views 4 to 7 are hidden.
    CameraDeck deck(views, tools, bar);
    deck.setPanelSize(QSize(1280, 800));
    deck.setCameraCount(4);
    deck.setImageAdjust(true);
    deck.SlotReturn();
    EXPECT_TRUE(deck.tiled());
    EXPECT_EQ(views[3]->geometry(), QRect(640, 400, 640, 400));
    EXPECT_FALSE(views[4]->isVisible());

    // While the bar is shown, a press selects the view, which fills the whole panel, and starts
    // the bar's auto-hide timer.
    deck.SlotViewPressed(2, QPoint(10, 10));  // the bar is shown: the press selects
    EXPECT_EQ(deck.shownCamera(), 2);
    EXPECT_EQ(views[2]->geometry(), QRect(0, 0, 1280, 800));
    EXPECT_FALSE(views[0]->isVisible());
    EXPECT_TRUE(bar->autoHideTimer().isActive());

    deck.SlotViewPressed(2, QPoint(10, 10));  // single view: the zoom point
    deck.MShowHide(1);
    // The first enlarge only opens the tools (state 2) at zoom 1.0. The second raises the zoom to
    // 1.2 and starts the tool timer. When that timer fires, the state drops back to 1.
    deck.MEnlargeScale();  // opens the tools
    EXPECT_EQ(deck.toolState().state(), 2);
    EXPECT_EQ(deck.zoom().zoom(), 1.0);
    deck.MEnlargeScale();
    EXPECT_DOUBLE_EQ(deck.zoom().zoom(), 1.2);
    EXPECT_TRUE(deck.toolTimer().isActive());
    deck.MTimerScale();
    EXPECT_EQ(deck.toolState().state(), 1);

    // the selected view is drawn zoomed around the zoom point, the others are not
    const QPointF p = views[2]->displayToWidget().map(QPointF(10, 10));
    EXPECT_NEAR(p.x(), 10, 1e-9);  // the zoom point stays where it was touched
    // View 1 is an unzoomed half-size tile, so display point (640, 400) maps to widget point (320,
    // 200).
    EXPECT_EQ(views[1]->displayToWidget().map(QPointF(640, 400)), QPointF(320, 200));

    views[3]->showHint(QStringLiteral("hint"));
    EXPECT_TRUE(deck.hintTimer().isActive());

    bar->SlotShowHideTimeout();
    // Once the bar is hidden, a press only brings it back and leaves the selected camera as it is.
    deck.SlotViewPressed(2, QPoint(10, 10));  // hidden bar: only shows it
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(deck.shownCamera(), 2);
}

}  // namespace
