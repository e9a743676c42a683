// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/winsys/Accessibility.h"

#include <QLabel>

namespace winsys {

// Ties the caption to the value as its buddy and gives the value the caption's plain text as
// description: "&Topic:" becomes "Topic".
void labelFor(QLabel* caption, QWidget* value)
{
    caption->setBuddy(value);
    QString description = caption->text();
    description.remove(QLatin1Char('&'));
    if (description.endsWith(QLatin1Char(':')))
        description.chop(1);
    value->setAccessibleDescription(description.trimmed());
}

}  // namespace winsys
