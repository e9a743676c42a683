// Fonts of the original design mapped to installed metric-compatible faces:
// Arial -> Liberation Sans, Times New Roman -> Liberation Serif, Courier New ->
// Liberation Mono, MS Sans Serif -> a sans UI face.
#pragma once

#include <QFont>
#include <QString>

namespace winsys {

QFont designFont(const QString& family, qreal pointSize, bool bold = false);

}  // namespace winsys
