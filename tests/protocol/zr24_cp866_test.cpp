// The CP866 table against iconv (run as a child process) and the conversion rules for
// malformed UTF-8 and characters outside the code page.
#include "protocol/zr24_cp866.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fixtures/judges/judge_runner.h"
#include "fixtures/temp_folder/temp_folder.h"

namespace zr24_protocol {
namespace {

// Runs iconv over the bytes; false when it fails (a missing iconv says so in *output).
bool runIconv(const char* from, const char* to, const std::string& input, std::string* output) {
  // Created once for every call. Each call truncates and overwrites the same input.bin.
  static const zr24_test::TempFolder folder("zr24-cp866");
  const std::filesystem::path file = folder / "input.bin";
  {
    // The inner scope closes the stream, so the bytes are on disk before iconv reads the file.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
  }
  return zr24_test::runJudge(std::string("iconv -f ") + from + " -t " + to + " " +
                                 zr24_test::shellQuote(file.string()),
                             output, zr24_test::JudgeOutput::kStdoutOnly) == 0;
}

// All 256 byte values, in order from 0 to 255.
std::string allBytes() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

TEST(Zr24Cp866, EveryByteMatchesIconvBothWays) {
  const std::string bytes = allBytes();
  std::string expected;
  ASSERT_TRUE(runIconv("CP866", "UTF-8", bytes, &expected)) << "iconv CP866 -> UTF-8: " << expected;
  EXPECT_EQ(expected, cp866ToUtf8(bytes));
  // Converting byte by byte shows that one byte's mapping does not depend on its neighbours.
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    std::string byIconv;
    ASSERT_TRUE(runIconv("CP866", "UTF-8", one, &byIconv)) << byIconv;
    SCOPED_TRACE(b);
    EXPECT_EQ(byIconv, cp866ToUtf8(one));
  }
  std::string back;
  // Converting back through iconv and through utf8ToCp866 must restore all 256 bytes, so no two
  // bytes share a UTF-8 form.
  ASSERT_TRUE(runIconv("UTF-8", "CP866", expected, &back)) << back;
  EXPECT_EQ(bytes, back);
  EXPECT_EQ(bytes, utf8ToCp866(expected));
}

TEST(Zr24Cp866, CyrillicAlphabetMatchesIconvBothWays) {
  const std::string alphabet =
      "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя№";
  std::string byIconv;
  ASSERT_TRUE(runIconv("UTF-8", "CP866", alphabet, &byIconv)) << byIconv;
  EXPECT_EQ(byIconv, utf8ToCp866(alphabet));
  std::string back;
  ASSERT_TRUE(runIconv("CP866", "UTF-8", byIconv, &back)) << back;
  EXPECT_EQ(alphabet, back);
  EXPECT_EQ(alphabet, cp866ToUtf8(byIconv));
}

struct ConversionCase {
  const char* name;
  std::string utf8;
  std::string cp866;
};

TEST(Zr24Cp866, ConvertsToCp866ByTheRules) {
  const ConversionCase cases[] = {
      {"word", "Ромашка", "\x90\xAE\xAC\xA0\xE8\xAA\xA0"},
      {"Ё ё №", "Ёё№", "\xF0\xF1\xFC"},
      {"outside the code page", "«€»\xF0\x9F\x98\x80", "????"},
      {"lone lead byte at the end", "a\xD0", "a?"},
      {"lone continuation byte", "\x80Я", "?\x9F"},
      {"broken three-byte sequence", "\xE2\x82" "A", "??A"},
      {"bytes F8..FF", "\xF8\xFF", "??"},
      {"overlong slash", "\xC0\xAF", "/"},
      {"surrogate", "\xED\xA0\x80", "?"},
      {"ASCII and controls", std::string("\x00\x01\x1C\x7F z", 6), std::string("\x00\x01\x1C\x7F z", 6)},
      {"no-break space", "\xC2\xA0", "\xFF"},
      {"empty", "", ""},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.cp866, utf8ToCp866(c.utf8));
  }
  EXPECT_EQ("Ромашка", cp866ToUtf8("\x90\xAE\xAC\xA0\xE8\xAA\xA0"));
  EXPECT_EQ("\xE2\x96\x91", cp866ToUtf8("\xB0"));  // U+2591 in three bytes
  EXPECT_EQ("\xC2\xA0", cp866ToUtf8("\xFF"));
}

}  // namespace
}  // namespace zr24_protocol
