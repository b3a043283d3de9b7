/*
 * Keeps one frame buffer per camera position and drives the cameras through whichever driver
 * family the probe found. Drivers publish frames into a CameraDevice under that position's
 * gFrameLock and set gFrameReady; takeFrame copies the newest frame out once and clears the flag.
 * CameraSystem must run probeCameras before openCamera, because opening sizes the buffer from the
 * probe and refuses positions at or beyond its count. Every apply method reads the record returned
 * by active(), and loss handling closes all registered devices until tryCameraRestart finds as
 * many devices as were open at the loss.
 */
#include "camerasystem.h"

#include "camerasizes.h"
#include "globals.h"
#include "platform.h"
#include "systemparams.h"

#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <algorithm>
#include <cstring>
#include <opencv2/core.hpp>

// ---------------------------------------------------------------- CameraDevice

CameraDevice::CameraDevice(CameraSystem& system, int index) : m_system(system), m_index(index) {
    // Each device enters the system's 8-slot table at its index, so frame-rate, serial-save and
    // loss handling reach it; a second device with the same index replaces the first in the table.
    m_system.attach(this);
}

CameraDevice::~CameraDevice() {
    // Closing before detaching stops and joins the capture thread and the handle, so no driver
    // thread publishes into m_frame once the device is gone.
    m_system.closeCamera(*this);
    // detach clears the slot only if it still holds this device, so destroying a replaced device
    // leaves the newer one registered.
    m_system.detach(this);
}

// lockHeld lets a caller that already holds this position's gFrameLock publish without locking it
// again; exactly m_frame.size() bytes are copied, so data must hold at least frameBytes() bytes.
void CameraDevice::publish(const std::uint8_t* data, bool lockHeld) {
    if (!lockHeld)
        gFrameLock[m_index].lock();
    std::memcpy(m_frame.data(), data, m_frame.size());
    // A publish before the previous frame was taken overwrites it, so only the newest frame is
    // ever handed out.
    gFrameReady[m_index] = 1;
    if (!lockHeld)
        gFrameLock[m_index].unlock();
}

void CameraDevice::clearReady() {
    QMutexLocker lock(&gFrameLock[m_index]);
    gFrameReady[m_index] = 0;
}

// The copy and the flag reset happen under one lock, so each published frame is taken at most
// once; on false, out is left unchanged.
bool CameraDevice::takeFrame(std::vector<std::uint8_t>& out) {
    QMutexLocker lock(&gFrameLock[m_index]);
    if (!gFrameReady[m_index])
        return false;
    out.assign(m_frame.begin(), m_frame.end());
    gFrameReady[m_index] = 0;
    return true;
}

bool CameraDevice::takeFrame(cv::Mat& out) {
    // Colour frames use 4 bytes per pixel, matching the w*h*4 buffer openCamera allocates.
    const int type = m_colour ? CV_8UC4 : CV_8UC1;
    // A reused Mat of the right size and type keeps its buffer; any allocation happens before the
    // frame lock is taken.
    if (out.rows != m_h || out.cols != m_w || out.type() != type)
        out.create(m_h, m_w, type);
    QMutexLocker lock(&gFrameLock[m_index]);
    // The copy only runs when both sizes agree, e.g. 1920x1080 colour needs 1920*1080*4 = 8294400
    // bytes on both sides; otherwise false is returned and the ready flag stays set.
    if (!gFrameReady[m_index] || m_frame.size() != out.total() * out.elemSize())
        return false;
    std::memcpy(out.data, m_frame.data(), m_frame.size());
    gFrameReady[m_index] = 0;
    return true;
}

// ---------------------------------------------------------------- CameraSystem

CameraSystem::CameraSystem(CameraBackends backends, CameraHost& host, Clock& clock)
    : m_backends(std::move(backends)),
      m_host(host),
      m_clock(clock),
      m_defaults(std::make_unique<SystemParams>()) {
    // Until setParams supplies a record, settings come from a default-constructed SystemParams, so
    // m_live is never null.
    m_live = m_defaults.get();
}

