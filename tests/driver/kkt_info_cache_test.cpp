// The register information cache and GetLineLength against the emulated register: the
// commands of the first read (with and without a usable fiscal storage), none on the second,
// what is stored from which reply, the failures that store nothing, and the firmware
// shortcut, the font rule and the failures of GetLineLength through the dispatcher.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "driver/driver_core.h"
#include "driver/operation_handler.h"
#include "fixtures/register_emulator/register_emulator.h"
#include "tests/driver/driver_test_support.h"

namespace zr24_driver {
namespace {

using zr24_emulator::RegisterEmulator;
using zr24_emulator::Reply;
using zr24_emulator::toCp866;
using EmulatorRequest = zr24_emulator::Request;
using EmulatorState = zr24_emulator::DeviceState;

using zr24_driver_test::kRegisterId;
constexpr char kSeparator = '\x1C';

// One command as the register received it: the code and its fields.
using Sent = std::pair<int, std::vector<std::string>>;

// Connects a DriverCore to a TCP register emulator through the registry, with handlers for 0x02
// and 0x78 that tests steer through the members below.
class KktInfoTest : public ::testing::Test {
 protected:
  // Everything is set before connecting, and records are cleared afterwards, so the commands a
  // test sees are its own.
  void SetUp() override {
    ASSERT_TRUE(emulator_.startTcp(&error_)) << error_;
    emulator_.withState([](EmulatorState& state) {
      // Rows 0 and 1 of cell 30 are read but do not reach saleAddress; the address is built from
      // rows 2 and 3 joined by "{nl}".
      state.settings[{30, 0}] = "x";
      state.settings[{30, 1}] = "y";
      // Text is stored in CP866 on the register; the cache expects the same text back in UTF-8.
      state.settings[{30, 2}] = toCp866("ООО Ромашка");
      state.settings[{30, 3}] = toCp866("г. Тула, ул. Ленина, 1");
      state.settings[{85, 0}] = toCp866("Магазин №1");
      state.settings[{70, 0}] = "A-17";
      state.settings[{83, 0}] = "www.nalog.gov.ru";
      state.settings[{82, 0}] = "shop@example.ru";
      // Cell 7 row 0 is the font cell that GetLineLength reads before it asks for the width.
      state.settings[{7, 0}] = "0";
    });
    // 0x02: the numbers 23 (marking), 18 (width), 70 and 1, each with its echo.
    emulator_.setCommandHandler(0x02, [this](const EmulatorRequest& request, EmulatorState&) {
      const std::string number = request.field(0);
      // Any number listed in failing02_ answers with a device error, so a test can fail one read
      // and leave the others working.
      if (failing02_.count(number) != 0) return Reply::error(zr24_emulator::kCodeBadParameter);
      if (number == "23") return Reply::ok({"23", "0", "0", marking_});
      // Sub-number "4" gets wideWidth_ and any other gets width_. Font "2" leads to sub-number
      // "4", and the other fonts lead to "0".
      if (number == "18") return Reply::ok({"18", request.field(1) == "4" ? wideWidth_ : width_});
      if (number == "70") return Reply::ok({"70", firmware_});
      if (number == "1") return Reply::ok({"1", "0012345678901234"});
      // Numbers with no branch of their own get "0" after the echo.
      return Reply::ok({number, "0"});
    });
    // Only number 14 is answered. The first read expects ffdVersionFn "1.2" and ffdVersionKkt
    // "1.1" to come from this reply.
    emulator_.setCommandHandler(0x78, [](const EmulatorRequest& request, EmulatorState&) {
      if (request.field(0) != "14") return Reply::error(zr24_emulator::kCodeBadParameter);
      return Reply::ok({"14", "a", "b", "4", "c", "3"});
    });
    const OperationResult connected =
        core_.connectEquipment(zr24_driver_test::tcpConnectRequest(emulator_.port()));
    ASSERT_TRUE(connected.ok) << connected.message;
    // Connecting sends commands of its own; without clearing them, infoCommands and
    // requests().size() would count them.
    emulator_.clearRecords();
  }

  // The cached status is copied, only fnAvailable is changed, and the copy is written back, so
  // ensureKktInfo sends or skips 0x78 depending on it.
  void setFnUsable(bool usable) {
    KktStatusCache cache = registry().get(kRegisterId)->statusCache;
    cache.fnAvailable = usable;
    ASSERT_TRUE(registry().updateStatusCache(kRegisterId, cache));
  }
  // Replaces the whole info cache with a fresh one that holds only the firmware, so loaded returns
  // to its default and ensureKktInfo reads everything again.
  void setCachedFirmware(const std::string& firmware) {
    KktInfoCache info;
    info.firmwareVersion = firmware;
    ASSERT_TRUE(registry().updateKktInfo(kRegisterId, info));
  }
  // get() is dereferenced without a check, so the register's session must exist when this is
  // called.
  KktInfoCache cache() { return registry().get(kRegisterId)->kktInfo; }
  DeviceRegistry& registry() { return DriverCoreTestAccess::registry(core_); }

