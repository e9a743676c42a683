// SPDX-License-Identifier: GPL-3.0-or-later
// Link strings bind a text control to its bars: "window caption!control name", where
// the caption is that of the nearest enclosing window that has one (an MDI child's or
// a top-level window's) and the name is the bar's objectName. Names compare without
// regard to letter case.
#pragma once

#include <QApplication>
#include <QString>
#include <QWidget>

namespace richtext {

QString linkString(const QWidget* control);

template <class Bar>
Bar* findLinked(const QString& link)
{
    if (link.isEmpty())
        return nullptr;
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* bar = qobject_cast<Bar*>(widget);
            bar && linkString(bar).compare(link, Qt::CaseInsensitive) == 0)
            return bar;
    return nullptr;
}

}  // namespace richtext
