// The command methods' reply readers on register-made reply data, and the free readers
// they use: field splitters, strict and lenient integers, ddmmyy dates, CP866 texts,
// additional-information texts, error codes and the wire-log rendering. A written field
// read back gives the same value (integers, dates, CP866).
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_link.h"
#include "fuzz/fuzz_support.h"
#include "logging/logger.h"
#include "protocol/zr24_check_types.h"
#include "protocol/zr24_cp866.h"
#include "protocol/zr24_error_info.h"
#include "protocol/zr24_frame.h"
#include "protocol/zr24_kkt_settings.h"
#include "protocol/zr24_protocol.h"
#include "protocol/zr24_wire_log.h"

namespace {

using zr24_protocol::Zr24ExecOptions;

// A register that answers every request frame with a well-formed reply: the request's
// packet id and command, the given error code and data. ENQ is answered with ACK.
class AnsweringLink final : public zr24_fuzz::InboundLink {
 public:
  AnsweringLink(std::string code, std::string data)
      : code_(std::move(code)), data_(std::move(data)) {}

  // A one-byte write is taken as ENQ and answered with ACK (0x06). Anything longer is treated as a
  // request frame and answered with one reply frame appended to the inbound bytes.
  bool sendBytes(std::string_view bytes, std::string*) override {
    if (bytes.size() == 1) {
      inbound_.push_back('\x06');
      return true;
    }
    // Fails the run unless the request starts with STX and is at least 11 bytes long. That length
    // guarantees the bytes copied below exist.
    ZR24_FUZZ_CHECK(bytes.size() >= 11 && bytes.front() == '\x02');
    std::string body;
    // The reply body is request byte 5, request bytes 6–7, the error code, the data and ETX. The
    // checksum is the XOR of the body bytes, with STX left out. For example, body bytes 0x41 0x30
    // 0x31 0x03 give 0x41^0x30=0x71, then ^0x31=0x40, then ^0x03=0x43.
    body += bytes[5];
    body.append(bytes.substr(6, 2));
    body += code_;
    body += data_;
    body += '\x03';
    std::uint8_t sum = 0;
    for (const char c : body) sum ^= static_cast<std::uint8_t>(c);
    inbound_ += '\x02';
    inbound_ += body;
    inbound_ += zr24_protocol::byteToAsciiHex(sum);
    return true;
  }

