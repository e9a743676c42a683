// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/richtext/TextAccessibility.h"

#include "platform/richtext/TXButtonBar.h"
#include "platform/richtext/TXStatusBar.h"
#include "platform/richtext/TextControl.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QGraphicsView>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <optional>
#include <utility>

namespace richtext {
namespace {

// The text area of `control`: an accessible text over the control's document. Offsets
// are the document's positions, which are those of its plain text.
class TextAreaAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    TextAreaAccessible(TextControl* control, QGraphicsView* view)
        : QAccessibleWidget(view, QAccessible::EditableText), control_(control)
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Callers find the text interface through this cast. The static_cast matters: the second
        // base lies at another address than the first, and a void* can't be adjusted later.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        QString own = QAccessibleWidget::text(t);
        if (own.isEmpty() && (t == QAccessible::Name || t == QAccessible::Description))
            own = t == QAccessible::Name ? control_->accessibleName()
                                         : control_->accessibleDescription();
        return own;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // EditNormal alone counts as typing; the other modes are reported as read-only, and all
        // but EditNoSelection as selectable.
        const bool typing = control_->editMode() == EditNormal;
        s.editable = typing;
        s.readOnly = !typing;
        s.multiLine = true;
        s.selectableText = control_->editMode() != EditNoSelection;
        s.focusable = true;
        return s;
    }

    // The text interface.
    void selection(int index, int* startOffset, int* endOffset) const override
    {
        // A text cursor holds one selection, so index 0 is the sole valid one; anything else gives
        // the empty range 0, 0.
        const QTextCursor cursor = control_->textCursor();
        if (index != 0 || !cursor.hasSelection()) {
            *startOffset = *endOffset = 0;
            return;
        }
        *startOffset = cursor.selectionStart();
        *endOffset = cursor.selectionEnd();
    }
    int selectionCount() const override { return control_->textCursor().hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override
    {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int index) override
    {
        if (index != 0)
            return;
        QTextCursor cursor = control_->textCursor();
        cursor.clearSelection();
        control_->setTextCursor(cursor);
    }
    void setSelection(int index, int startOffset, int endOffset) override
    {
        if (index != 0 || control_->editMode() == EditNoSelection)
            return;
        QTextCursor cursor = control_->textCursor();
        // The first call drops the old anchor and sets the new one; the second moves the caret
        // alone. An end before the start thus gives a backward selection with the caret in front.
        cursor.setPosition(clamped(startOffset));
        cursor.setPosition(clamped(endOffset), QTextCursor::KeepAnchor);
        control_->setTextCursor(cursor);
    }
    int cursorPosition() const override { return control_->textCursor().position(); }
    void setCursorPosition(int position) override
    {
        QTextCursor cursor = control_->textCursor();
        cursor.setPosition(clamped(position));
        control_->setTextCursor(cursor);
    }
    QString text(int startOffset, int endOffset) const override
    {
        // Both ends are clamped: in a text of 10 characters, 4 to 99 gives the 6 from 4 on. An end
        // before the start gives an empty string.
        const int start = clamped(startOffset);
        return control_->text().mid(start, std::max(0, clamped(endOffset) - start));
    }
    // The document counts the final paragraph separator too, which is not part of the text; an
    // empty document gives 0.
    int characterCount() const override { return control_->document()->characterCount() - 1; }

    QRect characterRect(int offset) const override
    {
        const QTextBlock block = control_->document()->findBlock(clamped(offset));
        const QTextLayout* layout = block.layout();
        if (!layout || layout->lineCount() == 0)
            return QRect();
        const int inBlock = clamped(offset) - block.position();
        QTextLine line = layout->lineForTextPosition(inBlock);
        if (!line.isValid())
            line = layout->lineAt(layout->lineCount() - 1);
        const qreal left = line.cursorToX(inBlock);
        // block.length() includes the separator. For abc it is 4, so offset 3, the caret place
        // after c, has no next character and gets a strip 1 wide.
        const qreal right = inBlock < block.length() - 1 ? line.cursorToX(inBlock + 1) : left + 1;
        // Line coordinates are relative to the block's layout, whose position moves them into the
        // document. The width is at least 1, also where the next caret place lies to the left, as
        // in right-to-left text.
        const QRectF inDocument(layout->position() + QPointF(left, line.y()),
                                QSizeF(std::max<qreal>(right - left, 1), line.height()));
        return control_->documentRectOnScreen(inDocument);
    }
    // The character under `point`: the position found is the nearest caret place,
    // which is after the character when the point is in its right half.
    int offsetAtPoint(const QPoint& point) const override
    {
        const int position = control_->documentPositionAtScreen(point);
        // In the right half of character 4 the nearest caret place is 5; the rectangle of 4 holds
        // the point, so the answer is 4.
        if (position > 0 && characterRect(position - 1).contains(point))
            return position - 1;
        return position;
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        QTextCursor cursor = control_->textCursor();
        // Selects backwards, from the end to the start, so the caret ends at the substring's first
        // character. The user's own caret and selection are replaced.
        cursor.setPosition(clamped(endIndex));
        cursor.setPosition(clamped(startIndex), QTextCursor::KeepAnchor);
        control_->setTextCursor(cursor);
    }
    // The characters' font at `offset`, as the bridges read it; the run is the
    // fragment of one format that holds it.
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = offset;
        const QTextBlock block = control_->document()->findBlock(clamped(offset));
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.contains(offset))
                continue;
            *startOffset = fragment.position();
            *endOffset = fragment.position() + fragment.length();
            const QTextCharFormat format = fragment.charFormat();
            const QFont font = format.font();
            QString attributes = QStringLiteral("font-family:\"%1\";font-size:%2pt;")
                                     .arg(font.family())
                                     .arg(font.pointSizeF());
            if (font.bold())
                attributes += QStringLiteral("font-weight:bold;");
            if (font.italic())
                attributes += QStringLiteral("font-style:italic;");
            if (font.underline())
                attributes += QStringLiteral("text-underline-style:solid;");
            return attributes;
        }
        // No fragment holds a paragraph separator or a place past the end; the run then stays
        // empty at `offset`.
        return QString();
    }

