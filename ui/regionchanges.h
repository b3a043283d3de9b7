#pragma once

#include <QStringList>

struct DetectionRois;

// The operation-record lines of one detection whose regions the operator
// changed in the editor: one line per added, deleted or changed region,
// comparing the regions before (the working set) with those saved.
// camera is 0-based; the lines name it 1-based.
QStringList regionChangeLines(int mode, int camera, int detection, const DetectionRois& before,
                              const DetectionRois& after);
