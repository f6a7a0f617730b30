/*
 * Brings the FFD version texts of the register and its fiscal storage to one spelling, and
 * compares dotted firmware versions numerically. normalizeFfdVersion is the base of the two
 * converters to 1C's spellings and of FfdCapability, whose flags come from the normalised
 * fiscal-storage version. The firmware comparison parses both texts into three ints and compares
 * them field by field. isFirmwareAtLeast writes its gate as a dotted text and reuses that
 * comparison.
 */
#include "driver/ffd_capability.h"

#include <array>
#include <charconv>
#include <system_error>
#include <utility>

#include "driver/device_session.h"

namespace zr24_driver {
namespace {

struct VersionPattern {
  std::string_view contained;
  std::string_view version;
};

// Checked in this order: the first text found anywhere wins, so "1.20" reads as "1.2" and
// "1.0.5" is caught before the "1.0" it begins with.
constexpr std::array<VersionPattern, 5> kVersionPatterns{{
    {"1.2", "1.2"},
    {"1.1", "1.1"},
    {"1.0.5", "1.05"},
    {"1.05", "1.05"},
    {"1.0", "1.0"},
}};

// The register's FFD numbers 1 to 4.
constexpr std::array<std::string_view, 4> kFfdByNumber{{"1.0", "1.05", "1.1", "1.2"}};

struct FirmwareVersion {
  int major = 0;
  int minor = 0;
  int build = 0;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads one run of digits at `pos` into `out`; false when there is none or it does not fit
// an int.
bool readNumber(std::string_view text, std::size_t* pos, int* out) {
  std::size_t end = *pos;
  while (end < text.size() && isDigit(text[end])) ++end;
  if (end == *pos) return false;
  // from_chars reports a run too long for an int as result_out_of_range, so that run counts as no
  // number.
  const std::from_chars_result r = std::from_chars(text.data() + *pos, text.data() + end, *out);
  if (r.ec != std::errc() || r.ptr != text.data() + end) return false;
  *pos = end;
  return true;
}

bool readDot(std::string_view text, std::size_t* pos) {
  if (*pos >= text.size() || text[*pos] != '.') return false;
  ++*pos;
  return true;
}

// "major.minor.build", whatever follows the build digits ignored.
bool parseFirmwareVersion(std::string_view text, FirmwareVersion* out) {
  std::size_t pos = 0;
  // The && chain stops at the first part that fails, so `out` may hold only the parts read before
  // it.
  return readNumber(text, &pos, &out->major) && readDot(text, &pos) &&
         readNumber(text, &pos, &out->minor) && readDot(text, &pos) &&
         readNumber(text, &pos, &out->build);
}

int compareInts(int a, int b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

std::string normalizeFfdVersion(std::string_view text) {
  if (text.size() == 1) {
    const char c = text[0];
    // The digit is the FFD number counted from 1: '3' gives index 2, "1.1".
    if (c >= '1' && c <= '4') return std::string(kFfdByNumber[static_cast<std::size_t>(c - '1')]);
    return std::string(text);
  }
  // Every pattern is at least three characters long, so a two-character text cannot contain one.
  if (text.size() < 3) return std::string(text);
  for (const VersionPattern& pattern : kVersionPatterns) {
    // A text such as "ФФД 1.05" misses "1.2", "1.1" and "1.0.5", then matches "1.05".
    if (text.find(pattern.contained) != std::string_view::npos) {
      return std::string(pattern.version);
    }
  }
  return std::string(text);
}

std::string toBpoFfdVersionFn(std::string_view text) {
  std::string version = normalizeFfdVersion(text);
  return version == "1.05" ? std::string("1.0") : version;
}

std::string toBpoFfdVersionKkt(std::string_view text) {
  std::string version = normalizeFfdVersion(text);
  return version == "1.05" ? std::string("1.0.5") : version;
}

FfdCapability::FfdCapability(std::string ffdKktValue, std::string ffdFnValue, bool fnFfd12Value,
                             bool fnFfdPre12Value, bool isMarkingValue)
    : ffdKkt(std::move(ffdKktValue)),
      ffdFn(std::move(ffdFnValue)),
      fnFfd12(fnFfd12Value),
      fnFfdPre12(fnFfdPre12Value),
      isMarking(isMarkingValue) {}

FfdCapability FfdCapability::fromKktInfo(const KktInfoCache& cache) {
  std::string ffdFn = normalizeFfdVersion(cache.ffdVersionFn);
  const bool fnFfd12 = ffdFn == "1.2";
  // An unrecognised non-empty text still counts as earlier than 1.2.
  const bool fnFfdPre12 = !ffdFn.empty() && !fnFfd12;
  return FfdCapability(normalizeFfdVersion(cache.ffdVersionKkt), std::move(ffdFn), fnFfd12,
                       fnFfdPre12, cache.isMarking);
}

FfdCapability FfdCapability::fromSession(const DeviceSession& session) {
  return fromKktInfo(session.kktInfo);
}

int compareFirmwareVersion(std::string_view a, std::string_view b) {
  if (a.empty()) return b.empty() ? 0 : -1;
  FirmwareVersion left;
  FirmwareVersion right;
  // A malformed `a` answers 1 before `b` is looked at, even when `b` is malformed too.
  if (!parseFirmwareVersion(a, &left)) return 1;
  if (b.empty() || !parseFirmwareVersion(b, &right)) return 1;
  // "665.4.30" against "665.4.24": the major and minor parts are equal and build 30 > 24, so 1.
  if (const int c = compareInts(left.major, right.major); c != 0) return c;
  if (const int c = compareInts(left.minor, right.minor); c != 0) return c;
  return compareInts(left.build, right.build);
}

bool isFirmwareAtLeast(std::string_view firmware, int major, int minor, int build) {
  const std::string gate =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
  return compareFirmwareVersion(firmware, gate) >= 0;
}

}  // namespace zr24_driver
