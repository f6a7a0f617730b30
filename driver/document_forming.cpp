#include "driver/document_forming.h"

namespace zr24_driver {

int normalizePrintDocOnReceiptPaperMode(int setting) {
  if (setting <= 0) return 0;
  return setting == 1 ? 1 : 2;
}

bool resolveReceiptTapeSuppressPrint(std::optional<bool> explicitPrint, int mode,
                                     ReceiptTapePrintContext context) {
  if (explicitPrint.has_value()) return !*explicitPrint;
  switch (normalizePrintDocOnReceiptPaperMode(mode)) {
    case 1:
      return true;
    case 2:
      return context != ReceiptTapePrintContext::kCheck &&
             context != ReceiptTapePrintContext::kTextDocument &&
             context != ReceiptTapePrintContext::kCheckCopy;
    default:
      return false;
  }
}

}  // namespace zr24_driver
