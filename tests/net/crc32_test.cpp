#include "net/crc32.h"

#include <gtest/gtest.h>

#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "net_test_support.h"

namespace {

namespace fs = std::filesystem;

std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string data(size, '\0');
  for (char& ch : data) ch = static_cast<char>(random() & 0xFF);
  return data;
}

// The CRC of random buffers of every length up to several 40-byte blocks (the byte loop,
// the braided word loop and its last block), of 1 MiB, and of a running CRC continued over
// two pieces, against zlib through Python.
TEST(Crc32, AgreesWithZlib) {
  zr24_test::TempFolder dir;
  std::vector<std::string> inputs;
  std::string command = zr24_test::python3() + " -c 'import sys,zlib\nfor p in sys.argv[1:]: print(zlib.crc32(open(p,\"rb\").read()))'";
  for (std::size_t n = 0; n <= 200; ++n) inputs.push_back(randomBytes(n, static_cast<unsigned>(n)));
  inputs.push_back(randomBytes(1 << 20, 99));
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const fs::path file = dir.path() / std::to_string(i);
    ASSERT_TRUE(zr24_test::writeFile(file, inputs[i]));
    command += " '" + file.string() + "'";
  }
  std::string output;
  ASSERT_EQ(0, zr24_test::runJudge(command, &output)) << output;
  std::istringstream lines(output);
  lines.imbue(std::locale::classic());
  for (const std::string& input : inputs) {
    std::uint64_t expected = 0;
    ASSERT_TRUE(lines >> expected);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data());
    EXPECT_EQ(expected, zr24_net::computeCrc32(bytes, input.size())) << "length " << input.size();
    const std::size_t half = input.size() / 2;
    EXPECT_EQ(expected, zr24_net::computeCrc32(bytes + half, input.size() - half,
                                               zr24_net::computeCrc32(bytes, half)));
  }
}

}  // namespace
