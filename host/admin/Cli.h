// SPDX-License-Identifier: GPL-3.0-or-later
// The quillpost-host command line.
#pragma once

#include <string>
#include <vector>

namespace host {

// args without the program name; returns the exit status.
int runCli(const std::vector<std::string>& args);

}  // namespace host
