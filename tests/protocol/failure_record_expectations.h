// The record a failed call leaves on the link beside its text, as the protocol tests check
// it, and a stand-in for the record an earlier command left behind.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "transport/transport.h"

namespace zr24_protocol_test {

// Checks the kind, the command (-1: none) and that the detail is the caller's text; returns
// the record for a look at the rest.
inline zr24_transport::Failure expectRecorded(const zr24_transport::ITransport& transport,
                                              zr24_transport::FailureKind kind, int command,
                                              const std::string& text) {
  const zr24_transport::Failure failure = transport.lastFailure();
  EXPECT_STREQ(zr24_transport::failureKindName(kind), zr24_transport::failureKindName(failure.kind))
      << text;
  EXPECT_EQ(command, failure.command) << text;
  EXPECT_EQ(text, failure.detail);
  return failure;
}

// The record of an earlier command's failure, which no later call may leave standing.
inline void plantEarlierFailure(zr24_transport::ITransport& transport) {
  zr24_transport::Failure earlier;
  earlier.kind = zr24_transport::FailureKind::kOutcomeUnknown;
  earlier.command = 0xEE;
  earlier.registerCode = "FF";
  earlier.detail = "an earlier command";
  transport.recordFailure(earlier);
}

inline void expectNothingRecorded(const zr24_transport::ITransport& transport) {
  EXPECT_STREQ("None", zr24_transport::failureKindName(transport.lastFailure().kind));
}

}  // namespace zr24_protocol_test