CameraSystem::~CameraSystem() {
    // The body runs before the members are destroyed, so every capture thread is joined while
    // m_backends and its SDK objects still exist.
    for (CameraDevice* d : m_devices)
        if (d)
            closeCamera(*d);
}

void CameraSystem::setParams(const SystemParams* live, SystemParams* edit) {
    // A null live record falls back to the defaults, keeping m_live non-null for the methods that
    // dereference it.
    m_live = live ? live : m_defaults.get();
    m_edit = edit;
}

const SystemParams& CameraSystem::active() const {
    // While a parameter screen is open and an edit copy exists, the apply methods push the values
    // being edited; sizeOptimised and colourOperation still read the live record.
    return (m_screenOpen && m_edit) ? *m_edit : *m_live;
}

bool CameraSystem::sizeOptimised() const {
    return m_live->prohibit_optimize == 0;
}

bool CameraSystem::colourOperation() const {
    return m_live->enable_color_camera != 0;
}

CameraSettings CameraSystem::settingsFor(int c) const {
    const SystemParams& p = active();
    CameraSettings s;
    s.exposure = p.expose_time[c];
    s.gain = p.adjust_plus[c];
    s.sharpness = p.sharp[c];
    s.contrast = p.contrast[c];
    s.gamma = p.gamma[c];
    s.autoExposure = p.auto_exposure != 0;
    s.autoShading = p.auto_shading != 0;
    s.externalTrigger = p.external_trigger != 0;
    s.hMirror = p.h_mirror[c] != 0;
    s.vMirror = p.v_mirror[c] != 0;
    s.colorOperation = p.enable_color_camera != 0;
    s.captureSpeed = p.capture_speed;
    return s;
}

void CameraSystem::attach(CameraDevice* d) {
    m_devices[d->index()] = d;
}

void CameraSystem::detach(CameraDevice* d) {
    if (m_devices[d->index()] == d)
        m_devices[d->index()] = nullptr;
}

int CameraSystem::openedCount() const {
    int n = 0;
    for (CameraDevice* d : m_devices)
        n += (d && d->present()) ? 1 : 0;
    return n;
}

const ProbeResult& CameraSystem::probeCameras() {
    // The 6000 ms wait happens only when GigE repair exists and reports a positive result.
    if (m_backends.repairGige && m_backends.repairGige() > 0)
        m_clock.sleepMs(6000);
    m_probe = ProbeResult{};
    m_driver = nullptr;
    // Families are tried in order; the first to return a result becomes m_driver and later
    // families are not probed.
    for (auto& f : m_backends.families) {
        if (auto r = f->probe(sizeOptimised())) {
            m_probe = *r;
            m_driver = f.get();
            break;
        }
    }
    // With no driver the system runs in demonstration mode: two cameras at 1920x1080, which
    // openCamera marks present without a device.
    if (!m_driver) {
        m_probe.family = kFamilyNone;
        m_probe.count = 2;
        m_probe.imageW = m_probe.sensorW = 1920;
        m_probe.imageH = m_probe.sensorH = 1080;
    }
    // The count is clamped to the 8-slot arrays, e.g. a probe reporting 12 gives 8 and -1 gives 0.
    m_probe.count = std::clamp(m_probe.count, 0, 8);
    cameraFamily = m_probe.family;
    cameraCount = m_probe.count;
    return m_probe;
}

