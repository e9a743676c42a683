// SPDX-License-Identifier: GPL-3.0-or-later
// `demo`: a ready host with users, classes, keys and articles to explore.
#pragma once

#include "host/service/DataDir.h"

#include <optional>
#include <string>

namespace host {

// The demo board's own articles, without generated ones.
inline constexpr int kDemoArticles = 20;

// Returns the exit status; prints the users and their password. generatedArticles
// more articles of about 8000 characters each follow the demo's own. The OS user
// running this is mapped to the demo account osUserAccount (sysop, editor or reader).
int createDemo(const DataDir& dir, const std::optional<std::string>& password,
               const std::string& database = {}, int generatedArticles = 0,
               const std::string& osUserAccount = "sysop");

}  // namespace host
