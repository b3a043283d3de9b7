#pragma once

#include <QString>
#include <QStringList>
#include <opencv2/core.hpp>

// The stored OK or NG result pictures of one camera and detection, newest
// (highest number) first, stepped through with wrap-around. The image saver
// may prune or write the folder meanwhile: a picture that vanished or is only
// half written shows as an empty picture.
class RecordBrowser {
public:
    // The folder "<dir>/alarmimage/camera<c+1>/detect<d+1>/<OK|NG>".
    static QString folder(const QString& dir, int camera, int detection, bool ok);

    // Lists the folder again and loads the picture at the current index
    // (clamped to the list); an empty folder gives index 0 and no name.
    void load(const QString& folder);
    // Index - 1 (+ 1), wrapping; then loads. Nothing moves in an empty list.
    void previous();
    void next();
    void reset() { m_index = 0; }

    int count() const { return int(m_files.size()); }
    int index() const { return m_index; }
    // The shown file name without ".jpg"; empty when there is none.
    const QString& name() const { return m_name; }
    // The shown picture as RGBA (empty when it could not be read).
    const cv::Mat& picture() const { return m_picture; }

private:
    void loadCurrent();

    QString m_folder;
    QStringList m_files;
    int m_index = 0;
    QString m_name;
    cv::Mat m_picture;
};