bool CameraSystem::openCamera(CameraDevice& cam) {
    const int p = cam.index();
    // Positions beyond the probe count and already-open cameras return their current presence
    // unchanged, so calling twice is harmless.
    if (p >= m_probe.count || cam.m_present)
        return cam.m_present;
    cam.m_w = m_probe.imageW;
    cam.m_h = m_probe.imageH;
    cam.m_colour = colourOperation();
    {
        QMutexLocker lock(&gFrameLock[p]);
        // The buffer is resized under the frame lock because drivers publish into it, e.g.
        // 1920*1080*1 = 2073600 bytes for a mono camera.
        cam.m_frame.assign(static_cast<std::size_t>(cam.m_w) * cam.m_h * (cam.m_colour ? 4 : 1), 0);
        gFrameReady[p] = 0;
    }
    if (!m_driver) {
        cam.m_present = true;  // demonstration: present without a device
        return true;
    }
    OpenContext ctx;
    ctx.probe = m_probe;
    ctx.optimise = sizeOptimised();
    ctx.colorOperation = cam.m_colour;
    ctx.sink = &cam;
    // This callback only sets the atomic flag, so SDK threads can call it.
    ctx.onDisconnect = [this] { m_disconnected = true; };
    ctx.record = [this](const QString& s) { m_host.record(s); };
    ctx.log = [this](const QString& s) { m_host.log(s); };
    cam.m_handle = m_driver->open(p, m_serials[p], ctx);
    // On failure m_present stays false and the buffer stays allocated; a later call retries the
    // open.
    if (!cam.m_handle)
        return false;
    cam.m_present = true;
    // The thread is created without starting; startGrabbing starts it.
    cam.m_thread = std::make_unique<CameraThread>(*cam.m_handle, m_startDelayMs);
    // Gain and exposure each also apply white balance, so white balance is sent twice while
    // opening.
    applyTriggerMode(cam, true);
    applyGain(cam);
    applyExposure(cam);
    applyGamma(cam);
    applySharpness(cam);
    applyContrast(cam);
    applyMirror(cam);
    return true;
}

void CameraSystem::closeCamera(CameraDevice& cam) {
    // Presence is cleared first; the capture thread is stopped and joined before the handle it
    // refers to is stopped and destroyed.
    cam.m_present = false;
    if (cam.m_thread) {
        cam.m_thread->stopCapture();
        cam.m_thread->wait();
        cam.m_thread.reset();
    }
    if (cam.m_handle) {
        cam.m_handle->stop();
        cam.m_handle.reset();
    }
}

void CameraSystem::startGrabbing(CameraDevice& cam) {
    if (!cam.m_handle)
        return;
    // The handle starts before the capture thread; demonstration devices without a handle do
    // nothing.
    cam.m_handle->start();
    if (cam.m_thread && !cam.m_thread->isRunning())
        cam.m_thread->startCapture();
}

void CameraSystem::stopGrabbing(CameraDevice& cam) {
    // Capture is asked to stop before the handle stops, and the thread is joined last.
    if (cam.m_thread)
        cam.m_thread->stopCapture();
    if (cam.m_handle)
        cam.m_handle->stop();
    if (cam.m_thread)
        cam.m_thread->wait();
}

void CameraSystem::applyExposure(CameraDevice& cam) {
    if (cam.m_handle) {
        cam.m_handle->applyExposure(settingsFor(cam.index()));
        applyWhiteBalance(cam);
    }
}

void CameraSystem::applyGain(CameraDevice& cam) {
    if (cam.m_handle) {
        cam.m_handle->applyGain(settingsFor(cam.index()));
        applyWhiteBalance(cam);
    }
}

void CameraSystem::applySharpness(CameraDevice& cam) {
    if (cam.m_handle)
        cam.m_handle->applySharpness(settingsFor(cam.index()));
}

void CameraSystem::applyContrast(CameraDevice& cam) {
    if (cam.m_handle)
        cam.m_handle->applyContrast(settingsFor(cam.index()));
}

void CameraSystem::applyGamma(CameraDevice& cam) {
    if (cam.m_handle)
        cam.m_handle->applyGamma(settingsFor(cam.index()));
}

void CameraSystem::applyWhiteBalance(CameraDevice& cam) {
    if (cam.m_handle)
        cam.m_handle->applyWhiteBalance(settingsFor(cam.index()));
}

