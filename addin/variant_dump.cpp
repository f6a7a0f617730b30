#include "addin/variant_dump.h"

#include <charconv>
#include <string_view>
#include <utility>

#include <pugixml.hpp>

#include "addin/addin_facade.h"
#include "addin/variant_access.h"

namespace zr24_addin {

namespace {

constexpr std::size_t kLongTextUnits = 50000;     // longer texts are never parsed
constexpr std::size_t kPlainTextUnits = 8192;     // units converted of a plain or long text
constexpr std::size_t kPlainTextCap = 8192;       // bytes
constexpr std::size_t kXmlTextCap = 200000;       // bytes
constexpr std::string_view kValueMarker = "...[truncated]";
constexpr std::size_t kListCap = 65536;           // bytes
constexpr std::string_view kListMarker = "...[truncated_total]";
constexpr std::size_t kListReservePerItem = 32;

// Six digits after a point, as printf's "%f" writes them in the C locale, whatever locale
// the host has set for the process.
std::string formatDouble(double value) {
  char buffer[400];
  const std::to_chars_result written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  return written.ec == std::errc() ? std::string(buffer, written.ptr) : std::string();
}

// Length of the incomplete UTF-8 sequence at the end of the text, 0 when it ends whole.
std::size_t incompleteTail(std::string_view text) {
  std::size_t back = 0;
  while (back < 4 && back < text.size()) {
    const auto byte = static_cast<unsigned char>(text[text.size() - 1 - back]);
    if ((byte & 0xC0) != 0x80) {
      std::size_t announced = 1;
      if ((byte & 0xE0) == 0xC0) announced = 2;
      else if ((byte & 0xF0) == 0xE0) announced = 3;
      else if ((byte & 0xF8) == 0xF0) announced = 4;
      return announced > back + 1 ? back + 1 : 0;
    }
    ++back;
  }
  return 0;
}

void capText(std::string& text, std::size_t cap) {
  if (text.size() <= cap) return;
  text.resize(cap - kValueMarker.size());
  text.resize(text.size() - incompleteTail(text));
  text += kValueMarker;
}

// Takes pugixml's output until it passes the cap, then stops the save; pugixml has no way to
// end one early, so the writer throws. The indenting grows with the nesting: a document of a
// few thousand levels would write some 100 MB only to be cut to the cap.
class CappedXmlWriter final : public pugi::xml_writer {
 public:
  struct CapReached {};

  CappedXmlWriter(std::string* text, std::size_t cap) : text_(text), cap_(cap) {}

  void write(const void* data, std::size_t size) override {
    received_ += size;
    text_->append(static_cast<const char*>(data), size);
    if (text_->size() > cap_) throw CapReached{};
  }

  std::size_t received() const { return received_; }

 private:
  std::string* text_;
  std::size_t cap_;
  std::size_t received_ = 0;
};

}  // namespace

void reindentXml(std::string& text, std::size_t* received) {
  if (received != nullptr) *received = 0;
  try {
    pugi::xml_document document;
    if (!document.load_string(text.c_str(), pugi::parse_default)) return;
    std::string saved;
    CappedXmlWriter writer(&saved, kXmlTextCap);
    try {
      document.save(writer, "  ", pugi::format_indent, pugi::encoding_auto);
    } catch (const CappedXmlWriter::CapReached&) {
      // Past the cap: capText cuts what was taken.
    }
    if (received != nullptr) *received = writer.received();
    text = std::move(saved);
  } catch (...) {
    // Left as converted.
  }
}

namespace {

// A line feed before every "<?xml" that starts the text or does not follow one, so that
// every declaration in a dump starts a line of the log.
void breakBeforeDeclarations(std::string& text) {
  constexpr std::string_view kDeclaration = "<?xml";
  std::size_t at = text.find(kDeclaration);
  while (at != std::string::npos) {
    if (at == 0 || text[at - 1] != '\n') {
      text.insert(at, 1, '\n');
      ++at;
    }
    at = text.find(kDeclaration, at + kDeclaration.size());
  }
}

std::string dumpText(const tVariant& value) {
  if (value.value.wide.data == nullptr) return "<pwstr_invalid>";
  const std::u16string_view units = readHostText(value);
  const bool looksLikeXml = !units.empty() && units.front() == u'<';
  std::string text;
  if (units.size() > kLongTextUnits || !looksLikeXml) {
    text = AddInFacade::toUtf8(units.substr(0, kPlainTextUnits));
  } else {
    text = AddInFacade::toUtf8(units);
    reindentXml(text);
  }
  capText(text, looksLikeXml ? kXmlTextCap : kPlainTextCap);
  breakBeforeDeclarations(text);
  return text;
}

}  // namespace

std::string dumpVariantValue(const tVariant* value) {
  if (value == nullptr) return "<null_variant>";
  switch (value->type) {
    case kVtI4: return std::to_string(value->value.i32);
    case kVtR4: return formatDouble(static_cast<double>(value->value.r4));
    case kVtR8: return formatDouble(value->value.r8);
    case kVtBool: return value->value.u8 != 0 ? "true" : "false";
    case kVtPwstr: return dumpText(*value);
    default: return "<variant_type=" + std::to_string(static_cast<unsigned>(value->type)) + ">";
  }
}

std::string dumpParamsByIndices(const tVariant* params, long count, const std::vector<long>& positions) {
  std::string out;
  if (params == nullptr || count <= 0 || positions.empty()) return out;
  out.reserve(positions.size() * kListReservePerItem);
  // Each item goes in with the ";" before it, so that the cap holds for the separators and
  // labels too: never more than kListCap bytes precede the marker.
  for (std::size_t k = 0; k < positions.size(); ++k) {
    if (out.size() >= kListCap) {
      out += kListMarker;
      break;
    }
    std::string item = k > 0 ? ";" : "";
    item += std::to_string(k);
    item += '=';
    const long p = positions[k];
    item += p < 0 || p >= count ? std::string("<idx_oob>") : dumpVariantValue(&params[p]);
    if (out.size() + item.size() > kListCap) {
      out.append(item, 0, kListCap - out.size());
      out += kListMarker;
      break;
    }
    out += item;
  }
  return out;
}

}  // namespace zr24_addin
