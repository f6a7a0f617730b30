// Cost of the contracts: reading 1C's CheckPackage of 1, 10 and 200 positions (each a fiscal
// string with its sub-elements and a text line, as 1C sends a marked position), reading the
// same check wrapped in the internal ProcessCheckRequest, and writing
// DocumentOutputParameters. Times in microseconds.
#include <benchmark/benchmark.h>

#include <string>

#include "contracts/xml_check_contracts.h"
#include "contracts/xml_contracts.h"
#include "contracts/xml_km_contracts.h"

namespace {

// Builds one CheckPackage: a fixed Parameters header, then for each position a FiscalString with
// GoodCodeData and IndustryAttribute children followed by a TextString, closed by a Payments
// element. Only the position count changes the document.
std::string checkPackage(int positions) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<CheckPackage><Parameters OperationType=\"1\" TaxationSystem=\"0\" "
      "CashierName=\"Иванов Иван Иванович\" CashierINN=\"770123456789\" "
      "CustomerEmail=\"buyer@example.ru\" SaleAddress=\"г. Москва, ул. Тверская, д. 1\" "
      "SaleLocation=\"Торговый зал\" OperationOnline=\"true\">"
      "<CustomerDetail Info=\"ООО Покупатель\" INN=\"7701234567\"/></Parameters><Positions>";
  for (int i = 0; i < positions; ++i) {
    // Positions are numbered from 1 and the number goes into both the name and the text line, so
    // no two positions carry identical strings.
    const std::string n = std::to_string(i + 1);
    text += "<FiscalString Name=\"Молоко пастеризованное 3,2% 930 мл, позиция " + n +
            "\" Quantity=\"2.000\" PriceWithDiscount=\"89.90\" AmountWithDiscount=\"179.80\" "
            "DiscountAmount=\"0\" Department=\"1\" VATRate=\"10\" VATAmount=\"16.35\" "
            "PaymentMethod=\"4\" CalculationSubject=\"33\" MeasureOfQuantity=\"0\" "
            "MarkingCode=\"MDEwNDYwNzQyODc5ODkyMjIxTXNWcDhHJl8wckNFZzkxRUUwNg==\">"
            "<GoodCodeData MarkingCode=\"MDEwNDYwNzQyODc5ODkyMjIx\" EAN=\"4607428798922\"/>"
            "<IndustryAttribute IdentifierFOIV=\"030\" DocumentDate=\"26.03.2022\" "
            "DocumentNumber=\"477\" AttributeValue=\"mode=horeca\"/>"
            "</FiscalString><TextString Text=\"Спасибо за покупку, строка " + n + "\"/>";
  }
  // ElectronicPayment is the position count written in front of "79.80": 1 gives "179.80", 10
  // gives "1079.80" and 200 gives "20079.80".
  text += "</Positions><Payments Cash=\"0\" ElectronicPayment=\"" +
          std::to_string(positions) + "79.80\" PrePayment=\"0\" PostPayment=\"0\" Barter=\"0\"/>"
          "</CheckPackage>";
  return text;
}

void BM_ReadCheckPackage(benchmark::State& state) {
  // The document is built once outside the loop, so only parsing is timed.
  const std::string text = checkPackage(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto result = zr24_contracts::xml::parseCheckPackage(text);
    // A failed parse reports the parser's own message as the reason the run was skipped.
    if (!result.ok) state.SkipWithError(result.errorMessage.c_str());
    // Without this the compiler could drop the parse, since its result is not otherwise used.
    benchmark::DoNotOptimize(result);
  }
  // Iterations times document size lets the report show parsing throughput in bytes per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
  // The document size is recorded so that runs of 1, 10 and 200 positions can be compared per
  // byte.
  state.counters["document_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadCheckPackage)->Arg(1)->Arg(10)->Arg(200)->Unit(benchmark::kMicrosecond);

// The dispatcher's path: the wrapper is loaded once and its CheckPackage element read from
// the loaded tree. Expected within 1.5 times BM_ReadCheckPackage of the same size.
void BM_ReadProcessCheckRequest(benchmark::State& state) {
  std::string package = checkPackage(static_cast<int>(state.range(0)));
  package.erase(0, package.find("?>") + 2);
  // The wrapper's attributes are fixed; only the embedded package grows with the argument.
  const std::string text = "<ProcessCheckRequest version=\"1.0\" deviceId=\"0001234567\" "
                           "electronically=\"false\">" + package + "</ProcessCheckRequest>";
  for (auto _ : state) {
    auto result = zr24_contracts::xml::parseProcessCheckRequestXml(text);
    if (!result.ok) state.SkipWithError(result.errorMessage.c_str());
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_ReadProcessCheckRequest)->Arg(1)->Arg(10)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_WriteDocumentOutputParameters(benchmark::State& state) {
  // The DTO is filled once before the loop, so only building the output text is timed.
  zr24_contracts::dto::DocumentOutputParametersDto output;
  output.checkNumber = 1542;
  output.shiftClosingCheckNumber = 87;
  output.shiftNumber = 311;
  output.dateTime = "2026-12-13T10:15:02";
  output.fiscalSign = "3826378156";
  for (auto _ : state) {
    // A new string is built on each iteration, so each iteration includes its allocation.
    std::string text = zr24_contracts::xml::buildDocumentOutputParameters(output);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_WriteDocumentOutputParameters)->Unit(benchmark::kMicrosecond);

}  // namespace

// Supplies the standard benchmark main, which parses the command-line flags and runs every
// benchmark registered above.
BENCHMARK_MAIN();
