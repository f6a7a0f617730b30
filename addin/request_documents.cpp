/*
 * Writes the request documents declared in the header in two ways. The text path, TextDocument and
 * textRequest16, keeps a start tag open as a string, appends each attribute with its value passed
 * through escapeValue, and then closes the tag with "/>" or with content and an end tag. The tree
 * path builds a pugixml document with startRoot, adds optional attributes only when they carry a
 * value, and serialises it through save, which lets the library do the escaping. Both paths use
 * boolText for "true"/"false", and no function keeps state between calls.
 */
#include "addin/request_documents.h"

#include <locale>
#include <sstream>

#include <pugixml.hpp>

namespace zr24_addin {

namespace {

// Serves both char and char16_t because every case label and every entity text is ASCII. Bytes of
// 0x80 and above stay at or above 0x20 after the cast, whether char is signed or not, so UTF-8
// sequences pass through unchanged. Example: "a<b" gives "a&lt;b", and a tab (9) gives "&#9;".
template <typename Char>
std::basic_string<Char> escapeValue(std::basic_string_view<Char> value) {
  std::basic_string<Char> out;
  out.reserve(value.size());
  // Widens each ASCII char of an entity to Char one at a time, so the same entity text also serves
  // the UTF-16 output.
  const auto append = [&out](const std::string& text) {
    for (const char c : text) out += static_cast<Char>(c);
  };
  for (const Char unit : value) {
    switch (unit) {
      case '&': append("&amp;"); break;
      case '<': append("&lt;"); break;
      case '>': append("&gt;"); break;
      case '"': append("&quot;"); break;
      default:
        if (static_cast<unsigned>(unit) < 0x20u) {
          append("&#" + std::to_string(static_cast<unsigned>(unit)) + ";");
        } else {
          out += unit;
        }
        break;
    }
  }
  return out;
}

const char* boolText(bool value) { return value ? "true" : "false"; }

// `<root version="1.0"` and the attributes added one by one, each value escaped.
class TextDocument {
 public:
  // The start tag stays open after construction: attribute keeps appending to it, and only empty
  // or withContent closes it, so calls must come in that order.
  explicit TextDocument(std::string_view root) : root_(root) {
    text_ = "<" + root_ + " version=\"1.0\"";
  }
  TextDocument& attribute(std::string_view name, std::string_view value) {
    text_ += " ";
    text_ += name;
    text_ += "=\"";
    text_ += escapeRequestValue(value);
    text_ += "\"";
    return *this;
  }
  // Integer arguments, int included, land here because an int does not convert to string_view; the
  // digits then take the escaped string path like any other value.
  TextDocument& attribute(std::string_view name, long long value) {
    return attribute(name, std::to_string(value));
  }
  std::string empty() const { return text_ + "/>"; }
  // The content goes between the tags unescaped; root_ is kept only so that this end tag can be
  // written.
  std::string withContent(std::string_view content) const {
    return text_ + ">" + std::string(content) + "</" + root_ + ">";
  }

