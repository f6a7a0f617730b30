/*
 * Tests the FFD version helpers and the firmware comparison. Version texts in several spellings
 * are normalised to one form and written in the two register-table forms, which FfdCapability
 * reads back from a session's cached info. Dotted firmware versions are compared number by number,
 * and the gate check relies on that comparison. Each test walks a table with one SCOPED_TRACE per
 * row, so a failing row names itself.
 */
#include "driver/ffd_capability.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/device_session.h"

namespace {

using zr24_driver::compareFirmwareVersion;
using zr24_driver::isFirmwareAtLeast;

// One raw input text and its three expected results: the normalised version, the FN table form and
// the KKT table form.
struct VersionCase {
  const char* text;
  const char* normalized;
  const char* bpoFn;
  const char* bpoKkt;
};

// The rows cover the raw numbers 1 to 4, the table forms, versions with extra text around them,
// and texts that name no version. For example, "2" normalises to 1.05, is written 1.0 for the FN
// table and 1.0.5 for the KKT table.
const VersionCase kVersionCases[] = {
    {"", "", "", ""},
    {"1", "1.0", "1.0", "1.0"},
    {"2", "1.05", "1.0", "1.0.5"},  // the protocol's FFD numbers
    {"3", "1.1", "1.1", "1.1"},
    {"4", "1.2", "1.2", "1.2"},
    {"5", "5", "5", "5"},           // other single characters unchanged
    {"12", "12", "12", "12"},       // two characters are never rewritten
    {"1.", "1.", "1.", "1."},
    {"1.0", "1.0", "1.0", "1.0"},
    {"1.05", "1.05", "1.0", "1.0.5"},
    {"1.0.5", "1.05", "1.0", "1.0.5"},
    {"FFD 1.05", "1.05", "1.0", "1.0.5"},
    {"1.1", "1.1", "1.1", "1.1"},
    {"1.10", "1.1", "1.1", "1.1"},
    {"1.2", "1.2", "1.2", "1.2"},
    {"1.20", "1.2", "1.2", "1.2"},
    {"ФФД 1.2 (ФН)", "1.2", "1.2", "1.2"},
    {"1.1.2", "1.2", "1.2", "1.2"},  // "1.2" is looked for first, anywhere
    {"2.00", "2.00", "2.00", "2.00"},  // names no version: unchanged
    {"abc", "abc", "abc", "abc"},
};

// All three functions receive the same raw text, not each other's output, so each form is checked
// on its own.
TEST(FfdVersion, NormalisesAndWritesTheRegisterTableForms) {
  for (const VersionCase& c : kVersionCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.normalized, zr24_driver::normalizeFfdVersion(c.text));
    EXPECT_EQ(c.bpoFn, zr24_driver::toBpoFfdVersionFn(c.text));
    EXPECT_EQ(c.bpoKkt, zr24_driver::toBpoFfdVersionKkt(c.text));
  }
}

// Round trip from the KKT table form back to the version. The FN form of 1.05 is 1.0, so reading
// it back gives 1.0 and the .05 is lost.
TEST(FfdVersion, RegisterTableFormsNormaliseBackToTheirVersion) {
  // The cache stores the table forms; reading them back must give the version in force.
  for (const char* version : {"1.0", "1.05", "1.1", "1.2"}) {
    SCOPED_TRACE(version);
    EXPECT_EQ(version, zr24_driver::normalizeFfdVersion(zr24_driver::toBpoFfdVersionKkt(version)));
  }
  EXPECT_EQ("1.0", zr24_driver::normalizeFfdVersion(zr24_driver::toBpoFfdVersionFn("1.05")));
}

// The five positional arguments land in ffdKkt, ffdFn, fnFfd12, fnFfdPre12 and isMarking, in that
// order.
TEST(FfdCapability, ConstructorKeepsWhatItIsGiven) {
  const zr24_driver::FfdCapability capability("1.05", "1.2", true, false, true);
  EXPECT_EQ("1.05", capability.ffdKkt);
  EXPECT_EQ("1.2", capability.ffdFn);
  EXPECT_TRUE(capability.fnFfd12);
  EXPECT_FALSE(capability.fnFfdPre12);
  EXPECT_TRUE(capability.isMarking);
}

