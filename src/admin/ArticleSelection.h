// SPDX-License-Identifier: GPL-3.0-or-later
// The selection window (frmDelModList): lists, from its own stream, the articles the
// user may change, and deletes the chosen one or hands it to Modify Article. Its
// texts follow DelModMode when it is made; its action follows DelModMode when used.
#pragma once

#include "protocol/Records.h"

#include <QDialog>

#include <cstdint>
#include <vector>

class QFrame;
class QLabel;
class QListWidget;
class QPushButton;
namespace hostcli {
class CallBack;
}

class ArticleSelection : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 5200;

    // Starts the listing; rows arrive as host events.
    explicit ArticleSelection(QWidget* parent = nullptr);
    ~ArticleSelection() override;

    QListWidget* lstTopic() const { return lstTopic_; }
    QLabel* lblDelMod() const { return lblDelMod_; }
    QPushButton* cmdDelMod() const { return cmdDelMod_; }
    QPushButton* cmdCancel() const { return cmdCancel_; }
    hostcli::CallBack* callBack() const { return callBack1_; }
    // The entry kept with a row.
    const protocol::ArticleListEntry& rowEntry(int row) const { return entries_.at(row); }

    // cmdDelMod and a double-click on the list.
    void act();

signals:
    // Article `number` was deleted on the host.
    void articleDeleted(std::int16_t number);
    // Article `number` was chosen to be opened for modification.
    void modifyChosen(std::int16_t number);

private:
    void onHostEvent(const QString& status);
    void deleteSelected(std::int16_t number);

    QFrame* panel3D1_;
    QListWidget* lstTopic_;
    QLabel* lblDelMod_;
    QPushButton* cmdDelMod_;
    QPushButton* cmdCancel_;
    hostcli::CallBack* callBack1_;
    std::vector<protocol::ArticleListEntry> entries_;
};
