/*
 * Small rules of the system parameter screen, kept apart from the widgets: which pages require the
 * service level, camera cycling, the password check, how many detection boxes and polarity lists
 * to show, and where the mode-4 rows start. They take plain values or SystemParams, so they can be
 * used without a screen.
 */
#include "paramscreen.h"

#include "systemparams.h"

#include <algorithm>

namespace paramscreen {

bool pageNeedsService(int page) {
    return page == kNetwork || page == kIo || page == kAdvanced;
}

int nextCamera(int selected, int count) {
    // With zero or one camera the result is always 0. Otherwise it wraps around: selected 2 of 3
    // gives 0.
    if (count <= 1)
        return std::clamp(selected, 0, 0);
    return (selected + 1) % count;
}

PasswordChange changePassword(const QString& first, const QString& second, QByteArray& stored) {
    if (first.isEmpty() || second.isEmpty())
        return PasswordChange::Empty;
    if (first != second)
        return PasswordChange::Mismatch;
    // stored changes only in this case; Empty and Mismatch leave it untouched.
    stored = first.toLatin1().left(kPasswordLength);
    return PasswordChange::Changed;
}

int delayBoxesShown(const SystemParams& p) {
    return p.system_mode == kModeMultiDetect ? std::clamp(p.multi_detect_count, 2, 8) : 2;
}

MultiModeRows multiModeRows(int n, bool large) {
    MultiModeRows r{};
    // Each delay box adds a fixed height. For n = 3 on the large layout: 155 + 159 = 314, then
    // 427, then 487.
    r.redetect = large ? 155 + 53 * n : 98 + 35 * n;
    r.filterSize = r.redetect + (large ? 113 : 70);
    r.alarmArea = r.filterSize + (large ? 60 : 35);
    return r;
}

int polarityListsShown(const SystemParams& p) {
    return p.system_mode == kModeMultiDetect ? std::clamp(p.multi_detect_count, 2, 9) : 4;
}

}  // namespace paramscreen
