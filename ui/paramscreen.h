#pragma once

#include <QByteArray>
#include <QString>

struct SystemParams;

// The decisions of the system parameter screen, free of widgets.
namespace paramscreen {

enum Page { kCommon = 0, kCamera = 1, kNetwork = 2, kIo = 3, kAdvanced = 4, kRecord = 5 };

// Pages 2..4 need the service level (2).
bool pageNeedsService(int page);

// The camera after selected on "Switch C": the next one, or the same with a single camera.
int nextCamera(int selected, int count);

// The password fields accept as many characters as the stored password keeps.
constexpr int kPasswordLength = 32;

enum class PasswordChange { Empty, Mismatch, Changed };
// Checks the two entries; when they agree the new password (Latin-1, at most
// kPasswordLength characters) is written into stored.
PasswordChange changePassword(const QString& first, const QString& second, QByteArray& stored);

// Detection boxes shown on the common page: two, or in mode 4 multi_detect_count.
int delayBoxesShown(const SystemParams& p);

// Mode 4: top of the re-detect, filter-size and alarm-area boxes below n delay boxes.
struct MultiModeRows {
    int redetect, filterSize, alarmArea;
};
MultiModeRows multiModeRows(int n, bool large);

// Output initial-state lists shown on the IO page (factory parameters on).
int polarityListsShown(const SystemParams& p);

}  // namespace paramscreen
