// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/hostcli/HostLibrary.h"

#include "platform/hostcli/ClientLibrary.h"

namespace hostcli {
namespace {

// Picks the library that the program's calls go to: the installed replacement while there is one,
// otherwise the ClientLibrary instance.
HostLibrary* installed = nullptr;

}  // namespace

HostLibrary& hostLibrary()
{
    return installed ? *installed : ClientLibrary::instance();
}

void setHostLibrary(HostLibrary* library)
{
    installed = library;
}

}  // namespace hostcli
