#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <cstdio>

class DeRaWizard;

// What the simulation of the whole machine shows without a screen: a line
// "monitor ready: N cameras" once the event loop runs (the machine is started
// then), one status line per finished cycle or alarm on standard output, and a
// current screenshot of the window in the working directory.
class SimulationReport : public QObject {
    Q_OBJECT
public:
    static constexpr int kScreenshotMs = 2000;

    SimulationReport(DeRaWizard& window, QString dir, std::FILE* out = stdout,
                     QObject* parent = nullptr);

    QString screenshotPath() const;

public slots:
    // Takes the window's picture; a worker writes it aside and renames it over
    // the last one, so encoding never holds up the cycle. A picture is skipped
    // while the previous one is still being written.
    void saveScreenshot();

private:
    DeRaWizard& m_window;
    QString m_dir;
    QTimer m_timer;
    std::atomic<bool> m_writing{false};
    QThreadPool m_writer;  // one thread; waits for the last picture when destroyed
};
