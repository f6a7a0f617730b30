// Building the registration command's record from 1C's fiscal parameters.
#include "driver/fiscal_registration.h"

#include <array>
#include <cctype>
#include <climits>
#include <cstdint>
#include <ctime>

#include "base/local_time.h"
#include "driver/ffd_capability.h"
#include "driver/fiscal_validation.h"
#include "driver/zr24_encoding.h"
#include "protocol/zr24_cp866.h"

namespace zr24_driver::fiscal {
namespace {

using zr24_contracts::dto::OperationFnRequestDto;
using zr24_contracts::dto::ParametersFiscalDto;
using zr24_protocol::FnRegistrationWireParams;

// Field widths of the registration command, in CP866 bytes.
constexpr std::size_t kLineWidth = 44;  // company and address lines, e-mail
constexpr std::size_t kSaleLocationWidth = 112;
constexpr std::size_t kOfdNameWidth = 64;
constexpr std::size_t kFnsUrlWidth = 64;
constexpr std::size_t kAutomatNumberWidth = 12;
constexpr std::size_t kOfdInnWidth = 12;
constexpr std::size_t kRegNumberDigits = 16;

constexpr std::string_view kDefaultCashierName = "Администратор";
constexpr std::string_view kOfflineOfdInn = "000000000000";
// Printed on the register's documents when 1C names no tax authority site.
constexpr std::string_view kTaxAuthoritySite = "www.nalog.gov.ru";

// The newer register modes (bits 4 to 6 of the additional mask) need this firmware and FFD 1.2.
constexpr int kNewModeFirmwareMajor = 665;
constexpr int kNewModeFirmwareMinor = 4;
constexpr int kNewModeFirmwareBuild = 24;
constexpr int kNewModeBits = 0x70;

constexpr int kMaxTaxationCode = 5;
constexpr std::array<int, 7> kAgentBitByCode = {0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000};

struct ModeBit {
  bool ParametersFiscalDto::*flag;
  int bit;
};

constexpr ModeBit kDeviceModeBits[] = {
    {&ParametersFiscalDto::isEncrypted, 0x1},  {&ParametersFiscalDto::isOffline, 0x2},
    {&ParametersFiscalDto::isAutomatic, 0x4},  {&ParametersFiscalDto::isService, 0x8},
    {&ParametersFiscalDto::bsoSing, 0x10},     {&ParametersFiscalDto::isOnline, 0x20},
    {&ParametersFiscalDto::isExcisable, 0x40}, {&ParametersFiscalDto::isGambling, 0x80},
    {&ParametersFiscalDto::isLottery, 0x8000},
};

constexpr ModeBit kAdditionalModeBits[] = {
    {&ParametersFiscalDto::isMarking, 0x2},
    {&ParametersFiscalDto::isPawnshop, 0x4},
    {&ParametersFiscalDto::isAssurance, 0x8},
    {&ParametersFiscalDto::isAutomaticPrinter, 0x10},
    {&ParametersFiscalDto::isVendingMachine, 0x10},
    {&ParametersFiscalDto::isCateringServices, 0x20},
    {&ParametersFiscalDto::isWholesaleTrade, 0x40},
};

template <std::size_t N>
int collectBits(const ParametersFiscalDto& parameters, const ModeBit (&bits)[N]) {
  int mask = 0;
  for (const ModeBit& entry : bits) {
    if (parameters.*(entry.flag)) mask |= entry.bit;
  }
  return mask;
}

// The byte count of the UTF-8 character starting at `pos`, or 1 for a byte that starts no
// complete sequence (it is converted on its own).
std::size_t utf8CharLength(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t length = 1;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
  }
  if (length == 1 || pos + length > text.size()) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

// At most `maximum` bytes of the text, never half a character: a character cut in two
// would reach the fiscal storage as "?".
std::string_view cutUtf8(std::string_view text, std::size_t maximum) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t next = end + utf8CharLength(text, end);
    if (next > maximum) break;
    end = next;
  }
  return text.substr(0, end);
}

std::string trimToCp866Field(std::string_view text, std::size_t width) {
  std::string cp866 = zr24_protocol::utf8ToCp866(text);
  if (cp866.size() > width) cp866.resize(width);
  return cp866;
}

bool isFfd100(std::string_view ffd) { return ffd == "1.0" || ffd == "1.00" || ffd == "1.0.0"; }

bool isAllDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string digitsOf(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  return digits;
}

// Reads an item the way std::stoi does (white space, sign, digits, the rest ignored) without
// its exceptions: none when no digit follows or the value leaves the int range.
std::optional<int> readLeadingInt(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])) != 0) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  const std::size_t digitsBegin = pos;
  std::int64_t value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    if (value > static_cast<std::int64_t>(INT_MAX) + 1) return std::nullopt;
    ++pos;
  }
  if (pos == digitsBegin) return std::nullopt;
  if (negative) value = -value;
  if (value > INT_MAX || value < INT_MIN) return std::nullopt;
  return static_cast<int>(value);
}

