// Connecting a register: ConnectEquipment reads 1C's connection settings and sends a
// ConnectEquipmentRequest; EquipmentTest connects, tests and always disconnects again;
// EquipmentAutoSetup echoes an address, a port and a time-out without contacting a device.
#include <cctype>
#include <climits>
#include <optional>
#include <sstream>
#include <string>

#include <pugixml.hpp>

#include "addin/addin_facade.h"
#include "addin/request_documents.h"
#include "logging/logger.h"

namespace zr24_addin {

namespace {

using zr24_logging::Logger;
using zr24_logging::LogLevel;

constexpr char kLogComponent[] = "AddInFacade";
constexpr char16_t kNoErrorsRu[] = u"Ошибок нет";
constexpr char16_t kNoErrorsEn[] = u"No errors";

// The Value of the first Parameter child with this Name (exact) that has both attributes.
std::optional<std::string> getParameterValue(const pugi::xml_node& root, const char* key) {
  // Only direct Parameter children of the root are scanned. A first match that lacks Value is
  // skipped, so a later duplicate that has both attributes wins. The Name comparison is
  // case-sensitive: Name="port" never matches the key "Port".
  for (pugi::xml_node child : root.children("Parameter")) {
    const pugi::xml_attribute name = child.attribute("Name");
    const pugi::xml_attribute value = child.attribute("Value");
    if (!name || !value) continue;
    if (std::string(name.value()) == key) return std::string(value.value());
  }
  return std::nullopt;
}

// An empty Value counts as absent. For example, Value="" for Speed keeps the COM default of 57600
// instead of failing as a non-number.
bool present(const std::optional<std::string>& value) { return value && !value->empty(); }

// Leading white space, an optional sign, at least one digit; the rest is ignored. None when
// there is no digit or the value leaves the 32-bit range.
std::optional<int> readNumber(const std::string& text) {
  // Examples: " -42x" gives -42, "+7" gives 7, "-" and "abc" give none, "-2147483648" gives
  // INT_MIN, and "2147483648" gives none.
  std::size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return std::nullopt;
  long long value = 0;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
    value = value * 10 + (text[at] - '0');
    // Stopping once the magnitude passes INT_MAX + 1 keeps the long long from overflowing on very
    // long digit runs. It still lets INT_MIN through after negation.
    if (value > static_cast<long long>(INT_MAX) + 1) return std::nullopt;
  }
  if (negative) value = -value;
  // Only the positive side can fail here: 2147483648 passes the loop check but is above INT_MAX.
  if (value < INT_MIN || value > INT_MAX) return std::nullopt;
  return static_cast<int>(value);
}

// Absent or empty is true; otherwise exactly "true" or "1".
bool readFlag(const std::optional<std::string>& value) {
  if (!present(value)) return true;
  // The comparison is exact and case-sensitive, so "TRUE", "yes" and "0" all give false.
  return *value == "true" || *value == "1";
}

// Applied before any other setting, and kept even when a later check fails.
void applyLogLevelFromParameters(const pugi::xml_node& root) {
  const std::optional<std::string> level = getParameterValue(root, "LogLevel");
  if (!present(level)) return;
  // A level that parses is handed to the logger as it is; its range is not checked here.
  const std::optional<int> number = readNumber(*level);
  if (!number) {
    // A bad level is only logged as a warning, and the caller carries on, so it never fails the
    // request that carried it.
    Logger::instance().log(LogLevel::kWarning, kLogComponent, "Invalid LogLevel value",
                           "value=" + *level);
    return;
  }
  Logger::instance().setDriverLogLevel(*number);
}

// An error code with its Russian and English messages. The pointers come from string literals at
// each call site.
struct Failure {
  int code;
  const char16_t* ru;
  const char16_t* en;
};

}  // namespace

