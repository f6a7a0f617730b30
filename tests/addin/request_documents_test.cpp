// The internal request documents as the add-in writes them: each as a golden string, and
// each read back by the dispatcher's own reader of that root. Values from 1C that could
// break a document joined as text are escaped there as the XML library escapes its own.
#include "addin/request_documents.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "addin/addin_facade.h"
#include "contracts/xml_check_contracts.h"
#include "contracts/xml_contracts.h"
#include "contracts/xml_km_contracts.h"

namespace zr24_addin {
namespace {

namespace xml = zr24_contracts::xml;
using zr24_contracts::dto::OpenShiftInputParametersDto;

const char kCheckPackage[] =
    "<CheckPackage><Parameters OperationType=\"1\" TaxationSystem=\"0\" CashierName=\"Иванов\"/>"
    "<Positions><FiscalString Name=\"Хлеб\" Quantity=\"1\" PriceWithDiscount=\"50\" "
    "AmountWithDiscount=\"50\" VATRate=\"20\"/></Positions><Payments Cash=\"50\"/></CheckPackage>";

TEST(RequestDocuments, HandlerDocumentsAreUtf16TextWithEscapedValues) {
  EXPECT_EQ(u"<EquipmentParametersRequest version=\"1.0\" equipmentType=\"ККТ\"/>",
            equipmentParametersRequest(u"ККТ"));
  EXPECT_EQ(u"<GetDataKKTRequest version=\"1.0\" deviceId=\"A1\" dataKey=\"Status\"/>",
            getDataKktRequest(u"A1"));
  EXPECT_EQ(u"<DisconnectEquipmentRequest version=\"1.0\" deviceId=\"A1\"/>",
            disconnectEquipmentRequest(u"A1"));
  // A quote cannot end the value and add an attribute that a reader would take.
  const std::u16string crafted = u"x\" deviceId=\"other";
  EXPECT_EQ(u"<DisconnectEquipmentRequest version=\"1.0\" deviceId=\"x&quot; deviceId=&quot;other\"/>",
            disconnectEquipmentRequest(crafted));
  const auto read = xml::parseDisconnectEquipmentRequest(
      AddInFacade::toUtf8(disconnectEquipmentRequest(crafted)));
  ASSERT_TRUE(read.ok) << read.errorMessage;
  EXPECT_EQ("x\" deviceId=\"other", read.value.deviceId);
  const auto data = xml::parseGetDataKktRequest(AddInFacade::toUtf8(getDataKktRequest(u"<&>\t")));
  ASSERT_TRUE(data.ok) << data.errorMessage;
  EXPECT_EQ("<&>\t", data.value.deviceId);
  EXPECT_EQ("Status", data.value.dataKey);
  EXPECT_TRUE(xml::parseEquipmentParametersRequest(
                  AddInFacade::toUtf8(equipmentParametersRequest(u"KKT")))
                  .ok);
}

TEST(RequestDocuments, ConnectRequestsForTcpAndSerial) {
  ConnectRequestValues tcp;
  tcp.deviceId = "dev-1";
  tcp.portOrAddress = "127.0.0.1";
  tcp.speedOrPort = 50003;
  tcp.timeoutMs = 1000;
  const std::string tcpText = connectEquipmentRequest(tcp);
  EXPECT_EQ(
      "<ConnectEquipmentRequest version=\"1.0\" deviceId=\"dev-1\" transportKind=\"tcp\" "
      "address=\"127.0.0.1\" port=\"50003\" timeoutMs=\"1000\" retryCount=\"3\" "
      "syncDateTimeEnabled=\"true\" usePacketMode=\"true\" printDocOnReceiptPaper=\"0\"/>",
      tcpText);
  const auto readTcp = xml::parseConnectEquipmentRequest(tcpText);
  ASSERT_TRUE(readTcp.ok) << readTcp.errorMessage;
  EXPECT_EQ(50003, readTcp.value.port);

  ConnectRequestValues serial;
  serial.deviceId = "dev-2";
  serial.serial = true;
  serial.portOrAddress = "/dev/ttyS3";
  serial.speedOrPort = 57600;
  serial.timeoutMs = 10000;
  serial.retryCount = 5;
  serial.syncDateTime = false;
  serial.printDocOnReceiptPaper = 2;
  const std::string serialText = connectEquipmentRequest(serial);
  EXPECT_EQ(
      "<ConnectEquipmentRequest version=\"1.0\" deviceId=\"dev-2\" transportKind=\"com\" "
      "serialPort=\"/dev/ttyS3\" serialBaudRate=\"57600\" address=\"/dev/ttyS3\" port=\"57600\" "
      "timeoutMs=\"10000\" retryCount=\"5\" syncDateTimeEnabled=\"false\" usePacketMode=\"true\" "
      "printDocOnReceiptPaper=\"2\"/>",
      serialText);
  const auto readSerial = xml::parseConnectEquipmentRequest(serialText);
  ASSERT_TRUE(readSerial.ok) << readSerial.errorMessage;
  EXPECT_EQ("com", readSerial.value.transportKind);
  EXPECT_EQ("/dev/ttyS3", readSerial.value.serialPort);
  EXPECT_FALSE(readSerial.value.syncDateTimeEnabled);

  // A time-out of more seconds than 32 bits hold in milliseconds reaches the reader whole
  // and is refused there, instead of becoming a short time-out.
  tcp.timeoutMs = 4294968LL * 1000;
  const std::string large = connectEquipmentRequest(tcp);
  EXPECT_NE(std::string::npos, large.find("timeoutMs=\"4294968000\""));
  const auto readLarge = xml::parseConnectEquipmentRequest(large);
  EXPECT_FALSE(readLarge.ok);
  EXPECT_EQ("Invalid value for attribute: timeoutMs", readLarge.errorMessage);
}

TEST(RequestDocuments, TextAssembledDocumentsAreReadBack) {
  EXPECT_EQ("<EquipmentTestRequest version=\"1.0\" deviceId=\"A\" fullTest=\"true\"/>",
            equipmentTestRequest("A"));
  const auto test = xml::parseEquipmentTestRequest(equipmentTestRequest("A"));
  ASSERT_TRUE(test.ok);
  EXPECT_TRUE(test.value.fullTest);

  EXPECT_EQ("<GetCurrentStatusRequest version=\"1.0\" deviceId=\"A\"/>",
            getCurrentStatusRequest("A", std::nullopt));
  EXPECT_EQ("<GetCurrentStatusRequest version=\"1.0\" deviceId=\"A\" printRequired=\"false\"/>",
            getCurrentStatusRequest("A", false));
  EXPECT_TRUE(xml::parseGetCurrentStatusRequest(getCurrentStatusRequest("A", true)).ok);

  EXPECT_EQ("<ConfirmKmRequest version=\"1.0\" deviceId=\"A\" GUID=\"g-1\" ConfirmationType=\"-3\"/>",
            confirmKmRequest("A", "g-1", -3));
  const auto confirm = xml::parseConfirmKmRequest(confirmKmRequest("A", "g-1", 1));
  ASSERT_TRUE(confirm.ok);
  EXPECT_EQ("g-1", confirm.value.guid);
  EXPECT_EQ(1, confirm.value.confirmationType);

  EXPECT_EQ("<PrintCheckCopyRequest version=\"1.0\" deviceId=\"A\" checkNumber=\"12\"/>",
            printCheckCopyRequest("A", "12"));
  EXPECT_TRUE(xml::parsePrintCheckCopyRequest(printCheckCopyRequest("A", "12")).ok);

  struct DeviceOnly {
    const char* root;
    bool (*read)(const std::string&);
  };
  const DeviceOnly roots[] = {
      {"OpenSessionRegistrationKmRequest",
       [](const std::string& t) {
         return xml::parseKmDeviceRequest(t, "OpenSessionRegistrationKmRequest").ok;
       }},
      {"CloseSessionRegistrationKmRequest",
       [](const std::string& t) {
         return xml::parseKmDeviceRequest(t, "CloseSessionRegistrationKmRequest").ok;
       }},
      {"GetProcessingKMResultRequest",
       [](const std::string& t) { return xml::parseProcessingKmRequest(t).ok; }},
      {"OpenCashDrawerRequest",
       [](const std::string& t) { return xml::parseOpenCashDrawerRequest(t).ok; }},
      {"GetLineLengthRequest",
       [](const std::string& t) { return xml::parseGetLineLengthRequest(t).ok; }},
      {"DisconnectEquipmentRequest",
       [](const std::string& t) { return xml::parseDisconnectEquipmentRequest(t).ok; }},
  };
  for (const DeviceOnly& root : roots) {
    SCOPED_TRACE(root.root);
    const std::string text = deviceOnlyRequest(root.root, "A&B");
    EXPECT_EQ(std::string("<") + root.root + " version=\"1.0\" deviceId=\"A&amp;B\"/>", text);
    EXPECT_TRUE(root.read(text));
  }
}

TEST(RequestDocuments, OperationFnEmbedsParametersFiscalAsItIs) {
  const std::string fiscal =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ParametersFiscal CashierName=\"К\" "
      "TaxationSystems=\"0\" IsOnline=\"true\" FFDVersion=\"1.2\"/>";
  const std::string text = operationFnRequest("A", 1, fiscal);
  EXPECT_EQ("<OperationFnRequest version=\"1.0\" deviceId=\"A\" operationType=\"1\">" + fiscal +
                "</OperationFnRequest>",
            text);
  const auto read = xml::parseOperationFnRequest(text);
  ASSERT_TRUE(read.ok) << read.errorMessage;
  EXPECT_EQ(1, read.value.operationType);
  EXPECT_EQ("A", read.value.deviceId);
}

TEST(RequestDocuments, InputParametersBecomeOptionalAttributes) {
  OpenShiftInputParametersDto input;
  input.cashierName = "Иванов \"старший\"";
  EXPECT_EQ("<OpenShiftRequest version=\"1.0\" deviceId=\"A\" cashierName=\"Иванов &quot;старший&quot;\"/>",
            inputParametersRequest("OpenShiftRequest", "A", input, InputFields::kShift));
  const auto name = xml::parseOpenShiftRequest(
      inputParametersRequest("OpenShiftRequest", "A", input, InputFields::kShift));
  ASSERT_TRUE(name.ok);
  EXPECT_EQ("Иванов \"старший\"", name.value.cashierName);

  OpenShiftInputParametersDto all;
  all.cashierName = "N";
  all.cashierInn = "7700000000";
  all.saleAddress = "addr";
  all.saleLocation = "loc";
  all.timeSynchronization = true;
  all.printRequired = false;
  EXPECT_EQ("<CloseShiftRequest version=\"1.0\" deviceId=\"A\" cashierName=\"N\" "
            "cashierInn=\"7700000000\" saleAddress=\"addr\" saleLocation=\"loc\" "
            "timeSynchronization=\"true\" printRequired=\"false\"/>",
            inputParametersRequest("CloseShiftRequest", "A", all, InputFields::kShift));
  EXPECT_TRUE(xml::parseCloseShiftRequest(
                  inputParametersRequest("CloseShiftRequest", "A", all, InputFields::kShift))
                  .ok);
  EXPECT_EQ("<ReportCurrentStatusRequest version=\"1.0\" deviceId=\"A\" cashierName=\"N\" "
            "cashierInn=\"7700000000\" saleAddress=\"addr\" saleLocation=\"loc\" "
            "printRequired=\"false\"/>",
            inputParametersRequest("ReportCurrentStatusRequest", "A", all,
                                   InputFields::kSettlements));
  EXPECT_TRUE(xml::parseReportCurrentStatusRequest(
                  inputParametersRequest("ReportCurrentStatusRequest", "A", all,
                                         InputFields::kSettlements))
                  .ok);
  EXPECT_EQ("<PrintXReportRequest version=\"1.0\" deviceId=\"A\" cashierName=\"N\" "
            "cashierInn=\"7700000000\" printRequired=\"false\"/>",
            inputParametersRequest("PrintXReportRequest", "A", all, InputFields::kCashier));
  EXPECT_TRUE(xml::parsePrintXReportRequest(
                  inputParametersRequest("PrintXReportRequest", "A", all, InputFields::kCashier))
                  .ok);
}

TEST(RequestDocuments, CashAmountsInTheCLibrarysOwnConventions) {
  struct Case {
    double amount;
    const char* text;
  };
  const Case cases[] = {{100, "100"}, {100.5, "100.5"}, {-150.25, "-150.25"},
                        {0.1, "0.10000000000000001"}, {1e21, "1e+21"}};
  // A process locale with a decimal comma must not change what the reader sees.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous != nullptr ? previous : "C";
  std::setlocale(LC_NUMERIC, "ru_RU.UTF-8");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    OpenShiftInputParametersDto input;
    input.cashierName = "N";
    const std::string text = cashInOutcomeRequest("A", c.amount, input);
    EXPECT_EQ(std::string("<CashInOutcomeRequest version=\"1.0\" deviceId=\"A\" amount=\"") +
                  c.text + "\" cashierName=\"N\"/>",
              text);
    std::setlocale(LC_NUMERIC, "C");
    const auto read = xml::parseCashInOutcomeRequest(text);
    std::setlocale(LC_NUMERIC, "ru_RU.UTF-8");
    ASSERT_TRUE(read.ok) << read.errorMessage;
    EXPECT_EQ(c.amount, read.value.amount);
    EXPECT_EQ(c.amount >= 0, read.value.isCashIn);
  }
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(RequestDocuments, TextDocumentLinesAndCopiedElements) {
  const std::vector<TextDocumentLine> lines = {
      {"TextString", "", "Итого"}, {"TextString", "", ""}, {"Barcode", "2", "NDYwMDAwMDAwMDAwMA=="}};
  const std::string text = printTextDocumentRequest("A", lines);
  EXPECT_EQ("<PrintTextDocumentRequest version=\"1.0\" deviceId=\"A\"><Line type=\"TextString\" "
            "data=\"Итого\"/><Line type=\"TextString\" data=\"\"/><Line type=\"Barcode\" "
            "barcodeType=\"2\" data=\"NDYwMDAwMDAwMDAwMA==\"/></PrintTextDocumentRequest>",
            text);
  const auto read = xml::parsePrintTextDocumentRequest(text);
  ASSERT_TRUE(read.ok) << read.errorMessage;
  ASSERT_EQ(3u, read.value.lines.size());
  EXPECT_EQ("2", read.value.lines[2].barcodeType);

  pugi::xml_document package;
  ASSERT_TRUE(package.load_string(kCheckPackage));
  for (const bool correction : {false, true}) {
    const char* root = correction ? "ProcessCorrectionCheckRequest" : "ProcessCheckRequest";
    const std::string check = requestWithChild(root, "A", true, package.document_element());
    EXPECT_EQ(0u, check.find(std::string("<") + root +
                             " version=\"1.0\" deviceId=\"A\" electronically=\"true\"><CheckPackage>"));
    if (!correction) {
      const auto readCheck = xml::parseProcessCheckRequestXml(check);
      ASSERT_TRUE(readCheck.ok) << readCheck.errorMessage;
      EXPECT_TRUE(readCheck.value.electronically);
    }
  }

  pugi::xml_document km;
  ASSERT_TRUE(km.load_string("<RequestKM GUID=\"g\" MarkingCode=\"MDEyMzQ=\" PlannedStatus=\"1\"/>"));
  const std::string request = requestWithChild("RequestKmRequest", "A", std::nullopt, km.document_element());
  EXPECT_EQ("<RequestKmRequest version=\"1.0\" deviceId=\"A\"><RequestKM GUID=\"g\" "
            "MarkingCode=\"MDEyMzQ=\" PlannedStatus=\"1\"/></RequestKmRequest>",
            request);
  const auto readKm = xml::parseRequestKmRequest(request);
  ASSERT_TRUE(readKm.ok) << readKm.errorMessage;
  EXPECT_EQ("g", readKm.value.guid);
  // A text that did not load gives a request without a child; its reader refuses it.
  const auto empty = xml::parseRequestKmRequest(
      requestWithChild("RequestKmRequest", "A", std::nullopt, pugi::xml_node()));
  EXPECT_FALSE(empty.ok);
  EXPECT_EQ("Missing RequestKM node", empty.errorMessage);
}

}  // namespace
}  // namespace zr24_addin
