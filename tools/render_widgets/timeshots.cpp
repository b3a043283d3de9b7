// Pictures of the time-setting and the touchscreen calibration dialogs.

#include "timedialogs.h"

#include <QDateTime>
#include <functional>

// <layout>-<language>-time.png and <layout>-<language>-calibration.png.
void renderTimeDialogs(const std::function<void(QWidget&, const QString&)>& save) {
    ModifyTimeWidget time;
    time.refresh(QDateTime(QDate(2026, 12, 13), QTime(14, 7, 36)));
    save(time, QStringLiteral("time"));
    ChooseCaliNumWidget calibration;
    calibration.prepare();
    save(calibration, QStringLiteral("calibration"));
}
