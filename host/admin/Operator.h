// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's commands on accounts, the class and key lists and articles,
// the same on either backend; what a script parses is tab-separated with --tsv.
#pragma once

#include "host/admin/ArgParser.h"
#include "host/service/DataDir.h"
#include "host/storage/Storage.h"

#include <sysexits.h>

#include <functional>
#include <optional>
#include <string>

namespace host {

class AttachmentStore;
class SqlStorage;

// A command's exit status tells the failures apart, as sysexits.h numbers them:
// EX_USAGE (64) a wrong command line, EX_DATAERR (65) a name or value refused,
// EX_NOINPUT (66) no host in DIR, EX_NOUSER (67) no such account, article, class,
// key or OS user, EX_UNAVAILABLE (69) the storage or the host cannot be reached,
// EX_SOFTWARE (70) an internal fault, EX_CANTCREAT (73) a host or file that cannot
// be made, EX_IOERR (74) a file that cannot be read or written, EX_NOPERM (77)
// permission denied, EX_CONFIG (78) a bad host.conf.
struct Failure {
    int status;
    std::string message;
};

// Prints "quillpost-host: message" to stderr; returns status.
int fail(int status, const std::string& message);
int fail(const Failure& failure);
// Runs fn with the directory's storage (and attachments), turning storage errors
// into messages.
int withStorage(const DataDir& dir, const std::function<int(Storage&)>& fn);
int withHost(const DataDir& dir, const std::function<int(SqlStorage&, AttachmentStore&)>& fn);

// An account's class and keys must exist, its OS user too and be nobody else's.
std::optional<Failure> checkAccountLinks(Storage& storage, const Account& account);

int runUserList(const ParsedArgs& args, const DataDir& dir);
int runUserShow(const ParsedArgs& args, const DataDir& dir);
int runUserSet(const ParsedArgs& args, const DataDir& dir);
int runUserDelete(const ParsedArgs& args, const DataDir& dir);
int runClassList(const ParsedArgs& args, const DataDir& dir);
int runClassRemove(const ParsedArgs& args, const DataDir& dir);
int runKeyList(const ParsedArgs& args, const DataDir& dir);
int runKeyRemove(const ParsedArgs& args, const DataDir& dir);
int runArticleList(const ParsedArgs& args, const DataDir& dir);
int runArticleDelete(const ParsedArgs& args, const DataDir& dir);

}  // namespace host
