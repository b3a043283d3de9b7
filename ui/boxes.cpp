/*
 * Builds the application's modal boxes on a shared face that paintBoxFace draws, centred by
 * boxGeometry. WarnBox has one button, and both reject and the button accept it. Its subclasses
 * add behaviour: the IO-link box waits on a single-shot timer while another modal box is up, the
 * lost-camera box runs LostCameraShutdown before accepting, and the timing box signals when it
 * hides. ChooseBox asks yes/no, and BoxPrompt routes OperatorPrompt calls to one shared warning
 * box, one shared question box and an optional time dialog.
 */
#include "boxes.h"

#include "colorbutton.h"
#include "display.h"
#include "globals.h"
#include "panellamps.h"
#include "pixmaps.h"
#include "platform.h"
#include "systemparams.h"
#include "timedialogs.h"

#include <QApplication>
#include <QPainter>
#include <QTimer>

namespace {
// Captions of the box buttons: "Confirm", "YES", "NO", "Shut Down".
constexpr int kMsgConfirm = 121, kMsgYes = 1244, kMsgNo = 1245, kMsgShutDown = 1239;
// The camera messages exist in zh-CN and en only (tx() falls back for zh-TW).
constexpr int kMsgCameraReconnect = 1237, kMsgCameraLost = 1238;
constexpr int kBackgroundPicture = 10;
constexpr int kFrameWidth = 5;
constexpr int kBoxWaitMs = 500;  // how often a waiting box looks whether the way is clear

const QString kTimingAlarmText = QStringLiteral("定时报警时间到");
const QString kShutdownRecord = QStringLiteral("因丢失相机手动关闭电源");

void prepareBox(QDialog& box) {
    // CustomizeWindowHint without any title hints leaves the box with no title bar or close
    // button.
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
    box.setModal(true);
    // Both box classes set this geometry again in showEvent, so a box is recentred every time it
    // appears.
    box.setGeometry(boxGeometry(messageBoxSize()));
}

QRect buttonRect(bool large, QRect largeRect, QRect smallRect) {
    return large ? largeRect : smallRect;
}
}  // namespace

QSize messageBoxSize() {
    return largeLayout() ? QSize(750, 370) : QSize(420, 180);
}

// Integer division rounds an odd margin down; a 420×180 box on an 800×480 display lands at (190,
// 150).
QRect boxGeometry(QSize boxSize) {
    const DisplaySize& d = displaySize();
    return QRect(QPoint((d.width - boxSize.width()) / 2, (d.height - boxSize.height()) / 2),
                 boxSize);
}

void paintBoxFace(QWidget& box, const QString& text, const QColor& colour, const QRect& textRect,
                  int alignment) {
    QPainter p(&box);
    const QPixmap& back = gPixmaps().numbered[kBackgroundPicture];
    if (back.isNull())
        p.fillRect(box.rect(), QColor(0x26, 0x32, 0x3d));
    else
        p.drawPixmap(box.rect(), back);

    // a message wider than its room is drawn smaller rather than cut off
    p.setFont(pixelFont(kTextFont, fittingPixelSize(kTextFont, largeLayout() ? 40 : 20, text,
                                                    textRect.size(), 10)));
    p.setPen(colour);
    p.drawText(textRect, alignment, text);

    QPen frame(Qt::white);
    frame.setWidth(kFrameWidth);
    frame.setJoinStyle(Qt::MiterJoin);
    p.setPen(frame);
    p.setBrush(Qt::NoBrush);
    // The 5-pixel pen is centred on the path, so insetting by 2 keeps the stroke inside the
    // widget; on a 420-pixel-wide box the vertical edges lie at x 2 and x 416.
    p.drawRect(box.rect().adjusted(kFrameWidth / 2, kFrameWidth / 2, -kFrameWidth / 2 - 1,
                                   -kFrameWidth / 2 - 1));
}

void ScreenWake::wakeForBox() {
    // On a lit screen nothing changes, so a box does not restart the screen saver there.
    if (!m_lamps.isScreenOff())
        return;
    m_lamps.screenOn();
    // The delay is held in seconds (600 becomes 600 000 ms); zero or a negative value leaves the
    // screen saver stopped.
    if (m_params.location_level > 0)
        m_screenSaver.start(m_params.location_level * 1000);
}

WarnBox::WarnBox(QWidget* parent) : WarnBox(tx(kMsgConfirm), QString(), parent) {}

WarnBox::WarnBox(const QString& caption, const QString& text, QWidget* parent)
    : QDialog(parent), m_text(text), m_confirm(new ColorButton(caption, this, 3)) {
    prepareBox(*this);
    m_confirm->setGeometry(
        buttonRect(largeLayout(), QRect(265, 220, 220, 100), QRect(140, 105, 140, 60)));
    connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);
}

void WarnBox::setText(const QString& text) {
    // An unchanged text causes no repaint.
    if (text == m_text)
        return;
    m_text = text;
    update();
}

void WarnBox::showEvent(QShowEvent* e) {
    setGeometry(boxGeometry(messageBoxSize()));
    if (m_wake)
        m_wake->wakeForBox();
    QDialog::showEvent(e);
}

void WarnBox::paintEvent(QPaintEvent*) {
    // The message uses the upper half plus a few pixels; for a height of 180 it runs from y 5 to y
    // 94, above the button.
    const QRect r(QPoint(0, 5), QPoint(width() - 1, height() / 2 + 4));
    paintBoxFace(*this, m_text, Qt::red, r);
}

