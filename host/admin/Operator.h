// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's commands on accounts, the class and key lists and articles,
// the same on either backend; what a script parses is tab-separated with --tsv.
#pragma once

#include "host/admin/ArgParser.h"
#include "host/service/DataDir.h"
#include "host/storage/Storage.h"

#include <functional>
#include <optional>
#include <string>

namespace host {

class AttachmentStore;
class SqlStorage;

// Prints "quillpost-host: message" to stderr; returns the failing exit status.
int fail(const std::string& message);
// Runs fn with the directory's storage (and attachments), turning storage errors
// into messages.
int withStorage(const DataDir& dir, const std::function<int(Storage&)>& fn);
int withHost(const DataDir& dir, const std::function<int(SqlStorage&, AttachmentStore&)>& fn);

// An account's class and keys must exist, its OS user too and be nobody else's.
std::optional<std::string> checkAccountLinks(Storage& storage, const Account& account);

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
