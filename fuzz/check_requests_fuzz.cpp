// The internal ProcessCheckRequest and ProcessCorrectionCheckRequest documents, with the
// CheckPackage embedded as an element, through both check request readers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "contracts/xml_km_contracts.h"
#include "fuzz/fuzz_support.h"

namespace {

template <typename Result>
void checkVerdict(const Result& result) {
  if (result.ok) {
    ZR24_FUZZ_CHECK(result.errorCode == 0 && result.errorMessage.empty());
    ZR24_FUZZ_CHECK(!result.value.checkPackage.positions.empty());
    ZR24_FUZZ_CHECK(!result.value.checkPackage.parameters.cashierName.empty());
  } else {
    ZR24_FUZZ_CHECK(result.errorCode >= 2001 && result.errorCode <= 2005);
    ZR24_FUZZ_CHECK(!result.errorMessage.empty());
    ZR24_FUZZ_CHECK(result.value.deviceId.empty() && result.value.checkPackage.positions.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto check = zr24_contracts::xml::parseProcessCheckRequestXml(text);
  checkVerdict(check);
  if (check.ok) ZR24_FUZZ_CHECK(!check.value.isCorrection);

  const auto correction = zr24_contracts::xml::parseProcessCorrectionCheckRequestXml(text);
  checkVerdict(correction);
  if (correction.ok) {
    ZR24_FUZZ_CHECK(correction.value.isCorrection);
    const auto& data = correction.value.checkPackage.parameters.correctionData;
    ZR24_FUZZ_CHECK(!data.date.empty());
    ZR24_FUZZ_CHECK(data.type != 1 || !data.number.empty());
  }
  // One root name can be only one of the two documents.
  ZR24_FUZZ_CHECK(!(check.ok && correction.ok));
  return 0;
}