// Calls fn(item) for every comma-separated item; false as soon as fn refuses one.
template <typename Fn>
bool forEachListItem(std::string_view text, Fn fn) {
  std::size_t begin = 0;
  while (true) {
    const std::size_t comma = text.find(',', begin);
    const std::string_view item = text.substr(
        begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin);
    if (!fn(item)) return false;
    if (comma == std::string_view::npos) return true;
    begin = comma + 1;
  }
}

std::string ffdTextOf(const ParametersFiscalDto& parameters) {
  if (!parameters.ffdVersion.empty()) return parameters.ffdVersion;
  if (!parameters.ffdVersionKkt.empty()) return parameters.ffdVersionKkt;
  return parameters.ffdVersionFn;
}

FnRegistrationBuildResult refused(int code, std::string_view text) {
  FnRegistrationBuildResult result;
  result.code = code;
  result.message = std::string(text);
  return result;
}

// The local date and time of this moment as the command's date and time fields.
void stampNow(FnRegistrationWireParams* wire) {
  std::tm now{};
  if (!zr24_base::localCalendarTime(std::time(nullptr), &now)) return;
  wire->date.value = now;
  wire->time.value = now;
}

// Fields 9 to 18: the texts, cut to the register's widths.
void fillTexts(const ParametersFiscalDto& p, FnRegistrationWireParams* wire) {
  const SplitTwoLinesResult company = splitTwoLines(p.companyName, kNewLineDelimiter, kLineWidth);
  wire->companyName1 = trimToCp866Field(company.line1, kLineWidth);
  wire->companyName2 = trimToCp866Field(company.line2, kLineWidth);
  const SplitTwoLinesResult address = splitTwoLines(p.saleAddress, kNewLineDelimiter, kLineWidth);
  wire->saleAddress1 = trimToCp866Field(address.line1, kLineWidth);
  wire->saleAddress2 = trimToCp866Field(address.line2, kLineWidth);
  wire->saleLocation = trimToCp866Field(p.saleLocation, kSaleLocationWidth);
  if (p.isAutomatic)
    wire->automaticNumber = trimToCp866Field(p.automaticNumber, kAutomatNumberWidth);
  if (!p.ofdCompany.empty()) {
    wire->ofdCompany = trimToCp866Field(cutUtf8(p.ofdCompany, kOfdNameWidth), kOfdNameWidth);
  }
  wire->ofdCompanyInn =
      p.isOffline ? std::string(kOfflineOfdInn) : trimToCp866Field(p.ofdCompanyInn, kOfdInnWidth);
  // An address the register would not accept is left out rather than refusing the whole
  // registration: checks can still be sent without it.
  if (!p.senderEmail.empty() && validateSenderEmail(p.senderEmail)) {
    wire->senderEmail = trimToCp866Field(p.senderEmail, kLineWidth);
  }
  wire->fnsUrl = trimToCp866Field(p.fnsUrl.empty() ? kTaxAuthoritySite : p.fnsUrl, kFnsUrlWidth);
}

// The checks of the request, in the order their codes take precedence. The registration
// number must be digits only and at most 16 of them: it is written into the fiscal storage
// as sent, so anything else would register a number the tax authority does not know.
std::optional<FnRegistrationBuildResult> checkRequest(const ParametersFiscalDto& p,
                                                      const std::string& ffd) {
  if ((p.bsoSing || p.isAutomatic) && isFfd100(ffd)) {
    return refused(kFfd10ModeCode, "Режим БСО/автомат недоступен для ФФД 1.0");
  }
  if (!parseTaxationMask(p.taxationSystems)) {
    return refused(kNoTaxationCode, "Не задана система налогообложения");
  }
  if (!validateInn(p.inn)) return refused(kInvalidInnCode, "Некорректный ИНН организации");
  if (!isAllDigits(p.kktNumber) || p.kktNumber.size() > kRegNumberDigits) {
    return refused(kInvalidRegNumberCode, kInvalidRegNumberText);
  }
  if (p.isAutomatic && p.automaticNumber.empty()) {
    return refused(kInvalidParameterCode, "Не задан номер автомата");
  }
  if (p.saleLocation.empty()) {
    return refused(kInvalidParameterCode, "Не указан адрес места расчётов");
  }
  if (!mapFfdVersionToWire(ffd))
    return refused(kInvalidParameterCode, "Неподдерживаемая версия ФФД");
  if (p.saleLocation.size() > kSaleLocationWidth) {
    return refused(kInvalidParameterCode, "Превышена длина места расчётов");
  }
  return std::nullopt;
}

}  // namespace

