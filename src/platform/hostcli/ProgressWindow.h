// The library's progress window for one background transfer: the file, bytes
// sent of the total, a percentage bar and Cancel. It closes itself when the
// transfer ends.
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace hostcli {

class ProgressWindow : public QWidget {
    Q_OBJECT
public:
    explicit ProgressWindow(const QString& fileName, QWidget* parent = nullptr);

    void setProgress(qint64 sent, qint64 total);

signals:
    void cancelRequested();

private:
    QLabel* bytes_;
    QProgressBar* bar_;
    QPushButton* cancel_;
};

}  // namespace hostcli
