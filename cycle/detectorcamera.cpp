#include "detectorcamera.h"

#include "camerasystem.h"
#include "inspect/detect/detectorset.h"
#include "inspect/detect/workerpool.h"
#include "inspect/find_shape.h"
#include "inspect/roiset.h"
#include "inspect/templatelibrary.h"
#include "resultimages.h"

#include <QDir>
#include <atomic>
#include <cstring>
#include <opencv2/core.hpp>
#include <thread>
#include <utility>

DetectorCamera::DetectorCamera(Parts parts) : m_parts(std::move(parts)) {
    resetResults();
}

DetectorCamera::FrameSource DetectorCamera::deviceSource(CameraDevice& device) {
    return [&device](cv::Mat& out) { return device.takeFrame(out); };
}

bool DetectorCamera::takeFrame() {
    return m_parts.frames && m_parts.frames(m_work);
}

int DetectorCamera::brightness() const {
    if (m_work.empty() || !m_work.isContinuous())
        return 0;
    // the first width x height bytes read as a gray image, also for colour frames
    const cv::Mat gray(m_work.rows, m_work.cols, CV_8UC1, m_work.data);
    return static_cast<int>(cv::mean(gray)[0]);
}

void DetectorCamera::judge(int d) {
    DetectorSet& det = *m_parts.detectors;
    if (m_work.empty()) {
        m_ok = false;  // nothing to judge: a camera without frames fails
        return;
    }
    m_work.copyTo(det.currentImage());
    det.alignImage(d);
    det.runDetection(d);
    m_ok = det.detectionOk(d);
    if (!m_ok)
        det.alignedImage().copyTo(m_failed[d]);  // what "Add As Temp" adds
    for (int k = 0; k < regionCount(d); ++k) {
        const RoiResult& r = det.result(d, k);
        m_regionOk[d][k] = r.ok;
        m_regionValue[d][k] = r.value;
    }
}

std::function<void()> DetectorCamera::finishLater() {
    return m_parts.detectors->alignmentRest();
}

int DetectorCamera::regionCount(int d) const {
    return m_parts.rois ? std::clamp(m_parts.rois->detections[d].count, 0, kMaxRois) : 0;
}

bool DetectorCamera::regionOk(int d, int k) const {
    return m_regionOk[d][k] != 0;
}

int DetectorCamera::regionValue(int d, int k) const {
    return m_regionValue[d][k];
}

int DetectorCamera::regionOutput(int /*d*/, int k) const {
    return m_parts.rois ? m_parts.rois->outputNo[k] : -1;
}

void DetectorCamera::resetResults() {
    m_ok = true;
    for (auto& a : m_regionOk)
        a.fill(1);
    for (auto& a : m_regionValue)
        a.fill(0);
}

void DetectorCamera::storeRecentNg(int d) {
    if (TemplateLibrary* lib = m_parts.templates[d])
        lib->storeRecentFailure(m_parts.detectors->alignedImage().clone());
}

namespace {
// Keeps a deep copy of a camera frame or aligned image (8-bit gray or RGBA) in kept; null for
// anything else. A picture handed to the saver is never written again. The pixels go into
// kept's own buffer when nothing else holds that picture any more (the saver has written and
// dropped it). While the saver still holds it, they go into spare, the buffer kept the time
// before, which it has let go of by then, and the two change places; only when neither is free
// is a new buffer made. So a running cycle does not allocate and fault in fresh pages for every
// picture it keeps, also when the saver lags a picture behind; once it keeps up again, the
// spare buffer is let go.
void keepCopy(QImage& kept, QImage& spare, const cv::Mat& m) {
    if (m.empty() || (m.type() != CV_8UC1 && m.type() != CV_8UC4)) {
        kept = QImage();
        spare = QImage();
        return;
    }
    const auto format = m.type() == CV_8UC4 ? QImage::Format_RGBA8888 : QImage::Format_Grayscale8;
    const QImage view(m.data, m.cols, m.rows, int(m.step), format);
    auto reusable = [&view, format](const QImage& image) {
        return image.isDetached() && image.size() == view.size() && image.format() == format;
    };
    if (reusable(kept)) {
        spare = QImage();
    } else if (reusable(spare)) {
        std::swap(kept, spare);
    } else {
        // the one the saver holds becomes the spare once it lets go
        spare = kept.isDetached() ? QImage() : kept;
        kept = view.copy();
        return;
    }
    const auto rowBytes = std::size_t(m.cols) * m.elemSize();
    for (int y = 0; y < m.rows; ++y)
        std::memcpy(kept.scanLine(y), m.ptr(y), rowBytes);
}
}  // namespace