  // The commands of the information read, in the order received (status commands left out).
  std::vector<Sent> infoCommands() const {
    std::vector<Sent> out;
    for (const zr24_emulator::RecordedRequest& request : emulator_.requests()) {
      if (request.command == 0x02 || request.command == 0x11 || request.command == 0x78) {
        out.emplace_back(request.command, request.fields);
      }
    }
    return out;
  }

  OperationExecutionResult lineLength() {
    return handler_.execute(
        operations::kGetLineLength,
        "<GetLineLengthRequest version=\"1.0\" deviceId=\"" + std::string(kRegisterId) + "\"/>");
  }

  RegisterEmulator emulator_;
  // handler_ keeps a pointer to core_, so core_ must be declared first and built first.
  DriverCore core_{nullptr};
  OperationHandler handler_{&core_};
  std::string error_;
  // Read by the emulator's thread only while the test waits for a reply.
  std::map<std::string, bool> failing02_;
  // "3" has bit one set, so isMarking is true; for example "1" clears that bit and gives false.
  std::string marking_ = "3";
  std::string firmware_ = "665.4.41";
  std::string width_ = "48";
  // Width reported for sub-number "4", kept different from width_ so the test can tell which
  // sub-number went out.
  std::string wideWidth_ = "32";
};

// The eleven reads made in every case, in order, before the 0x78 that is sent only when the fiscal
// storage is usable.
const std::vector<Sent> kInfoReads = {
    {0x02, {"23"}},     {0x02, {"70"}},     {0x11, {"30", "0"}}, {0x11, {"30", "1"}},
    {0x11, {"30", "2"}}, {0x11, {"30", "3"}}, {0x11, {"85", "0"}}, {0x11, {"70", "0"}},
    {0x11, {"83", "0"}}, {0x11, {"82", "0"}}, {0x02, {"1"}}};

TEST_F(KktInfoTest, FirstReadSendsTwelveCommandsWithAFiscalStorageAndTheSecondNone) {
  setFnUsable(true);
  std::string error = "untouched";
  ASSERT_TRUE(core_.ensureKktInfo(kRegisterId, &error)) << error;
  std::vector<Sent> expected = kInfoReads;
  expected.push_back({0x78, {"14"}});
  EXPECT_EQ(expected, infoCommands());
  // requests() counts every command, so the twelve here show that no status command was mixed into
  // the read.
  EXPECT_EQ(12U, emulator_.requests().size());

  const KktInfoCache info = cache();
  EXPECT_TRUE(info.loaded);
  EXPECT_EQ("1.2", info.ffdVersionFn);
  EXPECT_EQ("1.1", info.ffdVersionKkt);
  EXPECT_TRUE(info.isMarking);
  EXPECT_EQ("ООО Ромашка{nl}г. Тула, ул. Ленина, 1", info.saleAddress);
  EXPECT_EQ("Магазин №1", info.saleLocation);
  EXPECT_EQ("A-17", info.automaticNumber);
  EXPECT_EQ("www.nalog.gov.ru", info.fnsUrl);
  EXPECT_EQ("shop@example.ru", info.senderEmail);
  EXPECT_EQ("665.4.41", info.firmwareVersion);
  EXPECT_EQ("0012345678901234", info.kktSerialNumber);

  emulator_.clearRecords();
  error = "untouched";
  EXPECT_TRUE(core_.ensureKktInfo(kRegisterId, &error));
  // When the cache is already loaded, the error text is left as it was and nothing is sent.
  EXPECT_EQ("untouched", error);
  EXPECT_TRUE(emulator_.requests().empty());
}

TEST_F(KktInfoTest, WithoutAUsableFiscalStorageElevenCommandsAndNoFfdVersions) {
  setFnUsable(false);
  // An empty address row 3 tests the joining of the address lines.
  emulator_.withState([](EmulatorState& state) { state.settings[{30, 3}] = ""; });
  ASSERT_TRUE(core_.ensureKktInfo(kRegisterId, nullptr));
  EXPECT_EQ(kInfoReads, infoCommands());
  EXPECT_EQ(0, emulator_.timesReceived(0x78));
  const KktInfoCache info = cache();
  EXPECT_TRUE(info.loaded);
  EXPECT_EQ("", info.ffdVersionFn);
  EXPECT_EQ("", info.ffdVersionKkt);
  EXPECT_EQ("ООО Ромашка", info.saleAddress);  // no "{nl}" after an empty second line
}

TEST_F(KktInfoTest, MarkingFlagIsBitOneOfTheThirdFieldAfterTheEcho) {
  const struct {
    std::string value;
    bool marking;
  } cases[] = {{"3", true}, {"2", true}, {"1", false}, {"x", false}, {"", false}};
  setFnUsable(false);
  for (const auto& c : cases) {
    marking_ = c.value;
    setCachedFirmware("");  // loaded false: read again
    ASSERT_TRUE(core_.ensureKktInfo(kRegisterId, nullptr)) << c.value;
    EXPECT_EQ(c.marking, cache().isMarking) << c.value;
  }
  // Two fields after the echo only.
  emulator_.setCommandHandler(0x02, [](const EmulatorRequest& request, EmulatorState&) {
    // With only two fields after the echo, the third field is missing and marking reads as false.
    return Reply::ok({request.field(0), "3", "3"});
  });
  setCachedFirmware("");
  ASSERT_TRUE(core_.ensureKktInfo(kRegisterId, nullptr));
  EXPECT_FALSE(cache().isMarking);
}

TEST_F(KktInfoTest, AFailedReadStoresNothingExceptWhenOnlyTheSerialNumberFails) {
  setFnUsable(true);
  // Erasing cell 83 row 0 makes its 0x11 read fail.
  emulator_.withState([](EmulatorState& state) { state.settings.erase({83, 0}); });
  std::string error;
  EXPECT_FALSE(core_.ensureKktInfo(kRegisterId, &error));
  EXPECT_NE("", error);
  EXPECT_FALSE(cache().loaded);
  // Values read before the failure, such as the firmware, are not kept either.
  EXPECT_EQ("", cache().firmwareVersion);
  // The read stopped at the failing cell, and each command went out with its attempts.
  const std::vector<Sent> sent = infoCommands();
  ASSERT_FALSE(sent.empty());
  // The failing cell is the last command recorded, so none of the later reads, including 0x78,
  // went out.
  EXPECT_EQ((Sent{0x11, {"83", "0"}}), sent.back());
  EXPECT_EQ(0, emulator_.timesReceived(0x78));

  emulator_.withState([](EmulatorState& state) { state.settings[{83, 0}] = "u"; });
  // Only the serial number read (0x02 number 1) fails this time. The read still succeeds and
  // stores everything else with an empty serial.
  failing02_["1"] = true;
  error.clear();
  EXPECT_TRUE(core_.ensureKktInfo(kRegisterId, &error));
  EXPECT_NE("", error);  // the serial number's failure text may stay
  EXPECT_TRUE(cache().loaded);
  EXPECT_EQ("", cache().kktSerialNumber);
  EXPECT_EQ("1.2", cache().ffdVersionFn);

  // The fiscal storage read failing fails the whole.
  setCachedFirmware("");
  failing02_.clear();
  emulator_.setCommandHandler(0x78, [](const EmulatorRequest&, EmulatorState&) {
    return Reply::error(zr24_emulator::kCodeBadParameter);
  });
  // setCachedFirmware reset loaded above; otherwise this call would answer from the cache and
  // never reach the failing 0x78.
  EXPECT_FALSE(core_.ensureKktInfo(kRegisterId, &error));
  EXPECT_FALSE(cache().loaded);
}

TEST_F(KktInfoTest, MissingSessionOrTransportIsReportedInTheErrorText) {
  std::string error;
  EXPECT_FALSE(core_.ensureKktInfo("nobody", &error));
  EXPECT_EQ("Device session is not found", error);
  // A null error pointer is accepted on failure as well.
  EXPECT_FALSE(core_.ensureKktInfo("nobody", nullptr));
  // A copy of the session under a new id has no transport of its own, which gives the second error
  // text.
  DeviceSession orphan = *registry().get(kRegisterId);
  orphan.deviceId = "orphan";
  ASSERT_TRUE(registry().upsert(orphan));
  EXPECT_FALSE(core_.ensureKktInfo("orphan", &error));
  EXPECT_EQ("Transport instance is not found", error);
  // Neither failure sent anything to the register.
  EXPECT_TRUE(emulator_.requests().empty());
}

TEST_F(KktInfoTest, LineLengthOfFirmware570IsFortyFourWithoutAnyCommand) {
  // A cached firmware starting "570" gives 44 without a command and leaves the session ready.
  setCachedFirmware("570.1.3");
  const OperationExecutionResult result = lineLength();
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ("44", result.output);
  EXPECT_TRUE(infoCommands().empty());
  EXPECT_EQ(DeviceState::kReady, registry().get(kRegisterId)->state);

  // Read from the register when not cached: stored, but the cache still reads everything.
  setCachedFirmware("");
  // With nothing cached, only the firmware is read (0x02 number 70); it is stored, but loaded
  // stays false.
  firmware_ = "570";
  ASSERT_EQ("44", lineLength().output);
  EXPECT_EQ((std::vector<Sent>{{0x02, {"70"}}}), infoCommands());
  EXPECT_EQ("570", cache().firmwareVersion);
  EXPECT_FALSE(cache().loaded);
}

TEST_F(KktInfoTest, LineLengthReadsTheFontCellAndTheWidthOtherwise) {
  const struct {
    std::string firmware;  // cached
    std::string font;
    std::string width;  // of the register's answer to the font's sub-number
    std::string subNumber;
  } cases[] = {{"57", "0", "48", "0"},      {"665.4.41", "2", "32", "4"},
               {"665.4.41", "1", "48", "0"}, {"665.4.41", "x", "48", "0"},
               {"5700", "2", "44", ""}};
  for (const auto& c : cases) {
    setCachedFirmware(c.firmware);
    emulator_.withState([&c](EmulatorState& state) { state.settings[{7, 0}] = c.font; });
    emulator_.clearRecords();
    const OperationExecutionResult result = lineLength();
    ASSERT_TRUE(result.ok) << c.firmware << " " << result.message;
    EXPECT_EQ(c.width, result.output) << c.firmware << " font " << c.font;
    if (c.subNumber.empty()) {
      EXPECT_TRUE(infoCommands().empty());
    } else {
      EXPECT_EQ((std::vector<Sent>{{0x11, {"7", "0"}}, {0x02, {"18", c.subNumber}}}),
                infoCommands())
          << c.font;
    }
  }
  // The firmware read failing is no failure: the width is read as usual.
  setCachedFirmware("");
  // The firmware read fails, yet the width is still read, and the negative width is passed through
  // unchanged while no firmware is stored.
  failing02_["70"] = true;
  emulator_.withState([](EmulatorState& state) { state.settings[{7, 0}] = "0"; });
  width_ = "-1";
  const OperationExecutionResult negative = lineLength();
  ASSERT_TRUE(negative.ok) << negative.message;
  EXPECT_EQ("-1", negative.output);
  EXPECT_EQ("", cache().firmwareVersion);
}

TEST_F(KktInfoTest, LineLengthFailuresAre3006StoredWithTheSessionReadyAgain) {
  setCachedFirmware("665.4.41");
  // A width that is not a number fails with 3006 on the core layer, and the error is stored in the
  // session, whose state and operation are back to ready and none.
  width_ = "wide";
  OperationExecutionResult result = lineLength();
  EXPECT_EQ(OperationErrorLayer::kCore, result.layer);
  EXPECT_EQ(3006, result.code);
  EXPECT_EQ("Invalid response for 0x02|18|x", result.message);
  DeviceSession session = *registry().get(kRegisterId);
  EXPECT_EQ(DeviceState::kReady, session.state);
  EXPECT_EQ(OperationCode::kNone, session.operation);
  EXPECT_EQ(3006, session.lastErrorCode);
  EXPECT_EQ("Invalid response for 0x02|18|x", session.lastErrorText);

  width_ = "48";
  // A device error on the width read also gives 3006, and its text is the one stored as
  // lastErrorText.
  failing02_["18"] = true;
  result = lineLength();
  EXPECT_EQ(3006, result.code);
  EXPECT_NE("", result.message);
  EXPECT_EQ(result.message, registry().get(kRegisterId)->lastErrorText);

  // Without the font cell the read fails before the width is asked for, and the session is still
  // left ready.
  emulator_.withState([](EmulatorState& state) { state.settings.erase({7, 0}); });
  result = lineLength();
  EXPECT_EQ(3006, result.code);
  EXPECT_EQ(DeviceState::kReady, registry().get(kRegisterId)->state);

  const OperationExecutionResult missing = handler_.execute(
      operations::kGetLineLength, "<GetLineLengthRequest version=\"1.0\" deviceId=\"none\"/>");
  // An unknown device id gives 3005 rather than 3006.
  EXPECT_EQ(3005, missing.code);
  EXPECT_EQ(OperationErrorLayer::kCore, missing.layer);
}

}  // namespace
}  // namespace zr24_driver
