// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/ListCurrentRow.h"

#include <QEvent>
#include <QListWidget>

namespace {

class CurrentRowKeeper : public QObject {
public:
    explicit CurrentRowKeeper(QListWidget* list) : QObject(list), list_(list)
    {
        list->installEventFilter(this);
        // Rows come and go through the list's own model, which it keeps for life.
        QAbstractItemModel* model = list->model();
        connect(model, &QAbstractItemModel::rowsInserted, this, &CurrentRowKeeper::ensure);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &CurrentRowKeeper::ensure);
        connect(model, &QAbstractItemModel::modelReset, this, &CurrentRowKeeper::ensure);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Before the list's own handling, which would make the first row current
        // without selecting it.
        if (event->type() == QEvent::FocusIn)
            select();
        return false;
    }

private:
    void ensure()
    {
        if (list_->hasFocus())
            select();
    }

    void select()
    {
        if (list_->count() == 0)
            return;
        const int row = list_->currentRow();
        if (row >= 0 && list_->item(row)->isSelected())
            return;
        list_->setCurrentRow(row >= 0 ? row : 0, QItemSelectionModel::ClearAndSelect);
    }

    QListWidget* list_;
};

}  // namespace

void KeepCurrentRowSelected(QListWidget* list)
{
    new CurrentRowKeeper(list);
}
