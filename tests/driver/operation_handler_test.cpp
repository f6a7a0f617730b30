// The dispatcher end to end: internal request documents as the add-in writes them go through
// OperationHandler::execute to the core and the emulated register; the layer and code of
// every kind of failure, the failure log (one line per failure, none per success, long texts
// cut in the log only) and the life-cycle cases.
#include "driver/operation_handler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver_core.h"
#include "fixtures/register_emulator/register_emulator.h"
#include "fixtures/temp_folder/temp_folder.h"
#include "logging/logger.h"
#include "tests/driver/driver_test_support.h"

namespace zr24_driver {
namespace {

using zr24_emulator::RegisterEmulator;
using zr24_emulator::Reply;
using EmulatorRequest = zr24_emulator::Request;
using EmulatorState = zr24_emulator::DeviceState;

using zr24_driver_test::kRegisterId;

// Each test runs in a process of its own (one CTest case each): the log goes to a home
// folder of this process, set before the logger is first used.
class LogHome {
 public:
  // The folder is a function-local static, so it is created once per process on the first call and
  // lives until exit. install() and every later call share the same path.
  static const zr24_test::TempFolder& folder() {
    static const zr24_test::TempFolder home("zr24-dispatch");
    return home;
  }
  // Overwrites HOME (the third argument 1 forces the overwrite), so the logger puts its log under
  // the temporary folder. It must run before the first Logger::instance call in the process, or
  // the log lands elsewhere.
  static void install() { ::setenv("HOME", folder().path().c_str(), 1); }
};

// What the log file holds beyond the offset noted when the tail was made.
class LogTail {
 public:
  // path_ is declared before offset_, so it is set first and read() can measure the file's current
  // size. text() then skips everything logged before this tail was made.
  LogTail() : path_(zr24_logging::Logger::instance().activeLogPath()), offset_(read().size()) {}
  // Reads the whole file again on each call and drops the first offset_ bytes, so each call sees
  // all lines written since construction.
  std::string text() const { return read().substr(offset_); }
  // Lines written by the dispatcher.
  std::vector<std::string> handlerLines() const {
    // Splits on '\n' by hand. A last line without a newline is still taken whole, because end
    // falls back to the text size. Example: "x\nOperationHandler y" yields one match, the second
    // line.
    std::vector<std::string> lines;
    const std::string all = text();
    std::size_t start = 0;
    while (start < all.size()) {
      std::size_t end = all.find('\n', start);
      if (end == std::string::npos) end = all.size();
      const std::string line = all.substr(start, end - start);
      // Only lines that contain the dispatcher's name are kept, so lines from other loggers
      // written between the offset and now do not change the counts checked.
      if (line.find("OperationHandler") != std::string::npos) lines.push_back(line);
      start = end + 1;
    }
    return lines;
  }

 private:
  // Binary mode keeps the byte count equal to the file size, so offset_ lines up with the later
  // reads.
  std::string read() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::filesystem::path path_;
  std::size_t offset_;
};

// Builds a minimal version 1.0 request whose root element is the given name. For example,
// deviceRequest("EquipmentTestRequest") yields <EquipmentTestRequest version="1.0" deviceId="…"/>
// with kRegisterId.
std::string deviceRequest(const std::string& root, const std::string& deviceId = kRegisterId) {
  return "<" + root + " version=\"1.0\" deviceId=\"" + deviceId + "\"/>";
}

class DispatcherTest : public ::testing::Test {
 protected:
  // Runs once before any test body of the suite, so HOME is in place before any LogTail asks the
  // logger for its path.
  static void SetUpTestSuite() { LogHome::install(); }
  // Every test gets a fresh emulator listening on TCP. The port it picked is read later through
  // emulator_.port().
  void SetUp() override { ASSERT_TRUE(emulator_.startTcp(&error_)) << error_; }

  // The address and port select the emulator. The successful connect's output is compared with
  // kRegisterId, not with the deviceId attribute written here.
  std::string connectRequest(int port) const {
    return "<ConnectEquipmentRequest version=\"1.0\" deviceId=\"dev-1\" address=\"127.0.0.1\" "
           "port=\"" +
           std::to_string(port) + "\" timeoutMs=\"1500\" retryCount=\"2\"/>";
  }
  // Goes through the dispatcher with a request aimed at this test's emulator port, so the reading,
  // the core call and the failure logging are all exercised.
  OperationExecutionResult connect() {
    return handler_.execute(operations::kConnectEquipment, connectRequest(emulator_.port()));
  }
  DeviceRegistry& registry() { return DriverCoreTestAccess::registry(core_); }
  int sent(std::uint8_t command) const { return emulator_.timesReceived(command); }

