// render_widgets <out dir> [images dir]: draws every input widget, keyboard and
// box in both layouts and all three languages to PNG files named
// <layout>-<language>-<what>.png. The account panel and its dialogs are drawn
// on a 1280x800 and an 800x600 display (<layout>-<language>-account-<what>.png),
// and so is the statistics screen with counts of today and of an archived day
// (<layout>-<language>-statistics-<what>.png). The time and calibration dialogs are
// <layout>-<language>-time.png and <layout>-<language>-calibration.png.

#include "access.h"
#include "display.h"
#include "drawuserwidget.h"
#include "edit.h"
#include "editbox.h"
#include "editdatetime.h"
#include "editip.h"
#include "globals.h"
#include "keyboardhost.h"
#include "numberinput.h"
#include "numcharinput.h"
#include "pixmaps.h"
#include "platform.h"
#include "resstatistics.h"
#include "sharedboxes.h"
#include "simplewidgets.h"
#include "slider.h"
#include "statisticswidget.h"
#include "systemparams.h"
#include "userdatabase.h"
#include "userdialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPainter>
#include <QRadioButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>
#include <functional>

// Defined in other files. Each gets a callback that forwards to Renderer::save.
void renderParams(const std::function<void(QWidget&, const QString&)>& save);
void renderCavityHelp(const std::function<void(QWidget&, const QString&)>& save);
void renderIo(const std::function<void(QWidget&, const QString&)>& save);
void renderTimeDialogs(const std::function<void(QWidget&, const QString&)>& save);

namespace {

// Captions of the parameter screens that the widgets carry, long and short.
constexpr int kMsgRedetectTimes = 1262, kMsgDelay = 1260, kMsgCamera1 = 1127;
constexpr int kMsgAddTemplate = 1230, kMsgAllNotDetect = 1156;
constexpr int kMsgCameraUnavailable = 1236, kMsgUnit = 1261;

// Writes widget pictures named by layout, language and subject.
class Renderer {
public:
    // Writes every file into dir and counts the saves.
    explicit Renderer(QString dir) : m_dir(std::move(dir)) {}

