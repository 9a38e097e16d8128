#pragma once

#include <QFrame>
#include <QThreadPool>

class QLabel;

namespace dialogs {

// The pane beside a picture dialog's file list: the selected picture scaled
// to fit and its size in pixels. Files the program cannot open show nothing.
class PicturePreview : public QFrame {
    Q_OBJECT

public:
    static constexpr int kPictureSide = 200;

    explicit PicturePreview(QWidget* parent = nullptr);

    void showFile(const QString& path);
    void clear();

    // The size line, "W x H", empty without a picture.
    QString sizeText() const;
    // The picture as shown, null without one.
    QPixmap shownPicture() const;

    // Waits until a picture being read in the background is shown (or
    // found unreadable); true unless `milliseconds` passed first.
    bool waitForReading(int milliseconds);

private:
    // A format Qt does not read: the program's own reader decodes the whole
    // picture, which takes a second for a big photo, so it reads in the
    // background and the dialog keeps answering meanwhile.
    void showOwnRead(const QString& path);
    void showRead(quint64 reading, const QImage& image, QSize size);

    QLabel* picture_ = nullptr;
    QLabel* size_ = nullptr;
    // Counts the files asked for: a picture read for an earlier one is dropped.
    quint64 reading_ = 0;
    bool readingPending_ = false;
    QThreadPool reader_;  // last: destroyed, and so waited for, first
};

}  // namespace dialogs