// The equipment type is ignored; the outcome depends on the XML settings alone.
bool AddInFacade::connectEquipment(std::u16string_view /*equipmentType*/,
                                   std::u16string_view parameters, std::u16string* deviceId) {
  // Records the failure as the last error and yields false, so each check ends in a single return.
  // No failure path writes *deviceId.
  const auto fail = [this](const Failure& failure) {
    setLastError(failure.code, failure.ru, failure.en);
    return false;
  };
  if (deviceId == nullptr) {
    return fail({1050, u"ConnectEquipment: DeviceID OUT не передан",
                 u"ConnectEquipment: DeviceID OUT is not provided"});
  }
  const std::string text = toUtf8(parameters);
  pugi::xml_document document;
  // The UTF-16 text was converted to UTF-8 and is parsed with pugixml defaults. An empty string
  // also fails here, with 1051.
  if (!document.load_string(text.c_str())) {
    return fail({1051, u"ConnectEquipment: ConnectionParameters не является корректным XML",
                 u"ConnectEquipment: ConnectionParameters is not a valid XML"});
  }
  const pugi::xml_node root = document.document_element();
  // The root name must match exactly, case included.
  if (std::string(root.name()) != "Parameters") {
    return fail({1052, u"ConnectEquipment: ConnectionParameters должен иметь корень <Parameters>",
                 u"ConnectEquipment: ConnectionParameters must have <Parameters> root"});
  }
  applyLogLevelFromParameters(root);

  // All settings are read up front. Which ones are required depends on ConnectType, and the
  // settings of the other connection type are ignored.
  const auto connectType = getParameterValue(root, "ConnectType");
  const auto port = getParameterValue(root, "Port");
  const auto speed = getParameterValue(root, "Speed");
  const auto tcpAddress = getParameterValue(root, "TCP_Address");
  const auto tcpPort = getParameterValue(root, "TCP_Port");
  const auto timeoutRequest = getParameterValue(root, "TimeoutRequest");
  const auto retryCount = getParameterValue(root, "RetryCount");
  const auto syncDateTime = getParameterValue(root, "SyncDateTime");
  const auto usePacketMode = getParameterValue(root, "UsePacketMode");
  const auto printDoc = getParameterValue(root, "PrintDocOnReceiptPaper");

  if (!present(connectType)) {
    return fail({1053, u"ConnectEquipment: отсутствует обязательный параметр ConnectType (0=COM, 1=TCP/IP)",
                 u"ConnectEquipment: missing required parameter ConnectType (0=COM, 1=TCP/IP)"});
  }
  // ConnectType accepts whatever readNumber accepts, so " 1" or "1abc" select TCP/IP. Any number
  // other than 0 or 1 fails below with the same code, 1053.
  const std::optional<int> type = readNumber(*connectType);
  if (!type) {
    return fail({1053, u"ConnectEquipment: ConnectType должен быть числом (0=COM, 1=TCP/IP)",
                 u"ConnectEquipment: ConnectType must be a number (0=COM, 1=TCP/IP)"});
  }
  ConnectRequestValues values;
  // COM: Port is passed on verbatim, and the speed defaults to 57600 when Speed is absent or
  // empty.
  if (*type == 0) {
    if (!present(port)) {
      return fail({1054, u"ConnectEquipment: отсутствует параметр Port для COM",
                   u"ConnectEquipment: missing COM Port parameter"});
    }
    values.serial = true;
    values.portOrAddress = *port;
    values.speedOrPort = 57600;
    if (present(speed)) {
      const std::optional<int> number = readNumber(*speed);
      if (!number) {
        return fail({1056, u"ConnectEquipment: Speed должен быть числом",
                     u"ConnectEquipment: Speed must be a number"});
      }
      // Zero and negative speeds are refused; there is no upper bound and no list of allowed
      // rates.
      if (*number < 1) {
        return fail({1056, u"ConnectEquipment: Speed должен быть больше 0",
                     u"ConnectEquipment: Speed must be greater than 0"});
      }
      values.speedOrPort = *number;
    }
  } else if (*type == 1) {
    if (!present(tcpAddress)) {
      return fail({1054, u"ConnectEquipment: отсутствует параметр TCP_Address",
                   u"ConnectEquipment: missing parameter TCP_Address"});
    }
    if (!present(tcpPort)) {
      return fail({1055, u"ConnectEquipment: отсутствует параметр TCP_Port",
                   u"ConnectEquipment: missing parameter TCP_Port"});
    }
    const std::optional<int> number = readNumber(*tcpPort);
    if (!number) {
      return fail({1056, u"ConnectEquipment: TCP_Port должен быть числом",
                   u"ConnectEquipment: TCP_Port must be a number"});
    }
    values.portOrAddress = *tcpAddress;
    values.speedOrPort = *number;
  } else {
    return fail({1053, u"ConnectEquipment: не удалось определить тип подключения (COM/TCP)",
                 u"ConnectEquipment: failed to determine connection type (COM/TCP)"});
  }

  // TimeoutRequest is in seconds and the request field is in milliseconds: absent gives 1000 ms,
  // and "5" gives 5000 ms.
  values.timeoutMs = 1000;
  if (present(timeoutRequest)) {
    const std::optional<int> seconds = readNumber(*timeoutRequest);
    if (!seconds) {
      return fail({1057, u"ConnectEquipment: TimeoutRequest должен быть числом",
                   u"ConnectEquipment: TimeoutRequest must be a number"});
    }
    // In 64 bits: a large number of seconds must reach the reader as it is, to be refused
    // there, not wrapped into a small time-out.
    values.timeoutMs = static_cast<long long>(*seconds) * 1000;
  }
  if (present(retryCount)) {
    const std::optional<int> number = readNumber(*retryCount);
    if (!number) {
      return fail({1058, u"ConnectEquipment: RetryCount должен быть числом",
                   u"ConnectEquipment: RetryCount must be a number"});
    }
    // Zero and negative counts are refused. When RetryCount is absent, the default held by
    // ConnectRequestValues is left in place.
    if (*number < 1) {
      return fail({1059, u"ConnectEquipment: RetryCount должен быть больше 0",
                   u"ConnectEquipment: RetryCount must be greater than 0"});
    }
    values.retryCount = *number;
  }
  // Both flags stay on unless their parameter holds something other than "true" or "1"; for
  // example, Value="false" turns packet mode off.
  values.syncDateTime = readFlag(syncDateTime);
  values.usePacketMode = readFlag(usePacketMode);
  if (present(printDoc)) {
    const std::optional<int> number = readNumber(*printDoc);
    if (!number) {
      return fail({1060, u"ConnectEquipment: PrintDocOnReceiptPaper должен быть числом 0..2",
                   u"ConnectEquipment: PrintDocOnReceiptPaper must be a number 0..2"});
    }
    // The unsigned cast folds the negative check into one comparison: -1 becomes a very large
    // value and is refused just like 3.
    if (static_cast<unsigned>(*number) > 2u) {
      return fail({1060, u"ConnectEquipment: PrintDocOnReceiptPaper должен быть 0, 1 или 2",
                   u"ConnectEquipment: PrintDocOnReceiptPaper must be 0, 1 or 2"});
    }
    values.printDocOnReceiptPaper = *number;
  }

  // A fresh number is taken on every attempt that reaches this point, even when the dispatch below
  // fails. The counter stops at INT32_MAX instead of overflowing.
  values.deviceId = "dev-" + std::to_string(nextDeviceNumber_);
  if (nextDeviceNumber_ < INT32_MAX) ++nextDeviceNumber_;

  std::string identifier;
  // On failure, nothing more is set here and *deviceId is left as it was. On success, 1C receives
  // the identifier from the driver's output, not values.deviceId.
  if (!dispatch(zr24_driver::operations::kConnectEquipment, connectEquipmentRequest(values),
                &identifier)) {
    return false;
  }
  *deviceId = fromUtf8(identifier);
  Logger::instance().log(LogLevel::kInfo, kLogComponent, "connectEquipment",
                         "deviceId=" + identifier);
  return true;
}