    void save(QWidget& w, const QString& what) {
        // Polishes the widget and activates its layout, so widgets that were never shown have
        // their final sizes before grab().
        w.ensurePolished();
        if (QLayout* l = w.layout())
            l->activate();
        // Names the file by layout: "fullhd" from width 1920 up, otherwise "large" or "small" from
        // largeLayout(). At 1920 wide in language 1, what "x" gives <dir>/fullhd-1-x.png.
        const QString name = QStringLiteral("%1/%2-%3-%4.png")
                                 .arg(m_dir, displaySize().width >= 1920 ? QStringLiteral("fullhd")
                                             : largeLayout()             ? QStringLiteral("large")
                                                                         : QStringLiteral("small"))
                                 .arg(language)
                                 .arg(what);
        // the widgets are drawn for a dark screen
        QPixmap out(w.size());
        // The widget is drawn over a filled dark pixmap, so its transparent parts show that
        // colour.
        out.fill(QColor(0x1d, 0x26, 0x2e));
        QPainter p(&out);
        p.drawPixmap(0, 0, w.grab());
        p.end();
        if (!out.save(name))
            std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
        // The count also rises when the write fails. That failure is reported only on stderr.
        ++m_count;
    }
    int count() const { return m_count; }

private:
    QString m_dir;
    int m_count = 0;
};

// Builds a fresh window, keyboard host and boxes on each call, so each display size and language
// starts from the same state. The clock is fixed so dates in the pictures do not change between
// runs.
void renderAll(Renderer& r) {
    QWidget window;
    window.resize(displaySize().width, displaySize().height);
    KeyboardHost keys(&window);
    SystemParams params;
    FakeClock clock(QDateTime(QDate(2026, 3, 14), QTime(9, 26)));
    AccessLevel level;

    // input widgets, gathered on one panel
    QWidget panel(&window);
    // The input widgets are gathered in one column and saved together once adjustSize has fitted
    // the panel. Several are then saved on their own.
    auto* column = new QVBoxLayout(&panel);
    auto* box = new EditBox(keys, 0, 100, &panel, tx(kMsgRedetectTimes));
    box->setValue(3);
    auto* unitBox = new EditBox(keys, 0, 9999, &panel, tx(kMsgDelay), QStringLiteral("ms"));
    unitBox->setValue(150);
    auto* decimalBox = new EditBox(keys, 0, 1000, &panel, tx(kMsgCamera1), QString(), 2, 10);
    decimalBox->setValue(15);
    auto* ip = new EditIP(keys, QStringLiteral("IP"), &panel);
    ip->setText(QStringLiteral("192.168.100.255"));
    auto* dt = new EditDateTime(tx(kMsgUnit), &panel, clock.now());
    auto* check = new CheckBox(tx(kMsgRedetectTimes), &panel);
    check->setCheckedState(true);
    auto* combo = new ComboBox(&panel);
    combo->setStyleSheet(ComboBox::itemStyle(50));
    combo->addItem(tx(kMsgCamera1).arg(1));
    auto* slider =
        new Slider(keys, 0, 255, 1, 128, &panel, gText[1212][language]);  // "Sensitivity"
    // The slider's fixed size depends on the layout: 900 x 60 on large and 600 x 40 on small.
    slider->setFixedSize(largeLayout() ? 900 : 600, largeLayout() ? 60 : 40);
    for (QWidget* w :
         std::initializer_list<QWidget*>{box, unitBox, decimalBox, ip, dt, check, combo, slider})
        column->addWidget(w);
    panel.adjustSize();
    r.save(panel, QStringLiteral("inputs"));
    r.save(*box, QStringLiteral("editbox"));
    r.save(*unitBox, QStringLiteral("editbox-unit"));
    r.save(*ip, QStringLiteral("editip"));
    r.save(*dt, QStringLiteral("editdatetime"));
    r.save(*slider, QStringLiteral("slider"));

    // the keyboards and their pages
    r.save(*keys.keypad(), QStringLiteral("keypad"));
    NumCharInput& kb = *keys.keyboard();
    // The shots follow the keyboard's page changes. The first shot shows capitals, SlotCap
    // switches to small letters, and SlotChgChar_Punc then switches to symbols.
    r.save(kb, QStringLiteral("keyboard-capitals"));
    kb.SlotCap();
    r.save(kb, QStringLiteral("keyboard-small"));
    kb.SlotChgChar_Punc();
    r.save(kb, QStringLiteral("keyboard-symbols"));

    // the boxes
    SharedBoxes boxes(&window, keys, params, clock, level);
    boxes.warn->setText(tx(kMsgCameraUnavailable));
    r.save(*boxes.warn, QStringLiteral("warnbox"));
    boxes.warn->setText(tx(kMsgAddTemplate));
    r.save(*boxes.warn, QStringLiteral("warnbox-2"));
    boxes.lostCom->setText(gText[589][language]);
    r.save(*boxes.lostCom, QStringLiteral("lostcom"));
    r.save(*boxes.lostCamera, QStringLiteral("lostcamera"));
    r.save(*boxes.reconnectCamera, QStringLiteral("reconnectcamera"));
    r.save(*boxes.timing, QStringLiteral("timing"));
    boxes.choose->setText(tx(kMsgAllNotDetect));
    r.save(*boxes.choose, QStringLiteral("choosebox"));
    // maintenance: the longest failures of export, update and parameter groups
    const std::pair<int, const char*> maintenance[] = {
        {2140, "RECORD.db: No space left on device"},
        {2141, "package othertool is not mouldmonitor"},
        {2144, nullptr},
        {2148, nullptr},
        {2149, nullptr},
        {2116, "no row serverport_file in sysconf.db"}};
    // Texts that take an argument get it put into their %1. Those with a null argument are shown
    // as they are.
    for (const auto& [id, arg] : maintenance) {
        boxes.warn->setText(arg ? tx(id).arg(QLatin1String(arg)) : tx(id));
        r.save(*boxes.warn, QStringLiteral("maint-warn-%1").arg(id));
    }
    // Each shot keeps the box state left by the step before: the empty box, the refusal of a
    // one-digit entry, then typed digits.
    boxes.password->show();  // sizes, empties and prompts as on the panel
    r.save(*boxes.password, QStringLiteral("passwordbox"));
    boxes.password->field()->setText(QStringLiteral("9"));
    boxes.password->accept();  // wrong: the box stays with the failure prompt
    r.save(*boxes.password, QStringLiteral("passwordbox-wrong"));
    boxes.password->field()->setText(QStringLiteral("1234"));
    r.save(*boxes.password, QStringLiteral("passwordbox-typed"));
    // the keypad as it opens over the password box
    boxes.password->field()->clear();
    keys.setCurrentEdit(boxes.password->field());
    keys.openKeyboardFor(*boxes.password->field());
    r.save(*boxes.password, QStringLiteral("passwordbox-keypad"));
    boxes.password->hide();

    // the full keyboard under a field near the right edge of a screen
    QWidget screen(&window);
    screen.resize(window.size());
    Edit name(keys, 6, &screen);
    // The field is 250 px wide and ends 50 px from the right edge, so the shot shows where the
    // keyboard opens near that edge.
    name.setGeometry(screen.width() - 300, 40, 250, largeLayout() ? 50 : 30);
    name.setText(QStringLiteral("MOULD_A1"));
    keys.setCurrentEdit(&name);
    keys.openKeyboardFor(name);
    r.save(screen, QStringLiteral("screen-keyboard"));
}

// The account panel for each class and every account dialog, with prompts,
// refusals and successes as the operator meets them.
void renderAccounts(Renderer& r) {
    // Each call makes a new temporary directory and user database, so every display size and
    // language starts from the same accounts. The window gets the main window's dark background,
    // so the panel shots show it.
    QWidget window;
    window.resize(displaySize().width, displaySize().height);
    QPalette dark = window.palette();  // the main window's colour
    dark.setColor(QPalette::Window, QColor(0x1d, 0x26, 0x2e));
    window.setPalette(dark);
    window.setAutoFillBackground(true);
    KeyboardHost keys(&window);
    QTemporaryDir dir;
    FakeClock clock(QDateTime(QDate(2026, 3, 14), QTime(9, 26)));
    UserDataBase::Settings settings;
    settings.dir = dir.path();
    settings.connection = QStringLiteral("render");
    settings.clock = &clock;
    settings.serviceCode = serviceCode;
    UserDataBase store(settings);
    {
        // The panel lives in an inner block and is destroyed before the store it was built on.
        DrawUserWidget panel(store, keys, &window);
        QString m;
        // The admin login comes first so the accounts can be added. The 14-character operator name
        // exercises the long-name label.
        store.login(QStringLiteral("admin"), QStringLiteral("5728"), m);
        store.addUser(kTechnician, QStringLiteral("1001"), QStringLiteral("1"), m);
        store.addUser(kOperator, QStringLiteral("2001"), QStringLiteral("1"), m);
        store.addUser(kOperator, QStringLiteral("20020123456789"), QStringLiteral("1"), m);
        const auto a = [](const char* what) {
            return QStringLiteral("account-") + QLatin1String(what);
        };

        store.logout();
        panel.open();
        r.save(window, a("panel-loggedout"));
        for (auto [name, what] :
             {std::pair{"admin", "panel-admin"}, std::pair{"1001", "panel-technician"},
              std::pair{"2001", "panel-operator"}}) {
            // The admin uses its own password. The other two accounts use "1", as added above.
            store.login(QLatin1String(name), name == QLatin1String("admin") ? "5728" : "1", m);
            panel.refresh();
            r.save(window, a(what));
        }
        store.login(QStringLiteral("20020123456789"), QStringLiteral("1"), m);
        panel.refresh();
        r.save(*panel.userLabel(), a("panel-longname"));
        // Logs in as the admin again so the dialog shots start from that session.
        store.login(QStringLiteral("admin"), QStringLiteral("5728"), m);

        ChangeUserDialog& login = *panel.loginDialog();
        login.refresh();
        r.save(login, a("login"));
        // The refused shot uses a wrong password on list entry 1. The success shot then logs in
        // with the admin password on entry 0.
        store.logout();
        login.refresh();
        login.users()->setCurrentIndex(1);
        login.password()->setText(QStringLiteral("12"));
        login.okBtnPressed();
        r.save(login, a("login-refused"));
        login.users()->setCurrentIndex(0);
        login.password()->setText(QStringLiteral("5728"));
        login.okBtnPressed();
        r.save(login, a("login-success"));
        login.hide();

        AddUserDialog& add = *panel.addDialog();
        add.reset();
        r.save(add, a("add"));
        add.operatorButton()->setChecked(true);
        add.name()->setText(QStringLiteral("3001"));
        add.password()->setText(QStringLiteral("1"));
        add.again()->setText(QStringLiteral("2"));
        // The first attempt has a mismatched repeat and is refused. The second, with a matching
        // repeat, adds account 3001.
        add.okBtnPressed();
        r.save(add, a("add-refused"));
        add.again()->setText(QStringLiteral("1"));
        add.okBtnPressed();
        r.save(add, a("add-success"));
        add.reset();
        add.show();
        keys.setCurrentEdit(add.name());
        keys.openKeyboardFor(*add.name());
        r.save(add, a("add-keypad"));
        keys.hideKeyboards();
        add.hide();
        add.technician()->setChecked(true);

        ChangePsdDialog& psd = *panel.passwordDialog();
        psd.reset();
        r.save(psd, a("password"));
        psd.oldPassword()->setText(QStringLiteral("1"));
        psd.newPassword()->setText(QStringLiteral("1"));
        psd.again()->setText(QStringLiteral("1"));
        psd.confirmBtnPressed();
        r.save(psd, a("password-refused"));
        psd.hide();

        DeleteUserDialog& del = *panel.deleteDialog();
        del.refresh();
        r.save(del, a("delete"));
        // Selects the long-name account by its text, because its index in the list is not fixed.
        del.users()->setCurrentIndex(del.users()->findText(QStringLiteral("20020123456789")));
        del.okBtnPressed();
        r.save(del, a("delete-success"));
        del.hide();

        AllocateDialog& allocate = *panel.allocateDialog();
        allocate.load();
        allocate.box(0, 0)->setChecked(true);
        allocate.box(0, 3)->setChecked(true);
        allocate.box(1, 4)->setChecked(true);
        r.save(allocate, a("allocate"));
        allocate.hide();

        MessageDialog logInFirst(gText[1521][language], gText[1522][language],
                                 MessageDialog::kCancelAndLogIn, &window);
        r.save(logInFirst, a("message-login"));
        MessageDialog noAccess(gText[1521][language], gText[1523][language],
                               MessageDialog::kConfirmOnly, &window);
        r.save(noAccess, a("message-noaccess"));
        store.logout();
    }
}

// The statistics screen of a two-camera machine: a day of counts archived,
// then today's page for all cameras, one camera and one detection.
void renderStatistics(Renderer& r, const QString& templateDir) {
    // Starts from the template's empty statistics database. The copy may keep the template's
    // permissions, so it is made owner-readable and writable before ResStatistics writes to it.
    QTemporaryDir dir;
    QFile::copy(templateDir + QStringLiteral("/ResStatisticsNULL.db"),
                dir.filePath(QStringLiteral("ResStatistics.db")));
    QFile::setPermissions(dir.filePath(QStringLiteral("ResStatistics.db")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The clock starts the day before "today", so that day's counts become an archived day.
    FakeClock clock(QDateTime(QDate(2026, 3, 13), QTime(8, 0)));
    ResStatistics::Settings s;
    s.dir = dir.path();
    s.clock = &clock;
    s.cameras = 2;
    s.detections = 2;
    s.record = [](const QString&) {};
    ResStatistics stats(s);
    stats.init();
    // a plausible production: about one cycle a minute, a few NG
    auto produce = [&](int day, int seed, int minutes) {
        for (int minute = 0; minute < minutes; minute += 7) {
            const QDateTime t = QDateTime(QDate(2026, 3, day), QTime(8, 0)).addSecs(minute * 60);
            clock.set(t);
            for (int c = 0; c < 2; ++c)
                for (int d = 0; d < 2; ++d)
                    stats.count(t.time().hour(), (minute / 7 + c + d + seed) % 23 != 0, c, d);
        }
        stats.save();
    };
    // 24 × 60 minutes from 08:00 runs into the next morning. The 15 × 60 minutes of the second day
    // end before 23:00.
    produce(13, 0, 24 * 60);  // archived when the 14th begins
    produce(14, 5, 15 * 60);  // today, until 23:00

    StatisticsWidget screen(stats, 0, nullptr);
    screen.resize(displaySize().width, displaySize().height);
    screen.show();
    r.save(screen, QStringLiteral("statistics-today"));
    // Picks camera tab 1 and its page's tab 2 for the second shot.
    screen.cameraTabs()->setCurrentIndex(1);
    screen.cameraPage()->tabs()->setCurrentIndex(2);
    r.save(screen, QStringLiteral("statistics-today-camera1-mold"));
    screen.days()->setCurrentRow(1);
    // UpdateRecord is called with the chosen row's item so the archived day is loaded for the last
    // shot.
    screen.UpdateRecord(screen.days()->item(1));
    screen.cameraTabs()->setCurrentIndex(0);
    screen.cameraPage()->tabs()->setCurrentIndex(0);
    r.save(screen, QStringLiteral("statistics-archive"));
    screen.hide();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: render_widgets <out dir> [images dir]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    if (!loadTextTable()) {
        std::fprintf(stderr, "text table unusable\n");
        return 1;
    }
    const QString images =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(MM_IMAGES_DIR);
    gPixmaps().load(images);
    // style sheets name their pictures relative to the working directory, as on the panel
    QDir::setCurrent(images + QStringLiteral("/.."));

    Renderer r(out);
    // The display size and language are set before each render function builds its widgets. Each
    // widget therefore reads them as it is built.
    for (const DisplaySize& d : {DisplaySize{1280, 800}, DisplaySize{1024, 768}}) {
        displaySize() = d;
        for (int lang = 0; lang < 3; ++lang) {
            language = lang;
            renderAll(r);
            renderParams([&r](QWidget& w, const QString& what) { r.save(w, what); });
            renderCavityHelp([&r](QWidget& w, const QString& what) { r.save(w, what); });
            renderIo([&r](QWidget& w, const QString& what) { r.save(w, what); });
            renderTimeDialogs([&r](QWidget& w, const QString& what) { r.save(w, what); });
        }
    }
    // the parameter screen also runs on full-HD panels
    displaySize() = DisplaySize{1920, 1080};
    for (int lang = 0; lang < 3; ++lang) {
        language = lang;
        renderParams([&r](QWidget& w, const QString& what) { r.save(w, what); });
    }
    // The account and statistics shots use their own two display sizes, 1280 x 800 and 800 x 600.
    for (const DisplaySize& d : {DisplaySize{1280, 800}, DisplaySize{800, 600}}) {
        displaySize() = d;
        for (int lang = 0; lang < 3; ++lang) {
            language = lang;
            renderAccounts(r);
            renderStatistics(r, images + QStringLiteral("/.."));
        }
    }
    std::printf("%d pictures in %s\n", r.count(), qPrintable(out));
    return 0;
}
