// SPDX-License-Identifier: GPL-3.0-or-later
// The host event source: a non-visual object whose identity the library knows.
// Every host notification for that identity becomes one hostEvent signal, emitted
// on the UI thread from the event loop.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

namespace hostcli {

class CallBack : public QObject {
    Q_OBJECT
public:
    explicit CallBack(QObject* parent = nullptr);
    ~CallBack() override;

    // The identity handed to regapp, rgtdpk and WrtDpk.
    std::int32_t identity() const { return identity_; }

    // Finds a live source by identity; nullptr when none has it.
    static CallBack* find(std::int32_t identity);

signals:
    // value: for the events of a stream, the number rgtdpk returned when it was
    // started, which tells a stream's events from an earlier one's; else 0.
    void hostEvent(const QString& status, int value);

private:
    std::int32_t identity_;
};

}  // namespace hostcli
