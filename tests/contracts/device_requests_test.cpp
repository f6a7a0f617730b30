// Loading and root checks shared by the internal requests, and the device life-cycle
// request documents.
#include <gtest/gtest.h>

#include <string>

#include "contracts/failure_case.h"
#include "contracts/xml_contracts.h"

namespace {

using namespace zr24_contracts;
using namespace zr24_contracts::xml;

using zr24_contracts_test::expectFailure;
using zr24_contracts_test::FailureCase;

// Each row carries one defect, and together they fix the order of checks. Loading fails first with
// 2001. Then the root name must match exactly, case and any namespace prefix included, with 2005.
// Then version must be present and non-empty (2003) and must match exactly, so "1.00" and " 1.0"
// fail with 2002. Only after that comes deviceId. The "2.0" row also lacks deviceId but still
// fails on the version, which proves version is judged first. The GetLineLengthRequest row fails
// on its root because this reader expects only its own root.
TEST(InternalRequestLoading, RejectsEmptyMalformedAndForeignDocuments) {
  const FailureCase cases[] = {
      {"empty", "", 2001, "XML input is empty"},
      {"blanks", "   ", 2001, "XML parse error: No document element found"},
      {"words", "open the drawer", 2001, "XML parse error: No document element found"},
      {"unclosed", "<OpenCashDrawerRequest version=\"1.0\" deviceId=\"A\">", 2001,
       "XML parse error: Start-end tags mismatch"},
      {"root case", "<openCashDrawerRequest version=\"1.0\" deviceId=\"A\"/>", 2005,
       "Unexpected XML root element"},
      {"root before version", "<GetLineLengthRequest deviceId=\"A\"/>", 2005,
       "Unexpected XML root element"},
      {"prefix is part of the name",
       "<x:OpenCashDrawerRequest xmlns:x=\"u\" version=\"1.0\" deviceId=\"A\"/>", 2005,
       "Unexpected XML root element"},
      {"no version", "<OpenCashDrawerRequest deviceId=\"A\"/>", 2003,
       "Missing required attribute: version"},
      {"empty version", "<OpenCashDrawerRequest version=\"\" deviceId=\"A\"/>", 2003,
       "Missing required attribute: version"},
      {"1.00", "<OpenCashDrawerRequest version=\"1.00\" deviceId=\"A\"/>", 2002,
       "Unsupported contract version"},
      {"leading blank", "<OpenCashDrawerRequest version=\" 1.0\" deviceId=\"A\"/>", 2002,
       "Unsupported contract version"},
      {"2.0", "<OpenCashDrawerRequest version=\"2.0\"/>", 2002, "Unsupported contract version"},
      {"no deviceId", "<OpenCashDrawerRequest version=\"1.0\"/>", 2003,
       "Missing required attribute: deviceId"},
      {"empty deviceId", "<OpenCashDrawerRequest version=\"1.0\" deviceId=\"\"/>", 2003,
       "Missing required attribute: deviceId"},
  };
  // expectFailure requires ok to be false and compares both the code and the exact message text
  // under a trace naming the row, so rewording any message breaks this table.
  for (const FailureCase& c : cases) expectFailure(c, parseOpenCashDrawerRequest(c.xml));
}

TEST(InternalRequestLoading, ReadsDeclarationsByteOrderMarksAndOnlyTheGivenView) {
  // The leading three bytes are the byte order mark named in the test, followed by an XML
  // declaration; both must be skipped, and the &amp; entity must reach deviceId decoded to a
  // single ampersand.
  auto ok = parseOpenCashDrawerRequest(
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<OpenCashDrawerRequest version=\"1.0\" deviceId=\"0001 &amp; 2\"/>");
  ASSERT_TRUE(ok.ok) << ok.errorMessage;
  EXPECT_EQ("0001 & 2", ok.value.deviceId);

  // The caller's buffer goes on past the view; nothing after the view is read.
  const std::string buffer = "<GetLineLengthRequest version=\"1.0\" deviceId=\"A\"/><junk";
  // The view stops right before "<junk", an unclosed tag in the caller's buffer; a reader that
  // loaded past the view would hit that tag and fail.
  const std::string_view document(buffer.data(), buffer.find("<junk"));
  auto viewed = parseGetLineLengthRequest(document);
  ASSERT_TRUE(viewed.ok) << viewed.errorMessage;
  // Twenty bytes end inside the root's start tag, so only a load failure (2001) is acceptable;
  // success here would mean the reader went on into the rest of the buffer.
  auto cut = parseGetLineLengthRequest(std::string_view(buffer.data(), 20));
  EXPECT_EQ(2001, cut.errorCode);
}

TEST(InternalRequestLoading, ReadsUtf8TextUnderALatin1DeclarationAsUtf8) {
  // 1C's texts are UTF-8 even when a declaration claims otherwise; taking them as Latin-1
  // would turn every Cyrillic letter into two garbage characters.
  auto result = parseGetDataKktRequest(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
      "<GetDataKKTRequest version=\"1.0\" deviceId=\"\xD0\x9A\xD0\x9A\xD0\xA2-7\" "
      "dataKey=\"\xD0\x98\xD0\x9D\xD0\x9D\"/>");
  // Both attributes must come back byte for byte as written, with no re-encoding applied on
  // account of the declared encoding.
  ASSERT_TRUE(result.ok) << result.errorMessage;
  EXPECT_EQ("\xD0\x9A\xD0\x9A\xD0\xA2-7", result.value.deviceId);
  EXPECT_EQ("\xD0\x98\xD0\x9D\xD0\x9D", result.value.dataKey);
}

TEST(InternalRequestLoading, AcceptsUtf16Documents) {
  const std::string utf8 = "<GetLineLengthRequest version=\"1.0\" deviceId=\"Z9\"/>";
  // Builds a UTF-16 little-endian copy of the ASCII document: the two-byte mark FF FE, then each
  // byte followed by a zero byte. The reader must detect this and hand back deviceId as plain
  // one-byte "Z9".
  std::string utf16 = "\xFF\xFE";
  for (const char c : utf8) {
    utf16.push_back(c);
    utf16.push_back('\0');
  }
  auto result = parseGetLineLengthRequest(utf16);
  ASSERT_TRUE(result.ok) << result.errorMessage;
  EXPECT_EQ("Z9", result.value.deviceId);
}

// Wraps the given attribute text in a request that already has a valid version and deviceId
// "dev-1", so each case varies only the connection attributes; an empty argument yields a request
// with neither address nor timeoutMs.
std::string connect(const std::string& attributes) {
  return "<ConnectEquipmentRequest version=\"1.0\" deviceId=\"dev-1\" " + attributes + "/>";
}

// With transportKind absent the kind is "tcp", so address and port are read and serialPort stays
// empty even though it is given. The remaining fields show their defaults: baud 57600, retryCount
// 3, both flags true, printDocOnReceiptPaper 0.
TEST(ConnectEquipmentRequest, DefaultsToTcpWithThreeAttemptsSyncAndPacketMode) {
  auto result = parseConnectEquipmentRequest(
      connect("address=\"10.0.0.5\" port=\"50003\" timeoutMs=\"1000\" serialPort=\"/dev/ttyS0\""));
  ASSERT_TRUE(result.ok) << result.errorMessage;
  const dto::ConnectEquipmentRequestDto& r = result.value;
  EXPECT_EQ("dev-1", r.deviceId);
  EXPECT_EQ("tcp", r.transportKind);
  EXPECT_EQ("10.0.0.5", r.address);
  EXPECT_EQ(50003, r.port);
  EXPECT_EQ("", r.serialPort);  // the other kind's attributes are not read
  EXPECT_EQ(57600, r.serialBaudRate);
  EXPECT_EQ(1000, r.timeoutMs);
  EXPECT_EQ(3, r.retryCount);
  EXPECT_TRUE(r.syncDateTimeEnabled);
  EXPECT_TRUE(r.usePacketMode);
  EXPECT_EQ(0, r.printDocOnReceiptPaper);
}

// Under "com" the TCP attributes are skipped entirely: port "-4" would fail under "tcp" but is
// never read here, so address stays "" and port 0. timeoutMs "0" is accepted, since only negatives
// are rejected. The booleans take "0" and "false" as false.
TEST(ConnectEquipmentRequest, ReadsASerialConnectionWithEveryOption) {
  auto result = parseConnectEquipmentRequest(connect(
      "transportKind=\"com\" serialPort=\"/dev/ttyUSB0\" serialBaudRate=\"115200\" "
      "address=\"h\" port=\"-4\" timeoutMs=\"0\" retryCount=\"5\" syncDateTimeEnabled=\"0\" "
      "usePacketMode=\"false\" printDocOnReceiptPaper=\"2\""));
  ASSERT_TRUE(result.ok) << result.errorMessage;
  const dto::ConnectEquipmentRequestDto& r = result.value;
  EXPECT_EQ("com", r.transportKind);
  EXPECT_EQ("/dev/ttyUSB0", r.serialPort);
  EXPECT_EQ(115200, r.serialBaudRate);
  EXPECT_EQ("", r.address);
  EXPECT_EQ(0, r.port);
  EXPECT_EQ(0, r.timeoutMs);
  EXPECT_EQ(5, r.retryCount);
  EXPECT_FALSE(r.syncDateTimeEnabled);
  EXPECT_FALSE(r.usePacketMode);
  EXPECT_EQ(2, r.printDocOnReceiptPaper);
}

// An optional attribute given as an empty string counts as absent and keeps its default. timeoutMs
// is required, so it is always supplied. Port 70000 passes because only values below 1 are
// rejected.
TEST(ConnectEquipmentRequest, EmptyOptionalValuesKeepTheirDefaults) {
  auto result = parseConnectEquipmentRequest(
      connect("transportKind=\"\" address=\"a\" port=\"70000\" timeoutMs=\"5\" retryCount=\"\" "
              "syncDateTimeEnabled=\"\" usePacketMode=\"\" printDocOnReceiptPaper=\"\""));
  ASSERT_TRUE(result.ok) << result.errorMessage;
  EXPECT_EQ("tcp", result.value.transportKind);
  EXPECT_EQ(70000, result.value.port);  // no upper bound on the port
  EXPECT_EQ(3, result.value.retryCount);
  EXPECT_TRUE(result.value.syncDateTimeEnabled);
  EXPECT_TRUE(result.value.usePacketMode);
  EXPECT_EQ(0, result.value.printDocOnReceiptPaper);
}

// An empty serialBaudRate falls back to 57600 just as an absent one does; only a value such as "0"
// is refused.
TEST(ConnectEquipmentRequest, SerialWithoutBaudRateRunsAt57600) {
  auto result = parseConnectEquipmentRequest(
      connect("transportKind=\"com\" serialPort=\"COM3\" serialBaudRate=\"\" timeoutMs=\"250\""));
  ASSERT_TRUE(result.ok) << result.errorMessage;
  EXPECT_EQ("COM3", result.value.serialPort);
  EXPECT_EQ(57600, result.value.serialBaudRate);
  EXPECT_EQ(250, result.value.timeoutMs);
}

// Each row places one fault so that an earlier check must win. deviceId comes first. timeoutMs
// presence is checked before the kind, so "TCP" without timeoutMs reports timeoutMs. The kind must
// be exactly "tcp" or "com". Next come address, then port presence, then port value before timeout
// value, since port "x" beats timeoutMs "-1"; serialPort also precedes the timeout. A trailing
// blank makes timeoutMs invalid. Then retryCount, which must be at least 1, the two flags, and
// printDocOnReceiptPaper in 0..2.
TEST(ConnectEquipmentRequest, ReportsTheFirstFailingTestInOrder) {
  // Supplies a valid TCP address and port so that rows built on it get past the transport checks;
  // its trailing blank separates it from the attribute that follows.
  const std::string tcp = "address=\"a\" port=\"1\" ";
  const FailureCase cases[] = {
      {"deviceId first", "<ConnectEquipmentRequest version=\"1.0\" timeoutMs=\"x\"/>", 2003,
       "Missing required attribute: deviceId"},
      {"timeoutMs presence before the kind", connect("transportKind=\"TCP\""), 2003,
       "Missing required attribute: timeoutMs"},
      {"empty timeoutMs", connect(tcp + "timeoutMs=\"\""), 2003,
       "Missing required attribute: timeoutMs"},
      {"upper-case kind", connect("transportKind=\"TCP\" timeoutMs=\"1\""), 2004,
       "Invalid value for attribute: transportKind"},
      {"serial word", connect("transportKind=\"serial\" timeoutMs=\"1\""), 2004,
       "Invalid value for attribute: transportKind"},
      {"no address", connect("port=\"1\" timeoutMs=\"1\""), 2003,
       "Missing required attribute: address"},
      {"no port", connect("address=\"a\" timeoutMs=\"1\""), 2003,
       "Missing required attribute: port"},
      {"port before timeout", connect("address=\"a\" port=\"x\" timeoutMs=\"-1\""), 2004,
       "Invalid value for attribute: port"},
      {"port 0", connect("address=\"a\" port=\"0\" timeoutMs=\"1\""), 2004,
       "Invalid value for attribute: port"},
      {"port -1", connect("address=\"a\" port=\"-1\" timeoutMs=\"1\""), 2004,
       "Invalid value for attribute: port"},
      {"serial port before timeout", connect("transportKind=\"com\" timeoutMs=\"-1\""), 2003,
       "Missing required attribute: serialPort"},
      {"baud 0",
       connect("transportKind=\"com\" serialPort=\"p\" serialBaudRate=\"0\" timeoutMs=\"1\""), 2004,
       "Invalid value for attribute: serialBaudRate"},
      {"negative timeout", connect(tcp + "timeoutMs=\"-1\""), 2004,
       "Invalid value for attribute: timeoutMs"},
      {"timeout with blank", connect(tcp + "timeoutMs=\"1 \""), 2004,
       "Invalid value for attribute: timeoutMs"},
      {"retry 0", connect(tcp + "timeoutMs=\"1\" retryCount=\"0\""), 2004,
       "Invalid value for attribute: retryCount"},
      {"sync word", connect(tcp + "timeoutMs=\"1\" syncDateTimeEnabled=\"no\""), 2004,
       "Invalid value for attribute: syncDateTimeEnabled"},
      {"packet True", connect(tcp + "timeoutMs=\"1\" usePacketMode=\"True\""), 2004,
       "Invalid value for attribute: usePacketMode"},
      {"printing 3", connect(tcp + "timeoutMs=\"1\" printDocOnReceiptPaper=\"3\""), 2004,
       "Invalid value for attribute: printDocOnReceiptPaper"},
      {"printing -1", connect(tcp + "timeoutMs=\"1\" printDocOnReceiptPaper=\"-1\""), 2004,
       "Invalid value for attribute: printDocOnReceiptPaper"},
  };
  for (const FailureCase& c : cases) expectFailure(c, parseConnectEquipmentRequest(c.xml));
}

// fullTest is optional and false when absent; "1" turns it on.
TEST(DeviceRequests, ReadTheirAttributesAndDefaults) {
  auto shortTest =
      parseEquipmentTestRequest("<EquipmentTestRequest version=\"1.0\" deviceId=\"A\"/>");
  ASSERT_TRUE(shortTest.ok);
  EXPECT_FALSE(shortTest.value.fullTest);
  auto fullTest = parseEquipmentTestRequest(
      "<EquipmentTestRequest version=\"1.0\" deviceId=\"A\" fullTest=\"1\"/>");
  ASSERT_TRUE(fullTest.ok);
  EXPECT_TRUE(fullTest.value.fullTest);

  auto data =
      parseGetDataKktRequest("<GetDataKKTRequest version=\"1.0\" deviceId=\"A\" dataKey=\" k \"/>");
  ASSERT_TRUE(data.ok);
  EXPECT_EQ(" k ", data.value.dataKey);  // taken unchanged, not trimmed

  // deviceId is not required for this request: it is ignored when given, and the second call
  // without it still succeeds.
  auto form = parseEquipmentParametersRequest(
      "<EquipmentParametersRequest version=\"1.0\" equipmentType=\"ККТ\" deviceId=\"ignored\"/>");
  ASSERT_TRUE(form.ok);
  EXPECT_EQ("ККТ", form.value.equipmentType);
  EXPECT_TRUE(parseEquipmentParametersRequest(
                  "<EquipmentParametersRequest version=\"1.0\" equipmentType=\"ККТ\"/>")
                  .ok);

  // These three readers return only deviceId, so one check each covers their success path.
  EXPECT_EQ("B", parseDisconnectEquipmentRequest(
                     "<DisconnectEquipmentRequest version=\"1.0\" deviceId=\"B\"/>")
                     .value.deviceId);
  EXPECT_EQ("C", parseEquipmentAutoSetupRequest(
                     "<EquipmentAutoSetupRequest version=\"1.0\" deviceId=\"C\"/>")
                     .value.deviceId);
  EXPECT_EQ("D", parseGetLineLengthRequest("<GetLineLengthRequest version=\"1.0\" deviceId=\"D\"/>")
                     .value.deviceId);
}

TEST(DeviceRequests, RejectMissingAndInvalidAttributes) {
  const FailureCase testCases[] = {
      {"fullTest yes", "<EquipmentTestRequest version=\"1.0\" deviceId=\"A\" fullTest=\"yes\"/>",
       2004, "Invalid value for attribute: fullTest"},
      {"test without device", "<EquipmentTestRequest version=\"1.0\"/>", 2003,
       "Missing required attribute: deviceId"},
  };
  for (const FailureCase& c : testCases) expectFailure(c, parseEquipmentTestRequest(c.xml));

  // An empty dataKey counts as missing. deviceId is judged before dataKey. The root must be
  // spelled "GetDataKKTRequest" exactly; the reader's own function name spells it differently and
  // does not count.
  const FailureCase dataCases[] = {
      {"empty dataKey", "<GetDataKKTRequest version=\"1.0\" deviceId=\"A\" dataKey=\"\"/>", 2003,
       "Missing required attribute: dataKey"},
      {"deviceId before dataKey", "<GetDataKKTRequest version=\"1.0\"/>", 2003,
       "Missing required attribute: deviceId"},
      {"root name is exact", "<GetDataKktRequest version=\"1.0\" deviceId=\"A\" dataKey=\"k\"/>",
       2005, "Unexpected XML root element"},
  };
  for (const FailureCase& c : dataCases) expectFailure(c, parseGetDataKktRequest(c.xml));

  // These rows pass an empty xml field because the document goes straight to the reader;
  // expectFailure reads only the name, code and message.
  expectFailure({"no equipmentType", "", 2003, "Missing required attribute: equipmentType"},
                parseEquipmentParametersRequest(
                    "<EquipmentParametersRequest version=\"1.0\" deviceId=\"A\"/>"));
  // A well-formed request of a different kind still fails on its root, so one reader never accepts
  // another reader's document.
  expectFailure(
      {"another reader's document", "", 2005, "Unexpected XML root element"},
      parseGetLineLengthRequest("<OpenCashDrawerRequest version=\"1.0\" deviceId=\"A\"/>"));
  expectFailure({"disconnect", "", 2003, "Missing required attribute: deviceId"},
                parseDisconnectEquipmentRequest("<DisconnectEquipmentRequest version=\"1.0\"/>"));
  // An empty deviceId is reported exactly like a missing one.
  expectFailure(
      {"auto-setup", "", 2003, "Missing required attribute: deviceId"},
      parseEquipmentAutoSetupRequest("<EquipmentAutoSetupRequest version=\"1.0\" deviceId=\"\"/>"));
}

// The failure comes from usePacketMode="x", after every other attribute has read cleanly. The
// returned value is still a default record rather than a partly filled one: deviceId "", kind
// "tcp" instead of "com", no serialPort, retryCount 3 instead of 9, timeoutMs 0.
TEST(DeviceRequests, AFailedReadHandsBackTheRecordDefaults) {
  auto result =
      parseConnectEquipmentRequest(connect("transportKind=\"com\" serialPort=\"p\" timeoutMs=\"1\" "
                                           "retryCount=\"9\" usePacketMode=\"x\""));
  ASSERT_FALSE(result.ok);
  EXPECT_EQ("", result.value.deviceId);
  EXPECT_EQ("tcp", result.value.transportKind);
  EXPECT_EQ("", result.value.serialPort);
  EXPECT_EQ(3, result.value.retryCount);
  EXPECT_EQ(0, result.value.timeoutMs);
}

}  // namespace
