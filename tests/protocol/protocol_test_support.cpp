#include "protocol/protocol_test_support.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fixtures/log_folder/log_folder.h"
#include "logging/logger.h"

namespace zr24_protocol_test {
namespace {

// The driver's log goes into a folder of this test program's own, removed at exit (after
// the logger, which is built later and so destroyed first).
const zr24_test::LogFolderForTests g_logDirectoryForTests("zr24-protocol-test");

char hexDigit(unsigned value) { return "0123456789ABCDEF"[value & 0x0F]; }

}  // namespace

// Read without streams or the C library, so that the process locale cannot bite.
std::string bytesFromHex(std::string_view hex) {
  std::string out;
  std::size_t pos = 0;
  while ((pos = hex.find_first_not_of(' ', pos)) != std::string_view::npos) {
    const std::size_t end = std::min(hex.find(' ', pos), hex.size());
    unsigned value = 0;
    std::from_chars(hex.data() + pos, hex.data() + end, value, 16);
    out.push_back(static_cast<char>(value));
    pos = end;
  }
  return out;
}

std::string hexFromBytes(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(hexDigit(static_cast<unsigned char>(c) >> 4));
    out.push_back(hexDigit(static_cast<unsigned char>(c)));
  }
  return out;
}

LogTail::LogTail() : path_(zr24_logging::Logger::instance().activeLogPath().string()) {
  std::error_code ec;
  offset_ = std::filesystem::file_size(path_, ec);
  if (ec) offset_ = 0;
}

std::string LogTail::text() const {
  std::ifstream in(path_, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return offset_ < all.size() ? all.substr(static_cast<std::size_t>(offset_)) : std::string();
}

int LogTail::count(std::string_view needle) const {
  const std::string all = text();
  int n = 0;
  for (std::size_t pos = all.find(needle); pos != std::string::npos;
       pos = all.find(needle, pos + needle.size())) {
    ++n;
  }
  return n;
}

}  // namespace zr24_protocol_test