FnRegistrationBuildResult buildFnRegistrationWireParams(const OperationFnRequestDto& request,
                                                        std::string_view firmwareVersion) {
  const ParametersFiscalDto& p = request.parametersFiscal;
  const std::string ffd = ffdTextOf(p);
  if (std::optional<FnRegistrationBuildResult> refusal = checkRequest(p, ffd)) return *refusal;

  const bool newModeGate = isFirmwareAtLeast(firmwareVersion, kNewModeFirmwareMajor,
                                             kNewModeFirmwareMinor, kNewModeFirmwareBuild) &&
                           (ffd == "1.2" || ffd == "1.20");
  FnRegistrationBuildResult result;
  FnRegistrationWireParams& wire = result.wireParams;
  wire.fnReplaceFlag =
      resolveFnReplaceFlag(request.operationType, p.registrationReasonCode) ? 1 : 0;
  wire.kktNumber = std::string(kRegNumberDigits - p.kktNumber.size(), '0') + p.kktNumber;
  // The INN goes out as the digits that were validated.
  wire.inn = digitsOf(p.inn);
  wire.taxationMask = *parseTaxationMask(p.taxationSystems);
  wire.deviceModeMask = buildDeviceModeMask(p, newModeGate);
  wire.operatorName = zr24_protocol::utf8ToCp866(formatOperatorName(
      p.cashierName.empty() ? kDefaultCashierName : std::string_view(p.cashierName), p.cashierInn));
  stampNow(&wire);
  fillTexts(p, &wire);
  wire.additionalModeMask = buildAdditionalModeMask(p);
  if (!newModeGate) wire.additionalModeMask &= ~kNewModeBits;
  wire.ffdVersion = *mapFfdVersionToWire(ffd);
  result.ok = true;
  return result;
}

SplitTwoLinesResult splitTwoLines(std::string_view text, std::string_view delimiter,
                                  std::size_t maximum) {
  SplitTwoLinesResult result;
  if (text.empty()) return result;
  const std::size_t at = delimiter.empty() ? std::string_view::npos : text.find(delimiter);
  if (at == std::string_view::npos) {
    result.line1 = std::string(cutUtf8(text, maximum));
    return result;
  }
  result.line1 = std::string(cutUtf8(text.substr(0, at), maximum));
  result.line2 = std::string(cutUtf8(text.substr(at + delimiter.size()), maximum));
  return result;
}

std::optional<int> parseTaxationMask(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int mask = 0;
  const bool valid = forEachListItem(text, [&mask](std::string_view item) {
    if (item.empty() || !isAllDigits(item)) return false;
    // Leading zeros aside, more than one significant digit is already above 5.
    const std::size_t first = item.find_first_not_of('0');
    if (first != std::string_view::npos && item.size() - first > 1) return false;
    const int code = first == std::string_view::npos ? 0 : item[first] - '0';
    if (code > kMaxTaxationCode) return false;
    mask |= 1 << code;
    return true;
  });
  if (!valid) return std::nullopt;
  return mask;
}

std::optional<int> parseAgentTypesMask(std::string_view text) {
  if (text.empty()) return 0;
  int mask = 0;
  const bool valid = forEachListItem(text, [&mask](std::string_view item) {
    if (item.empty()) return false;
    const std::optional<int> code = readLeadingInt(item);
    if (!code || *code < 0 || *code >= static_cast<int>(kAgentBitByCode.size())) return false;
    mask |= kAgentBitByCode[static_cast<std::size_t>(*code)];
    return true;
  });
  if (!valid) return std::nullopt;
  return mask;
}

int buildDeviceModeMask(const ParametersFiscalDto& parameters, bool /*newModeGate*/) {
  return collectBits(parameters, kDeviceModeBits) |
         parseAgentTypesMask(parameters.agentTypes).value_or(0);
}

int buildAdditionalModeMask(const ParametersFiscalDto& parameters) {
  return collectBits(parameters, kAdditionalModeBits);
}

std::optional<int> mapFfdVersionToWire(std::string_view ffdVersion) {
  if (ffdVersion == "1.2" || ffdVersion == "1.20") return 4;
  constexpr std::string_view kEarlier[] = {"",     "1.0",   "1.00", "1.0.0",
                                           "1.05", "1.0.5", "1.1",  "1.10"};
  for (std::string_view version : kEarlier) {
    if (ffdVersion == version) return 2;
  }
  return std::nullopt;
}

bool resolveFnReplaceFlag(int operationType, int registrationReasonCode) {
  return operationType == 1 || registrationReasonCode == 1;
}

}  // namespace zr24_driver::fiscal
