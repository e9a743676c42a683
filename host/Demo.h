// `demo`: a ready host with users, classes, keys and articles to explore.
#pragma once

#include "host/DataDir.h"

#include <optional>
#include <string>

namespace host {

// Returns the exit status; prints the users and their password.
int createDemo(const DataDir& dir, const std::optional<std::string>& password,
               const std::string& database = {});

}  // namespace host
