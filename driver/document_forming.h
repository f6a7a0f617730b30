// Rules shared by the document operations. The receipt-tape rule decides, from the
// PrintDocOnReceiptPaper mode, the kind of document and an explicit print flag, whether a
// document is kept off the register's receipt tape (bit 7 of the PU parameter mask). Pure
// functions: no state, no logging, no exceptions.
#pragma once

#include <optional>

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

}  // namespace zr24_driver
