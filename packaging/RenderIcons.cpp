// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the program icon into an icon theme's layout for an installation:
// OUTDIR/hicolor/NxN/apps/quillpost.png for each size, and the same drawing as
// OUTDIR/hicolor/scalable/apps/quillpost.svg.
#include "common/ProgramIcons.h"
#include "platform/winsys/DrawnIcon.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgGenerator>

#include <cstdio>

namespace {

bool writePng(const QString& themeDir, int size)
{
    // The size fills both %2 markers, so 48 gives themeDir/48x48/apps. mkpath() also succeeds when
    // the folder already exists, so a repeated run overwrites the icons.
    const QString dir = QStringLiteral("%1/%2x%2/apps").arg(themeDir).arg(size);
    return QDir().mkpath(dir) &&
        winsys::drawIcon(size, kProgramIconGrid, PaintProgramIcon)
            .save(dir + QStringLiteral("/quillpost.png"), "PNG");
}

bool writeSvg(const QString& themeDir)
{
    const QString dir = themeDir + QStringLiteral("/scalable/apps");
    if (!QDir().mkpath(dir))
        return false;
    QSvgGenerator svg;
    svg.setFileName(dir + QStringLiteral("/quillpost.svg"));
    svg.setTitle(QStringLiteral("Quillpost"));
    // Size and view box span the same grid, so one grid unit is one SVG unit and
    // PaintProgramIcon() draws without scaling.
    svg.setSize(QSize(kProgramIconGrid, kProgramIconGrid));
    svg.setViewBox(QRect(0, 0, kProgramIconGrid, kProgramIconGrid));
    QPainter painter;
    if (!painter.begin(&svg))
        return false;
    painter.setRenderHints(QPainter::Antialiasing);
    PaintProgramIcon(painter);
    // The painter has to end before svg goes out of scope, because ending it completes the
    // document.
    return painter.end();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("Usage: quillpost-render-icons OUTDIR\n", stderr);
        return 2;
    }
    // Has to come before QGuiApplication, which picks its platform plugin while it is constructed;
    // with "offscreen" no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString themeDir = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/hicolor");
    // The first failure ends the run with status 1, and icons already written stay. Status 2 is
    // kept for wrong usage.
    for (int size : {16, 32, 48, 64, 128, 256}) {
        if (!writePng(themeDir, size)) {
            std::fprintf(stderr, "quillpost-render-icons: cannot write the %dpx icon\n", size);
            return 1;
        }
    }
    if (!writeSvg(themeDir)) {
        std::fputs("quillpost-render-icons: cannot write the scalable icon\n", stderr);
        return 1;
    }
    return 0;
}
