// Finding the serving host process, to stop or kill it behind the fixture's back.
#pragma once

#include "tests/support/HostProcess.h"

#include <QDir>
#include <QFile>

#include <signal.h>
#include <unistd.h>

namespace hostcli_test {

// The pid of the fixture's `serve` child; 0 when none runs.
inline pid_t servePid(const HostProcess& host)
{
    const QByteArray dataDir = QByteArray::fromStdString(host.dataDir());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        if (args.contains("serve") && args.contains(dataDir) && getppid() != pid)
            return pid;
    }
    return 0;
}

}  // namespace hostcli_test
