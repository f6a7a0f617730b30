// The result documents the driver writes for 1C and for its own dispatcher, filled with
// arbitrary texts and numbers (register replies and 1C's own texts end up in them): each
// written document must be well-formed XML that gives back exactly what was written.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "contracts/xml_contracts.h"
#include "contracts/xml_km_contracts.h"
#include "fuzz/fuzz_support.h"

namespace {

using zr24_fuzz::upToNul;

// Parses with the XML declaration kept as a node of its own, fails the run unless the text is
// well-formed, checks the root element's name and returns that root. document_element skips the
// declaration node, so the name check sees the real root.
pugi::xml_node load(pugi::xml_document* doc, const std::string& text, const char* root) {
  const pugi::xml_parse_result loaded =
      doc->load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_declaration);
  ZR24_FUZZ_CHECK(loaded);
  ZR24_FUZZ_CHECK(std::string_view(doc->document_element().name()) == root);
  return doc->document_element();
}

// Compares the attribute with the written text cut at its first NUL, since the attribute cannot
// carry bytes past one. pugixml gives an empty value for a missing attribute, so an empty text
// also passes when the builder leaves the attribute out.
void expectText(const pugi::xml_node& node, const char* name, const std::string& value) {
  ZR24_FUZZ_CHECK(std::string(node.attribute(name).value()) == upToNul(value));
}

// Reads the attribute as base-10 text with strtoll, which yields 0 for an empty or missing value.
// So a zero is accepted even when the attribute is absent, and any other value must be written in
// full decimal.
void expectInt(const pugi::xml_node& node, const char* name, std::int64_t value) {
  ZR24_FUZZ_CHECK(std::strtoll(node.attribute(name).value(), nullptr, 10) == value);
}

// Exact equality, so the builder must write enough digits to give back the same double. NaN never
// equals itself, so it is matched with isnan on both sides instead.
void expectAmount(const pugi::xml_node& node, const char* name, double value) {
  const double read = std::strtod(node.attribute(name).value(), nullptr);
  if (std::isnan(value)) {
    ZR24_FUZZ_CHECK(std::isnan(read));
  } else {
    ZR24_FUZZ_CHECK(read == value);
  }
}

void expectFlag(const pugi::xml_node& node, const char* name, bool value) {
  // Only the exact spellings "true" and "false" pass; "1", "True" or a missing attribute fail.
  ZR24_FUZZ_CHECK(std::string_view(node.attribute(name).value()) == (value ? "true" : "false"));
}

// The order of the reader calls fixes which input bytes go into which field. Moving a line shifts
// every later field and changes what stored corpus inputs mean.
void documentOutputParameters(zr24_fuzz::InputReader& in) {
  zr24_contracts::dto::DocumentOutputParametersDto output;
  output.checkNumber = in.int32();
  output.shiftClosingCheckNumber = in.int32();
  output.shiftNumber = in.int32();
  output.addressSiteInspections = in.text();
  output.dateTime = in.text();
  output.fiscalSign = in.text();
  pugi::xml_document doc;
  const std::string text = zr24_contracts::xml::buildDocumentOutputParameters(output);
  const pugi::xml_node parameters =
      load(&doc, text, "DocumentOutputParameters").child("Parameters");
  expectInt(parameters, "CheckNumber", output.checkNumber);
  expectInt(parameters, "ShiftClosingCheckNumber", output.shiftClosingCheckNumber);
  expectInt(parameters, "ShiftNumber", output.shiftNumber);
  // Empty texts are not checked. A text that is not empty but starts with NUL is still checked,
  // against an empty attribute.
  if (!output.addressSiteInspections.empty()) {
    expectText(parameters, "AddressSiteInspections", output.addressSiteInspections);
  }
  if (!output.dateTime.empty()) expectText(parameters, "DateTime", output.dateTime);
  if (!output.fiscalSign.empty()) expectText(parameters, "FiscalSign", output.fiscalSign);
}

void currentStatus(zr24_fuzz::InputReader& in) {
  zr24_contracts::dto::GetCurrentStatusResponseDto status;
  status.shiftNumber = in.int32();
  status.dateTime = in.text();
  status.cashBalance = in.number();
  status.fnValidityDate = in.text();
  status.backlogDocumentFirstDateTime = in.text();
  // Only the lowest bit of the byte picks the flag, so the bytes 0x02 and 0x04 both give false.
  status.fnFail = (in.byte() & 1) != 0;
  // Only the third counter set is filled. Its index 2 appears in the document as
  // CountersOperationType3, which the check below reads.
  status.counters[2].totalChecksAmount = in.number();
  pugi::xml_document doc;
  const std::string text = zr24_contracts::xml::buildGetCurrentStatusResponse(status, "1.0");
  const pugi::xml_node parameters = load(&doc, text, "OutputParameters").child("Parameters");
  expectInt(parameters, "ShiftNumber", status.shiftNumber);
  expectText(parameters, "DateTime", status.dateTime);
  expectAmount(parameters, "CashBalance", status.cashBalance);
  expectText(parameters, "FNValidityDate", status.fnValidityDate);
  expectText(parameters, "BacklogDocumentFirstDateTime", status.backlogDocumentFirstDateTime);
  expectFlag(parameters, "FNFail", status.fnFail);
  expectAmount(parameters.child("CountersOperationType3").child("Parameters"), "TotalChecksAmount",
               status.counters[2].totalChecksAmount);
}

