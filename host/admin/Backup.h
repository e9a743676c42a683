// SPDX-License-Identifier: GPL-3.0-or-later
// A copy of a SQLite host made while it serves, and the host made again from it.
#pragma once

#include "host/admin/ArgParser.h"
#include "host/service/DataDir.h"

namespace host {

// backup --data DIR --to BACKUP: the database as it stood at one moment, the
// attachments of its articles, host.conf, the TLS identity and known-sign-ins.
int runBackup(const ParsedArgs& args, const DataDir& dir);
// restore --from BACKUP --data DIR: the same copy back into an empty DIR, checked
// by counts against the backup.
int runRestore(const ParsedArgs& args, const DataDir& dir);

}  // namespace host
