// The register parameters document (GetDataKKT's output) and 1C's ParametersFiscal: the
// attribute reader fills a record, the writer writes it, and reading the written document
// must give the same record again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "contracts/xml_contracts.h"
#include "contracts/xml_internal.h"
#include "fuzz/fuzz_support.h"

namespace {

using zr24_contracts::dto::ParametersFiscalDto;
using zr24_contracts::dto::TableParametersKktDto;

// The written document holds every field, so two records are equal when their documents are.
std::string written(const TableParametersKktDto& record) {
  return zr24_contracts::xml::buildTableParametersKktResponse(record, "1.0");
}

TableParametersKktDto readBack(const std::string& document) {
  pugi::xml_document doc;
  const pugi::xml_parse_result loaded = doc.load_buffer(document.data(), document.size());
  ZR24_FUZZ_CHECK(loaded);
  ZR24_FUZZ_CHECK(std::string_view(doc.document_element().name()) == "Parameters");
  TableParametersKktDto record;
  zr24_contracts::xml::fillTableParametersKktFromNode(doc.document_element(), &record);
  return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pugi::xml_document doc;
  if (!doc.load_buffer(data, size, pugi::parse_default | pugi::parse_declaration)) return 0;
  const pugi::xml_node root = doc.document_element();

  TableParametersKktDto first;
  zr24_contracts::xml::fillTableParametersKktFromNode(root, &first);
  const std::string document = written(first);
  const TableParametersKktDto second = readBack(document);
  ZR24_FUZZ_CHECK(written(second) == document);

  // 1C's ParametersFiscal shares the register part; its own fields are read as well.
  ParametersFiscalDto fiscal;
  zr24_contracts::xml::fillParametersFiscalFromNode(root, &fiscal);
  ZR24_FUZZ_CHECK(written(fiscal) == document);
  zr24_contracts::xml::fillParametersFiscalFromNode(root, nullptr);
  zr24_contracts::xml::fillTableParametersKktFromNode(root, nullptr);
  return 0;
}