bool AddInFacade::equipmentTest(std::u16string_view equipmentType, std::u16string_view parameters,
                                std::u16string* description, std::u16string* demoMode) {
  if (description == nullptr || demoMode == nullptr) {
    setLastError(1070, u"EquipmentTest: OUT-параметры не переданы",
                 u"EquipmentTest: OUT parameters are not provided");
    return false;
  }
  // Connects with the same settings; if connecting fails, the error recorded by connectEquipment
  // is kept.
  std::u16string deviceId;
  if (!connectEquipment(equipmentType, parameters, &deviceId)) return false;
  const std::string id = toUtf8(deviceId);

  zr24_driver::OperationExecutionResult test =
      operationHandler_.execute(zr24_driver::operations::kEquipmentTest, equipmentTestRequest(id));
  // The test's outcome becomes the last error before the disconnect. The disconnect is executed
  // whether or not the test passed.
  setLastErrorFromOperation(test);
  zr24_driver::OperationExecutionResult disconnect = operationHandler_.execute(
      zr24_driver::operations::kDisconnectEquipment, disconnectEquipmentRequest(id));
  // A failed test returns with its own error; the disconnect result is then neither recorded nor
  // reported.
  if (!test.ok) return false;
  // A test that passed but whose disconnect failed still counts as a failure, reported with the
  // disconnect's error.
  if (!disconnect.ok) {
    setLastErrorFromOperation(disconnect);
    return false;
  }
  *description = fromUtf8(test.output);
  // Demo mode is always returned as an empty string.
  demoMode->clear();
  setLastError(0, kNoErrorsRu, kNoErrorsEn);
  Logger::instance().log(LogLevel::kInfo, kLogComponent, "equipmentTest", "ok=true");
  return true;
}

