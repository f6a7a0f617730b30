// XML dumps: a deeply nested document costs about what a flat one of its size does, and
// every dump keeps its text.
#include "addin/variant_dump.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

constexpr std::size_t kXmlCap = 200000;
constexpr int kLevels = 7000;
// pugixml's output buffer, in bytes: its text reaches a writer in pieces no larger.
constexpr std::size_t kPugixmlOutputBuffer = 10240;
const std::string kDeclaration = "<?xml version=\"1.0\"?>\n";

std::string dumpOf(const std::u16string& text) {
  zr24_addin::tVariant value{};
  value.type = zr24_addin::kVtPwstr;
  value.value.wide.data = const_cast<char16_t*>(text.c_str());
  value.value.wide.length = static_cast<std::uint32_t>(text.size());
  return zr24_addin::dumpVariantValue(&value);
}

std::u16string repeated(const std::u16string& piece, int times) {
  std::u16string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

std::string repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// "<a><a>...</a></a>", kLevels deep: 49000 units, just short of the texts that are parsed.
std::u16string deepDocument() { return repeated(u"<a>", kLevels) + repeated(u"</a>", kLevels); }

// The deep document's dump: its re-indented text (each level two spaces further in) cut at
// the cap.
std::string deepDump() {
  const std::size_t kept = kXmlCap - std::string("...[truncated]").size();
  std::string text = kDeclaration;
  for (int level = 0; text.size() < kept; ++level) {
    text += std::string(2 * level, ' ') + (level == kLevels - 1 ? "<a />\n" : "<a>\n");
  }
  return "\n" + text.substr(0, kept) + "...[truncated]";
}

TEST(VariantDump, XmlDumpsKeepTheirTextWhateverTheNesting) {
  struct Case {
    const char* name;
    std::u16string document;
    std::string dump;
  };
  const Case cases[] = {
      {"deep", deepDocument(), deepDump()},
      {"wide, the same size", u"<r>" + repeated(u"<a></a>", kLevels) + u"</r>",
       "\n" + kDeclaration + "<r>\n" + repeated("  <a />\n", kLevels) + "</r>\n"},
      // Escaped quotes take the text past the cap, and the cut falls inside a letter, which is
      // dropped whole.
      {"cut inside a letter", u"<r a='x" + repeated(u"\"", 33000) + repeated(u"ж", 1000) + u"'/>",
       "\n" + kDeclaration + "<r a=\"x" + repeated("&quot;", 33000) + repeated("ж", 978) +
           "...[truncated]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.dump, dumpOf(c.document));
  }
}

TEST(VariantDump, ReindentingStopsOneBufferPastTheCap) {
  // Re-indented whole, the deep document would be some 100 MB.
  std::string text = repeated("<a>", kLevels) + repeated("</a>", kLevels);
  std::size_t received = 0;
  zr24_addin::reindentXml(text, &received);
  EXPECT_GT(received, kXmlCap);
  EXPECT_LE(received, kXmlCap + kPugixmlOutputBuffer);
  EXPECT_EQ(received, text.size());
  EXPECT_EQ(0u, text.find(kDeclaration + "<a>\n  <a>\n"));
}

}  // namespace
