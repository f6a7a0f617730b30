#include "driver/document_forming.h"

#include <string>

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

bool mapBarcodeTypeToZr24Code(std::string_view typeName, std::string* code) {
  std::string name;
  for (const char ch : typeName) {
    if (ch >= 'a' && ch <= 'z') {
      name.push_back(static_cast<char>(ch - 'a' + 'A'));
    } else if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) {
      name.push_back(ch);
    }
  }
  if (name.empty()) return false;
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') {
    if (code != nullptr) *code = name;
    return true;
  }
  static const struct {
    const char* name;
    const char* code;
  } kTypes[] = {{"UPCA", "0"},   {"UPCE", "1"},    {"EAN13", "2"},
                {"EAN8", "3"},   {"CODE39", "4"},  {"INTERLEAVED2OF5", "5"},
                {"CODABAR", "6"}, {"PDF417", "7"}, {"QRCODE", "8"},
                {"QR", "8"},     {"CODE128A", "9"}};
  for (const auto& type : kTypes) {
    if (name == type.name) {
      if (code != nullptr) *code = type.code;
      return true;
    }
  }
  return false;
}

}  // namespace zr24_driver
