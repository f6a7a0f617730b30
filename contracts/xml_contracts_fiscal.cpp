// The register parameters document (GetDataKKT's output), the reading of its attributes
// and of 1C's ParametersFiscal, and the OperationFnRequest reader.
#include "contracts/xml_contracts.h"
#include "contracts/xml_internal.h"

namespace zr24_contracts::xml {
namespace {

using Kkt = dto::TableParametersKktDto;

// One attribute of the register parameters: a text field or a flag.
struct KktAttribute {
  // Exactly one of text and flag is non-null in each table entry, and the writer relies on this
  // when picking the value.
  const char* name;
  std::string Kkt::*text;
  bool Kkt::*flag;
};

// The attribute order of the document, which is also the order of the record's fields.
constexpr KktAttribute kKktAttributes[] = {
    {"KKTNumber", &Kkt::kktNumber, nullptr},
    {"KKTSerialNumber", &Kkt::kktSerialNumber, nullptr},
    {"FirmwareVersion", &Kkt::firmwareVersion, nullptr},
    {"Fiscal", nullptr, &Kkt::fiscal},
    {"FFDVersionFN", &Kkt::ffdVersionFn, nullptr},
    {"FFDVersionKKT", &Kkt::ffdVersionKkt, nullptr},
    {"FNSerialNumber", &Kkt::fnSerialNumber, nullptr},
    {"DocumentNumber", &Kkt::documentNumber, nullptr},
    {"DateTime", &Kkt::dateTime, nullptr},
    {"CompanyName", &Kkt::companyName, nullptr},
    {"INN", &Kkt::inn, nullptr},
    {"SaleAddress", &Kkt::saleAddress, nullptr},
    {"SaleLocation", &Kkt::saleLocation, nullptr},
    {"TaxationSystems", &Kkt::taxationSystems, nullptr},
    {"IsOffline", nullptr, &Kkt::isOffline},
    {"IsEncrypted", nullptr, &Kkt::isEncrypted},
    {"IsService", nullptr, &Kkt::isService},
    {"IsExcisable", nullptr, &Kkt::isExcisable},
    {"IsGambling", nullptr, &Kkt::isGambling},
    {"IsLottery", nullptr, &Kkt::isLottery},
    {"BSOSing", nullptr, &Kkt::bsoSing},
    {"IsOnline", nullptr, &Kkt::isOnline},
    {"IsAutomaticPrinter", nullptr, &Kkt::isAutomaticPrinter},
    {"IsAutomatic", nullptr, &Kkt::isAutomatic},
    {"IsMarking", nullptr, &Kkt::isMarking},
    {"IsPawnshop", nullptr, &Kkt::isPawnshop},
    {"IsAssurance", nullptr, &Kkt::isAssurance},
    {"IsVendingMachine", nullptr, &Kkt::isVendingMachine},
    {"IsCateringServices", nullptr, &Kkt::isCateringServices},
    {"IsWholesaleTrade", nullptr, &Kkt::isWholesaleTrade},
    {"AgentTypes", &Kkt::agentTypes, nullptr},
    {"AutomaticNumber", &Kkt::automaticNumber, nullptr},
    {"OFDCompany", &Kkt::ofdCompany, nullptr},
    {"OFDCompanyINN", &Kkt::ofdCompanyInn, nullptr},
    {"FNSURL", &Kkt::fnsUrl, nullptr},
    {"SenderEmail", &Kkt::senderEmail, nullptr},
    {"SupportFNPiot", nullptr, &Kkt::supportFnPiot},
};

using Fiscal = dto::ParametersFiscalDto;

// Text-only attributes that ParametersFiscal has beyond the register parameters.
struct FiscalText {
  const char* name;
  std::string Fiscal::*text;
};

constexpr FiscalText kFiscalTexts[] = {
    {"CashierName", &Fiscal::cashierName},
    {"CashierINN", &Fiscal::cashierInn},
    {"FFDVersion", &Fiscal::ffdVersion},
    {"RegistrationLabelCodes", &Fiscal::registrationLabelCodes},
};

}  // namespace

// The version argument is ignored. The declaration is always "1.0" with UTF-8.
std::string buildTableParametersKktResponse(const dto::TableParametersKktDto& parameters,
                                            std::string_view /*version*/) {
  pugi::xml_document doc;
  pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
  declaration.append_attribute("version").set_value("1.0");
  declaration.append_attribute("encoding").set_value("UTF-8");
  pugi::xml_node root = doc.append_child("Parameters");
  // Attributes are written in table order. Flags become "true" or "false", and text is written as
  // stored, even when empty.
  for (const KktAttribute& attribute : kKktAttributes) {
    const char* value = attribute.text != nullptr      ? (parameters.*attribute.text).c_str()
                        : (parameters.*attribute.flag) ? "true"
                                                       : "false";
    root.append_attribute(attribute.name).set_value(value);
  }
  // format_raw produces a single line; the indent argument has no effect in that mode.
  return support::saveDocument(doc, " ", pugi::format_raw);
}

// A null out is ignored. All text attributes are read in one pass and all flags in a second, each
// in table order. Absent values keep what out already holds.
void fillTableParametersKktFromNode(const pugi::xml_node& node, dto::TableParametersKktDto* out) {
  if (out == nullptr) return;
  for (const KktAttribute& attribute : kKktAttributes) {
    if (attribute.text != nullptr)
      support::readOptionalStringAttribute(node, attribute.name, &(out->*attribute.text));
  }
  for (const KktAttribute& attribute : kKktAttributes) {
    if (attribute.flag == nullptr) continue;
    support::parseBoolAttr(node, attribute.name, support::kContractBoolWords,
                           &(out->*attribute.flag));
  }
}

void fillParametersFiscalFromNode(const pugi::xml_node& node, dto::ParametersFiscalDto* out) {
  if (out == nullptr) return;
  // Passing the fiscal record as a TableParametersKktDto pointer relies on ParametersFiscalDto
  // deriving from it, so the register attributes fill its base part.
  fillTableParametersKktFromNode(node, out);
  for (const FiscalText& text : kFiscalTexts) {
    support::readOptionalStringAttribute(node, text.name, &(out->*text.text));
  }
  // An absent RegistrationReasonCode keeps the current value, while a present but unparseable one
  // resets it to 0.
  const pugi::xml_attribute reason = node.attribute("RegistrationReasonCode");
  if (reason && !support::parseLeadingInt(reason.value(), &out->registrationReasonCode)) {
    out->registrationReasonCode = 0;
  }
}

ParseResult<dto::OperationFnRequestDto> parseOperationFnRequest(std::string_view xml) {
  using Result = ParseResult<dto::OperationFnRequestDto>;
  pugi::xml_document doc;
  // Default options without declarations: 1C's ParametersFiscal may keep its own
  // declaration inside the wrapper, and it is skipped.
  if (!support::loadUtf8String(doc, xml, pugi::parse_default)) {
    return Result::failure(kErrorInvalidXml, "Invalid XML document");
  }
  dto::OperationFnRequestDto record;
  pugi::xml_node parameters;
  // There are two accepted shapes: an OperationFnRequest wrapper with deviceId and operationType,
  // or a bare ParametersFiscal root that supplies neither.
  if (const pugi::xml_node request = doc.child("OperationFnRequest")) {
    const rules::RuleFailure failure =
        rules::readRequiredText(request, "deviceId", &record.deviceId);
    if (failure) return Result::failure(failure.code, failure.message);
    const pugi::xml_attribute operationType = request.attribute("operationType");
    if (!operationType) {
      return Result::failure(kErrorMissingRequired, "Missing required attribute: operationType");
    }
    if (!support::parseLeadingInt(operationType.value(), &record.operationType)) {
      return Result::failure(kErrorInvalidValue, "Invalid operationType attribute");
    }
    parameters = request.child("ParametersFiscal");
    // When the wrapper has no ParametersFiscal child, the fiscal attributes are read from the
    // wrapper element itself.
    if (!parameters) parameters = request;
  } else {
    // On this path operationType keeps the DTO's default, so the range check below decides whether
    // a bare document is accepted.
    parameters = doc.child("ParametersFiscal");
    if (!parameters) {
      return Result::failure(kErrorInvalidXml,
                             "Expected OperationFnRequest or ParametersFiscal root element");
    }
  }
  // The range is checked before the fiscal attributes are read, so an out-of-range type fails
  // without touching parametersFiscal.
  if (record.operationType < 1 || record.operationType > 3) {
    return Result::failure(kErrorInvalidValue, "operationType must be 1, 2 or 3");
  }
  fillParametersFiscalFromNode(parameters, &record.parametersFiscal);
  // Closing the fiscal storage (3) needs no taxation systems; registering does.
  if (record.operationType != 3 && record.parametersFiscal.taxationSystems.empty()) {
    return Result::failure(kErrorMissingRequired, "Missing required attribute: TaxationSystems");
  }
  return Result::success(std::move(record));
}

}  // namespace zr24_contracts::xml
