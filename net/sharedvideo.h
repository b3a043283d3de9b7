#pragma once

#include "netmessages.h"

#include <QByteArray>
#include <QImage>
#include <QMutex>
#include <QString>
#include <condition_variable>
#include <map>
#include <mutex>
#include <opencv2/core.hpp>
#include <thread>
#include <vector>

namespace net {

// The System V segments and semaphores through which the network client reads
// live video: one per camera (or slot 0 for the screen), each holding one I420
// frame (Y, then U, then V plane, no header) guarded by a one-count semaphore.
// Keys: ftok(keyPath, 1000 + slot) for the segment, ftok(keyPath, 2000 + slot)
// for the semaphore. Removed again when the object goes.
class SharedVideo {
public:
    explicit SharedVideo(QByteArray keyPath = "/tmp");
    ~SharedVideo();
    SharedVideo(const SharedVideo&) = delete;
    SharedVideo& operator=(const SharedVideo&) = delete;

    // Creates or opens the segment and semaphore of slot (0..7) for a width x
    // height frame; the slot is listed in the memory info also when that fails
    // (ids -1). True when both exist.
    bool createSlot(int slot, int width, int height, int fps);
    // The memory-info entries in creation order.
    std::vector<MemoryInfoEntry> memoryInfo() const;
    bool ready() const;  // at least one slot was created
    bool usable(int slot) const;
    // Converts one frame (8-bit gray, BGR or BGRA of the slot's size) to I420 and
    // copies it into the slot while holding its semaphore, waiting at most waitMs
    // for it. False when skipped (no such slot, wrong size, semaphore not given).
    bool copyFrame(int slot, const cv::Mat& frame, int waitMs);
    // Copies a ready I420 frame of the slot's size under the semaphore.
    bool copyI420(int slot, const uchar* data, int waitMs);
    // Raises every slot's semaphore once (with undo): a client that died while
    // holding one no longer blocks the next copy.
    void raiseAll();

    static int frameSize(int width, int height) { return width * height * 3 / 2; }

private:
    struct Slot {
        int width = 0, height = 0, shmid = -1, semid = -1;
        uchar* addr = nullptr;
    };
    bool slot(int index, Slot& out) const;

    QByteArray m_keyPath;
    mutable QMutex m_mutex;  // the slot table (the copy thread reads it)
    std::map<int, Slot> m_slots;
    std::vector<MemoryInfoEntry> m_info;
};

// Moves frames into the shared segments on its own thread, so that a client
// holding a semaphore never stalls the screen. Each slot keeps only the newest
// frame handed over; an older one not yet copied is replaced.
class FrameHandOff {
public:
    explicit FrameHandOff(SharedVideo& video, int waitMs = 1000);
    ~FrameHandOff();
    FrameHandOff(const FrameHandOff&) = delete;
    FrameHandOff& operator=(const FrameHandOff&) = delete;

    // Hands frame over for slot; stamp (when not empty) is painted into the
    // bottom band of the copy, green, right-aligned. The frame must not be
    // written to afterwards by the caller (hand over a copy or a fresh buffer).
    void post(int slot, cv::Mat frame, QString stamp = {});
    // Whether slot still waits for its last frame to be copied.
    bool busy(int slot) const;
    // Waits until every handed frame was copied (tests, benchmarks).
    void drain();
    int copied() const;
    int skipped() const;

private:
    void run();

    struct Pending {
        cv::Mat frame;
        QString stamp;
    };
    SharedVideo& m_video;
    int m_waitMs;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    std::map<int, Pending> m_pending;
    bool m_working = false;
    bool m_stop = false;
    int m_copied = 0, m_skipped = 0;
    std::thread m_thread;
};

// Paints the time stamp into a BGRA frame the way the video shows it.
void paintStamp(cv::Mat& bgra, const QString& stamp);

}  // namespace net