// fromKktInfo and fromSession must agree on every row. Cached table forms come back normalised,
// fnFfd12 holds only for an FN of 1.2 (raw "4" included), fnFfdPre12 holds for an FN below 1.2,
// and an empty FN sets neither.
TEST(FfdCapability, ReadsTheCachedTableFormsBack) {
  struct Case {
    const char* kkt;
    const char* fn;
    bool isMarking;
    const char* ffdKkt;
    const char* ffdFn;
    bool fnFfd12;
    bool fnFfdPre12;
  };
  const Case cases[] = {
      {"1.0.5", "1.2", true, "1.05", "1.2", true, false},
      {"1.0.5", "1.0", false, "1.05", "1.0", false, true},
      {"1.2", "1.1", false, "1.2", "1.1", false, true},
      {"1.2", "", true, "1.2", "", false, false},  // FN defaults: neither form applies
      {"", "", false, "", "", false, false},
      {"4", "4", false, "1.2", "1.2", true, false},  // a raw protocol number, normalised
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kkt) + " / " + c.fn);
    // A default session in which only the three kktInfo fields below are set.
    zr24_driver::DeviceSession session;
    session.kktInfo.ffdVersionKkt = c.kkt;
    session.kktInfo.ffdVersionFn = c.fn;
    session.kktInfo.isMarking = c.isMarking;
    // A braced list of both factory results, so each assertion below runs twice per row.
    for (const zr24_driver::FfdCapability& capability :
         {zr24_driver::FfdCapability::fromKktInfo(session.kktInfo),
          zr24_driver::FfdCapability::fromSession(session)}) {
      EXPECT_EQ(c.ffdKkt, capability.ffdKkt);
      EXPECT_EQ(c.ffdFn, capability.ffdFn);
      EXPECT_EQ(c.fnFfd12, capability.fnFfd12);
      EXPECT_EQ(c.fnFfdPre12, capability.fnFfdPre12);
      EXPECT_EQ(c.isMarking, capability.isMarking);
    }
  }
}

// Two texts and the exact result expected from comparing them: 1, 0 or -1.
struct CompareCase {
  const char* a;
  const char* b;
  int expected;
};

// Parts compare as numbers, so 665.10.1 beats 665.4.99; leading zeros and text after the build are
// ignored. An empty first text gives -1 unless the second is also empty. Otherwise a malformed
// text on either side, or an empty second text, gives 1. Digit runs too long for an int count as
// malformed, while INT_MAX itself still compares normally.
const CompareCase kCompareCases[] = {
    {"665.4.35", "665.4.24", 1},
    {"665.4.24", "665.4.24", 0},
    {"565.1.42", "665.4.42", -1},
    {"665.10.1", "665.4.99", 1},  // numbers, not text
    {"665.4.9", "665.4.10", -1},
    {"665.4.35abc", "665.4.35", 0},  // whatever follows the build is ignored
    {"665.4.35-rc.2", "665.4.35", 0},
    {"0665.04.035", "665.4.35", 0},
    {"665.4", "665.4.24", 1},  // malformed first text
    {"665.4", "", 1},
    {"665..4", "1.2.3", 1},
    {"665.4.", "1.2.3", 1},
    {".665.4.1", "1.2.3", 1},
    {"665 .4.1", "1.2.3", 1},
    {"570", "1.2.3", 1},
    {"", "", 0},
    {"", "665.4.24", -1},
    {"", "garbage", -1},
    {"665.4.24", "", 1},
    {"665.4.24", "665.4", 1},  // malformed second text
    {"1.2.3", "9.9.x", 1},
    // Digit runs too long for an int compare as malformed, never as a wrapped number.
    {"99999999999.4.24", "665.4.24", 1},
    {"665.4.4294967297", "665.4.24", 1},
    {"665.4.24", "665.99999999999999999999.1", 1},
    {"2147483647.0.0", "2147483646.0.0", 1},
    {"2147483646.0.0", "2147483647.0.0", -1},
};

// The exact value is checked, not only its sign.
TEST(FirmwareVersion, ComparesDottedVersionsNumerically) {
  for (const CompareCase& c : kCompareCases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(c.expected, compareFirmwareVersion(c.a, c.b));
  }
}

// The firmware text, the gate's three parts, and whether that firmware passes the gate.
struct GateCase {
  const char* firmware;
  int major;
  int minor;
  int build;
  bool passes;
};

// These follow the comparison rules: empty firmware fails every gate, even 0.0.0, and text without
// the dotted form passes every gate, even 999.999.999. For example, 665.4.41 fails the gate
// 665.4.42 but passes 565.1.42.
const GateCase kGateCases[] = {
    {"665.4.24", 665, 4, 24, true},
    {"665.4.23", 665, 4, 24, false},
    {"665.4.34", 665, 4, 35, false},
    {"665.4.35", 665, 4, 35, true},
    {"665.4.41", 665, 4, 42, false},
    {"665.4.41", 565, 1, 42, true},  // the other family's gate is lower
    {"565.1.41", 565, 1, 42, false},
    {"565.1.42", 565, 1, 42, true},
    {"", 665, 4, 24, false},  // no firmware text: below every gate
    {"", 0, 0, 0, false},
    {"57", 665, 4, 24, true},  // not a dotted version: passes every gate
    {"570ABC", 999, 999, 999, true},
    {"99999999999.0.0", 665, 4, 24, true},  // malformed, like any text without the form
};

// Passing means at or above the gate, so 665.4.35 passes its own gate of 665.4.35.
TEST(FirmwareVersion, GatesPassAtOrAboveTheirVersion) {
  for (const GateCase& c : kGateCases) {
    SCOPED_TRACE(std::string(c.firmware) + " >= " + std::to_string(c.major) + "." +
                 std::to_string(c.minor) + "." + std::to_string(c.build));
    EXPECT_EQ(c.passes, isFirmwareAtLeast(c.firmware, c.major, c.minor, c.build));
  }
}

}  // namespace
