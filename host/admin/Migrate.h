// SPDX-License-Identifier: GPL-3.0-or-later
// `migrate`: copies a host kept in SQLite into an empty PostgreSQL database.
#pragma once

#include "host/admin/ArgParser.h"
#include "host/service/DataDir.h"

namespace host {

// Copies accounts (with their password hashes), classes, keys, articles with
// their numbers, bodies and attachments, read marks and settings, then checks
// that every count agrees. The SQLite directory is left as it was.
int runMigrate(const ParsedArgs& args, const DataDir& dir);

}  // namespace host
