#pragma once

#include <QFrame>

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

private:
    // A format Qt does not read: the program's own reader, the whole picture.
    void showOwnRead(const QString& path);

    QLabel* picture_ = nullptr;
    QLabel* size_ = nullptr;
};

}  // namespace dialogs
