// Every other contract reader: the internal request documents of the device life cycle,
// shifts, reports, cash and text documents, the fiscal-storage operation, the marking-code
// requests, and 1C's InputParameters and ApplicationSettings. Each reader gets the same
// text; its own root check decides which one reads it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "contracts/xml_contracts.h"
#include "contracts/xml_km_contracts.h"
#include "fuzz/fuzz_support.h"

namespace {

int g_accepted = 0;

template <typename Result>
void checkVerdict(const Result& result) {
  if (result.ok) {
    ++g_accepted;
    ZR24_FUZZ_CHECK(result.errorCode == 0 && result.errorMessage.empty());
  } else {
    ZR24_FUZZ_CHECK(result.errorCode >= 2001 && result.errorCode <= 2005);
    ZR24_FUZZ_CHECK(!result.errorMessage.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zr24_contracts::xml;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  g_accepted = 0;

  checkVerdict(parseConnectEquipmentRequest(text));
  checkVerdict(parseEquipmentTestRequest(text));
  checkVerdict(parseGetDataKktRequest(text));
  checkVerdict(parseEquipmentParametersRequest(text));
  checkVerdict(parseDisconnectEquipmentRequest(text));
  checkVerdict(parseEquipmentAutoSetupRequest(text));
  checkVerdict(parseOpenCashDrawerRequest(text));
  checkVerdict(parseGetLineLengthRequest(text));
  checkVerdict(parseOpenShiftRequest(text));
  checkVerdict(parseCloseShiftRequest(text));
  checkVerdict(parseGetCurrentStatusRequest(text));
  checkVerdict(parsePrintXReportRequest(text));
  checkVerdict(parsePrintCheckCopyRequest(text));
  checkVerdict(parseReportCurrentStatusRequest(text));
  checkVerdict(parseCashInOutcomeRequest(text));
  checkVerdict(parsePrintTextDocumentRequest(text));
  checkVerdict(parseOperationFnRequest(text));
  checkVerdict(parseKmDeviceRequest(text, "OpenSessionRegistrationKmRequest"));
  checkVerdict(parseKmDeviceRequest(text, "CloseSessionRegistrationKmRequest"));
  checkVerdict(parseProcessingKmRequest(text));
  checkVerdict(parseConfirmKmRequest(text));
  checkVerdict(parseRequestKmRequest(text));
  // Every reader above demands its own root name, so at most one accepts a text.
  ZR24_FUZZ_CHECK(g_accepted <= 1);

  // 1C's own documents, which are found below their root rather than being it.
  const auto input = parseInputParameters(text);
  checkVerdict(input);
  const auto openShift = parseOpenShiftInputParameters(text);
  checkVerdict(openShift);
  ZR24_FUZZ_CHECK(input.ok == openShift.ok);
  checkVerdict(parseApplicationSettingsXml(text));
  return 0;
}
