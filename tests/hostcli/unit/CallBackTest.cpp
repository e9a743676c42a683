// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/hostcli/CallBack.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks that an identity leads back to its CallBack while that object lives and to nullptr
// afterwards, that 0 finds nothing, and that the next object does not take over a destroyed one's
// number.
TEST(HostcliCallBack, IdentitiesFindTheirLiveSourceOnly)
{
    auto first = std::make_unique<hostcli::CallBack>();
    hostcli::CallBack second;
    EXPECT_NE(first->identity(), second.identity());
    EXPECT_EQ(hostcli::CallBack::find(first->identity()), first.get());
    EXPECT_EQ(hostcli::CallBack::find(second.identity()), &second);
    EXPECT_EQ(hostcli::CallBack::find(0), nullptr);

    const std::int32_t gone = first->identity();
    first.reset();
    EXPECT_EQ(hostcli::CallBack::find(gone), nullptr);
    hostcli::CallBack third;
    EXPECT_NE(third.identity(), gone);
}

}  // namespace
