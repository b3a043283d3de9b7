/*
 * Tests the parameter screen on a touch screen by driving its buttons and boxes, then checking
 * what landed in the edit copy, the live record, the store, the operation log and the command
 * runner. ScriptedPrompt stands in for the operator's answers. ParamScreenRig turns every panel
 * hook into a field or a log entry, so a test can assert both effects and their order. Other
 * groups cover the camera-order dialog, the hardware viewer, a panel over simulated cameras whose
 * exposures reach the SDK state, the record viewer, and the time and calibration dialogs. whenUp
 * answers those dialogs from inside their exec().
 */
#include "paramscreen.h"
#include "access.h"
#include "camera/camrig.h"
#include "colorbutton.h"
#include "edit.h"
#include "editbox.h"
#include "editdatetime.h"
#include "globals.h"
#include "hardwareconfigurationwidget.h"
#include "operationrecord.h"
#include "operatorprompt.h"
#include "platform.h"
#include "recordviewer.h"
#include "simplewidgets.h"
#include "systemparams.h"
#include "systemtime.h"
#include "timedialogs.h"
#include "touchscreen.h"
#include "widgetchangecamera.h"
#include "wizardparawidget.h"

#include <gtest/gtest.h>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Answers questions from a list (yes when it runs out) and writes down what was shown.
class ScriptedPrompt final : public OperatorPrompt {
public:
    // A warning only gets logged, with a "warn " prefix, so tests can compare the exact text
    // shown.
    void warn(const QString& text) override { log << QStringLiteral("warn ") + text; }
    // Answers are taken from the front of the list. Once the list is empty every question gets
    // yes, so a test scripts answers only up to the last No it needs.
    bool ask(const QString& q) override {
        log << QStringLiteral("ask ") + q;
        return answers.isEmpty() ? true : answers.takeFirst();
    }
    QStringList log;
    QList<bool> answers;
};

// The panel over a record with defect detection on and three cameras.
struct ParamScreenRig {
    // large is passed on to TouchScreen. The live record is set first, and deriveModeValues runs
    // on it before it is copied into edit, so both copies start equal. Each camera's exposure
    // differs (camera k has 30 + k), so an applied entry such as "1:31" shows which camera and
    // which copy were used. Access level 2 opens the service pages without the serviceAccess hook.
    // ServicePagesStayClosedWithoutThePassword lowers it to 1.
    explicit ParamScreenRig(bool large = true) : screen(large) {
        live.enable_defect_detect = 1;
        live.enable_correct = -1;
        live.max_mold_num = 10;
        live.location_adge = 8000;
        live.location_level = 0;  // the screen never goes dark
        live.expose_time = {30, 31, 32, 33, 34, 35, 36, 37};
        live.contrast.fill(100);
        live.gamma.fill(100);
        params::deriveModeValues(live);
        edit = live;
        access.set(2);
        WizardParaWidget::Hooks h;
        h.live = &live;
        h.edit = &edit;
        h.access = &access;
        h.prompt = &prompt;
        h.clock = &clock;
        h.commands = &commands;
        // The hook reads the field on each call, so a test may change cameras after construction,
        // as SwitchCameraWithOneCameraDoesNothing does before open().
        h.cameraCount = [this] { return cameras; };
        h.serviceAccess = [this] { return grantService; };
        h.record = [this](const QString& t) { log << QStringLiteral("record ") + t; };
        // "store" is logged before the storeWorks check, so a failed save still appears in the
        // order checks. stored and stores change only on success.
        h.store = [this](const SystemParams& p) {
            log << QStringLiteral("store");
            if (!storeWorks)
                return false;
            stored = p;
            ++stores;
            return true;
        };
        // Each call records "camera:exposure" from activeRecord(), which is the edit copy while
        // the screen is open and the live copy after it closes. A negative camera is recorded with
        // -1 as its value.
        h.applyCamera = [this](int c) {
            applied << QStringLiteral("%1:%2").arg(c).arg(
                c >= 0 ? activeRecord().expose_time[std::size_t(c)] : -1);
        };
        h.screenOpen = [this](bool open) { screenOpen = open; };
        h.stopDetection = [this] { log << QStringLiteral("stop"); };
        h.flushAll = [this] { log << QStringLiteral("flush"); };
        h.resetCounters = [this] { log << QStringLiteral("reset counters"); };
        h.recordDir = QDir::tempPath();
        // The time procedures share the rig's command runner and fake clock, so clock and reboot
        // commands appear in rig.commands. workDir is their directory, which is why the
        // calibration tool path is built from workDir.
        systemTime = std::make_unique<systemtime::Procedures>(commands, clock, workDir.path());
        h.systemTime = systemTime.get();
        // The panel is a child of the screen window but is deleted explicitly in the destructor,
        // before the rig's members go away.
        panel = new WizardParaWidget(std::move(h), *screen.keys, screen.window.get());
        EXPECT_TRUE(screen.show());
    }
    // the panel goes first: hiding it puts the cameras back through the
    // rig's hooks, which must still be alive then
    ~ParamScreenRig() {
        delete panel;
        // Tests set the global language directly, so it is put back to the value captured when the
        // rig was built.
        language = savedLanguage;
    }

