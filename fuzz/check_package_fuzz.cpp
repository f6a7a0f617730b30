// 1C's CheckPackage as 1C hands it over, read by the check package reader and by the
// argument form of the check request reader.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "contracts/xml_check_contracts.h"
#include "contracts/xml_km_contracts.h"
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

// The same check embedded as an element of the internal ProcessCheckRequest (as the add-in
// boundary writes it) must pass the same checks and give the same record.
void checkEmbedded(std::string_view text,
                   const zr24_contracts::ParseResult<CheckPackageDto>& alone) {
  // Loaded as the readers load: a declared Latin-1 is read as UTF-8 all the same.
  pugi::xml_document source;
  const unsigned int options = pugi::parse_default | pugi::parse_declaration;
  pugi::xml_parse_result loaded = source.load_buffer(text.data(), text.size(), options);
  if (loaded && loaded.encoding == pugi::encoding_latin1) {
    loaded = source.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
  }
  if (!loaded) return;
  const pugi::xml_node package = source.document_element();
  if (std::string_view(package.name()) != "CheckPackage") return;
  pugi::xml_document wrapper;
  pugi::xml_node root = wrapper.append_child("ProcessCheckRequest");
  root.append_attribute("version").set_value("1.0");
  root.append_attribute("deviceId").set_value("D");
  root.append_copy(package);
  std::ostringstream written;
  wrapper.save(written, "", pugi::format_raw | pugi::format_no_declaration);

  const auto request = zr24_contracts::xml::parseProcessCheckRequestXml(written.str());
  ZR24_FUZZ_CHECK(request.ok == alone.ok);
  ZR24_FUZZ_CHECK(request.errorCode == alone.errorCode);
  if (!request.ok) return;
  const CheckPackageDto& embedded = request.value.checkPackage;
  ZR24_FUZZ_CHECK(embedded.parameters.cashierName == alone.value.parameters.cashierName);
  ZR24_FUZZ_CHECK(embedded.positions.size() == alone.value.positions.size());
  for (std::size_t i = 0; i < embedded.positions.size(); ++i) {
    const auto& a = embedded.positions[i];
    const auto& b = alone.value.positions[i];
    ZR24_FUZZ_CHECK(a.kind == b.kind && a.name == b.name && a.text == b.text);
    ZR24_FUZZ_CHECK(a.markingCode == b.markingCode && a.vatRate == b.vatRate);
  }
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

  checkEmbedded(text, result);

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
