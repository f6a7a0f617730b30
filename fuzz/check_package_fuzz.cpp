// 1C's CheckPackage as 1C hands it over, read by the check package reader and by the
// argument form of the check request reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "contracts/xml_check_contracts.h"
#include "fuzz/fuzz_support.h"

namespace {

using zr24_contracts::dto::CheckPackageDto;
using zr24_contracts::dto::CheckPositionKind;

void checkAccepted(const CheckPackageDto& check) {
  ZR24_FUZZ_CHECK(!check.parameters.cashierName.empty());
  bool fiscalString = false;
  for (const auto& position : check.positions) {
    if (position.kind != CheckPositionKind::FiscalString) continue;
    fiscalString = true;
    ZR24_FUZZ_CHECK(!position.name.empty());
    ZR24_FUZZ_CHECK(!position.vatRate.empty());
  }
  ZR24_FUZZ_CHECK(fiscalString);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto result = zr24_contracts::xml::parseCheckPackage(text);
  if (result.ok) {
    ZR24_FUZZ_CHECK(result.errorCode == 0 && result.errorMessage.empty());
    checkAccepted(result.value);
  } else {
    ZR24_FUZZ_CHECK(result.errorCode >= 2001 && result.errorCode <= 2005);
    ZR24_FUZZ_CHECK(!result.errorMessage.empty());
    ZR24_FUZZ_CHECK(result.value.positions.empty());
  }

  // The argument form reads the same text with the same verdict.
  const auto request = zr24_contracts::xml::parseProcessCheckRequest("D", text, true, false);
  ZR24_FUZZ_CHECK(request.ok == result.ok);
  ZR24_FUZZ_CHECK(request.errorCode == result.errorCode);
  ZR24_FUZZ_CHECK(request.errorMessage == result.errorMessage);
  if (request.ok) {
    ZR24_FUZZ_CHECK(request.value.checkPackage.positions.size() == result.value.positions.size());
    ZR24_FUZZ_CHECK(request.value.electronically && !request.value.isCorrection);
  }
  return 0;
}
