// Independent judges of written documents: each text is saved to a file of the test's
// own temporary folder and parsed by xmllint and by Python's xml.etree in child
// processes. Linux test code only.
#pragma once

#include <string>

namespace zr24_contracts_test {

// Empty when both parsers accept the text as well-formed XML; else what they reported.
std::string judgeWellFormed(const std::string& document);

}  // namespace zr24_contracts_test

// Asserts that a written document is well-formed for both independent parsers.
#define EXPECT_WELL_FORMED(document) \
  EXPECT_EQ("", ::zr24_contracts_test::judgeWellFormed(document)) << (document)
