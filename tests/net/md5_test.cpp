/*
 * Checks the MD5 helpers through both their string and byte-vector overloads: against the RFC 1321
 * test suite, against known Base64 forms, and against md5sum run once over many files of random
 * bytes written to a temporary folder.
 */
#include "net/md5.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "net_test_support.h"

namespace {

using zr24_net::md5Base64;
using zr24_net::md5Hex;

struct DigestCase {
  std::string input;
  const char* hex;
};

// The test suite of RFC 1321, appendix A.5.
const DigestCase kRfc1321Suite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, MatchesTheRfc1321Suite) {
  for (const DigestCase& c : kRfc1321Suite) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(c.hex, md5Hex(c.input));
    // The same bytes as a vector must give the same hex and the same raw digest as the string
    // overload.
    const std::vector<std::uint8_t> bytes(c.input.begin(), c.input.end());
    EXPECT_EQ(c.hex, md5Hex(bytes));
    EXPECT_EQ(zr24_net::md5Digest(c.input), zr24_net::md5Digest(bytes));
  }
}

TEST(Md5, Base64FormIsPaddedStandardBase64) {
  // Sixteen digest bytes make five full groups of three plus one byte left over. That gives 22
  // characters and two padding signs, 24 in all.
  EXPECT_EQ("kAFQmDzST7DWlj99KOF/cg==", md5Base64(std::string_view("abc")));
  EXPECT_EQ("1B2M2Y8AsgTpgAmY7PhCfg==", md5Base64(std::string_view("")));
  EXPECT_EQ("kAFQmDzST7DWlj99KOF/cg==", md5Base64(std::vector<std::uint8_t>{'a', 'b', 'c'}));
}

// Random bytes of every length around the padding boundaries and of several blocks, plus
// a few larger sizes, each checked by md5sum.
TEST(Md5, AgreesWithMd5sumOnRandomInputs) {
  zr24_test::TempFolder dir;
  ASSERT_FALSE(dir.path().empty());
  std::vector<std::size_t> lengths;
  // Every length up to 200 crosses the 64-byte block boundaries. Between 55 and 56 bytes the
  // padding first needs a second block.
  for (std::size_t n = 0; n <= 200; ++n) lengths.push_back(n);
  for (std::size_t n : {511, 512, 513, 4095, 4096, 65537, 1000003}) lengths.push_back(n);
  std::mt19937 random(12345);
  std::vector<std::string> inputs;
  std::string command = "md5sum";
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    std::string data(lengths[i], '\0');
    for (char& ch : data) ch = static_cast<char>(random() & 0xFF);
    ASSERT_TRUE(zr24_test::writeFile(dir.path() / std::to_string(i), data));
    inputs.push_back(std::move(data));
    command += " " + zr24_test::shellQuote((dir.path() / std::to_string(i)).string());
  }
  std::string output;
  // Standard output only, so messages on stderr cannot mix into the parsed lines.
  ASSERT_EQ(0, zr24_test::runJudge(command, &output, zr24_test::JudgeOutput::kStdoutOnly))
      << output;
  std::istringstream lines(output);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    std::string digest;
    std::string name;
    ASSERT_TRUE(lines >> digest >> name);
    // Checks the name to make sure each line belongs to the input at the same index.
    ASSERT_EQ((dir.path() / std::to_string(i)).string(), name);
    EXPECT_EQ(digest, md5Hex(inputs[i])) << "length " << inputs[i].size();
  }
}

}  // namespace
