#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

struct CameraViewState;
struct LabelSettings;
struct RegionView;

// The texts a camera view and the result images show, in the current language.

// Label of detection d in the given system mode: "Prod"/"Mold", left/right product and
// mould in the two-mould modes, "1st".."8th" in multi-detection mode.
QString detectionLabel(int mode, int detection);

// The limit part of a region label ("80--500" for Spot, the alarm area for Defect ...).
QString regionLimitText(const RegionView& r, const LabelSettings& s);
// The value part ("%1, %2" with point count and value for Dist-Measure).
QString regionValueText(const RegionView& r);
// Label of region k (0-based) of a detection with regionCount regions:
// "%1: %2 / %3 " up to 10 regions, "%1: %2" above.
QString regionLabel(int k, int regionCount, const RegionView& r, const LabelSettings& s);

// A line of text and the colour it is drawn in.
struct ColouredText {
    QString text;
    QColor colour;
};
// The status line: camera, detection label and state word, or the skip line.
ColouredText statusLine(const CameraViewState& s);
// The remaining delay with three significant digits; empty when nothing counts.
QString countdownText(const CameraViewState& s);
// "NG %1 / Total %2      FPS %3".
QString counterLine(const CameraViewState& s);
// "Templates %1 / %2     %3" with the selected region's label.
QString templatesLine(const CameraViewState& s);
// The names of the checked cavities, "%1#" each; the number when no name is stored.
QStringList cavityLabels(const CameraViewState& s);
// "camera %1 detection %2 %3  %5 / %4    %6" of the record sources.
QString recordLine(const CameraViewState& s);

// The alarm-release stamp of a stored result image and the release code afterwards.
struct ReleaseStamp {
    QString text;  // empty: nothing to stamp
    int nextCode = 0;
};
ReleaseStamp releaseStamp(int code);