// Builds the answer from the given values without contacting any device; showWindow is ignored.
bool AddInFacade::equipmentAutoSetup(std::u16string_view parameters, bool /*showWindow*/,
                                     int timeout, std::u16string* equipmentType,
                                     std::u16string* parametersOut) {
  const auto fail = [this](const Failure& failure) {
    setLastError(failure.code, failure.ru, failure.en);
    return false;
  };
  if (equipmentType == nullptr || parametersOut == nullptr) {
    return fail({1060, u"EquipmentAutoSetup: OUT-параметры не переданы",
                 u"EquipmentAutoSetup: OUT parameters are not provided"});
  }
  // The timeout argument is in milliseconds; 0 selects the 1000 ms default below.
  if (timeout < 0) {
    return fail({1061, u"EquipmentAutoSetup: Timeout должен быть >= 0",
                 u"EquipmentAutoSetup: Timeout must be >= 0"});
  }
  const std::string text = toUtf8(parameters);
  pugi::xml_document document;
  if (!document.load_string(text.c_str())) {
    return fail({1062, u"EquipmentAutoSetup: ConnectionParameters не является корректным XML",
                 u"EquipmentAutoSetup: ConnectionParameters is not a valid XML"});
  }
  const pugi::xml_node root = document.document_element();
  if (std::string(root.name()) != "Parameters") {
    return fail({1063, u"EquipmentAutoSetup: ConnectionParameters должен иметь корень <Parameters>",
                 u"EquipmentAutoSetup: ConnectionParameters must have <Parameters> root"});
  }
  applyLogLevelFromParameters(root);

  std::string address = "127.0.0.1";
  int port = 5555;
  int timeoutMs = timeout == 0 ? 1000 : timeout;
  // The address is echoed verbatim, without any check.
  if (const auto value = getParameterValue(root, "Address"); present(value)) address = *value;
  if (const auto value = getParameterValue(root, "Port"); present(value)) {
    const std::optional<int> number = readNumber(*value);
    if (!number) {
      return fail({1064, u"EquipmentAutoSetup: Port должен быть числом",
                   u"EquipmentAutoSetup: Port must be a number"});
    }
    port = *number;
  }
  // A TimeoutMs parameter overrides the timeout argument, which is why the negative check below is
  // needed again.
  if (const auto value = getParameterValue(root, "TimeoutMs"); present(value)) {
    const std::optional<int> number = readNumber(*value);
    if (!number) {
      return fail({1065, u"EquipmentAutoSetup: TimeoutMs должен быть числом",
                   u"EquipmentAutoSetup: TimeoutMs must be a number"});
    }
    timeoutMs = *number;
  }
  // Port has only a lower bound. A TimeoutMs of 0 from the XML is kept as 0, unlike a zero timeout
  // argument.
  if (port <= 0 || timeoutMs < 0) {
    return fail({1066, u"EquipmentAutoSetup: некорректные значения Port/TimeoutMs",
                 u"EquipmentAutoSetup: invalid Port/TimeoutMs values"});
  }

  pugi::xml_document answer;
  pugi::xml_node parametersNode = answer.append_child("Parameters");
  const auto add = [&parametersNode](const char* name, const std::string& value) {
    pugi::xml_node node = parametersNode.append_child("Parameter");
    node.append_attribute("Name").set_value(name);
    node.append_attribute("Value").set_value(value.c_str());
  };
  add("Address", address);
  add("Port", std::to_string(port));
  add("TimeoutMs", std::to_string(timeoutMs));
  std::ostringstream stream;
  // format_raw writes everything on one line without indentation, so the indent string goes
  // unused, and format_no_declaration omits the XML declaration.
  answer.save(stream, " ", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);

  *equipmentType = u"KKT";
  *parametersOut = fromUtf8(stream.str());
  setLastError(0, kNoErrorsRu, kNoErrorsEn);
  return true;
}

}  // namespace zr24_addin
