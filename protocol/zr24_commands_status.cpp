// Connection, status, clock, link test, cancel and generic data commands of Zr24Protocol.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/zr24_commands_internal.h"
#include "protocol/zr24_protocol.h"

namespace zr24_protocol {

using namespace commands;

namespace {

// The longest identifier kept; a longer one loses characters from the front.
constexpr std::size_t kMaxEquipmentIdLength = 36;

// The identifier is the reply's first field, or the text up to a ";", kept to its last
// 36 characters; it goes back to 1C as it came, without decoding.
std::string equipmentIdFromReply(const std::string& data) {
  // For example, "ABC;DEF" with no separator gives "ABC". With neither a separator nor a ";" the
  // whole reply is kept, since find returns npos and substr then takes everything. A 40-character
  // identifier drops its first 4 characters.
  std::string id;
  const std::size_t fs = data.find(kFieldSeparator);
  if (fs != std::string::npos) {
    id = data.substr(0, fs);
  } else {
    id = data.substr(0, data.find(';'));
  }
  if (id.size() > kMaxEquipmentIdLength) id.erase(0, id.size() - kMaxEquipmentIdLength);
  return id;
}

// Accepts 0-9, a-f and A-F; any other character returns false and leaves *value untouched.
bool hexDigitValue(char c, int* value) {
  if (c >= '0' && c <= '9') {
    *value = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    *value = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    *value = c - 'A' + 10;
  } else {
    return false;
  }
  return true;
}

// "0xNN", optionally followed by ":" or "|" and the fields separated by "|".
bool parseDataKey(std::string_view key, std::uint8_t* command, std::vector<std::string>* fields) {
  int high = 0;
  int low = 0;
  // For example, "0x3A" gives command 58 and no fields, and "0x3a:1|ab" gives command 58 with the
  // rest "1|ab" split at each "|". "0x3" is too short and "0x3AB" has a bad fifth character, so
  // both are refused.
  if (key.size() < 4 || key[0] != '0' || (key[1] != 'x' && key[1] != 'X') ||
      !hexDigitValue(key[2], &high) || !hexDigitValue(key[3], &low)) {
    return false;
  }
  if (key.size() > 4 && key[4] != ':' && key[4] != '|') return false;
  *command = static_cast<std::uint8_t>(high * 16 + low);
  fields->clear();
  if (key.size() > 4) {
    // Starts after the ":" or "|" at index 4. Each "|" becomes the field separator so that
    // splitZr24Fields cuts the rest into fields.
    std::string rest(key.substr(5));
    for (char& c : rest) {
      if (c == '|') c = kFieldSeparator;
    }
    *fields = splitZr24Fields(rest);
  }
  return true;
}

}  // namespace

// A null equipmentId is refused before anything is sent. Otherwise an ENQ must be acknowledged,
// the receive buffer is drained, and the connect command goes out with no fields; the identifier
// is written only on success.
bool Zr24Protocol::connectEquipmentA7RegisterData(zr24_transport::ITransport& transport,
                                                  std::string* equipmentId, std::string* error,
                                                  int attempts) const {
  if (equipmentId == nullptr) {
    return refuseBeforeSending(transport, error, "EquipmentId OUT is not provided", kCmdConnect);
  }
  if (!sendEnqAndAwaitAck(transport, error)) return false;
  // Whatever the register sent on its own before the probe is no reply to 0xA7.
  std::string drainError;
  // The drain's result and text are ignored, so a failed drain does not stop the connect.
  transport.drainReceiveBuffer(0, &drainError);

  std::string reply;
  std::string engineError;
  if (!executeCommand(transport, kCmdConnect, {}, &reply, &engineError, awaitReply(attempts))) {
    // A text left by the command goes through normalizeProtocolErrorForUser; when it left none, a
    // fixed text is used instead. In both cases the command's failure record is kept.
    if (engineError.empty()) {
      return rewordFailure(transport, error, "Не удалось выполнить команду подключения (0xA7)");
    }
    return rewordFailure(transport, error, normalizeProtocolErrorForUser(engineError));
  }
  *equipmentId = equipmentIdFromReply(reply);
  return true;
}

bool Zr24Protocol::getStatusFlags(zr24_transport::ITransport& transport, int* fatalStatus,
                                  int* currentStatus, int* documentStatus, std::string* error,
                                  int attempts) const {
  // All three outputs are required; a missing one is refused before anything is sent.
  if (fatalStatus == nullptr || currentStatus == nullptr || documentStatus == nullptr) {
    return refuseBeforeSending(transport, error, "Выходные параметры статуса не переданы",
                               kCmdGetStatus);
  }
  std::string reply;
  if (!executeCommandTyped(transport, kCmdGetStatus, {}, &reply, error, awaitReply(attempts))) {
    return false;
  }
  const std::vector<std::string> fields = splitZr24Fields(reply);
  // The register answered, but a reply of fewer than three fields, or one whose first three fields
  // do not all parse strictly, is reported as an unreadable reply.
  if (fields.size() < 3) {
    return unreadableReply(transport, error, "Некорректный ответ команды 0x00", kCmdGetStatus);
  }
  if (!parseIntFieldStrict(fields[0], fatalStatus) ||
      !parseIntFieldStrict(fields[1], currentStatus) ||
      !parseIntFieldStrict(fields[2], documentStatus)) {
    return unreadableReply(transport, error, "Не удалось разобрать статусы fStatus/cStatus/dStatus",
                           kCmdGetStatus);
  }
  return true;
}

bool Zr24Protocol::readKktDateTime(zr24_transport::ITransport& transport, std::tm* dateTime,
                                   std::string* error, int attempts) const {
  if (dateTime == nullptr) {
    return refuseBeforeSending(transport, error, "Выходной параметр dateTime не передан",
                               kCmdReadDateTime);
  }
  std::string reply;
  if (!executeCommandTyped(transport, kCmdReadDateTime, {}, &reply, error, awaitReply(attempts))) {
    return false;
  }
  const std::vector<std::string> fields = splitZr24Fields(reply);
  if (fields.size() < 2) {
    return unreadableReply(transport, error, "Некорректный ответ даты/времени ККТ (0x13)",
                           kCmdReadDateTime);
  }
  // Parsing goes into a local value, so *dateTime is written only after every part has been read.
  std::tm value{};
  const std::string_view time = fields[1];
  // The time field needs at least six characters, read as hhmmss. For example, "143005" gives
  // 14:30:05, and characters after the sixth are ignored.
  if (!parseZr24DateDdmmyy(fields[0], &value) || time.size() < 6 ||
      !parseIntFieldStrict(time.substr(0, 2), &value.tm_hour) ||
      !parseIntFieldStrict(time.substr(2, 2), &value.tm_min) ||
      !parseIntFieldStrict(time.substr(4, 2), &value.tm_sec)) {
    return unreadableReply(transport, error, "Не удалось разобрать дату/время ККТ",
                           kCmdReadDateTime);
  }
  // Marked as not daylight-saving time.
  value.tm_isdst = 0;
  *dateTime = value;
  return true;
}

// setDateTime and commandStart send the same two fields, date then time, under different command
// codes.
bool Zr24Protocol::setDateTime(zr24_transport::ITransport& transport, const Zr24Date& date,
                               const Zr24Time& time, std::string* error, int attempts) const {
  std::string reply;
  return executeCommandTyped(transport, kCmdSetDateTime, {date, time}, &reply, error,
                             awaitReply(attempts));
}

bool Zr24Protocol::commandStart(zr24_transport::ITransport& transport, const Zr24Date& date,
                                const Zr24Time& time, std::string* error, int attempts) const {
  std::string reply;
  return executeCommandTyped(transport, kCmdStart, {date, time}, &reply, error,
                             awaitReply(attempts));
}

bool Zr24Protocol::runEquipmentTest(zr24_transport::ITransport& transport, bool fullTest,
                                    std::string* resultText, std::string* error,
                                    int attempts) const {
  // An ENQ must be acknowledged first. With a null resultText the call ends right after it, even
  // for a full test; a quick test reports "PING_OK".
  if (!sendEnqAndAwaitAck(transport, error)) return false;
  if (resultText == nullptr) return true;
  if (!fullTest) {
    *resultText = "PING_OK";
    return true;
  }
  std::string values[2];
  const int requests[2] = {1, 70};
  const char* const fallbackTexts[2] = {"0x02 request (1) failed", "0x02 request (70) failed"};
  // Two register-info requests, 1 then 70. The first failure ends the method, so request 70 is not
  // sent after request 1 fails, and a failure with no text of its own gets that request's fallback
  // text.
  for (int i = 0; i < 2; ++i) {
    std::string reply;
    std::string localError;
    if (!executeCommandTyped(transport, kCmdRegisterInfo, {requests[i]}, &reply, &localError,
                             awaitReply(attempts))) {
      return rewordFailure(transport, error,
                           localError.empty() ? std::string(fallbackTexts[i]) : localError);
    }
    // The reply repeats the requested number before the value.
    values[i] = zr24FirstField(zr24DataAfterRequestEcho(reply));
  }
  *resultText = "Устройство с зав. № " + values[0] + ", версия прошивки " + values[1];
  return true;
}

bool Zr24Protocol::cancelDocument(zr24_transport::ITransport& transport, std::string* error,
                                  int attempts) const {
  std::string reply;
  return executeCommandTyped(transport, kCmdCancelDocument, {}, &reply, error,
                             awaitReply(attempts));
}

// "Status" is answered locally from isConnected without sending anything. Any other key must parse
// as "0xNN" with optional fields; that command is sent once and its raw reply is handed back
// unparsed. A null data still runs the command.
bool Zr24Protocol::getDataKkt(zr24_transport::ITransport& transport, std::string_view key,
                              std::string* data, std::string* error) const {
  if (key == "Status") {
    if (data != nullptr) *data = transport.isConnected() ? "Ready" : "Disconnected";
    return true;
  }
  std::uint8_t command = 0;
  std::vector<std::string> fields;
  if (!parseDataKey(key, &command, &fields)) {
    return refuseBeforeSending(transport, error, "Unsupported GetDataKkt key");
  }
  std::string reply;
  if (!executeCommand(transport, command, fields, &reply, error, awaitReply(1))) return false;
  if (data != nullptr) *data = std::move(reply);
  return true;
}

}  // namespace zr24_protocol
