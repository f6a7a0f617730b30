// MD5 (RFC 1321) of a whole buffer, for the "ETag" header of the log upload and its log
// line. The driver's own implementation; no cryptographic library. Thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zr24_net {

using Md5Digest = std::array<std::uint8_t, 16>;

// The 16 digest bytes: state words A, B, C, D, each low byte first.
Md5Digest md5Digest(std::string_view data);
Md5Digest md5Digest(const std::vector<std::uint8_t>& data);

// 32 lower-case hex digits.
std::string md5Hex(std::string_view data);
std::string md5Hex(const std::vector<std::uint8_t>& data);

// Standard Base64 with padding: 24 characters ending in "==".
std::string md5Base64(std::string_view data);
std::string md5Base64(const std::vector<std::uint8_t>& data);

}  // namespace zr24_net
