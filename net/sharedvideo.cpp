/*
 * Puts live frames where the network client can read them. createSlot opens a System V segment and
 * a one-count semaphore per slot, and copyFrame converts a frame to I420 and writes it while
 * holding that semaphore. FrameHandOff runs these copies on its own thread and keeps one pending
 * frame per slot. The slot table is shared between threads under SharedVideo's mutex, and slot()
 * hands out copies of its entries.
 */
#include "sharedvideo.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>
#include <QDebug>
#include <QFont>
#include <QPainter>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <opencv2/imgproc.hpp>

namespace net {

namespace {

// Applies delta to semaphore 0 of the set. A raise returns at once; a take waits at most waitMs
// and tries again when a signal interrupts it, each time with the full timeout.
bool semStep(int semid, short delta, short flags, int waitMs) {
    sembuf op{};
    op.sem_num = 0;
    op.sem_op = delta;
    op.sem_flg = flags;
    if (delta >= 0)
        return ::semop(semid, &op, 1) == 0;
    // The timeout is relative, e.g. waitMs 1500 gives 1 s and 500000000 ns.
    timespec ts{waitMs / 1000, long(waitMs % 1000) * 1000000L};
    for (;;) {
        if (::semtimedop(semid, &op, 1, &ts) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

}  // namespace

SharedVideo::SharedVideo(QByteArray keyPath) : m_keyPath(std::move(keyPath)) {}

// Segments are freed once the last process has detached them; semaphore sets are removed at once.
SharedVideo::~SharedVideo() {
    QMutexLocker lock(&m_mutex);
    for (auto& [index, s] : m_slots) {
        if (s.addr)
            ::shmdt(s.addr);
        if (s.shmid >= 0)
            ::shmctl(s.shmid, IPC_RMID, nullptr);
        if (s.semid >= 0)
            ::semctl(s.semid, 0, IPC_RMID);
    }
}

bool SharedVideo::createSlot(int index, int width, int height, int fps) {
    if (index < 0 || index > 7 || width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return false;
    Slot s;
    s.width = width;
    s.height = height;
    const int size = frameSize(width, height);
    const key_t shmKey = ::ftok(m_keyPath.constData(), 1000 + index);
    const key_t semKey = ::ftok(m_keyPath.constData(), 2000 + index);
    // A failed step only warns and leaves its id at -1, so the slot is still recorded below.
    if (shmKey != -1)
        s.shmid = ::shmget(shmKey, size_t(size), IPC_CREAT | 0666);
    if (s.shmid >= 0) {
        void* addr = ::shmat(s.shmid, nullptr, 0);
        if (addr == reinterpret_cast<void*>(-1)) {
            qWarning() << "CNT: cannot attach shared memory of slot" << index
                       << std::strerror(errno);
        } else {
            s.addr = static_cast<uchar*>(addr);
        }
    } else {
        qWarning() << "CNT: no shared memory for slot" << index << std::strerror(errno);
    }
    if (semKey != -1)
        s.semid = ::semget(semKey, 1, IPC_CREAT | 0666);
    // SETVAL 1 makes the semaphore free on every create, also when an existing set was opened with
    // some other count.
    if (s.semid >= 0) {
        ::semctl(s.semid, 0, SETVAL, 1);
    } else {
        qWarning() << "CNT: no semaphore for slot" << index << std::strerror(errno);
    }
    QMutexLocker lock(&m_mutex);
    auto old = m_slots.find(index);
    // Replacing a slot detaches the old mapping unless shmat returned the same address.
    if (old != m_slots.end() && old->second.addr && old->second.addr != s.addr)
        ::shmdt(old->second.addr);
    m_slots[index] = s;
    // Every call appends, a failed or repeated one too.
    m_info.push_back({s.shmid, s.semid, index, size, width, height, fps});
    return s.addr && s.semid >= 0;
}

std::vector<MemoryInfoEntry> SharedVideo::memoryInfo() const {
    QMutexLocker lock(&m_mutex);
    return m_info;
}

bool SharedVideo::ready() const {
    QMutexLocker lock(&m_mutex);
    return !m_slots.empty();
}

bool SharedVideo::slot(int index, Slot& out) const {
    QMutexLocker lock(&m_mutex);
    const auto it = m_slots.find(index);
    // Only a slot with both a mapping and a semaphore counts. The entry is copied out so callers
    // use it without the lock.
    if (it == m_slots.end() || !it->second.addr || it->second.semid < 0)
        return false;
    out = it->second;
    return true;
}

bool SharedVideo::usable(int index) const {
    Slot s;
    return slot(index, s);
}

bool SharedVideo::copyI420(int index, const uchar* data, int waitMs) {
    Slot s;
    if (!slot(index, s))
        return false;
    // Taking the semaphore first keeps the client from reading a half-written frame; on a timeout
    // this frame is skipped and the call does not block.
    if (!semStep(s.semid, -1, 0, waitMs))
        return false;
    std::memcpy(s.addr, data, size_t(frameSize(s.width, s.height)));
    semStep(s.semid, 1, 0, 0);
    return true;
}

bool SharedVideo::copyFrame(int index, const cv::Mat& frame, int waitMs) {
    Slot s;
    if (!slot(index, s) || frame.cols != s.width || frame.rows != s.height ||
        frame.depth() != CV_8U)
        return false;
    if (s.width % 2 != 0 || s.height % 2 != 0)
        return false;  // I420 needs whole chroma samples
    // One conversion buffer per thread; create reuses it while the size stays the same.
    thread_local cv::Mat i420;
    switch (frame.channels()) {
        case 1:
            // The gray frame is the luma plane, and both chroma planes are filled with 128, the
            // neutral value. At 640x480 that is 307200 luma bytes followed by 153600 bytes of 128.
            i420.create(s.height * 3 / 2, s.width, CV_8UC1);
            frame.copyTo(i420.rowRange(0, s.height));
            std::memset(i420.ptr(s.height), 128,
                        size_t(frameSize(s.width, s.height) - s.width * s.height));
            break;
        case 3:
            cv::cvtColor(frame, i420, cv::COLOR_BGR2YUV_I420);
            break;
        case 4:
            cv::cvtColor(frame, i420, cv::COLOR_BGRA2YUV_I420);
            break;
        default:
            return false;
    }
    if (!i420.isContinuous() || int(i420.total()) < frameSize(s.width, s.height))
        return false;  // odd sizes: the conversion has no whole chroma planes
    return copyI420(index, i420.data, waitMs);
}

void SharedVideo::raiseAll() {
    QMutexLocker lock(&m_mutex);
    // Only a semaphore the client took last and did not give back is raised:
    // raising a free one would let reader and writer in at the same time.
    for (const auto& [index, s] : m_slots)
        if (s.semid >= 0 && ::semctl(s.semid, 0, GETVAL) == 0 &&
            ::semctl(s.semid, 0, GETPID) != ::getpid())
            semStep(s.semid, 1, 0, 0);
}

void paintStamp(cv::Mat& bgra, const QString& stamp) {
    if (bgra.type() != CV_8UC4 || bgra.rows < 1)
        return;
    // The QImage paints straight into the Mat's pixels. On a little-endian machine ARGB32 is
    // stored as B, G, R, A, which matches BGRA.
    QImage img(bgra.data, bgra.cols, bgra.rows, int(bgra.step), QImage::Format_ARGB32);
    QPainter p(&img);
    QFont font(QStringLiteral("wqy-microhei"));
    font.setPixelSize(50);
    p.setFont(font);
    p.setPen(Qt::green);
    // The band is the bottom 100 rows, or the whole frame when it is shorter; for example, rows
    // 980 to 1079 of a 1080-row frame.
    const int top = std::max(0, bgra.rows - 100);
    p.drawText(QRect(0, top, bgra.cols, bgra.rows - top), Qt::AlignRight | Qt::AlignVCenter, stamp);
}

FrameHandOff::FrameHandOff(SharedVideo& video, int waitMs) : m_video(video), m_waitMs(waitMs) {
    m_thread = std::thread([this] { run(); });
}

// Frames still pending when m_stop is set are never copied, because run returns before it looks at
// the queue.
FrameHandOff::~FrameHandOff() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void FrameHandOff::post(int slot, cv::Mat frame, QString stamp) {
    {
        std::lock_guard lock(m_mutex);
        // Assigning here replaces a frame of the same slot that has not been copied yet.
        m_pending[slot] = Pending{std::move(frame), std::move(stamp)};
    }
    m_wake.notify_one();
}

bool FrameHandOff::busy(int slot) const {
    std::lock_guard lock(m_mutex);
    return m_pending.count(slot) > 0;
}

void FrameHandOff::drain() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_pending.empty() && !m_working; });
}

int FrameHandOff::copied() const {
    std::lock_guard lock(m_mutex);
    return m_copied;
}

int FrameHandOff::skipped() const {
    std::lock_guard lock(m_mutex);
    return m_skipped;
}

void FrameHandOff::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_pending.empty(); });
        if (m_stop)
            return;
        // The lowest slot number is taken first. The lock is released for the conversion and the
        // copy, so post and busy never wait on a slow client; m_working keeps drain waiting
        // meanwhile.
        auto it = m_pending.begin();
        const int slot = it->first;
        Pending job = std::move(it->second);
        m_pending.erase(it);
        m_working = true;
        lock.unlock();
        cv::Mat frame = std::move(job.frame);
        if (!job.stamp.isEmpty()) {
            // Only gray and BGR frames are turned into BGRA; other types reach paintStamp as they
            // are, and it paints only on BGRA.
            if (frame.type() == CV_8UC1) {
                cv::Mat bgra;
                cv::cvtColor(frame, bgra, cv::COLOR_GRAY2BGRA);
                frame = bgra;
            } else if (frame.type() == CV_8UC3) {
                cv::Mat bgra;
                cv::cvtColor(frame, bgra, cv::COLOR_BGR2BGRA);
                frame = bgra;
            }
            paintStamp(frame, job.stamp);
        }
        const bool ok = m_video.copyFrame(slot, frame, m_waitMs);
        lock.lock();
        ++(ok ? m_copied : m_skipped);
        m_working = false;
        if (m_pending.empty())
            m_idle.notify_all();
    }
}

}  // namespace net