void openShift(zr24_fuzz::InputReader& in) {
  zr24_contracts::dto::OpenShiftResponseDto response;
  response.shiftNumber = in.int32();
  response.dateTime = in.text();
  response.fnValidityDate = in.text();
  pugi::xml_document doc;
  const std::string text = zr24_contracts::xml::buildOpenShiftResponse(response, "1.0");
  const pugi::xml_node parameters = load(&doc, text, "OutputParameters").child("Parameters");
  expectInt(parameters, "ShiftNumber", response.shiftNumber);
  expectText(parameters, "DateTime", response.dateTime);
  expectText(parameters, "FNValidityDate", response.fnValidityDate);
}

// Five builders, each with its own document, all fed from the same reader in turn. Once the input
// runs short, the later builders get whatever the reader gives at its end.
void internalResponses(zr24_fuzz::InputReader& in) {
  zr24_contracts::dto::CashInOutcomeResponseDto cash;
  cash.operationType = in.text();
  cash.amount = in.number();
  cash.message = in.text();
  pugi::xml_document cashDoc;
  const pugi::xml_node cashNode =
      load(&cashDoc, zr24_contracts::xml::buildCashInOutcomeResponse(cash, "1.0"),
           "OutputParameters")
          .child("Parameters");
  expectText(cashNode, "OperationType", cash.operationType);
  expectAmount(cashNode, "Amount", cash.amount);
  expectText(cashNode, "Message", cash.message);

  zr24_contracts::dto::PrintTextDocumentResponseDto printed;
  printed.message = in.text();
  pugi::xml_document printedDoc;
  expectText(load(&printedDoc, zr24_contracts::xml::buildPrintTextDocumentResponse(printed, "1.0"),
                  "OutputParameters")
                 .child("Parameters"),
             "Message", printed.message);

  zr24_contracts::dto::LastErrorDto lastError;
  lastError.errorCode = in.int32();
  lastError.errorMessage = in.text();
  pugi::xml_document errorDoc;
  // This response keeps its values as attributes on the root element itself, not under a
  // Parameters child. The same holds for the description and setup responses below.
  const pugi::xml_node errorNode = load(
      &errorDoc, zr24_contracts::xml::buildGetLastErrorResponse(lastError, "1.0"),
      "GetLastErrorResponse");
  expectInt(errorNode, "errorCode", lastError.errorCode);
  expectText(errorNode, "errorMessage", lastError.errorMessage);

  zr24_contracts::dto::DriverDescriptionDto description;
  description.driverName = in.text();
  description.driverVersion = in.text();
  description.locale = in.text();
  pugi::xml_document descriptionDoc;
  const pugi::xml_node descriptionNode = load(
      &descriptionDoc, zr24_contracts::xml::buildGetDescriptionResponse(description, "1.0"),
      "GetDescriptionResponse");
  expectText(descriptionNode, "driverName", description.driverName);
  expectText(descriptionNode, "driverVersion", description.driverVersion);
  expectText(descriptionNode, "locale", description.locale);

  zr24_contracts::dto::EquipmentAutoSetupResponseDto setup;
  setup.message = in.text();
  pugi::xml_document setupDoc;
  expectText(load(&setupDoc, zr24_contracts::xml::buildEquipmentAutoSetupResponse(setup, "1.0"),
                  "EquipmentAutoSetupResponse"),
             "message", setup.message);
}

// The result flag is read from the input, which keeps later bytes aligned, but it is not compared.
// The request document is checked only for being well-formed, with no root name and no values.
void markingCodeResults(zr24_fuzz::InputReader& in) {
  zr24_contracts::dto::ProcessingKmResultDto processing;
  processing.guid = in.text();
  processing.resultCode = in.int32();
  processing.statusInfo = in.int32();
  processing.handleCode = in.int32();
  processing.result = (in.byte() & 1) != 0;
  pugi::xml_document doc;
  const pugi::xml_node root =
      load(&doc, zr24_contracts::xml::buildProcessingKmResult(processing), "ProcessingKMResult");
  // An empty GUID is not checked.
  if (!processing.guid.empty()) expectText(root, "GUID", processing.guid);
  expectInt(root, "ResultCode", processing.resultCode);
  expectInt(root, "StatusInfo", processing.statusInfo);
  expectInt(root, "HandleCode", processing.handleCode);
  zr24_contracts::dto::RequestKmResultDto request;
  request.checking = (in.byte() & 1) != 0;
  const std::string requestText = zr24_contracts::xml::buildRequestKmResult(request);
  pugi::xml_document requestDoc;
  ZR24_FUZZ_CHECK(requestDoc.load_buffer(requestText.data(), requestText.size(),
                                         pugi::parse_default | pugi::parse_declaration));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zr24_fuzz::InputReader in(data, size);
  // The first byte modulo 5 picks the document family. For example 9 % 5 == 4, so any remainder of
  // 4 falls to the default branch.
  switch (in.byte() % 5) {
    case 0: documentOutputParameters(in); break;
    case 1: currentStatus(in); break;
    case 2: openShift(in); break;
    case 3: internalResponses(in); break;
    default: markingCodeResults(in); break;
  }
  return 0;
}
