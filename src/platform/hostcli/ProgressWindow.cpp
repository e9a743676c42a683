#include "platform/hostcli/ProgressWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace hostcli {

ProgressWindow::ProgressWindow(const QString& fileName, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint),
      bytes_(new QLabel(this)),
      bar_(new QProgressBar(this)),
      cancel_(new QPushButton(tr("Cancel"), this))
{
    setObjectName(QStringLiteral("hostcliProgress"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Uploading %1").arg(fileName));

    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_ArrowUp).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    auto* title =
        new QLabel(tr("Sending <b>%1</b> to the host").arg(fileName.toHtmlEscaped()), this);
    title->setObjectName(QStringLiteral("lblProgressFile"));
    title->setTextFormat(Qt::RichText);
    bytes_->setObjectName(QStringLiteral("lblProgressBytes"));
    bar_->setObjectName(QStringLiteral("prgTransfer"));
    bar_->setRange(0, 1000);
    bar_->setFormat(QStringLiteral("%p%"));
    bar_->setMinimumWidth(320);
    cancel_->setObjectName(QStringLiteral("cmdCancel"));

    auto* text = new QVBoxLayout;
    text->addWidget(title);
    text->addWidget(bar_);
    text->addWidget(bytes_);
    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addSpacing(8);
    top->addLayout(text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(6);
    layout->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, [this] {
        cancel_->setEnabled(false);
        emit cancelRequested();
    });
    setProgress(0, 0);
}

void ProgressWindow::setProgress(qint64 sent, qint64 total)
{
    const int permille = total > 0 ? static_cast<int>(sent * 1000 / total) : 0;
    bar_->setValue(permille);
    const QLocale locale;
    if (total > 0 && sent == total) {
        bytes_->setText(
            tr("All %1 bytes sent; waiting for the host to confirm").arg(locale.toString(total)));
        return;
    }
    bytes_->setText(tr("%1 of %2 bytes (%3%)")
                        .arg(locale.toString(sent), locale.toString(total))
                        .arg(permille / 10));
}

}  // namespace hostcli
