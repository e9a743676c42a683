// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/FormWindow.h"

#include "platform/winsys/Twips.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWidget>

namespace {

// Converts between designed twips and the client area in pixels, and sizes a form either directly
// or through its MDI sub-window. The setters go through clientPixels, which takes the designed
// frame off first: at 15 twips per pixel a width of 4920 gives (4920 - 120) / 15 = 320 pixels.
QSize clientPixels(float width, float height)
{
    return {winsys::twipsToPixelsX(width - kDesignFrameWidth),
            winsys::twipsToPixelsY(height - kDesignFrameHeight)};
}

}  // namespace

QWidget* OuterWindow(QWidget* form)
{
    if (auto* sub = qobject_cast<QMdiSubWindow*>(form->parentWidget()))
        return sub;
    return form;
}

float DesignWidth(const QWidget* form)
{
    return winsys::clientWidth(form) + kDesignFrameWidth;
}

float DesignHeight(const QWidget* form)
{
    return winsys::clientHeight(form) + kDesignFrameHeight;
}

void ResizeClient(QWidget* form, const QSize& client)
{
    QWidget* outer = OuterWindow(form);
    // The sub-window is grown by its own margins, so that the form inside is left with the client
    // size.
    if (outer == form)
        form->resize(client);
    else
        outer->resize(client.grownBy(outer->contentsMargins()));
}

void ResizeForFirstRun(QWidget* form, int clientWidth, double heightShare)
{
    auto* child = qobject_cast<QMdiSubWindow*>(form->parentWidget());
    if (!child || !child->mdiArea())
        return;
    const QSize area = child->mdiArea()->viewport()->size();
    const QSize around = child->size() - form->size();
    // The share counts the sub-window's frame: half of an 800 pixel area with 30 pixels around the
    // form leaves 370.
    const QSize wanted(clientWidth,
                       static_cast<int>(area.height() * heightShare) - around.height());
    // The order decides conflicts: the area limits the current size, and the minimum size, applied
    // last, overrides the area.
    ResizeClient(
        form,
        wanted.expandedTo(form->size()).boundedTo(area - around).expandedTo(form->minimumSize()));
}

void SetDesignSize(QWidget* form, float width, float height)
{
    ResizeClient(form, clientPixels(width, height));
}

void SetDesignMinimumSize(QWidget* form, float width, float height)
{
    form->setMinimumSize(clientPixels(width, height));
}