void CameraSystem::applyTriggerMode(CameraDevice& cam, bool flag) {
    if (!cam.m_handle)
        return;
    cam.m_handle->applyTriggerMode(settingsFor(cam.index()), flag);
    // A frame that became ready before the trigger change is dropped.
    cam.clearReady();
}

void CameraSystem::applyMirror(CameraDevice& cam) {
    if (cam.m_handle)
        cam.m_handle->applyMirror(settingsFor(cam.index()));
}

void CameraSystem::applyFrameRate() {
    for (CameraDevice* d : m_devices) {
        // Demonstration devices are skipped; each camera with a handle is stopped, given its rate
        // and restarted.
        if (!d || !d->m_handle)
            continue;
        d->m_handle->stop();
        d->m_handle->applyFrameRate(settingsFor(d->index()));
        d->m_handle->start();
    }
}

void CameraSystem::restoreCameraDefaults(CameraDevice& cam) {
    if (!cam.m_handle)
        return;
    const int c = cam.index();
    const auto rb = cam.m_handle->restoreDefaults(settingsFor(c));
    if (!rb)
        return;
    // Only the fields the driver reported are copied, and only into the edit copy; the live record
    // is never changed here.
    if (m_edit) {
        if (rb->exposure)
            m_edit->expose_time[c] = *rb->exposure;
        if (rb->gain)
            m_edit->adjust_plus[c] = *rb->gain;
        if (rb->sharpness)
            m_edit->sharp[c] = *rb->sharpness;
        if (rb->contrast)
            m_edit->contrast[c] = *rb->contrast;
        if (rb->gamma)
            m_edit->gamma[c] = *rb->gamma;
    }
    // For the Mind family the frame rate of every open camera is reapplied after a restore.
    if (m_probe.family == kFamilyMind)
        applyFrameRate();
}

bool CameraSystem::startOneTouchExposure(CameraDevice& cam) {
    return cam.m_handle && cam.m_handle->startAutoExposure();
}

bool CameraSystem::finishOneTouchExposure(CameraDevice& cam) {
    if (!cam.m_handle)
        return false;
    const auto rb = cam.m_handle->finishAutoExposure();
    // Nothing is written when the driver reports no result or there is no edit copy.
    if (!rb || !m_edit)
        return false;
    const int c = cam.index();
    // stored ranges: exposure 1..100 ms, gain 0..64
    if (rb->exposure)
        m_edit->expose_time[c] = std::clamp(*rb->exposure, 1, 100);
    if (rb->gain)
        m_edit->adjust_plus[c] = std::clamp(*rb->gain, 0, 64);
    return true;
}

bool CameraSystem::saveSerialNumbers(bool clearOnly, QSqlDatabase& snDb) {
    std::array<QString, 8> next{};
    if (!clearOnly) {
        // Each opened camera's serial is first erased wherever it stood, and all placements are
        // written afterwards, so a camera moved from position 2 to 5 leaves 2 at "0" and appears
        // only at 5.
        next = m_serials;
        std::vector<std::pair<int, QString>> placed;
        for (CameraDevice* d : m_devices) {
            if (!d || !d->m_handle)
                continue;
            const QString sn = d->m_handle->serialNumber();
            const int pos = m_order[d->index()];
            if (sn.isEmpty())
                continue;
            // an opened camera leaves its old position
            for (QString& s : next)
                if (s == sn)
                    s.clear();
            // Cameras whose order entry lies outside 0..7 lose their old position but gain no new
            // one.
            if (pos >= 0 && pos < 8)
                placed.emplace_back(pos, sn);
        }
        for (const auto& [pos, sn] : placed)
            next[std::size_t(pos)] = sn;
    }
    // Empty entries become "0", so clearOnly writes eight "0"s.
    for (QString& s : next)
        if (s.isEmpty())
            s = QStringLiteral("0");
    if (!snDb.transaction())
        return false;
    bool ok = true;
    // A failed prepare or exec ends the loop; the rollback then leaves both the database and
    // m_serials unchanged.
    for (int c = 0; c < 8 && ok; ++c) {
        QSqlQuery q(snDb);
        ok = q.prepare(QStringLiteral("update sysparam set value=? where name=?"));
        q.addBindValue(next[std::size_t(c)]);
        q.addBindValue(QStringLiteral("serialNB%1").arg(c));
        ok = ok && q.exec();
    }
    if (!ok || !snDb.commit()) {
        snDb.rollback();
        return false;
    }
    // The in-memory serials change only after the commit succeeds.
    m_serials = next;
    if (!clearOnly) {
        for (CameraDevice* d : m_devices) {
            if (!d || !d->m_handle)
                continue;
            const int pos = m_order[d->index()];
            if (pos >= 0 && pos < 8)
                m_host.record(QStringLiteral("Save SN %1: %2").arg(pos + 1).arg(m_serials[pos]));
        }
    }
    return true;
}