    // Mirrors the copy the panel applies to cameras, which depends on the last screenOpen hook
    // call.
    const SystemParams& activeRecord() const { return screenOpen ? edit : live; }
    // edit is refreshed from live because tests change live after construction. Showing the panel
    // fires the screenOpen hook, as the camera test checks.
    void open() {
        edit = live;
        panel->setGeometry(screen.window->rect());
        panel->show();
    }
    // Looks a child up by object name. findChild gives nullptr for an unknown name, and the tests
    // dereference the result directly.
    template <typename T>
    T* find(const char* name) const {
        return panel->findChild<T*>(QLatin1String(name));
    }

    TouchScreen screen;
    SystemParams live, edit, stored;
    AccessLevel access;
    ScriptedPrompt prompt;
    // The clock stays at this moment, so the time dialog opens on this date and the set-date
    // command keeps this time of day.
    FakeClock clock{QDateTime(QDate(2026, 3, 1), QTime(9, 0))};
    RecordingCommandRunner commands;
    QStringList log, applied;
    int cameras = 3;
    int stores = 0;
    bool grantService = false;
    bool storeWorks = true;
    bool screenOpen = false;
    // Initialised from the global when the rig is built, before any test changes it.
    int savedLanguage = language;
    QTemporaryDir workDir;
    std::unique_ptr<systemtime::Procedures> systemTime;
    WizardParaWidget* panel = nullptr;
};

// Visiting pages 0, 1, 3 and 4 and confirming must leave the edit copy equal to live. The panel
// then reports Unchanged, stores and records nothing, asks nothing and closes. The minimum_size of
// 50 shows that a stored value outside the box's range is displayed as it is and not clamped back
// on confirm.
TEST(ParamScreen, OpenAndConfirmUnchangedWritesNothing) {
    ParamScreenRig rig;
    rig.live.location_level = 0;
    rig.live.minimum_size = 50;  // stored beyond the box's range: shown, never rewritten
    rig.open();
    for (int page : {0, 1, 3, 4})
        TouchScreen::tap(rig.panel->pageButton(page));
    TouchScreen::tap(rig.panel->confirmButton());
    EXPECT_EQ(rig.panel->lastOutcome(), paramsave::Outcome::Unchanged);
    EXPECT_EQ(rig.stores, 0);
    // On failure the whole log is printed, joined with '|'.
    EXPECT_TRUE(rig.log.isEmpty()) << rig.log.join(u'|').toStdString();
    EXPECT_TRUE(rig.prompt.log.isEmpty());
    EXPECT_FALSE(rig.panel->isVisible());
    EXPECT_EQ(rig.find<EditBox>("location_level")->value(), 0);
    EXPECT_EQ(rig.find<EditBox>("minimum_size")->value(), 50);
}

// Controls change only the edit copy until confirm: the check box sets edit.semi_auto to 1 while
// live stays 0, and AddFive on delay1 moves finished_product_detect from 0 to 5. Confirm saves,
// copies the edit into live, writes exactly one record entry and drops access to 0.
TEST(ParamScreen, ControlsWriteTheEditCopyAndConfirmSavesThem) {
    ParamScreenRig rig;
    rig.open();
    TouchScreen::tap(rig.find<CheckBox>("semi_auto"));
    EXPECT_EQ(rig.edit.semi_auto, 1);
    EXPECT_EQ(rig.live.semi_auto, 0);
    rig.find<EditBox>("delay1")->AddFive();
    EXPECT_EQ(rig.edit.finished_product_detect, 5);
    TouchScreen::tap(rig.panel->confirmButton());
    EXPECT_EQ(rig.panel->lastOutcome(), paramsave::Outcome::Saved);
    EXPECT_EQ(rig.stored.semi_auto, 1);
    EXPECT_EQ(rig.live.finished_product_detect, 5);
    ASSERT_EQ(rig.log.filter(QStringLiteral("record")).size(), 1);
    EXPECT_EQ(rig.access.level(), 0);  // service access ends with the panel
}

