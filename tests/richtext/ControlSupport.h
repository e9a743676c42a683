// SPDX-License-Identifier: GPL-3.0-or-later
// Shared helpers of the text control tests: a window holding a control and its bars
// bound by link strings, and measuring what is drawn.
#pragma once

#include "platform/richtext/TXButtonBar.h"
#include "platform/richtext/TXRuler.h"
#include "platform/richtext/TXStatusBar.h"
#include "platform/richtext/TextControl.h"

#include <QApplication>
#include <QImage>
#include <QVBoxLayout>
#include <QWidget>

namespace richtext::testing {

// "Edit Article" with TXButtonBar1, TXRuler1, TextControl1 and TXStatusBar1 stacked,
// the control bound to the three bars by their link strings.
struct EditorWindow {
    QWidget window;
    TXButtonBar* bar = new TXButtonBar(&window);
    TXRuler* ruler = new TXRuler(&window);
    TextControl* control = new TextControl(&window);
    TXStatusBar* status = new TXStatusBar(&window);

    EditorWindow()
    {
        window.setWindowTitle("Edit Article");
        bar->setObjectName("TXButtonBar1");
        ruler->setObjectName("TXRuler1");
        control->setObjectName("TextControl1");
        status->setObjectName("TXStatusBar1");
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(bar);
        layout->addWidget(ruler);
        layout->addWidget(control, 1);
        layout->addWidget(status);
        control->setButtonBarLink("Edit Article!TXButtonBar1");
        control->setRulerLink("Edit Article!TXRuler1");
        control->setStatusBarLink("Edit Article!TXStatusBar1");
        window.resize(900, 600);
        window.show();
        QApplication::setActiveWindow(&window);
        control->setFocus();
        QApplication::processEvents();
    }
};

// Bounding box of the pixels darker than `threshold` (grey level 0..255).
inline QRect inkBox(const QImage& image, int threshold = 128)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < threshold)
                box |= QRect(x, y, 1, 1);
    return box;
}

// Bounding box of the strongly red pixels: text drawn in red stands out from the caret,
// the page edges and the desk around the page.
inline QRect redBox(const QImage& image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 160 && c.green() < 90 && c.blue() < 90)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

}  // namespace richtext::testing
