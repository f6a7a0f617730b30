// FFD versions of the register and its fiscal storage, and the firmware gates that decide
// which document forms and register features the driver may use. Pure functions over
// texts: no state, no logging, no exceptions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace zr24_driver {

struct DeviceSession;
struct KktInfoCache;

// Brings any written form of an FFD version to "1.0", "1.05", "1.1" or "1.2": a single digit
// 1-4 is the protocol's FFD number; a text of three or more characters is matched by the
// version it contains. Empty text, other single characters, two-character texts and texts
// naming no version come back unchanged.
std::string normalizeFfdVersion(std::string_view text);
// The fiscal storage's field of 1C's register table: normalised, "1.05" written "1.0".
std::string toBpoFfdVersionFn(std::string_view text);
// The register's field of 1C's register table: normalised, "1.05" written "1.0.5".
std::string toBpoFfdVersionKkt(std::string_view text);

// The FFD versions in force for one register, with the flags check forming branches on.
// With an empty fiscal-storage version both flags are false: neither form applies.
struct FfdCapability {
  FfdCapability(std::string ffdKkt, std::string ffdFn, bool fnFfd12, bool fnFfdPre12,
                bool isMarking);

  // The versions of the register information cache, normalised back from its table forms.
  static FfdCapability fromKktInfo(const KktInfoCache& cache);
  // fromKktInfo of the session's cache.
  static FfdCapability fromSession(const DeviceSession& session);

  std::string ffdKkt;       // normalised register version
  std::string ffdFn;        // normalised fiscal-storage version
  bool fnFfd12 = false;     // ffdFn is exactly "1.2"
  bool fnFfdPre12 = false;  // ffdFn is neither empty nor "1.2"
  bool isMarking = false;   // the register works with marked goods
};

// Compares dotted firmware versions "major.minor.build" numerically (anything after the
// build digits is ignored): -1, 0 or 1. An empty `a` is below everything but an empty `b`;
// a malformed `a`, or an empty or malformed `b`, answers 1. A number too long for an int
// counts as malformed.
int compareFirmwareVersion(std::string_view a, std::string_view b);
// True when the firmware text is at or above the gate major.minor.build. An empty firmware
// text fails every gate; a non-empty text that is not a dotted version passes every gate.
bool isFirmwareAtLeast(std::string_view firmware, int major, int minor, int build);

}  // namespace zr24_driver
