#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdio>

class DeRaWizard;

// What the simulation of the whole machine shows without a screen: one status
// line per finished cycle or alarm on standard output, and a current
// screenshot of the window in the working directory.
class SimulationReport : public QObject {
    Q_OBJECT
public:
    static constexpr int kScreenshotMs = 2000;

    SimulationReport(DeRaWizard& window, QString dir, std::FILE* out = stdout,
                     QObject* parent = nullptr);

    QString screenshotPath() const;

public slots:
    // Writes the window's picture aside, then renames it over the last one.
    void saveScreenshot();

private:
    DeRaWizard& m_window;
    QString m_dir;
    QTimer m_timer;
};
