/*
 * Sends the monitor's status lines to the given stream, flushing each line at once, and takes the
 * cycle number from the simulated mould when there is one. It prints the ready line on the first
 * event-loop turn and, every two seconds, grabs the window and hands the PNG encoding to a
 * one-thread pool.
 */
#include "simulationreport.h"

#include "derawizard.h"
#include "globals.h"
#include "monitorcycle.h"
#include "simulatedmould.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>

SimulationReport::SimulationReport(DeRaWizard& window, QString dir, std::FILE* out, QObject* parent)
    : QObject(parent), m_window(window), m_dir(std::move(dir)) {
    if (MonitorCycle* cycle = window.cycle()) {
        if (SimulatedMould* mould = window.simulatedMould())
            cycle->setCycleNumberSource([mould] { return qint64(mould->state().cycle); });
        cycle->setStatusSink([out](const QString& line) {
            std::fprintf(out, "%s\n", line.toUtf8().constData());
            std::fflush(out);
        });
    }
    // the machine simulation starts the machine once the monitor watches it
    QTimer::singleShot(0, this, [out] {
        std::fprintf(out, "monitor ready: %d cameras\n", cameraCount);
        std::fflush(out);
    });
    m_writer.setMaxThreadCount(1);
    connect(&m_timer, &QTimer::timeout, this, &SimulationReport::saveScreenshot);
    m_timer.start(kScreenshotMs);
}

QString SimulationReport::screenshotPath() const {
    return QDir(m_dir).filePath(QStringLiteral("screenshot.png"));
}

void SimulationReport::saveScreenshot() {
    // exchange returns the old flag, so a tick that comes while a write is running is dropped.
    if (m_writing.exchange(true))
        return;
    const QImage picture = m_window.grab().toImage();
    const QString path = screenshotPath();
    m_writer.start([this, picture, path] {
        const QString aside = path + QStringLiteral(".part");
        // The picture is written aside and then renamed. The old file is removed first because
        // QFile::rename does not overwrite.
        if (picture.save(aside, "PNG")) {
            QFile::remove(path);
            QFile::rename(aside, path);
        }
        m_writing = false;
    });
}