// At level 1 without a service grant, taps on pages 2 to 4 leave the panel on page 0 while page 1
// opens. Once the serviceAccess hook returns true, page 4 opens and page 1 is hidden.
TEST(ParamScreen, ServicePagesStayClosedWithoutThePassword) {
    ParamScreenRig rig;
    rig.access.set(1);
    rig.open();
    for (int page : {2, 3, 4}) {
        TouchScreen::tap(rig.panel->pageButton(page));
        EXPECT_EQ(rig.panel->currentPage(), 0) << page;
    }
    TouchScreen::tap(rig.panel->pageButton(1));
    EXPECT_EQ(rig.panel->currentPage(), 1);
    rig.grantService = true;
    TouchScreen::tap(rig.panel->pageButton(4));
    EXPECT_EQ(rig.panel->currentPage(), 4);
    EXPECT_TRUE(rig.panel->page(4)->isVisible());
    EXPECT_FALSE(rig.panel->page(1)->isVisible());
}

// The camera button moves from camera 0 to 1, and the box shows camera 1's exposure, 31. AddOne
// makes it 32 in the edit copy and applies it at once ("1:32"). Hiding the panel closes the screen
// and re-applies only camera 1 at its live value, 31.
TEST(ParamScreen, CameraSettingsApplyLiveAndReturnWhenLeftWithoutConfirm) {
    ParamScreenRig rig;
    rig.open();
    EXPECT_TRUE(rig.screenOpen);
    TouchScreen::tap(rig.panel->pageButton(1));
    TouchScreen::tap(rig.find<ColorButton>("switchCamera"));
    EXPECT_EQ(rig.panel->selectedCamera(), 1);
    EXPECT_EQ(rig.find<EditBox>("expose_time")->value(), 31);
    rig.find<EditBox>("expose_time")->AddOne();
    EXPECT_EQ(rig.edit.expose_time[1], 32);
    ASSERT_FALSE(rig.applied.isEmpty());
    EXPECT_EQ(rig.applied.last(), QStringLiteral("1:32"));  // the SDK gets the edited value
    rig.applied.clear();
    rig.panel->hide();  // an alarm hides the screen
    EXPECT_FALSE(rig.screenOpen);
    EXPECT_EQ(rig.applied, QStringList{QStringLiteral("1:31")});  // back on the live value
}

// AddFive makes camera 0 read 35. The scripted No to the confirm question declines the save, puts
// edit.expose_time[0] back to 30, re-applies camera 0 at 30 and stores nothing.
TEST(ParamScreen, NoAfterAnExposureChangeRestoresTheCamera) {
    ParamScreenRig rig;
    rig.prompt.answers = {false};
    rig.open();
    TouchScreen::tap(rig.panel->pageButton(1));
    rig.find<EditBox>("expose_time")->AddFive();
    rig.applied.clear();
    TouchScreen::tap(rig.panel->confirmButton());
    EXPECT_EQ(rig.panel->lastOutcome(), paramsave::Outcome::Declined);
    EXPECT_EQ(rig.edit.expose_time[0], 30);
    EXPECT_TRUE(rig.applied.contains(QStringLiteral("0:30")));
    EXPECT_EQ(rig.stores, 0);
}

// With one camera the switch button leaves camera 0 selected.
TEST(ParamScreen, SwitchCameraWithOneCameraDoesNothing) {
    ParamScreenRig rig;
    rig.cameras = 1;
    rig.open();
    TouchScreen::tap(rig.panel->pageButton(1));
    TouchScreen::tap(rig.find<ColorButton>("switchCamera"));
    EXPECT_EQ(rig.panel->selectedCamera(), 0);
}