 private:
  std::string root_;
  std::string text_;
};

// Returns a start tag that is still open, holding one escaped attribute; each caller appends the
// rest and the closing "/>".
std::u16string textRequest16(std::u16string_view root, std::u16string_view name,
                             std::u16string_view value) {
  std::u16string text = u"<";
  text += root;
  text += u" version=\"1.0\" ";
  text += name;
  text += u"=\"";
  text += escapeRequestValue(value);
  text += u"\"";
  return text;
}

// format_raw writes no line breaks or indentation, so the indent string has no effect, and
// format_no_declaration leaves out the XML declaration line.
std::string save(const pugi::xml_document& document) {
  std::ostringstream stream;
  document.save(stream, " ", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return stream.str();
}

// Copies the views into std::string because pugixml takes NUL-terminated names and values; version
// is appended before deviceId, so it is saved first.
pugi::xml_node startRoot(pugi::xml_document& document, std::string_view root,
                         std::string_view deviceId) {
  pugi::xml_node node = document.append_child(std::string(root).c_str());
  node.append_attribute("version").set_value("1.0");
  node.append_attribute("deviceId").set_value(std::string(deviceId).c_str());
  return node;
}

// An empty string counts as absent, so the attribute is left out instead of being written as "".
void addText(pugi::xml_node& node, const char* name, const std::string& value) {
  if (!value.empty()) node.append_attribute(name).set_value(value.c_str());
}

void addFlag(pugi::xml_node& node, const char* name, const std::optional<bool>& value) {
  if (value.has_value()) node.append_attribute(name).set_value(boolText(*value));
}

// Cashier name and INN go to every root; sale address and location go to all but kCashier;
// timeSynchronization goes only to kShift; printRequired goes to all when it is set.
void addInputFields(pugi::xml_node& node,
                    const zr24_contracts::dto::OpenShiftInputParametersDto& input,
                    InputFields fields) {
  addText(node, "cashierName", input.cashierName);
  addText(node, "cashierInn", input.cashierInn);
  if (fields != InputFields::kCashier) {
    addText(node, "saleAddress", input.saleAddress);
    addText(node, "saleLocation", input.saleLocation);
  }
  if (fields == InputFields::kShift) addFlag(node, "timeSynchronization", input.timeSynchronization);
  addFlag(node, "printRequired", input.printRequired);
}

}  // namespace

std::string escapeRequestValue(std::string_view value) { return escapeValue(value); }

std::u16string escapeRequestValue(std::u16string_view value) { return escapeValue(value); }

// Example: equipmentType "X" gives <EquipmentParametersRequest version="1.0" equipmentType="X"/>,
// the only document here without deviceId.
std::u16string equipmentParametersRequest(std::u16string_view equipmentType) {
  return textRequest16(u"EquipmentParametersRequest", u"equipmentType", equipmentType) + u"/>";
}

// dataKey is a fixed value, so it is appended as literal text after the open tag, with no
// escaping.
std::u16string getDataKktRequest(std::u16string_view deviceId) {
  return textRequest16(u"GetDataKKTRequest", u"deviceId", deviceId) + u" dataKey=\"Status\"/>";
}

std::u16string disconnectEquipmentRequest(std::u16string_view deviceId) {
  return textRequest16(u"DisconnectEquipmentRequest", u"deviceId", deviceId) + u"/>";
}

std::string connectEquipmentRequest(const ConnectRequestValues& values) {
  TextDocument document("ConnectEquipmentRequest");
  document.attribute("deviceId", values.deviceId);
  // A serial link writes the port name and speed twice: once under the serial names and once under
  // address and port.
  if (values.serial) {
    document.attribute("transportKind", "com")
        .attribute("serialPort", values.portOrAddress)
        .attribute("serialBaudRate", values.speedOrPort)
        .attribute("address", values.portOrAddress)
        .attribute("port", values.speedOrPort);
  } else {
    document.attribute("transportKind", "tcp")
        .attribute("address", values.portOrAddress)
        .attribute("port", values.speedOrPort);
  }
  // syncDateTimeEnabled and usePacketMode go out as "true"/"false" through the string overload;
  // printDocOnReceiptPaper goes out as a number through the long long one.
  return document.attribute("timeoutMs", values.timeoutMs)
      .attribute("retryCount", values.retryCount)
      .attribute("syncDateTimeEnabled", boolText(values.syncDateTime))
      .attribute("usePacketMode", boolText(values.usePacketMode))
      .attribute("printDocOnReceiptPaper", values.printDocOnReceiptPaper)
      .empty();
}

std::string equipmentTestRequest(std::string_view deviceId) {
  return TextDocument("EquipmentTestRequest")
      .attribute("deviceId", deviceId)
      .attribute("fullTest", "true")
      .empty();
}

std::string disconnectEquipmentRequest(std::string_view deviceId) {
  return deviceOnlyRequest("DisconnectEquipmentRequest", deviceId);
}

std::string deviceOnlyRequest(std::string_view root, std::string_view deviceId) {
  return TextDocument(root).attribute("deviceId", deviceId).empty();
}

// When printRequired is unset the attribute is left out, so the reader sees no attribute rather
// than false.
std::string getCurrentStatusRequest(std::string_view deviceId, std::optional<bool> printRequired) {
  TextDocument document("GetCurrentStatusRequest");
  document.attribute("deviceId", deviceId);
  if (printRequired.has_value()) document.attribute("printRequired", boolText(*printRequired));
  return document.empty();
}

std::string confirmKmRequest(std::string_view deviceId, std::string_view guid,
                             int confirmationType) {
  return TextDocument("ConfirmKmRequest")
      .attribute("deviceId", deviceId)
      .attribute("GUID", guid)
      .attribute("ConfirmationType", confirmationType)
      .empty();
}

std::string printCheckCopyRequest(std::string_view deviceId, std::string_view checkNumber) {
  return TextDocument("PrintCheckCopyRequest")
      .attribute("deviceId", deviceId)
      .attribute("checkNumber", checkNumber)
      .empty();
}

std::string operationFnRequest(std::string_view deviceId, int operationType,
                               std::string_view parametersFiscal) {
  return TextDocument("OperationFnRequest")
      .attribute("deviceId", deviceId)
      .attribute("operationType", operationType)
      .withContent(parametersFiscal);
}

std::string inputParametersRequest(std::string_view root, std::string_view deviceId,
                                   const zr24_contracts::dto::OpenShiftInputParametersDto& input,
                                   InputFields fields) {
  pugi::xml_document document;
  pugi::xml_node node = startRoot(document, root, deviceId);
  addInputFields(node, input, fields);
  return save(document);
}

std::string cashInOutcomeRequest(std::string_view deviceId, double amount,
                                 const zr24_contracts::dto::OpenShiftInputParametersDto& input) {
  pugi::xml_document document;
  pugi::xml_node node = startRoot(document, "CashInOutcomeRequest", deviceId);
  // The amount goes in as text made by formatAmount, so its digits are fixed here and not by the
  // library's number formatting.
  node.append_attribute("amount").set_value(formatAmount(amount).c_str());
  addInputFields(node, input, InputFields::kCashier);
  return save(document);
}

std::string formatAmount(double amount) {
  std::ostringstream stream;
  // The classic locale keeps '.' as the decimal point and adds no digit grouping, whatever the
  // global locale is. Seventeen significant digits in the default float format write 0.1 as
  // 0.10000000000000001 and 100 as 100.
  stream.imbue(std::locale::classic());
  stream.precision(17);
  stream << amount;
  return stream.str();
}

std::string printTextDocumentRequest(std::string_view deviceId,
                                     const std::vector<TextDocumentLine>& lines) {
  pugi::xml_document document;
  pugi::xml_node node = startRoot(document, "PrintTextDocumentRequest", deviceId);
  // Lines become children in vector order; an empty vector saves a root with no children.
  for (const TextDocumentLine& line : lines) {
    pugi::xml_node child = node.append_child("Line");
    child.append_attribute("type").set_value(line.lineKind.c_str());
    // barcodeType is written only for the exact kind "Barcode"; any other lineKind gets type and
    // data only.
    if (line.lineKind == "Barcode") {
      child.append_attribute("barcodeType").set_value(line.barcodeCode.c_str());
    }
    child.append_attribute("data").set_value(line.payload.c_str());
  }
  return save(document);
}

std::string requestWithChild(std::string_view root, std::string_view deviceId,
                             std::optional<bool> electronically, const pugi::xml_node& child) {
  pugi::xml_document document;
  pugi::xml_node node = startRoot(document, root, deviceId);
  if (electronically.has_value()) {
    node.append_attribute("electronically").set_value(boolText(*electronically));
  }
  // A null node tests false and adds nothing; otherwise append_copy copies the child and its whole
  // subtree into this document.
  if (child) node.append_copy(child);
  return save(document);
}

}  // namespace zr24_addin