private:
    int clamped(int offset) const { return std::clamp(offset, 0, characterCount()); }

    TextControl* control_;
};

// The text area, and the bars in the roles they play; the factory answers for an
// object's own class only.
QAccessibleInterface* richTextFactory(const QString& className, QObject* object)
{
    // Qt asks again with the names of the base classes, so without this test an object of a
    // derived class could get the interface meant for its base.
    if (className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    if (auto* view = qobject_cast<QGraphicsView*>(object)) {
        auto* control = qobject_cast<TextControl*>(view->parentWidget());
        return control ? new TextAreaAccessible(control, view) : nullptr;
    }
    if (auto* bar = qobject_cast<TXButtonBar*>(object))
        return new QAccessibleWidget(bar, QAccessible::ToolBar);
    if (auto* bar = qobject_cast<TXStatusBar*>(object))
        return new QAccessibleWidget(bar, QAccessible::StatusBar);
    return nullptr;
}

// Tells the screen reader what changed, while one listens: the text (as the part
// replaced, found against the text told last), then the caret and the selection.
class TextChangeTeller : public QObject {
public:
    TextChangeTeller(TextControl& control, QWidget* area)
        : QObject(&control), control_(control), area_(area)
    {
        connect(&control, &TextControl::caretChanged, this, &TextChangeTeller::tell);
    }

private:
    void tell()
    {
        if (!QAccessible::isActive()) {
            // Forgets the text, so that when a reader starts listening later the first call
            // records the text instead of reporting the edits made meanwhile as one change.
            told_.reset();
            return;
        }
        const QString now = control_.text();
        // The text goes before the caret and the selection, so the offsets told next refer to text
        // the reader already knows.
        if (told_ && *told_ != now)
            tellTextChange(*told_, now);
        told_ = now;
        const QTextCursor cursor = control_.textCursor();
        if (cursor.position() != caret_) {
            caret_ = cursor.position();
            QAccessibleTextCursorEvent event(area_, caret_);
            QAccessible::updateAccessibility(&event);
        }
        // Without a selection both ends are the caret's position, so a plain caret move changes
        // this pair as well and is told as both.
        const std::pair selection{cursor.selectionStart(), cursor.selectionEnd()};
        if (selection != selection_) {
            selection_ = selection;
            QAccessibleTextSelectionEvent event(area_, selection.first, selection.second);
            QAccessible::updateAccessibility(&event);
        }
    }

    void tellTextChange(const QString& before, const QString& after)
    {
        // Finds the common start, then the common end, and takes the middle as the change. From
        // abcd to abXd, head is 2 and tail is 1: c is replaced by X at 2.
        const auto shorter = std::min(before.size(), after.size());
        qsizetype head = 0;
        while (head < shorter && before[head] == after[head])
            ++head;
        qsizetype tail = 0;
        // Stops the end from running into the start. From aa to aaa, head is already 2, so tail
        // stays 0 and one a is inserted at 2; without the bound the shared letters would count
        // twice.
        while (tail < shorter - head &&
               before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
            ++tail;
        const QString removed = before.mid(head, before.size() - head - tail);
        const QString inserted = after.mid(head, after.size() - head - tail);
        const int at = int(head);
        if (removed.isEmpty()) {
            QAccessibleTextInsertEvent event(area_, at, inserted);
            QAccessible::updateAccessibility(&event);
        } else if (inserted.isEmpty()) {
            QAccessibleTextRemoveEvent event(area_, at, removed);
            QAccessible::updateAccessibility(&event);
        } else {
            QAccessibleTextUpdateEvent event(area_, at, removed, inserted);
            QAccessible::updateAccessibility(&event);
        }
    }

    TextControl& control_;
    QWidget* area_;
    // Empty until the text is first recorded, and again once tell() finds no reader listening.
    std::optional<QString> told_;
    int caret_ = -1;
    std::pair<int, int> selection_{-1, -1};
};

}  // namespace

void installAccessibility()
{
    // The static's initializer runs once, so further controls don't install the factory again.
    static const bool kInstalled = [] {
        QAccessible::installFactory(richTextFactory);
        return true;
    }();
    Q_UNUSED(kInstalled);
}

void makeAccessible(TextControl& control)
{
    installAccessibility();
    // The control is its QObject parent and deletes it. A second call for the same control would
    // add a second teller and tell each change twice.
    new TextChangeTeller(control, control.textArea());
}

}  // namespace richtext
