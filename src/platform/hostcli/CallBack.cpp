// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/hostcli/CallBack.h"

#include <QHash>

namespace hostcli {
namespace {

// Live sources by identity. Sources live on the UI thread only.
QHash<std::int32_t, CallBack*>& registry()
{
    static QHash<std::int32_t, CallBack*> sources;
    return sources;
}

// Identities are never reused during a run, so a late event for a destroyed
// source cannot reach a newer one that happened to get the same number.
std::int32_t nextIdentity()
{
    static std::int32_t last = 0x51500000;
    return ++last;
}

}  // namespace

CallBack::CallBack(QObject* parent) : QObject(parent), identity_(nextIdentity())
{
    registry().insert(identity_, this);
}

CallBack::~CallBack()
{
    registry().remove(identity_);
}

CallBack* CallBack::find(std::int32_t identity)
{
    return registry().value(identity, nullptr);
}

}  // namespace hostcli