// Gamma stays hidden until factory_param is ticked on page 4. The show-mode button then switches
// to the simple display, which hides gamma and the confirm button but keeps the exposure box.
TEST(ParamScreen, FactoryControlsFollowTheFactorySwitchAndSimpleDisplay) {
    ParamScreenRig rig;
    rig.open();
    TouchScreen::tap(rig.panel->pageButton(1));
    EXPECT_FALSE(rig.find<EditBox>("gamma")->isVisible());
    TouchScreen::tap(rig.panel->pageButton(4));
    TouchScreen::tap(rig.find<CheckBox>("factory_param"));
    TouchScreen::tap(rig.panel->pageButton(1));
    EXPECT_TRUE(rig.find<EditBox>("gamma")->isVisible());
    TouchScreen::tap(rig.find<ColorButton>("showMode"));
    EXPECT_TRUE(rig.panel->simpleDisplay());
    EXPECT_FALSE(rig.find<EditBox>("gamma")->isVisible());
    EXPECT_FALSE(rig.panel->confirmButton()->isVisible());
    EXPECT_TRUE(rig.find<EditBox>("expose_time")->isVisible());
}

// In multi-detect mode with a count of 3, the delay boxes up to delay3 are shown and delay4 is
// hidden. The re-detect box takes its ordinal title in language 1 and sits on the row
// multiModeRows gives for count 3. The polarity combo with index 2 is shown and index 3 is hidden.
TEST(ParamScreen, ModeFourShowsItsDelaysAndOrdinal) {
    ParamScreenRig rig;
    rig.live.system_mode = kModeMultiDetect;
    rig.live.multi_detect_count = 3;
    rig.live.factory_param = 1;
    params::deriveModeValues(rig.live);
    language = 1;
    rig.open();
    EXPECT_TRUE(rig.find<EditBox>("delay3")->isVisible());
    EXPECT_FALSE(rig.find<EditBox>("delay4")->isVisible());
    EXPECT_EQ(rig.find<EditBox>("front_auto_check_time")->titleLabel()->text(),
              QStringLiteral("re-detect 3rd"));
    const auto rows = paramscreen::multiModeRows(3, true);
    EXPECT_EQ(rig.find<EditBox>("front_auto_check_time")->y(), rows.redetect);
    rig.grantService = true;
    TouchScreen::tap(rig.panel->pageButton(3));
    EXPECT_TRUE(rig.find<ComboBox>("output_polarity2")->isVisible());
    EXPECT_FALSE(rig.find<ComboBox>("output_polarity3")->isVisible());
}

// A 40-character entry in both fields is stored as its first 32 bytes, and the entry field is
// cleared after the change.
TEST(ParamScreen, LongPasswordIsCutToTheStoredLength) {
    ParamScreenRig rig;
    rig.open();
    rig.grantService = true;
    TouchScreen::tap(rig.panel->pageButton(4));
    const QString forty(40, u'7');
    rig.find<Edit>("password1")->setText(forty);
    rig.find<Edit>("password2")->setText(forty);
    TouchScreen::tap(rig.find<ColorButton>("changePassword"));
    EXPECT_EQ(rig.edit.password, QByteArray(32, '7'));
    EXPECT_TRUE(rig.find<Edit>("password1")->text().isEmpty());
}

// changePassword is checked on its own: differing entries give Mismatch, an empty first entry
// gives Empty, and in both cases the stored bytes stay as they were.
TEST(ParamScreen, PasswordEntriesThatDifferChangeNothing) {
    QByteArray stored("1234");
    EXPECT_EQ(paramscreen::changePassword(QStringLiteral("1"), QStringLiteral("2"), stored),
              paramscreen::PasswordChange::Mismatch);
    EXPECT_EQ(paramscreen::changePassword(QString(), QStringLiteral("2"), stored),
              paramscreen::PasswordChange::Empty);
    EXPECT_EQ(stored, QByteArray("1234"));
}