void DetectorCamera::SaveFailImage(int d, int ok) {
    // the frame just judged, kept with the picture for a later replay of the regions
    QImage& frame = m_keptFrame[d][ok ? 1 : 0];
    if (m_parts.imageSlots)
        keepCopy(frame, m_spareFrame[d][ok ? 1 : 0], m_work);
    else
        frame = m_spareFrame[d][ok ? 1 : 0] = QImage();
    if (onSaveFailImage) {
        onSaveFailImage(d, ok);
        return;
    }
    keepCopy(m_kept[d][ok ? 1 : 0], m_spare[d][ok ? 1 : 0], m_parts.detectors->alignedImage());
}

int DetectorCamera::UpdateFailImage(int d, int ok, int code) {
    return onUpdateFailImage ? onUpdateFailImage(d, ok, code) : code;
}

bool DetectorCamera::failedImage(int d, cv::Mat& out) const {
    if (d < 0 || d >= 8 || m_failed[d].empty())
        return false;
    out = m_failed[d];
    return true;
}

void DetectorCamera::handOffImage(int d, bool ok) {
    if (m_parts.imageSlots)
        m_parts.imageSlots->request(m_parts.index, d, ok ? kOkImage : kNgImage, m_kept[d][ok],
                                    m_keptFrame[d][ok]);
}

void DetectorCamera::SaveReTrainImage(int d) {
    TemplateLibrary* lib = m_parts.templates[d];
    if (!lib || m_work.empty())
        return;
    if (m_resampleNext[d]) {
        // the first sample after a reset becomes the reference
        m_resampleNext[d] = false;
        lib->resample(m_work);
        m_parts.detectors->trainPositioning(d);
        return;
    }
    m_work.copyTo(m_parts.detectors->currentImage());
    m_parts.detectors->alignImage(d);
    lib->storeTemplate(lib->chooseSlotForNewTemplate(), m_parts.detectors->alignedImage());
}

void DetectorCamera::retrain(int d) {
    if (m_trainer) {
        m_parts.detectors->requestTraining(d, true, *m_trainer);
        return;
    }
    m_parts.detectors->trainPositioning(d);
    m_parts.detectors->trainRegions(d);
}

void DetectorCamera::installModels() {
    if (m_parts.detectors->trainingPending())
        m_parts.detectors->installTrained();
}

bool DetectorCamera::modelsPending(int d) const {
    return m_parts.detectors->trainingPending(d);
}

void DetectorCamera::resetTemplates(int d) {
    if (TemplateLibrary* lib = m_parts.templates[d])
        lib->keepOnlyReference();
    m_resampleNext[d] = true;
}

void DetectorCamera::saveRawImage(int d, int counter) {
    if (onSaveRawImage) {
        onSaveRawImage(d, counter);
        return;
    }
    if (m_parts.workDir.isEmpty() || m_work.empty())
        return;
    const QString folder = QStringLiteral("%1/originalimage/cammer%2%3")
                               .arg(m_parts.workDir)
                               .arg(m_parts.index + 1)
                               .arg(d + 1);
    QDir().mkpath(folder);
    saveFrameBitmap(QStringLiteral("%1/template%2.bmp").arg(folder).arg(counter), m_work);
}

InspectionCycle::JudgeAll parallelJudge(int threads) {
    // the pool lives as long as the cycle keeps this function: no thread starts per detection
    auto pool = std::make_shared<WorkerPool>(std::max(threads, 1));
    return [pool](const std::vector<CycleCamera*>& cameras, int d) {
        // the pool already judges as many cameras side by side as there are cores: a camera's
        // search on OpenCV's threads as well would only make them wait for each other
        pool->run(static_cast<int>(cameras.size()), [&cameras, d](int c) {
            const SerialSearch serial;
            cameras[std::size_t(c)]->judge(d);
        });
        // The verdict needs only the judged regions of each aligned frame: the pool's own
        // threads warp the rest while the caller commits the outputs (whoever shows a frame
        // first finishes it itself; the next judgement waits for them).
        if (pool->threads() > 1) {
            std::vector<std::function<void()>> rest;
            rest.reserve(cameras.size());
            for (CycleCamera* c : cameras)
                rest.push_back(c->finishLater());
            pool->post(static_cast<int>(rest.size()), [rest = std::move(rest)](int c) {
                if (rest[std::size_t(c)])
                    rest[std::size_t(c)]();
            });
        }
    };
}
