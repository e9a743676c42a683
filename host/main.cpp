// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/admin/Cli.h"

// The program's own name is left out of the arguments.
int main(int argc, char** argv)
{
    return host::runCli(std::vector<std::string>(argv + 1, argv + argc));
}