// The first answer accepts the switch and the second declines the other pending edits. The delay2
// edit (cavity_detect) is therefore not stored, while the new language is stored and set globally.
// The record entry is written first, while language is still 1. Flush follows the store and reboot
// is the only command.
TEST(ParamScreen, LanguageChangeRecordsInTheOldLanguageAndRebootsLast) {
    ParamScreenRig rig;
    language = 1;
    rig.live.language = 1;
    rig.prompt.answers = {true, false};  // switch: yes; save the other edits: no
    rig.open();
    rig.find<EditBox>("delay2")->AddOne();  // a pending edit the operator declines
    auto* list = rig.find<ComboBox>("language");
    list->setCurrentIndex(0);
    emit list->activated(0);
    EXPECT_EQ(language, 0);
    EXPECT_EQ(rig.stored.language, 0);  // survives the No
    EXPECT_EQ(rig.stored.cavity_detect, 0);
    ASSERT_FALSE(rig.log.isEmpty());
    EXPECT_EQ(rig.log.first(), QStringLiteral("record Switch language then restart"));
    const int flush = rig.log.indexOf(QStringLiteral("flush"));
    EXPECT_GT(flush, rig.log.indexOf(QStringLiteral("store")));
    EXPECT_EQ(rig.commands.commands(), QStringList{QStringLiteral("reboot")});
}

// When the store hook fails, the global language stays 1 and no command runs, so there is no
// reboot.
TEST(ParamScreen, LanguageChangeWithAFailingSaveDoesNotReboot) {
    ParamScreenRig rig;
    language = 1;
    rig.live.language = 1;
    rig.storeWorks = false;
    rig.open();
    emit rig.find<ComboBox>("language")->activated(2);
    EXPECT_EQ(language, 1);
    EXPECT_TRUE(rig.commands.commands().isEmpty());
}

// Yes to power off and No to restart gives "init 0" as the only command. Detection is stopped
// before the flush.
TEST(ParamScreen, ShutDownStopsDetectionBeforeThePowerGoes) {
    ParamScreenRig rig;
    rig.prompt.answers = {true, false};  // power off: yes; restart: no
    rig.open();
    TouchScreen::tap(rig.find<ColorButton>("shutDown"));
    const int stop = rig.log.indexOf(QStringLiteral("stop"));
    ASSERT_GE(stop, 0);
    EXPECT_LT(stop, rig.log.indexOf(QStringLiteral("flush")));
    EXPECT_EQ(rig.commands.commands(), QStringList{QStringLiteral("init 0")});
}

}  // namespace

namespace {

// Rows are screen positions, each showing a camera. The committed array is indexed by camera and
// holds the camera's position. Setting row 0 to camera 3 repeats it, so OK only warns and the
// dialog stays open. Setting row 2 to camera 1 swaps them, and the commit maps camera 0 to
// position 2 and camera 2 to position 0.
TEST(CameraOrder, RepeatedCameraBlocksAndValidOrderCommits) {
    TouchScreen screen;
    ScriptedPrompt prompt;
    std::vector<std::array<int, 8>> commits;
    WidgetChangeCamera dialog(
        prompt, [&](const std::array<int, 8>& o) { commits.push_back(o); }, screen.window.get());
    ASSERT_TRUE(screen.show());
    language = 1;
    dialog.openFor({0, 1, 2, 3, 4, 5, 6, 7}, 3);
    dialog.row(0)->setCurrentIndex(2);  // positions 1 and 3 both show camera 3
    dialog.SlotOK();
    EXPECT_TRUE(commits.empty());
    EXPECT_EQ(prompt.log, QStringList{QStringLiteral("warn 3 repeating, please revise!")});
    EXPECT_TRUE(dialog.isVisible());
    dialog.row(2)->setCurrentIndex(0);  // swap cameras 1 and 3
    dialog.SlotOK();
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0][0], 2);  // camera 1 now on screen position 3
    EXPECT_EQ(commits[0][2], 0);
    EXPECT_EQ(commits[0][1], 1);
    EXPECT_FALSE(dialog.isVisible());
}

// The order {1, 0, ...} puts camera 1 at position 0, so row 0 shows index 1. A rejected edit is
// dropped, and reopening shows the given order again without committing.
TEST(CameraOrder, CancelDropsTheEdits) {
    TouchScreen screen;
    ScriptedPrompt prompt;
    int commits = 0;
    WidgetChangeCamera dialog(
        prompt, [&](const std::array<int, 8>&) { ++commits; }, screen.window.get());
    ASSERT_TRUE(screen.show());
    dialog.openFor({1, 0, 2, 3, 4, 5, 6, 7}, 2);
    EXPECT_EQ(dialog.row(0)->currentIndex(), 1);  // position 1 shows camera 2
    dialog.row(0)->setCurrentIndex(0);
    dialog.reject();
    dialog.openFor({1, 0, 2, 3, 4, 5, 6, 7}, 2);
    EXPECT_EQ(dialog.row(0)->currentIndex(), 1);
    EXPECT_EQ(commits, 0);
}

}  // namespace

