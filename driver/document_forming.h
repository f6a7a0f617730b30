// Rules shared by the document operations. The receipt-tape rule decides, from the
// PrintDocOnReceiptPaper mode, the kind of document and an explicit print flag, whether a
// document is kept off the register's receipt tape (bit 7 of the PU parameter mask). Pure
// functions: no state, no logging, no exceptions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zr24_driver {

// The kind of document that asks the receipt-tape rule.
enum class ReceiptTapePrintContext : int {
  kOtherDocument = 0,  // X-report, cash in or out, shifts, settlements report
  kCheck = 1,          // a check printed on paper
  kTextDocument = 2,
  kCheckCopy = 3,
};

// The PrintDocOnReceiptPaper setting as a mode: 0 or less gives 0, 1 gives 1, 2 or more 2.
int normalizePrintDocOnReceiptPaperMode(int setting);

// True when the document must not be printed on the receipt tape. An explicit print flag
// decides alone (its negation); otherwise mode 1 suppresses every document, mode 2 every
// document but paper checks, text documents and check copies, mode 0 none.
bool resolveReceiptTapeSuppressPrint(std::optional<bool> explicitPrint, int mode,
                                     ReceiptTapePrintContext context);

// The register's code of a barcode type name. The name is read by its ASCII letters and
// digits alone, upper-cased ("ean-13", "Ean 13" and "EAN13" are one name): a single digit is
// its own code; UPCA 0, UPCE 1, EAN13 2, EAN8 3, CODE39 4, INTERLEAVED2OF5 5, CODABAR 6,
// PDF417 7, QRCODE and QR 8, CODE128A 9. False for any other name, *code then unchanged.
bool mapBarcodeTypeToZr24Code(std::string_view typeName, std::string* code);

}  // namespace zr24_driver
