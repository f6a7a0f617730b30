// A row of a reader's failure table: the document and the code and text it must fail with.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace zr24_contracts_test {

struct FailureCase {
  const char* name;
  std::string xml;
  int code;
  std::string message;
};

template <typename Result>
void expectFailure(const FailureCase& c, const Result& result) {
  SCOPED_TRACE(c.name);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(c.code, result.errorCode);
  EXPECT_EQ(c.message, result.errorMessage);
}

}  // namespace zr24_contracts_test