namespace {

// Five input lines give four rows: the empty line is skipped, the "\r" is trimmed, tab splits name
// from value, and underscores become spaces. The viewer reads conf.txt from the given directory
// and shows the camera-count callback's 3 in the Count row instead of the file's 0.
TEST(HardwareViewer, LinesBecomeRowsAndCountShowsTheCameras) {
    const auto lines = parseHardwareLines("CPU_Board\nCPU\tIntel_N100\r\nCount\t0\n\nRAM\t8_GB\n");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].name, QStringLiteral("CPU Board"));
    EXPECT_TRUE(lines[0].value.isEmpty());
    EXPECT_EQ(lines[1].value, QStringLiteral("Intel N100"));
    EXPECT_EQ(lines[3].value, QStringLiteral("8 GB"));

    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("conf.txt")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Cameras\nCount\t0\n");
    f.close();
    TouchScreen screen;
    HardwareConfigurationWidget viewer(
        dir.path(), [] { return 3; }, screen.window.get());
    ASSERT_TRUE(screen.show());
    viewer.show();
    ASSERT_EQ(viewer.shownLines().size(), 2u);
    EXPECT_EQ(viewer.shownLines()[1].value, QStringLiteral("3"));
    viewer.slotNextpage();  // "confnext.txt" is missing: an empty page
    EXPECT_TRUE(viewer.shownLines().empty());
}

}  // namespace

namespace {

// The panel over the camera layer with two simulated cameras.
// The panel over two simulated MindVision cameras (exposures 30 and 40 ms),
// applying exposures and one-touch exposure through the camera layer.
struct CameraScreenRig {
    // Exposures are set in ms in the live record. The SDK state holds them in µs, so 40 reads as
    // 40000. The panel's hooks go to the camera layer, and a negative camera applies both devices.
    CameraScreenRig() {
        rig.live.expose_time[0] = 30;
        rig.live.expose_time[1] = 40;
        rig.live.enable_defect_detect = 1;
        rig.live.enable_correct = -1;
        rig.probeAndCreate(2);
        rig.openAll();
        CamRig* r = &rig;
        WizardParaWidget::Hooks h;
        h.live = &rig.live;
        h.edit = &rig.edit;
        h.access = &access;
        h.prompt = &prompt;
        h.cameraCount = [] { return 2; };
        h.store = [](const SystemParams&) { return true; };
        h.screenOpen = [r](bool open) { r->system.setParamScreenOpen(open); };
        h.applyCamera = [r](int c) {
            for (int k = 0; k < 2; ++k)
                if (c < 0 || c == k)
                    r->system.applyExposure(*r->devices[std::size_t(k)]);
        };
        h.autoExposureStart = [r](int c) {
            return r->system.startOneTouchExposure(*r->devices[c]);
        };
        h.autoExposureFinish = [r](int c) {
            return r->system.finishOneTouchExposure(*r->devices[c]);
        };
        panel = new WizardParaWidget(std::move(h), *screen.keys, screen.window.get());
        EXPECT_TRUE(screen.show());
    }
    ~CameraScreenRig() { delete panel; }  // before the cameras its hiding reaches
    // opened on the camera page of camera 2
    void open() {
        rig.edit = rig.live;
        panel->show();
        panel->SlotToCamera();
        panel->SlotChangeCamera();
    }
    // Reads a named value from the simulated SDK state of camera c.
    double value(int c, const char* key) const { return rig.sdk->state(c).values.at(key); }

