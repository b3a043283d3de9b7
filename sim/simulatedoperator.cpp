/*
 * Plays the operator who releases an alarm in the region editor. A 100 ms timer, started only when
 * the policy says "editor", polls the monitor's cycle. For an alarm shown in the open editor, it
 * waits afterDoorMs after the safety door is first seen open. It then presses the release that the
 * detection's rule calls for. The alarm serial is remembered so that each alarm is released once.
 */
#include "simulatedoperator.h"

#include "boxes.h"
#include "colorbutton.h"
#include "derawizard.h"
#include "drawroiwidget.h"
#include "inspectioncycle.h"
#include "monitorcycle.h"
#include "regioneditor.h"
#include "sharedboxes.h"

#include <glog/logging.h>
#include <QAbstractButton>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {
constexpr int kLookMs = 100;

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}
}  // namespace

OperatorPolicy OperatorPolicy::read(const QString& workDir) {
    OperatorPolicy p;
    const QString path = QDir(workDir).filePath(QStringLiteral("simulation.ini"));
    if (!QFileInfo::exists(path))
        return p;
    QSettings ini(path, QSettings::IniFormat);
    // Only the exact value "editor" enables releasing; a missing file keeps the defaults.
    p.releaseInEditor =
        ini.value(QStringLiteral("operator/release")).toString() == QLatin1String("editor");
    p.afterDoorMs =
        std::clamp(ini.value(QStringLiteral("operator/after_door_ms"), 1000).toInt(), 0, 60000);
    return p;
}

SimulatedOperator::SimulatedOperator(DeRaWizard& window, OperatorPolicy policy, QObject* parent)
    : QObject(parent), m_window(window), m_policy(policy) {
    connect(&m_timer, &QTimer::timeout, this, &SimulatedOperator::look);
    if (m_policy.releaseInEditor)
        m_timer.start(kLookMs);
}

void SimulatedOperator::look() {
    MonitorCycle* mc = m_window.cycle();
    RegionEditor* editor = m_window.editor();
    if (!mc || !editor || !m_window.editorColumn())
        return;
    const InspectionCycle& cycle = mc->cycle();
    // Any other state clears the door timestamp, so the delay always counts from the door of the
    // current alarm.
    if (cycle.alarmState() != InspectionCycle::kAlarm || !editor->isOpen() ||
        cycle.alarmSerial() == m_actedOn) {
        m_doorSeenAt = -1;
        return;
    }
    if (!cycle.safetyDoorOpened())
        return;
    // The first tick that sees the door open stamps the time. With 1000 ms the press follows about
    // ten ticks later.
    if (m_doorSeenAt < 0)
        m_doorSeenAt = nowMs();
    if (nowMs() - m_doorSeenAt < m_policy.afterDoorMs)
        return;
    // The serial is stored before pressing, so later ticks leave this alarm alone.
    m_actedOn = cycle.alarmSerial();
    m_doorSeenAt = -1;
    press(cycle.rule(cycle.currentDetection()) == 0 ? QStringLiteral("product")
                                                    : QStringLiteral("cavity"));
}

void SimulatedOperator::press(const QString& why) {
    RegionEditor& editor = *m_window.editor();
    DrawROIWidget& column = *m_window.editorColumn();
    // Switches the editor to source 1 first.
    if (editor.source() != 1)
        editor.SlotChangeSource(1);  // back to the live image
    // the question that follows is answered yes once it is up
    auto answerYes = [this] {
        ChooseBox* box = m_window.boxes().choose;
        if (box->isVisible())
            box->yesButton()->click();
    };
    // The lambda runs 300 ms later and clicks yes only if the choose box is visible by then.
    QTimer::singleShot(300, this, answerYes);
    ++m_releases;
    if (why == QLatin1String("product")) {
        // the part was taken out by hand: nothing is left to judge on any camera
        LOG(INFO) << "simulated operator: Don't Detect for all cameras";
        // Selects the camera index equal to the camera count before turning the page and clicking
        // Don't Detect.
        editor.SlotChangeCamera(editor.cameraCount());
        column.SlotChangePage();
        // If the widget is not a button, the cast yields null and nothing is clicked.
        if (auto* b = qobject_cast<QAbstractButton*>(column.widget(EditorWidget::DontDetect)))
            b->click();
    } else {
        LOG(INFO) << "simulated operator: re-detect after clearing the mould";
        if (auto* b = qobject_cast<QAbstractButton*>(column.widget(EditorWidget::ReDetect)))
            b->click();
    }
}
