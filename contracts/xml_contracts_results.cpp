// Writers of the documents handed back after an operation (1C's OutputParameters and
// DocumentOutputParameters, the internal responses) and the reader of 1C's
// ApplicationSettings.
#include "contracts/xml_contracts.h"
#include "contracts/xml_internal.h"

namespace zr24_contracts::xml {
namespace {

// Written when the register did not report the tax authority's site.
constexpr char kTaxAuthoritySite[] = "www.nalog.gov.ru";

// Each call appends a new attribute rather than replacing one of the same name, so every writer
// below names each attribute once. The value is taken through c_str(), so any text after an
// embedded NUL is not written.
void addText(pugi::xml_node& node, const char* name, const std::string& value) {
  node.append_attribute(name).set_value(value.c_str());
}

// The flag is written as "true" or "false", both words of kContractBoolWords, so the contract
// readers accept these documents' flags when they read them back.
void addFlag(pugi::xml_node& node, const char* name, bool value) {
  node.append_attribute(name).set_value(value ? "true" : "false");
}

// The number goes through formatInt and then addText, so counters and numbers such as ShiftNumber
// appear as plain decimal text, e.g. -5 as "-5".
void addInt(pugi::xml_node& node, const char* name, std::int64_t value) {
  addText(node, name, support::formatInt(value));
}

// Amounts always with a point and 17 significant digits, whatever the process locale.
void addAmount(pugi::xml_node& node, const char* name, double value) {
  // With 17 significant digits a value such as 0.1 is written as "0.10000000000000001", so the
  // text reads back as the same double.
  addText(node, name, support::formatDouble(value));
}

// One line: no declaration, no indentation, no line feed at the end.
std::string saveRaw(const pugi::xml_document& doc) {
  // format_raw writes no indentation, so the " " indent has no effect here. The response is a
  // single line with no XML declaration.
  return support::saveDocument(doc, " ", pugi::format_raw | pugi::format_no_declaration);
}

// Returns the inner Parameters element, so the attributes each writer adds land in
// <OutputParameters><Parameters .../></OutputParameters>.
pugi::xml_node appendOutputParameters(pugi::xml_document& doc) {
  return doc.append_child("OutputParameters").append_child("Parameters");
}

// Each counters group becomes its own child element, named by the caller, with a nested Parameters
// element holding the four attributes. The two counts are written as integers and the two totals
// as amounts.
void addCounters(pugi::xml_node& parameters, const dto::OperationCounters& counters,
                 const char* elementName) {
  pugi::xml_node group = parameters.append_child(elementName).append_child("Parameters");
  addInt(group, "CheckCount", counters.checkCount);
  addAmount(group, "TotalChecksAmount", counters.totalChecksAmount);
  addInt(group, "CorrectionCheckCount", counters.correctionCheckCount);
  addAmount(group, "TotalCorrectionChecksAmount", counters.totalCorrectionChecksAmount);
}

}  // namespace

// The version argument is ignored. The attributes appear in the order of the calls below, and the
// flags are written as words.
std::string buildOpenShiftResponse(const dto::OpenShiftResponseDto& response,
                                   std::string_view /*version*/) {
  pugi::xml_document doc;
  pugi::xml_node parameters = appendOutputParameters(doc);
  addInt(parameters, "ShiftNumber", response.shiftNumber);
  addText(parameters, "DateTime", response.dateTime);
  addInt(parameters, "ShiftState", response.shiftState);
  addFlag(parameters, "FNError", response.fnError);
  addFlag(parameters, "FNOverflow", response.fnOverflow);
  addFlag(parameters, "FNFail", response.fnFail);
  addText(parameters, "FNValidityDate", response.fnValidityDate);
  return saveRaw(doc);
}

// This writer also produces the close-shift response. The fixed fields come first, then one
// element per entry of response.counters.
std::string buildGetCurrentStatusResponse(const dto::GetCurrentStatusResponseDto& response,
                                          std::string_view /*version*/) {
  pugi::xml_document doc;
  pugi::xml_node parameters = appendOutputParameters(doc);
  addInt(parameters, "ShiftNumber", response.shiftNumber);
  addInt(parameters, "CheckNumber", response.checkNumber);
  addInt(parameters, "ShiftClosingCheckNumber", response.shiftClosingCheckNumber);
  addText(parameters, "DateTime", response.dateTime);
  addInt(parameters, "ShiftState", response.shiftState);
  addInt(parameters, "DocumentsCounter", response.documentsCounter);
  addAmount(parameters, "CashBalance", response.cashBalance);
  addInt(parameters, "BacklogDocumentsCounter", response.backlogDocumentsCounter);
  addInt(parameters, "BacklogDocumentFirstNumber", response.backlogDocumentFirstNumber);
  addText(parameters, "BacklogDocumentFirstDateTime", response.backlogDocumentFirstDateTime);
  addFlag(parameters, "FNError", response.fnError);
  addFlag(parameters, "FNOverflow", response.fnOverflow);
  addFlag(parameters, "FNFail", response.fnFail);
  addText(parameters, "FNValidityDate", response.fnValidityDate);
  // Each counters entry is named by its position: the first entry becomes CountersOperationType1,
  // the second CountersOperationType2, and so on.
  static constexpr const char* kGroupNames[] = {"CountersOperationType1", "CountersOperationType2",
                                                "CountersOperationType3", "CountersOperationType4"};
  // The groups are appended after all the attributes, in the order of response.counters. An empty
  // list writes no group elements at all.
  for (std::size_t i = 0; i < response.counters.size(); ++i) {
    addCounters(parameters, response.counters[i], kGroupNames[i]);
  }
  return saveRaw(doc);
}

// Closing a shift returns exactly the status document built from response.status, including the
// counters groups.
std::string buildCloseShiftResponse(const dto::CloseShiftResponseDto& response,
                                    std::string_view version) {
  return buildGetCurrentStatusResponse(response.status, version);
}

std::string buildPrintTextDocumentResponse(const dto::PrintTextDocumentResponseDto& response,
                                           std::string_view /*version*/) {
  pugi::xml_document doc;
  pugi::xml_node parameters = appendOutputParameters(doc);
  // The result is written with the words SUCCESS or FAILED, not the true/false words that addFlag
  // writes.
  parameters.append_attribute("PrintTextDocumentResult")
      .set_value(response.success ? "SUCCESS" : "FAILED");
  // printedLines is formatted by formatUnsigned and added as text, so the full unsigned range is
  // written without passing through addInt's int64.
  addText(parameters, "PrintedLines", support::formatUnsigned(response.printedLines));
  addText(parameters, "Message", response.message);
  return saveRaw(doc);
}

std::string buildCashInOutcomeResponse(const dto::CashInOutcomeResponseDto& response,
                                       std::string_view /*version*/) {
  pugi::xml_document doc;
  pugi::xml_node parameters = appendOutputParameters(doc);
  // This uses the same SUCCESS/FAILED words as the text-document result. OperationType is copied
  // from the response as given, and Amount uses the 17-digit form.
  parameters.append_attribute("CashInOutcomeResult")
      .set_value(response.success ? "SUCCESS" : "FAILED");
  addText(parameters, "OperationType", response.operationType);
  addAmount(parameters, "Amount", response.amount);
  addText(parameters, "Message", response.message);
  return saveRaw(doc);
}

// The internal responses use their own root element and lower-camel attribute names. They carry
// the request's version, unlike the OutputParameters writers, which ignore it.
std::string buildEquipmentAutoSetupResponse(const dto::EquipmentAutoSetupResponseDto& response,
                                            std::string_view version) {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("EquipmentAutoSetupResponse");
  // The version is echoed exactly as the caller passed it and is copied into a std::string because
  // addText takes one.
  addText(root, "version", std::string(version));
  addFlag(root, "success", response.success);
  addText(root, "message", response.message);
  return saveRaw(doc);
}

std::string buildDisconnectEquipmentResponse(const dto::DisconnectEquipmentResponseDto& response,
                                             std::string_view version) {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("DisconnectEquipmentResponse");
  addText(root, "version", std::string(version));
  addFlag(root, "success", response.success);
  return saveRaw(doc);
}

// The errorCode is written through addInt, so 0 and negative codes appear as they are, e.g. 2003
// as "2003".
std::string buildGetLastErrorResponse(const dto::LastErrorDto& lastError,
                                      std::string_view version) {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("GetLastErrorResponse");
  addText(root, "version", std::string(version));
  addInt(root, "errorCode", lastError.errorCode);
  addText(root, "errorMessage", lastError.errorMessage);
  return saveRaw(doc);
}

// interfaceRevision goes through addInt. The other three fields are copied as text, and empty
// strings are written as empty attributes.
std::string buildGetDescriptionResponse(const dto::DriverDescriptionDto& description,
                                        std::string_view version) {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("GetDescriptionResponse");
  addText(root, "version", std::string(version));
  addText(root, "driverName", description.driverName);
  addText(root, "driverVersion", description.driverVersion);
  addInt(root, "interfaceRevision", description.interfaceRevision);
  addText(root, "locale", description.locale);
  return saveRaw(doc);
}

std::string buildEquipmentParametersResponse(const dto::EquipmentParametersResponseDto& response,
                                             std::string_view /*version*/) {
  // settingsXml is joined as text, without parsing or escaping, so the result is well-formed XML
  // only when settingsXml is.
  return "<TableParameters>" + response.settingsXml + "</TableParameters>";
}

// Unlike the OutputParameters writers, this document carries a declaration stating version 1.0 and
// UTF-8, and it is saved indented over several lines.
std::string buildDocumentOutputParameters(const dto::DocumentOutputParametersDto& output) {
  pugi::xml_document doc;
  pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
  declaration.append_attribute("version").set_value("1.0");
  declaration.append_attribute("encoding").set_value("UTF-8");
  pugi::xml_node parameters =
      doc.append_child("DocumentOutputParameters").append_child("Parameters");
  addInt(parameters, "CheckNumber", output.checkNumber);
  addInt(parameters, "ShiftClosingCheckNumber", output.shiftClosingCheckNumber);
  addInt(parameters, "ShiftNumber", output.shiftNumber);
  // An empty site from the register is replaced by kTaxAuthoritySite, so AddressSiteInspections is
  // always present.
  addText(parameters, "AddressSiteInspections",
          output.addressSiteInspections.empty() ? std::string(kTaxAuthoritySite)
                                                : output.addressSiteInspections);
  // DateTime and FiscalSign are left out entirely when they are empty, whereas the three numbers
  // are always written, even when they are 0.
  if (!output.dateTime.empty()) addText(parameters, "DateTime", output.dateTime);
  if (!output.fiscalSign.empty()) addText(parameters, "FiscalSign", output.fiscalSign);
  // This uses a two-space indent. The declaration node appended above is what gives the output its
  // version and encoding attributes.
  return support::saveDocument(doc, "  ", pugi::format_indent);
}

// This reader does not go through loadRoot: it has no version rule and no deviceId, and it finds
// the root with doc.child. Empty or unparsable text gives kErrorInvalidXml; a missing
// ApplicationSettings element gives kErrorUnexpectedRoot.
ParseResult<dto::ApplicationSettingsDto> parseApplicationSettingsXml(std::string_view xml) {
  using Result = ParseResult<dto::ApplicationSettingsDto>;
  if (xml.empty()) return Result::failure(kErrorInvalidXml, "XML input is empty");
  pugi::xml_document doc;
  // The text is loaded as UTF-8 without encoding detection, and it ends at its first NUL.
  const pugi::xml_parse_result parsed = support::loadUtf8String(doc, xml, pugi::parse_default);
  if (!parsed) {
    return Result::failure(kErrorInvalidXml,
                           std::string("XML parse error: ") + parsed.description());
  }
  const pugi::xml_node settings = doc.child("ApplicationSettings");
  if (!settings) {
    return Result::failure(kErrorUnexpectedRoot,
                           "Missing required root element: ApplicationSettings");
  }
  dto::ApplicationSettingsDto record;
  rules::RuleFailure failure =
      rules::readRequiredText(settings, "ApplicationName", &record.applicationName);
  // ApplicationVersion is checked only after ApplicationName has passed, so when both are missing
  // or empty, only the ApplicationName failure (2003) is reported.
  if (!failure) {
    failure = rules::readRequiredText(settings, "ApplicationVersion", &record.applicationVersion);
  }
  if (failure) return Result::failure(failure.code, failure.message);
  return Result::success(std::move(record));
}

}  // namespace zr24_contracts::xml