 private:
  std::string code_;
  std::string data_;
};

Zr24ExecOptions awaited() { return Zr24ExecOptions{}; }

// Each call gets a fresh engine and a link that gives the same reply to every request, so
// multi-step methods see that reply at each step. Results are thrown away: the run looks only for
// crashes and sanitizer reports.
void commandMethod(int which, AnsweringLink& link, const std::string& key) {
  const zr24_protocol::Zr24Protocol engine;
  std::string error;
  switch (which) {
    case 0: {
      std::string id;
      engine.connectEquipmentA7RegisterData(link, &id, &error, 1);
      break;
    }
    case 1: {
      int fatal = 0, current = 0, document = 0;
      engine.getStatusFlags(link, &fatal, &current, &document, &error, 1);
      break;
    }
    case 2: {
      std::tm dateTime{};
      engine.readKktDateTime(link, &dateTime, &error, 1);
      break;
    }
    case 3: {
      std::string text;
      // The parity of the key's length picks the boolean argument, so the key bytes also steer
      // this method.
      engine.runEquipmentTest(link, key.size() % 2 == 0, &text, &error, 1);
      break;
    }
    case 4: {
      std::string data;
      engine.getDataKkt(link, key, &data, &error);
      break;
    }
    case 5: {
      zr24_protocol::CloseDocumentExRequest request;
      zr24_protocol::CloseDocumentExResponse response;
      engine.closeDocumentEx(link, request, &response, &error, awaited());
      break;
    }
    case 6: {
      zr24_protocol::FnRegistrationWireParams params;
      zr24_protocol::FnRegistrationResponse response;
      engine.registerOrReregisterFn(link, params, &response, &error, 1);
      // closeFn reuses the response object just filled by the registration call.
      engine.closeFn(link, "", "", "", &response, &error, 1);
      break;
    }
    case 7: {
      zr24_protocol::MarkCodeCheckRequest request;
      zr24_protocol::MarkCodeCheckResponse response;
      engine.markCodeCheck(link, request, &response, &error, awaited());
      engine.markCodeGetStatus(link, &response, &error, awaited());
      break;
    }
    default: {
      std::string raw;
      int value = 0;
      zr24_protocol::readSettingsTableRaw(engine, link, 1, 0, &raw, &error, awaited());
      zr24_protocol::readSettingsTableInt(engine, link, 1, 0, &value, &error, awaited());
      zr24_protocol::setPuParameterBit(engine, link, 7, true, &error, awaited());
      break;
    }
  }
}

void freeReaders(const std::string& data) {
  // One separator byte lies between neighbouring fields, so the field sizes plus one less than the
  // field count give back the data length. For example, "12", a separator and "ab" (5 bytes) split
  // into 2 fields: 2+2+1 = 5. Empty data must still give one field.
  const std::vector<std::string> fields = zr24_protocol::splitZr24Fields(data);
  ZR24_FUZZ_CHECK(!fields.empty());
  std::size_t joined = fields.size() - 1;
  for (const std::string& field : fields) joined += field.size();
  ZR24_FUZZ_CHECK(joined == data.size());
  ZR24_FUZZ_CHECK(zr24_protocol::zr24FirstField(data) == fields.front());
  const std::string afterEcho = zr24_protocol::zr24DataAfterRequestEcho(data);
  ZR24_FUZZ_CHECK(afterEcho.size() <= data.size());

  for (const std::string& field : fields) {
    int strict = 0;
    if (zr24_protocol::parseIntFieldStrict(field, &strict)) {
      // Written back and read again: the same number.
      std::string text;
      ZR24_FUZZ_CHECK(zr24_protocol::toStringParam(zr24_protocol::TypedParam(strict), &text));
      int again = 0;
      ZR24_FUZZ_CHECK(zr24_protocol::parseIntFieldStrict(text, &again));
      ZR24_FUZZ_CHECK(again == strict);
      // Starting from ~strict, which always differs from strict, makes the check fail if the
      // lenient parser leaves its output unset. So it must write the value, and write the same
      // one.
      int lenient = ~strict;
      zr24_protocol::parseIntFieldLenient(field, &lenient);
      ZR24_FUZZ_CHECK(lenient == strict);
    } else {
      // A field that the strict parser rejects goes to the lenient parser only to catch crashes;
      // its value is not checked.
      int lenient = 0;
      zr24_protocol::parseIntFieldLenient(field, &lenient);
    }
    std::tm date{};
    // The round trip is checked only when the first six characters are digits. A date whose day,
    // month and year fields are all zero is written but not compared. For example, "311299" must
    // come back as "311299".
    if (zr24_protocol::parseZr24DateDdmmyy(field, &date)) {
      const std::string_view digits = std::string_view(field).substr(0, 6);
      if (digits.find_first_not_of("0123456789") == std::string_view::npos) {
        zr24_protocol::Zr24Date written;
        written.value = date;
        std::string text;
        ZR24_FUZZ_CHECK(zr24_protocol::toStringParam(zr24_protocol::TypedParam(written), &text));
        const bool unset = date.tm_mday == 0 && date.tm_mon == 0 && date.tm_year == 0;
        if (!unset) ZR24_FUZZ_CHECK(text == digits);
      }
    }
  }

  // Code page 866 maps every byte to one character and back.
  const std::string utf8 = zr24_protocol::cp866ToUtf8(data);
  // The second conversion runs the raw bytes as if they were UTF-8, which can hold invalid
  // sequences; only a crash would count.
  ZR24_FUZZ_CHECK(zr24_protocol::utf8ToCp866(utf8) == data);
  zr24_protocol::utf8ToCp866(data);

  zr24_protocol::extractHumanReadableAdditionalInfo(data);
  zr24_protocol::normalizeProtocolErrorForUser(data);
  // substr(0, 2) clamps to shorter data, so empty or one-byte replies are also passed as error
  // codes.
  zr24_protocol::zr24_error_info::description(std::string_view(data).substr(0, 2));
  zr24_protocol::zr24_error_info::requiresAdditionalInfo(std::string_view(data).substr(0, 2));
  zr24_protocol::zr24_error_info::normalizeCodeHex(data);
  zr24_protocol::addVisualCommandDataSeparatorForLog(data);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zr24_fuzz::useScratchLogDirectory();
  // Level 0 makes shouldLog return false for every level, so command methods write no log lines
  // while the fuzzer runs.
  zr24_logging::Logger::instance().setDriverLogLevel(0);
  return 0;
}

// Input: the method byte, the error-code byte (0: "00"), the GetDataKKT key up to 0x1F, then
// the reply data.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zr24_fuzz::InputReader in(data, size);
  const int which = in.byte() % 9;
  const std::uint8_t code = in.byte();
  const std::string key = in.text();
  const std::string reply(in.rest());
  // A code byte of 0 becomes "00". Any other byte goes through byteToAsciiHex, so most runs get a
  // reply with a non-zero error code.
  AnsweringLink link(code == 0 ? "00" : zr24_protocol::byteToAsciiHex(code), reply);
  commandMethod(which, link, key);
  // The free readers get the same reply bytes that the command method saw, so one input exercises
  // both paths.
  freeReaders(reply);
  return 0;
}