    TouchScreen screen;
    CamRig rig{kFamilyMind, {simCam("SN-MIND-00001"), simCam("SN-MIND-00002")}};
    ScriptedPrompt prompt;
    AccessLevel access;
    WizardParaWidget* panel = nullptr;
};

// AddFive takes camera 1 from 40 to 45 ms, which the SDK sees at once as 45000 µs. Hiding restores
// 40000. After reopening, AddOne gives 41000, and a No on accept restores both the SDK and the
// edit copy to 40 while camera 0 stays at 30000.
TEST(ParamScreenCameras, SettingsReachTheSdkAndReturnOnNoAndOnAnAlarm) {
    CameraScreenRig s;
    WizardParaWidget* panel = s.panel;
    s.open();
    panel->findChild<EditBox*>(QStringLiteral("expose_time"))->AddFive();
    EXPECT_EQ(s.value(1, "exposure_us"), 45000);
    panel->hide();  // the alarm hides the screen
    EXPECT_EQ(s.value(1, "exposure_us"), 40000);

    s.open();
    panel->findChild<EditBox*>(QStringLiteral("expose_time"))->AddOne();
    EXPECT_EQ(s.value(1, "exposure_us"), 41000);
    s.prompt.answers = {false};
    panel->accept();
    EXPECT_EQ(s.value(1, "exposure_us"), 40000);
    EXPECT_EQ(s.rig.edit.expose_time[1], 40);
    EXPECT_EQ(s.value(0, "exposure_us"), 30000);
}

// One-touch exposure starts on camera 1 (ae_state 1). The finish is still done on camera 1 after
// the view switches to camera 0. The result is written into camera 1's slots of the edit copy,
// ae_state returns to 0, and the stored value is applied. A No on accept then restores the live 40
// ms.
TEST(ParamScreenCameras, OneTouchExposureStoresItsResultForTheCameraItStartedOn) {
    CameraScreenRig s;
    s.open();
    s.panel->SlotAutoExposeTime();
    EXPECT_EQ(s.value(1, "ae_state"), 1);
    s.panel->SlotChangeCamera();  // the operator looks at camera 1 meanwhile
    s.panel->SlotAutoExposeTimeTimeout();
    EXPECT_EQ(s.rig.edit.expose_time[1], 37);
    EXPECT_EQ(s.rig.edit.adjust_plus[1], 32);
    EXPECT_EQ(s.rig.edit.expose_time[0], 30);
    EXPECT_EQ(s.value(1, "ae_state"), 0);
    EXPECT_EQ(s.value(1, "exposure_us"), 37000);  // applied as stored
    s.prompt.answers = {false};
    s.panel->accept();  // "No": the camera returns to its stored exposure
    EXPECT_EQ(s.value(1, "exposure_us"), 40000);
}

}  // namespace

namespace {

// The archive is a copy of RECORD.db made after the first entry, so it holds one row while today's
// file holds two. The list shows today first and the archive, named by its date, as item 1. A
// third insert succeeding after refresh shows the viewer leaves the database writable. Selecting
// the archive then shows its single row.
TEST(RecordViewerPage, ListsTodayAndArchiveAndLeavesTheRecordWritable) {
    QTemporaryDir dir;
    FakeClock clock(QDateTime(QDate(2026, 3, 14), QTime(9, 0)));
    OperationRecord record(dir.path(), clock);
    ASSERT_TRUE(record.open());
    ASSERT_TRUE(record.insert(QStringLiteral("Operator"), QStringLiteral("first")));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("RECORD"))));
    ASSERT_TRUE(QFile::copy(dir.filePath(QStringLiteral("RECORD.db")),
                            dir.filePath(QStringLiteral("RECORD/2026-03-13.db"))));
    ASSERT_TRUE(record.insert(QStringLiteral("Operator"), QStringLiteral("second")));
    TouchScreen screen;
    RecordViewer viewer(dir.path(), screen.window.get());
    viewer.refresh();
    ASSERT_EQ(viewer.dates()->count(), 2);
    EXPECT_EQ(viewer.dates()->item(1)->text(), QStringLiteral("2026-03-13"));
    EXPECT_EQ(viewer.rowCount(), 2);
    EXPECT_TRUE(record.insert(QStringLiteral("Operator"), QStringLiteral("third")));
    viewer.UpdateRecord(viewer.dates()->item(1));
    EXPECT_EQ(viewer.rowCount(), 1);
    record.close();
}

}  // namespace

