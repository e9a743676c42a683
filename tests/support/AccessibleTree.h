// SPDX-License-Identifier: GPL-3.0-or-later
// A window read as a screen reader reads it: through Qt's accessibility interfaces,
// from the window's interface down through every child.
#pragma once

#include <QAccessible>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

struct AccessibleNode {
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString description;
    QAccessible::State state;
    QObject* object = nullptr;
    QList<QObject*> labelledBy;  // the objects of its label relations
};

// Every node under `window`'s interface, depth first; bounded in depth and count.
inline QList<AccessibleNode> accessibleTree(QWidget* window)
{
    QList<AccessibleNode> nodes;
    const auto walk = [&nodes](const auto& self, QAccessibleInterface* iface, int depth) -> void {
        if (!iface || !iface->isValid() || depth > 40 || nodes.size() > 5000)
            return;
        AccessibleNode node{iface->role(),
                            iface->text(QAccessible::Name),
                            iface->text(QAccessible::Description),
                            iface->state(),
                            iface->object(),
                            {}};
        for (const auto& [label, relation] : iface->relations(QAccessible::Label))
            node.labelledBy.append(label->object());
        nodes.append(node);
        const int count = iface->childCount();
        for (int i = 0; i < count; ++i)
            self(self, iface->child(i), depth + 1);
    };
    walk(walk, QAccessible::queryAccessibleInterface(window), 0);
    return nodes;
}

// The node of `object`; none when the walk did not reach it.
inline std::optional<AccessibleNode> nodeOf(const QList<AccessibleNode>& nodes,
                                            const QObject* object)
{
    for (const AccessibleNode& node : nodes)
        if (node.object == object)
            return node;
    return std::nullopt;
}

// The controls a user acts on or reads that a screen reader could not name: visible
// nodes in those roles with an empty name, as "role objectName".
inline QStringList unnamedControls(const QList<AccessibleNode>& nodes)
{
    static const QList<QAccessible::Role> kNamed = {
        QAccessible::PushButton, QAccessible::CheckBox,     QAccessible::RadioButton,
        QAccessible::ComboBox,   QAccessible::EditableText, QAccessible::List,
        QAccessible::ListItem,   QAccessible::ToolBar,      QAccessible::StatusBar,
        QAccessible::Graphic,    QAccessible::ButtonMenu,   QAccessible::SpinBox,
        QAccessible::Dialog,     QAccessible::AlertMessage, QAccessible::Window};
    QStringList unnamed;
    for (const AccessibleNode& node : nodes)
        if (kNamed.contains(node.role) && !node.state.invisible && node.name.trimmed().isEmpty())
            unnamed.append(QString::number(int(node.role), 16) + QLatin1Char(' ') +
                           (node.object ? node.object->objectName() : QString()));
    return unnamed;
}