LostComWarnBox::LostComWarnBox(QWidget* parent)
    : WarnBox(tx(kMsgConfirm), QString(), parent), m_waiting(new QTimer(this)) {
    // Single-shot, so every retry and hideEvent re-arms the timer explicitly, and a waiting box
    // never fires twice.
    m_waiting->setSingleShot(true);
    connect(m_waiting, &QTimer::timeout, this, &LostComWarnBox::retry);
}

bool LostComWarnBox::otherBoxUp() const {
    const QWidget* top = QApplication::activeModalWidget();
    // No modal widget, or this box itself being the active one, counts as free.
    return top && top != this;
}

void LostComWarnBox::showWhenFree() {
    // Repeated calls while the box is up do nothing and do not arm the timer.
    if (isVisible())
        return;
    if (otherBoxUp())
        m_waiting->start(kBoxWaitMs);
    else
        show();
}

bool LostComWarnBox::pending() const {
    return isVisible() || m_waiting->isActive();
}

void LostComWarnBox::retry() {
    if (isVisible())
        return;
    // Each retry checks the link again: if it came back while the box waited, or no check is set,
    // the box is never shown.
    if (otherBoxUp())
        m_waiting->start(kBoxWaitMs);
    else if (m_linkLost && m_linkLost())
        show();
}

void LostComWarnBox::hideEvent(QHideEvent* e) {
    WarnBox::hideEvent(e);
    // Hiding while the link is still lost arms the timer at 0, so retry runs from the event loop
    // after the hide is done and then shows the box again or keeps waiting.
    if (m_linkLost && m_linkLost())
        m_waiting->start(0);
}

ReconnectCameraWarnBox::ReconnectCameraWarnBox(QWidget* parent)
    : WarnBox(tx(kMsgConfirm), tx(kMsgCameraReconnect), parent) {}

LostCameraShutdown::LostCameraShutdown(CommandRunner& commands, Clock& clock,
                                       std::function<bool()> cameraLost,
                                       std::function<void(const QString&)> record,
                                       std::function<void()> closeDatabases)
    : m_commands(commands),
      m_clock(clock),
      m_cameraLost(std::move(cameraLost)),
      m_record(std::move(record)),
      m_closeDatabases(std::move(closeDatabases)) {}

bool LostCameraShutdown::run() {
    // With no check set, or the camera back, nothing is recorded and false is returned.
    if (!m_cameraLost || !m_cameraLost())
        return false;
    if (m_record)
        m_record(kShutdownRecord);
    // The record is written before the databases close, and a second pause follows before the
    // power-off command runs.
    m_clock.sleepMs(1000);
    if (m_closeDatabases)
        m_closeDatabases();  // closes the databases and waits 0.5 s
    m_clock.sleepMs(1000);
    m_commands.run(QStringLiteral("init 0"));
    return true;
}

LostCameraWarnBox::LostCameraWarnBox(QWidget* parent)
    : WarnBox(tx(kMsgShutDown), tx(kMsgCameraLost), parent) {
    // The base class wires the button to accept; it is rewired so that pressing it runs the
    // shutdown first.
    disconnect(confirmButton(), &QPushButton::clicked, this, &QDialog::accept);
    connect(confirmButton(), &QPushButton::clicked, this, &LostCameraWarnBox::acceptShutdown);
}

void LostCameraWarnBox::acceptShutdown() {
    // Without a shutdown set, the button only accepts the box.
    if (m_shutdown)
        m_shutdown->run();
    accept();
}

TimingWarnBox::TimingWarnBox(QWidget* parent)
    : WarnBox(tx(kMsgConfirm), kTimingAlarmText, parent) {}

void TimingWarnBox::hideEvent(QHideEvent* e) {
    WarnBox::hideEvent(e);
    // Emitted on every hide, whether the button, reject or the owner closed the box.
    emit timedAlarmEnded();
}

ChooseBox::ChooseBox(QWidget* parent)
    : QDialog(parent),
      m_yes(new ColorButton(tx(kMsgYes), this, 3)),
      m_no(new ColorButton(tx(kMsgNo), this, 3)) {
    prepareBox(*this);
    const bool large = largeLayout();
    m_yes->setGeometry(buttonRect(large, QRect(100, 220, 220, 100), QRect(30, 105, 140, 60)));
    m_no->setGeometry(buttonRect(large, QRect(430, 220, 220, 100), QRect(240, 105, 140, 60)));
    connect(m_yes, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_no, &QPushButton::clicked, this, &QDialog::reject);
}

void ChooseBox::setText(const QString& text) {
    m_text = text;
    update();
}

void ChooseBox::showEvent(QShowEvent* e) {
    setGeometry(boxGeometry(messageBoxSize()));
    QDialog::showEvent(e);
}

QRect ChooseBox::messageRect() const {
    // The top half: for a height of 180 the message fills y 0 to 89, above the buttons at y 105.
    return QRect(QPoint(0, 0), QPoint(width() - 1, height() / 2 - 1));
}

void ChooseBox::paintEvent(QPaintEvent*) {
    paintBoxFace(*this, m_text, Qt::red, messageRect(), messageAlignment());
}

void BoxPrompt::warn(const QString& text) {
    m_warn.setText(text);
    // The one shared box is reused and blocks until acknowledged; each call replaces the previous
    // text.
    m_warn.exec();
}

bool BoxPrompt::ask(const QString& question) {
    m_choose.setText(question);
    return m_choose.exec() == QDialog::Accepted;
}

std::optional<QDateTime> BoxPrompt::chooseTime(const QDateTime& shown) {
    // Without a time dialog the call returns nothing and shows nothing.
    if (!m_time)
        return std::nullopt;
    m_time->refresh(shown);
    if (m_time->exec() != QDialog::Accepted)
        return std::nullopt;
    return m_time->chosenTime();
}
