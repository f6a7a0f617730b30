// CRC-32 as ZIP uses it (the reflected polynomial 0xEDB88320), for the log upload's ZIP
// writer. Pure functions over constant tables; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zr24_net {

// The CRC-32 of the bytes; pass the previous result to continue a running CRC (0 to
// start). Empty data leave the value unchanged.
std::uint32_t computeCrc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);

}  // namespace zr24_net
