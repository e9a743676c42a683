// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/winsys/Fonts.h"

#include <QFontDatabase>

namespace winsys {
namespace {

// Maps the font names of the design to faces that can stand in for them, from one table. Names are
// looked up trimmed and without regard to case. The table serves callers in two ways: designFont
// builds a font with an explicit fallback list, while registerDesignFontSubstitutes tells Qt what
// to use when any font asks for a missing family.
struct FamilyMapping {
    QStringList designFamilies;
    QStringList standIns;  // metric-compatible faces, best first
    QString generic;  // the fontconfig alias a UI font falls back to last
};

// Built at the first call and not changed afterwards, so the pointers mappingOf returns stay
// valid.
const QList<FamilyMapping>& familyMappings()
{
    static const QList<FamilyMapping> kMappings = {
        {{"Arial", "MS Sans Serif", "Helv", "MS Shell Dlg"},
         {"Liberation Sans", "Arimo", "DejaVu Sans"},
         "Sans Serif"},
        {{"Times New Roman", "Tms Rmn"}, {"Liberation Serif", "Tinos", "DejaVu Serif"}, "Serif"},
        {{"Courier New", "Courier"},
         {"Liberation Mono", "Cousine", "DejaVu Sans Mono"},
         "Monospace"},
    };
    return kMappings;
}

const FamilyMapping* mappingOf(const QString& family)
{
    const QString name = family.trimmed();
    for (const FamilyMapping& mapping : familyMappings())
        if (mapping.designFamilies.contains(name, Qt::CaseInsensitive))
            return &mapping;
    return nullptr;
}

}  // namespace

QStringList metricCompatibleFamilies(const QString& family)
{
    const FamilyMapping* mapping = mappingOf(family);
    return mapping ? mapping->standIns : QStringList();
}

void registerDesignFontSubstitutes()
{
    // The static's initialiser runs once, which makes repeated calls harmless. An installed family
    // gets no substitutes.
    static const bool kDone = [] {
        const QStringList installed = QFontDatabase::families();
        for (const FamilyMapping& mapping : familyMappings())
            for (const QString& family : mapping.designFamilies)
                if (!installed.contains(family, Qt::CaseInsensitive))
                    QFont::insertSubstitutions(family, mapping.standIns);
        return true;
    }();
    (void)kDone;
}

QFont designFont(const QString& family, qreal pointSize, bool bold)
{
    const FamilyMapping* mapping = mappingOf(family);
    QFont font;
    // Qt tries the families in order. "Helv" gives Liberation Sans, Arimo, DejaVu Sans, then Sans
    // Serif; an unmapped family is tried itself first.
    font.setFamilies(mapping ? mapping->standIns + QStringList{mapping->generic}
                             : QStringList{family, "Liberation Sans", "DejaVu Sans"});
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

}  // namespace winsys
