// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/RegisterWithHost.h"

#include "platform/dosfs/DosFs.h"
#include "platform/hostcli/HostLibrary.h"

#include <QDir>

namespace {

// The working directory must exist before it can be made current; a fresh drive
// does not have it yet.
void enterWorkingDirectory(const QString& directory)
{
    if (const auto native = dosfs::toNativePath(directory))
        QDir().mkpath(*native);
    dosfs::changeDirectory(directory);
}

}  // namespace

bool RegisterWithHost(const QString& appName, std::int32_t source)
{
    auto& library = hostcli::hostLibrary();
    const QString home = library.homedir();
    if (home.isEmpty())
        return false;
    dosfs::setCurrentDrive(home.front());
    enterWorkingDirectory(home + QLatin1Char('\\') + appName);
    return library.regapp(appName, source) != hostcli::kFalse;
}
