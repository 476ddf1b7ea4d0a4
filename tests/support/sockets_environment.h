// For test programs that use sockets: the sockets layer is started before the
// first test and stopped after the last, as the library holds it for as long
// as it is loaded. Including this header is enough.
#pragma once

#include <gtest/gtest.h>

#include "os/socket.h"

class SocketsEnvironment final : public testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(os::StartSockets()); }
  void TearDown() override { os::StopSockets(); }
};

inline const testing::Environment* const kSocketsEnvironment =
    testing::AddGlobalTestEnvironment(new SocketsEnvironment);
