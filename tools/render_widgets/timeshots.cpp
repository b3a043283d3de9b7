// Pictures of the time-setting and the touchscreen calibration dialogs.

#include "boxes.h"
#include "globals.h"
#include "timedialogs.h"

#include <QDateTime>
#include <functional>

// <layout>-<language>-time.png, <layout>-<language>-calibration.png and the
// longest warning of a failed clock change, <layout>-<language>-time-failed.png.
void renderTimeDialogs(const std::function<void(QWidget&, const QString&)>& save) {
    ModifyTimeWidget time;
    time.refresh(QDateTime(QDate(2026, 12, 13), QTime(14, 7, 36)));
    save(time, QStringLiteral("time"));
    ChooseCaliNumWidget calibration;
    calibration.prepare();
    save(calibration, QStringLiteral("calibration"));
    WarnBox failed;
    failed.setText(
        tx(2030).arg(QLatin1Char('\n') + tx(2033).arg(QStringLiteral("hwclock")).arg(3)) +
        QLatin1Char('\n') + tx(2039));
    save(failed, QStringLiteral("time-failed"));
}
