#include "paramscreen.h"
#include "access.h"
#include "colorbutton.h"
#include "edit.h"
#include "editbox.h"
#include "globals.h"
#include "operatorprompt.h"
#include "platform.h"
#include "simplewidgets.h"
#include "systemparams.h"
#include "touchscreen.h"
#include "wizardparawidget.h"

#include <gtest/gtest.h>
#include <QLabel>

namespace {

// Answers questions from a list (yes when it runs out) and writes down what was shown.
class ScriptedPrompt final : public OperatorPrompt {
public:
    void warn(const QString& text) override { log << QStringLiteral("warn ") + text; }
    bool ask(const QString& q) override {
        log << QStringLiteral("ask ") + q;
        return answers.isEmpty() ? true : answers.takeFirst();
    }
    QStringList log;
    QList<bool> answers;
};

// The panel over a record with defect detection on and three cameras.
struct ParamScreenRig {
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
        h.cameraCount = [this] { return cameras; };
        h.serviceAccess = [this] { return grantService; };
        h.record = [this](const QString& t) { log << QStringLiteral("record ") + t; };
        h.store = [this](const SystemParams& p) {
            log << QStringLiteral("store");
            if (!storeWorks)
                return false;
            stored = p;
            ++stores;
            return true;
        };
        h.applyCamera = [this](int c) {
            applied << QStringLiteral("%1:%2").arg(c).arg(
                c >= 0 ? activeRecord().expose_time[std::size_t(c)] : -1);
        };
        h.screenOpen = [this](bool open) { screenOpen = open; };
        h.stopDetection = [this] { log << QStringLiteral("stop"); };
        h.flushAll = [this] { log << QStringLiteral("flush"); };
        h.resetCounters = [this] { log << QStringLiteral("reset counters"); };
        h.recordDir = QDir::tempPath();
        panel = new WizardParaWidget(std::move(h), *screen.keys, screen.window.get());
        EXPECT_TRUE(screen.show());
    }
    ~ParamScreenRig() { language = savedLanguage; }

    const SystemParams& activeRecord() const { return screenOpen ? edit : live; }
    void open() {
        edit = live;
        panel->setGeometry(screen.window->rect());
        panel->show();
    }
    template <typename T>
    T* find(const char* name) const {
        return panel->findChild<T*>(QLatin1String(name));
    }

    TouchScreen screen;
    SystemParams live, edit, stored;
    AccessLevel access;
    ScriptedPrompt prompt;
    FakeClock clock{QDateTime(QDate(2026, 3, 1), QTime(9, 0))};
    RecordingCommandRunner commands;
    QStringList log, applied;
    int cameras = 3;
    int stores = 0;
    bool grantService = false;
    bool storeWorks = true;
    bool screenOpen = false;
    int savedLanguage = language;
    WizardParaWidget* panel = nullptr;
};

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
    EXPECT_TRUE(rig.log.isEmpty()) << rig.log.join(u'|').toStdString();
    EXPECT_TRUE(rig.prompt.log.isEmpty());
    EXPECT_FALSE(rig.panel->isVisible());
    EXPECT_EQ(rig.find<EditBox>("location_level")->value(), 0);
    EXPECT_EQ(rig.find<EditBox>("minimum_size")->value(), 50);
}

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

TEST(ParamScreen, SwitchCameraWithOneCameraDoesNothing) {
    ParamScreenRig rig;
    rig.cameras = 1;
    rig.open();
    TouchScreen::tap(rig.panel->pageButton(1));
    TouchScreen::tap(rig.find<ColorButton>("switchCamera"));
    EXPECT_EQ(rig.panel->selectedCamera(), 0);
}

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

TEST(ParamScreen, PasswordEntriesThatDifferChangeNothing) {
    QByteArray stored("1234");
    EXPECT_EQ(paramscreen::changePassword(QStringLiteral("1"), QStringLiteral("2"), stored),
              paramscreen::PasswordChange::Mismatch);
    EXPECT_EQ(paramscreen::changePassword(QString(), QStringLiteral("2"), stored),
              paramscreen::PasswordChange::Empty);
    EXPECT_EQ(stored, QByteArray("1234"));
}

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