void CameraSystem::handleCameraLost(int camera) {
    // Further reports are ignored until the restart clears m_lost.
    if (m_lost)
        return;
    // The listed families accept a report directly, Hik needs the driver to confirm it, and any
    // other family, including demonstration mode, ignores it.
    switch (m_probe.family) {
        case kFamilyGalaxy:
        case kFamilyUEye:
        case kFamilyMind:
        case kFamilyV4l2:
            break;
        case kFamilyHik:
            if (!m_driver->confirmLoss(openedCount()))
                return;
            break;
        default:
            return;
    }
    m_lost = true;
    // The restart waits until the driver counts this many devices again.
    m_openedAtLoss = openedCount();
    ++m_lossCount;
    m_host.log(QStringLiteral("The %1th Camera Lost, %2").arg(m_lossCount).arg(camera + 1));
    // The machine is prohibited unless the host's cycle state is 3.
    if (m_host.cycleState() != 3)
        m_host.prohibitMachine();
    const bool tips = m_live->camera_lost_tips != 0;
    if (tips)
        m_host.showLostCameraBox();
    // Every registered device, present or not, has its result cleared and is stopped and closed.
    for (CameraDevice* d : m_devices) {
        if (!d)
            continue;
        m_host.clearDetectionResult(d->index());
        stopGrabbing(*d);
        closeCamera(*d);
    }
    // The warning appears only when the lost-camera box was not shown.
    if (!tips)
        m_host.showWarning(tx(1236));
}

void CameraSystem::tryCameraRestart() {
    if (!m_lost || !m_driver)
        return;
    m_driver->prepareRestart();
    // On a mismatch m_lost stays set, so the next periodic call tries again; e.g. two cameras open
    // at the loss and one found means waiting.
    if (m_driver->countDevices() != m_openedAtLoss)
        return;
    // Cleared before reopening, so a failure below can reach handleCameraLost, which returns early
    // while m_lost is set.
    m_lost = false;
    for (CameraDevice* d : m_devices) {
        if (!d)
            continue;
        if (openCamera(*d))
            startGrabbing(*d);
    }
    m_host.hideLostBoxes();
    m_host.showReconnectBox();
    m_host.log(QStringLiteral("Camera Restart"));
    for (CameraDevice* d : m_devices) {
        if (d && d->index() < m_probe.count && !d->present()) {
            // Lost again; the restart still waits for all cameras of the first loss.
            const int expected = m_openedAtLoss;
            handleCameraLost(d->index());
            // handleCameraLost stores the smaller current count, so the first one is put back;
            // e.g. 2 at the first loss and 1 reopened keeps 2.
            m_openedAtLoss = expected;
            return;
        }
    }
    // Only once every probed position is present again is the flag cleared and the frame rate
    // reapplied.
    m_disconnected = false;
    applyFrameRate();
}
