#include "platform/winsys/Fonts.h"

#include <QStringList>

namespace winsys {

QFont designFont(const QString& family, qreal pointSize, bool bold)
{
    QStringList families;
    const QString key = family.trimmed().toLower();
    if (key == "arial" || key == "ms sans serif" || key == "helv" || key == "ms shell dlg")
        families = {"Liberation Sans", "Arimo", "DejaVu Sans", "Sans Serif"};
    else if (key == "times new roman" || key == "tms rmn")
        families = {"Liberation Serif", "Tinos", "DejaVu Serif", "Serif"};
    else if (key == "courier new" || key == "courier")
        families = {"Liberation Mono", "Cousine", "DejaVu Sans Mono", "Monospace"};
    else
        families = {family, "Liberation Sans", "DejaVu Sans"};

    QFont font;
    font.setFamilies(families);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

}  // namespace winsys