  RegisterEmulator emulator_;
  // The core is built with a null transport factory. handler_ keeps a pointer to core_, so core_
  // must be declared, and therefore constructed, before it.
  DriverCore core_{nullptr};
  OperationHandler handler_{&core_};
  std::string error_;
};

// Checks the whole failure shape: not ok, the given layer and code, the exact message, empty
// output and aux of -1. The layers are compared as int so gtest can print them.
void expectFailure(const OperationExecutionResult& result, OperationErrorLayer layer, int code,
                   const std::string& message) {
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(static_cast<int>(layer), static_cast<int>(result.layer));
  EXPECT_EQ(code, result.code);
  EXPECT_EQ(message, result.message);
  EXPECT_EQ("", result.output);
  EXPECT_EQ(-1, result.aux);
}

// The list is in operation-code order, 1 and then 3 to 25. The descriptor test depends on this
// order, and code 2 is deliberately absent.
const OperationDescriptor* const kAllDescriptors[] = {
    &operations::kEquipmentParameters, &operations::kConnectEquipment,
    &operations::kEquipmentTest, &operations::kGetDataKkt, &operations::kDisconnectEquipment,
    &operations::kEquipmentAutoSetup, &operations::kOpenShift, &operations::kCloseShift,
    &operations::kCashInOutcome, &operations::kPrintTextDocument, &operations::kProcessCheck,
    &operations::kProcessCorrectionCheck, &operations::kOpenSessionRegistrationKm,
    &operations::kRequestKm, &operations::kGetProcessingKmResult, &operations::kConfirmKm,
    &operations::kCloseSessionRegistrationKm, &operations::kGetCurrentStatus,
    &operations::kOpenCashDrawer, &operations::kGetLineLength, &operations::kPrintXReport,
    &operations::kPrintCheckCopy, &operations::kOperationFn,
    &operations::kReportCurrentStatusOfSettlements};

TEST(OperationDescriptors, CoverCodesOneAndThreeToTwentyFiveWithTheMethodNames) {
  // 24 entries are code 1 plus the 23 codes from 3 to 25.
  ASSERT_EQ(24U, std::size(kAllDescriptors));
  int expected = 1;
  for (const OperationDescriptor* descriptor : kAllDescriptors) {
    EXPECT_EQ(expected, static_cast<int>(descriptor->operationCode)) << descriptor->name;
    // After 1 the expected code jumps to 3, then rises by one: 1, 3, 4, … 25.
    expected = expected == 1 ? 3 : expected + 1;
  }
  // These names keep the upper-case letter groups (KKT, KM, FN) exactly as written here.
  EXPECT_EQ("GetDataKKT", operations::kGetDataKkt.name);
  EXPECT_EQ("OpenSessionRegistrationKM", operations::kOpenSessionRegistrationKm.name);
  EXPECT_EQ("GetProcessingKMResult", operations::kGetProcessingKmResult.name);
  EXPECT_EQ("CloseSessionRegistrationKM", operations::kCloseSessionRegistrationKm.name);
  EXPECT_EQ("OperationFN", operations::kOperationFn.name);
  EXPECT_EQ("ReportCurrentStatusOfSettlements",
            operations::kReportCurrentStatusOfSettlements.name);
}

TEST(FailureLogMessage, CutsTextsLongerThanFiveThousandBytesOnly) {
  const std::string exact(5000, 'a');
  // A text of exactly 5000 bytes is at the limit and is kept whole, with no suffix.
  EXPECT_EQ("error code=3006 message=" + exact, failureLogMessage(3006, exact));
  // The cut counts bytes: a two-byte character straddling the limit is split.
  std::string longer(4999, 'b');
  // 4999 bytes plus two more make 5001. The cut keeps the first 5000, ending between the
  // character's two bytes, and then appends the suffix.
  longer += "\xD0\x96";
  EXPECT_EQ("error code=-7 message=" + longer.substr(0, 5000) + "...(truncated)",
            failureLogMessage(-7, longer));
  // An empty message still gives the full prefix, with nothing after message=.
  EXPECT_EQ("error code=0 message=", failureLogMessage(0, ""));
}

TEST_F(DispatcherTest, NullCoreRefusesEveryDescriptorAndTheLocalizationCode) {
  // A handler without a core must refuse every operation in its own layer with 3098, before
  // reading or sending anything.
  const OperationHandler nullHandler(nullptr);
  // Code 2 is not among the descriptors, so it is built by hand.
  const OperationDescriptor localization{static_cast<OperationCode>(2), "Localization"};
  LogTail tail;
  int calls = 0;
  for (const OperationDescriptor* descriptor : kAllDescriptors) {
    // connectRequest(1) is a well-formed document, so the refusal cannot come from reading the
    // request.
    expectFailure(nullHandler.execute(*descriptor, connectRequest(1)),
                  OperationErrorLayer::kHandler, 3098, "Operation handler is not initialized");
    ++calls;
  }
  expectFailure(nullHandler.execute(localization, ""), OperationErrorLayer::kHandler, 3098,
                "Operation handler is not initialized");
  ++calls;
  const std::vector<std::string> lines = tail.handlerLines();
  // One log line per refused call: 24 descriptors plus the code 2 call make 25. The first names
  // the first descriptor and the last names Localization.
  ASSERT_EQ(static_cast<std::size_t>(calls), lines.size());
  EXPECT_NE(std::string::npos, lines.front().find("EquipmentParameters"));
  EXPECT_NE(std::string::npos,
            lines.front().find("error code=3098 message=Operation handler is not initialized"));
  EXPECT_NE(std::string::npos, lines.back().find("Localization"));
  // No refused call reached the emulator.
  EXPECT_EQ(0, emulator_.connectionCount());
}

TEST_F(DispatcherTest, FrameCodesAreAnsweredWithoutReadingTheRequest) {
  LogTail tail;
  const OperationDescriptor localization{static_cast<OperationCode>(2), "Localization"};
  // Code 2 answers the same fixed document whatever the request holds: empty, broken, or another
  // operation's root.
  for (const std::string request : {"", "<junk", "<ConnectEquipmentRequest/>"}) {
    const OperationExecutionResult result = handler_.execute(localization, request);
    EXPECT_TRUE(result.ok);
    // 82 bytes is the length of the literal that follows.
    EXPECT_EQ(82U, result.output.size());
    EXPECT_EQ(
        "<Localization><String id=\"driver.description\" value=\"ZR24 driver\"/></Localization>",
        result.output);
    EXPECT_EQ(-1, result.aux);
  }
  // These successes write no dispatcher log line.
  EXPECT_TRUE(tail.handlerLines().empty());

  const std::string valid = connectRequest(emulator_.port());
  // kNone is turned away by the handler itself (3099). Codes past 25 are passed on to the core and
  // come back as 3100.
  expectFailure(handler_.execute({OperationCode::kNone, "None"}, valid),
                OperationErrorLayer::kHandler, 3099, "Operation is not supported by handler");
  for (int code : {26, 27, 200, 255}) {
    expectFailure(handler_.execute({static_cast<OperationCode>(code), "Beyond"}, valid),
                  OperationErrorLayer::kCore, 3100, "Operation is not supported");
  }
  // Five failures, five lines: one for kNone and one each for 26, 27, 200 and 255.
  EXPECT_EQ(5U, tail.handlerLines().size());
  EXPECT_EQ(0, emulator_.connectionCount());
}

TEST_F(DispatcherTest, EmptyOrForeignRequestsAreContractFailuresWithoutACoreCall) {
  // For these operations a bad request must fail in the contract layer before any core call is
  // made.
  const OperationDescriptor* const wired[] = {
      &operations::kEquipmentParameters, &operations::kConnectEquipment,
      &operations::kEquipmentTest, &operations::kDisconnectEquipment,
      &operations::kEquipmentAutoSetup, &operations::kGetLineLength,
      &operations::kGetDataKkt, &operations::kCashInOutcome, &operations::kPrintTextDocument,
      &operations::kPrintXReport, &operations::kPrintCheckCopy};
  LogTail tail;
  for (const OperationDescriptor* descriptor : wired) {
    // An empty request gives contract code 2001.
    const OperationExecutionResult empty = handler_.execute(*descriptor, "");
    EXPECT_FALSE(empty.ok) << descriptor->name;
    EXPECT_EQ(OperationErrorLayer::kContract, empty.layer) << descriptor->name;
    EXPECT_EQ(2001, empty.code) << descriptor->name;
    // A well-formed document with another operation's root element gives 2005.
    const OperationExecutionResult foreign =
        handler_.execute(*descriptor, deviceRequest("OpenCashDrawerRequest"));
    EXPECT_EQ(OperationErrorLayer::kContract, foreign.layer) << descriptor->name;
    EXPECT_EQ(2005, foreign.code) << descriptor->name;
    EXPECT_EQ("Unexpected XML root element", foreign.message) << descriptor->name;
  }
  // A version the readers do not know, and a settings request without its equipment type.
  expectFailure(handler_.execute(operations::kEquipmentTest,
                                 "<EquipmentTestRequest version=\"2.0\" deviceId=\"A\"/>"),
                OperationErrorLayer::kContract, 2002, "Unsupported contract version");
  // A settings request without equipmentType gives 2003.
  const OperationExecutionResult noType = handler_.execute(
      operations::kEquipmentParameters, "<EquipmentParametersRequest version=\"1.0\"/>");
  EXPECT_EQ(OperationErrorLayer::kContract, noType.layer);
  EXPECT_EQ(2003, noType.code);
  // Each listed operation logs two failures, and the version and missing-type cases add two more:
  // 2 × 11 + 2 = 24.
  EXPECT_EQ(2 * std::size(wired) + 2, tail.handlerLines().size());
  EXPECT_EQ(0, emulator_.connectionCount());
}

TEST_F(DispatcherTest, EveryOtherOperationReadsItsRequestBeforeTheCore) {
  const OperationDescriptor* const operations[] = {
      &operations::kOpenShift, &operations::kCloseShift, &operations::kProcessCheck,
      &operations::kProcessCorrectionCheck, &operations::kOpenSessionRegistrationKm,
      &operations::kRequestKm, &operations::kGetProcessingKmResult, &operations::kConfirmKm,
      &operations::kCloseSessionRegistrationKm, &operations::kGetCurrentStatus,
      &operations::kOpenCashDrawer, &operations::kOperationFn,
      &operations::kReportCurrentStatusOfSettlements};
  LogTail tail;
  // All 13 of these also fail with 2001 on an empty request, which shows the request is read
  // before the core is asked.
  for (const OperationDescriptor* descriptor : operations) {
    const OperationExecutionResult empty = handler_.execute(*descriptor, "");
    EXPECT_FALSE(empty.ok) << descriptor->name;
    EXPECT_EQ(OperationErrorLayer::kContract, empty.layer) << descriptor->name;
    EXPECT_EQ(2001, empty.code) << descriptor->name;
  }
  const std::vector<std::string> lines = tail.handlerLines();
  // One line per operation in call order, so lines[0] is OpenShift and lines[12] is the last entry
  // of the list.
  ASSERT_EQ(std::size(operations), lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("OpenShift"));
  EXPECT_NE(std::string::npos, lines[12].find("ReportCurrentStatusOfSettlements"));
  EXPECT_EQ(0, emulator_.connectionCount());
}

TEST_F(DispatcherTest, LifeCycleThroughTheDispatcherLogsOnlyItsFailures) {
  LogTail tail;
  // A successful connect carries the register id as output, layer kNone, code 0 and aux -1.
  const OperationExecutionResult connected = connect();
  ASSERT_TRUE(connected.ok) << connected.message;
  EXPECT_EQ(kRegisterId, connected.output);
  EXPECT_EQ(OperationErrorLayer::kNone, connected.layer);
  EXPECT_EQ(0, connected.code);
  EXPECT_EQ(-1, connected.aux);

  // A second connect of the same register fails in the core.
  expectFailure(connect(), OperationErrorLayer::kCore, 3001, "Device session already exists");

  const OperationExecutionResult ping = handler_.execute(
      operations::kEquipmentTest, deviceRequest("EquipmentTestRequest"));
  ASSERT_TRUE(ping.ok) << ping.message;
  // A plain test answers PING_OK. Setting fullTest to 1 makes the answer the longer text with the
  // serial number and firmware version.
  EXPECT_EQ("PING_OK", ping.output);
  const OperationExecutionResult full = handler_.execute(
      operations::kEquipmentTest,
      "<EquipmentTestRequest version=\"1.0\" deviceId=\"" + std::string(kRegisterId) +
          "\" fullTest=\"1\"/>");
  ASSERT_TRUE(full.ok) << full.message;
  EXPECT_EQ("Устройство с зав. № 0000000000000001, версия прошивки 3.4.7", full.output);

  const OperationExecutionResult setup = handler_.execute(
      operations::kEquipmentAutoSetup, deviceRequest("EquipmentAutoSetupRequest"));
  ASSERT_TRUE(setup.ok) << setup.message;
  EXPECT_NE(std::string::npos, setup.output.find("AUTO_SETUP_OK")) << setup.output;

  const OperationExecutionResult form = handler_.execute(
      operations::kEquipmentParameters,
      "<EquipmentParametersRequest version=\"1.0\" equipmentType=\"ККТ\"/>");
  ASSERT_TRUE(form.ok) << form.message;
  // The settings form starts with the XML declaration at offset 0 and contains no __ZR24_ text.
  EXPECT_EQ(0U, form.output.find("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>"));
  EXPECT_EQ(std::string::npos, form.output.find("__ZR24_"));

  const OperationExecutionResult gone = handler_.execute(
      operations::kDisconnectEquipment, deviceRequest("DisconnectEquipmentRequest"));
  ASSERT_TRUE(gone.ok) << gone.message;
  // A successful disconnect has empty output.
  EXPECT_EQ("", gone.output);

  // Snapshot of the connection count, used to show that the next three failures open no
  // connection.
  const int connectionsBefore = emulator_.connectionCount();
  // After the disconnect the session is gone, so each of these calls fails in the core with 3005.
  expectFailure(handler_.execute(operations::kEquipmentAutoSetup,
                                 deviceRequest("EquipmentAutoSetupRequest")),
                OperationErrorLayer::kCore, 3005, "Device session is not found");
  expectFailure(handler_.execute(operations::kEquipmentTest,
                                 deviceRequest("EquipmentTestRequest")),
                OperationErrorLayer::kCore, 3005, "Device session is not found");
  expectFailure(handler_.execute(operations::kDisconnectEquipment,
                                 deviceRequest("DisconnectEquipmentRequest")),
                OperationErrorLayer::kCore, 3005, "Device session is not found");
  EXPECT_EQ(connectionsBefore, emulator_.connectionCount());

  // Nothing listens on the port of a stopped emulator: the connect fails with 3003.
  const int port = emulator_.port();
  // After stop() nothing listens at the saved port.
  emulator_.stop();
  const OperationExecutionResult refused =
      handler_.execute(operations::kConnectEquipment, connectRequest(port));
  EXPECT_EQ(OperationErrorLayer::kCore, refused.layer);
  EXPECT_EQ(3003, refused.code);

  const std::vector<std::string> lines = tail.handlerLines();
  // Five lines come from five failures: the duplicate connect, the three 3005 calls and the
  // refused connect. The six successes add none.
  ASSERT_EQ(5U, lines.size()) << tail.text();
  EXPECT_NE(std::string::npos,
            lines[0].find("error code=3001 message=Device session already exists"));
  // lines[1] belongs to the first 3005 call, the auto setup.
  EXPECT_NE(std::string::npos, lines[1].find("EquipmentAutoSetup"));
  EXPECT_NE(std::string::npos, lines[4].find("ConnectEquipment"));
}

TEST_F(DispatcherTest, AFailureTextOverFiveThousandBytesIsReturnedWholeAndLoggedCut) {
  ASSERT_TRUE(connect().ok);
  // The register refuses the font cell with error 01 and hands out a long explanation.
  const std::string info(6000, 'Z');
  // Replaces the emulator's reply to command 0x11 with an error, after putting 6000 bytes of extra
  // text into its state.
  emulator_.setCommandHandler(0x11, [info](const EmulatorRequest&, EmulatorState& state) {
    state.additionalInfo = info;
    return Reply::error(zr24_emulator::kCodeBadState);
  });
  // The tail is made after the connect, so only the GetLineLength failure is counted.
  LogTail tail;
  const OperationExecutionResult result = handler_.execute(
      operations::kGetLineLength, deviceRequest("GetLineLengthRequest"));
  ASSERT_FALSE(result.ok);
  EXPECT_EQ(OperationErrorLayer::kCore, result.layer);
  EXPECT_EQ(3006, result.code);
  // The returned message keeps the full text, above 5000 bytes and including all 6000 Z.
  ASSERT_GT(result.message.size(), 5000U);
  EXPECT_NE(std::string::npos, result.message.find(info)) << result.message.substr(0, 200);

  const std::vector<std::string> lines = tail.handlerLines();
  ASSERT_EQ(1U, lines.size());
  // The log line must end with the message's first 5000 bytes plus the suffix. Comparing only the
  // line's end skips whatever prefix the logger writes first.
  const std::string expected = "error code=3006 message=" + result.message.substr(0, 5000) +
                               "...(truncated)";
  EXPECT_NE(std::string::npos, lines[0].find("GetLineLength"));
  ASSERT_GE(lines[0].size(), expected.size());
  EXPECT_EQ(expected, lines[0].substr(lines[0].size() - expected.size()));
}

}  // namespace
}  // namespace zr24_driver