namespace {

// Runs answer on the dialog once it is on screen (inside its exec()).
void whenUp(QDialog* dialog, std::function<void()> answer) {
    // exec() runs its own event loop, so this 10 ms timer still fires while the dialog is modal.
    // Ticks before the dialog is visible do nothing. The timer is parented to the dialog, so it
    // goes away with the dialog even if it never fires.
    auto* poll = new QTimer(dialog);
    QObject::connect(poll, &QTimer::timeout, dialog, [dialog, poll, answer] {
        if (!dialog->isVisible())
            return;
        poll->deleteLater();
        answer();
    });
    poll->start(10);
}

// The delay2 edit is pending when the time button is tapped. The dialog opens on the fake clock's
// date, gets a new date and Yes, and the default yes answers the restart question. The commands
// set the date with the clock's time of day, write it to the hardware clock and reboot. The
// pending edit is stored, and the log order is stop, store, record of the change, then flush.
TEST(ParamScreenTime, ConfirmedTimeSetsTheClockSavesPendingEditsAndRestarts) {
    ParamScreenRig rig;
    rig.open();
    const int before = rig.live.cavity_detect;
    rig.find<EditBox>("delay2")->AddOne();  // pending on the screen
    ModifyTimeWidget* dialog = rig.panel->timeDialog();
    QDate shown;
    whenUp(dialog, [&] {
        shown = dialog->entry()->dateEdit()->date();
        dialog->entry()->dateEdit()->setDate(QDate(2027, 1, 2));
        TouchScreen::tap(dialog->yesButton());
    });
    TouchScreen::tap(rig.find<ColorButton>("modifyTime"));
    EXPECT_EQ(shown, QDate(2026, 3, 1));  // the dialog opened on the current time
    EXPECT_TRUE(rig.prompt.log.contains(QStringLiteral("ask ") + gText[1606][language]));
    EXPECT_EQ(rig.commands.commands(),
              (QStringList{QStringLiteral("date -s 2027-01-02 09:00:00"),
                           QStringLiteral("hwclock --systohc"), QStringLiteral("reboot")}));
    EXPECT_GE(rig.stores, 1);
    EXPECT_EQ(rig.stored.cavity_detect, before + 1);
    const qsizetype stop = rig.log.indexOf(QStringLiteral("stop"));
    const qsizetype modify = rig.log.indexOf(QStringLiteral("record ") + gText[401][language]);
    ASSERT_GE(stop, 0);
    EXPECT_LT(stop, rig.log.indexOf(QStringLiteral("store")));
    EXPECT_LT(rig.log.indexOf(QStringLiteral("store")), modify);
    EXPECT_LT(modify, rig.log.indexOf(QStringLiteral("flush")));
}

// Cancel in the dialog, or No to the restart question: no clock, no save, no record.
TEST(ParamScreenTime, CancelOrNoChangesNothing) {
    // Both paths run on a fresh rig. The scripted No is only consulted after Yes in the dialog, so
    // the cancel path never asks it.
    for (bool cancelDialog : {true, false}) {
        ParamScreenRig rig;
        rig.open();
        rig.find<EditBox>("delay2")->AddOne();
        rig.prompt.answers = {false};
        ModifyTimeWidget* dialog = rig.panel->timeDialog();
        whenUp(dialog, [dialog, cancelDialog] {
            TouchScreen::tap(cancelDialog ? dialog->noButton() : dialog->yesButton());
        });
        rig.panel->SlotModifyTime();
        EXPECT_TRUE(rig.commands.commands().isEmpty());
        EXPECT_TRUE(rig.log.isEmpty()) << rig.log.join(u'|').toStdString();
        EXPECT_EQ(rig.stores, 0);
    }
}

// Picking list index 2 runs the calibration tool from workDir with 25, then reboots, and the
// dialog shows text 1607. On the next open the list is back at index 0, and No adds no command.
TEST(ParamScreenCalibration, ChosenPointsReachTheToolAndTheListStartsOnFourAgain) {
    ParamScreenRig rig;
    rig.open();
    ChooseCaliNumWidget* dialog = rig.panel->calibrationDialog();
    whenUp(dialog, [dialog] {
        dialog->pointList()->setCurrentIndex(2);
        TouchScreen::tap(dialog->yesButton());
    });
    TouchScreen::tap(rig.find<ColorButton>("calibrate"));
    EXPECT_EQ(dialog->text(), gText[1607][language]);
    EXPECT_EQ(rig.commands.commands(),
              (QStringList{rig.workDir.filePath(QStringLiteral("tsc")) + QStringLiteral(" 25"),
                           QStringLiteral("reboot")}));
    int shownItem = -1;
    whenUp(dialog, [dialog, &shownItem] {
        shownItem = dialog->pointList()->currentIndex();
        TouchScreen::tap(dialog->noButton());
    });
    rig.panel->SlotCalibration();
    EXPECT_EQ(shownItem, 0);
    EXPECT_EQ(rig.commands.commands().size(), 2);  // No: nothing more
}

}  // namespace
