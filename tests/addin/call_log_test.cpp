// CallAsFunc and CallAsProc through the test host: the calls they refuse with their codes,
// the begin and end lines of every call and the dumps of the values in them, with their caps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addin/log_window.h"
#include "addin/method_table.h"
#include "fixtures/addin_host/addin_host.h"

namespace {

using zr24_test::AddinHost;
using zr24_test::LogWindow;
using zr24_test::toU16;
using zr24_test::VariantArray;

constexpr long kSetLocalization = 3;
constexpr long kEquipmentAutoSetup = 9;

class CallLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(host_.create(u"ru", &error)) << error;
  }
  std::vector<std::string> callLines(const LogWindow& window, const char* function = "CallAsFunc") {
    return window.messages("Zr24AddInComponent", function);
  }
  // The IN dump of one call of a method whose IN positions are listed.
  std::string inDump(long method, VariantArray& params) {
    LogWindow window;
    zr24_addin::tVariant result{};
    host_.component()->CallAsFunc(method, &result, params.data(), params.count());
    const std::vector<std::string> lines = callLines(window);
    EXPECT_EQ(4u, lines.size());  // enter, begin, end, exit
    if (lines.size() < 2) return {};
    const std::string& begin = lines[1];
    const std::string marker = " stage=begin inParams=[";
    const std::size_t at = begin.find(marker);
    EXPECT_NE(std::string::npos, at) << begin;
    EXPECT_EQ(']', begin.back());
    return begin.substr(at + marker.size(), begin.size() - at - marker.size() - 1);
  }
  AddinHost host_;
};

TEST_F(CallLogTest, RefusedCallsSetTheirCodes) {
  LogWindow window;
  zr24_addin::tVariant result{};
  EXPECT_FALSE(host_.component()->CallAsFunc(99, nullptr, nullptr, 0));
  EXPECT_EQ(1004, host_.lastError(nullptr));
  EXPECT_FALSE(host_.component()->CallAsFunc(32, &result, nullptr, 0));
  EXPECT_EQ(1005, host_.lastError(nullptr));
  EXPECT_FALSE(host_.component()->CallAsFunc(-1, &result, nullptr, 0));
  EXPECT_EQ(zr24_addin::kVtEmpty, result.type);  // left untouched
  std::u16string text;
  EXPECT_EQ(1005, host_.lastError(&text));
  EXPECT_EQ(u"Метод не поддерживает вызов как функция", text);

  std::vector<std::string> refusals;
  for (const std::string& line : callLines(window)) {
    if (line.rfind("methodId=", 0) == 0) refusals.push_back(line);
  }
  const std::vector<std::string> expected = {"methodId=99 ok=false reason=no_ret_buffer",
                                             "methodId=32 ok=false", "methodId=-1 ok=false"};
  EXPECT_EQ(expected, refusals);
  const std::vector<std::string> errors = window.messages("AddInFacade", "setLastError");
  EXPECT_EQ("code=1004 en=Result buffer is not provided", errors.at(0));
}

TEST_F(CallLogTest, NoMethodRunsAsAProcedure) {
  VariantArray params(5);
  for (long method : {0L, 1L, 14L, 31L, 32L, 99L, -5L}) {
    SCOPED_TRACE(method);
    LogWindow window;
    EXPECT_FALSE(host_.component()->CallAsProc(method, params.data(), params.count()));
    const std::vector<std::string> expected = {
        "enter", "methodId=" + std::to_string(method) + " ok=false", "exit"};
    EXPECT_EQ(expected, callLines(window, "CallAsProc"));
    std::u16string text;
    EXPECT_EQ(1003, host_.lastError(&text));
    EXPECT_EQ(u"Метод не поддерживает вызов как процедура", text);
  }
}

TEST_F(CallLogTest, InterfaceRevisionCallIsLoggedWithItsResult) {
  LogWindow window;
  zr24_addin::tVariant result{};
  ASSERT_TRUE(host_.component()->CallAsFunc(1, &result, nullptr, 0));
  EXPECT_EQ(zr24_addin::kVtI4, result.type);
  EXPECT_EQ(4007, result.value.i32);
  const std::vector<std::string> expected = {
      "enter", "name=GetInterfaceRevision paramsCount=0 stage=begin inParams=[]",
      "name=GetInterfaceRevision paramsCount=0 stage=end outParams=[] retValue=[4007] ok=true "
      "lastErrorCode=0",
      "exit"};
  EXPECT_EQ(expected, callLines(window));
  EXPECT_EQ(std::vector<std::string>{"value=4007"},
            window.messages("AddInFacade", "getInterfaceRevision"));
}

TEST_F(CallLogTest, ListsAreLabelledByOrdinalAndShowTheHostsCount) {
  // ConnectEquipment: IN positions 1 and 2 are items 0 and 1, the OUT position 0 item 0.
  VariantArray params(3);
  params.setString(0, u"out-before");
  params.setString(1, u"KKT");
  params.setString(2, u"conn");
  LogWindow window;
  zr24_addin::tVariant result{};
  host_.component()->CallAsFunc(27, &result, params.data(), 3);
  const std::vector<std::string> lines = callLines(window);
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ("name=ConnectEquipment paramsCount=3 stage=begin inParams=[0=KKT;1=conn]", lines[1]);
  EXPECT_EQ(0u, lines[2].find("name=ConnectEquipment paramsCount=3 stage=end outParams=[0=out-before] "
                              "retValue=[false] ok=true lastErrorCode=1051"))
      << lines[2];

  VariantArray two(2);
  two.setString(1, u"x");
  EXPECT_EQ("0=x;1=<idx_oob>;2=<idx_oob>", inDump(kEquipmentAutoSetup, two));
}

TEST_F(CallLogTest, ValuesAreDumpedByType) {
  struct Case {
    const char* name;
    void (*fill)(VariantArray&);
    const char* dump;
  };
  const Case cases[] = {
      {"integer", [](VariantArray& p) { p.setInt(1, -5); }, "-5"},
      {"double", [](VariantArray& p) { p.setDouble(1, 1.5); }, "1.500000"},
      {"float", [](VariantArray& p) {
         p.setType(1, zr24_addin::kVtR4);
         p[1].value.r4 = 0.25f;
       }, "0.250000"},
      {"boolean byte 2", [](VariantArray& p) {
         p.setType(1, zr24_addin::kVtBool);
         p[1].value.u8 = 2;
       }, "true"},
      {"false", [](VariantArray& p) { p.setBool(1, false); }, "false"},
      {"64-bit integer", [](VariantArray& p) { p.setType(1, zr24_addin::kVtI8); }, "<variant_type=17>"},
      {"empty", [](VariantArray& p) { p.setType(1, zr24_addin::kVtEmpty); }, "<variant_type=0>"},
      {"empty text", [](VariantArray& p) { p.setString(1, u""); }, ""},
      {"null text", [](VariantArray& p) { p.setType(1, zr24_addin::kVtPwstr); }, "<pwstr_invalid>"},
      // A text is read up to its first zero unit and never past its length field.
      {"zero inside", [](VariantArray& p) { p.setString(1, std::u16string(u"ab\0cd", 5)); }, "ab"},
      {"length field shorter", [](VariantArray& p) { p.setStringWithLength(1, u"abcdef", 3); }, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VariantArray params(5);
    c.fill(params);
    EXPECT_EQ(std::string("0=") + c.dump + ";1=<variant_type=0>;2=<variant_type=0>",
              inDump(kEquipmentAutoSetup, params));
  }
}

TEST_F(CallLogTest, TextDumpsAreCapped) {
  const auto dumpOf = [this](const std::u16string& text) {
    VariantArray params(2);
    params.setString(0, text);
    params.setString(1, u"p");
    const std::string dump = inDump(kSetLocalization, params);
    EXPECT_EQ(";1=p", dump.substr(dump.size() - 4));
    return dump.substr(2, dump.size() - 6);
  };
  EXPECT_EQ(std::string(8192, 'a'), dumpOf(std::u16string(10000, u'a')));

  const std::string cyrillic = dumpOf(std::u16string(5000, u'ж'));
  EXPECT_EQ(8192u, cyrillic.size());
  std::string expected;
  for (int i = 0; i < 4089; ++i) expected += "ж";
  EXPECT_EQ(expected + "...[truncated]", cyrillic);

  // The cut at 8178 bytes falls inside a two-byte letter, which is dropped whole.
  std::u16string mixed(8177, u'a');
  mixed += u"жжжжжжжж";
  EXPECT_EQ(std::string(8177, 'a') + "...[truncated]", dumpOf(mixed));

  std::u16string longXml = u"<?xml version=\"1.0\"?><a>";
  longXml += std::u16string(60000 - longXml.size(), u'b');
  EXPECT_EQ("\n" + zr24_test::toU8(longXml.substr(0, 8192)), dumpOf(longXml));
}

TEST_F(CallLogTest, XmlTextsAreReindentedWhenTheyParse) {
  const auto dumpOf = [this](const std::u16string& text) {
    VariantArray params(2);
    params.setString(0, u"en");
    params.setString(1, text);
    const std::string dump = inDump(kSetLocalization, params);
    return dump.substr(dump.find(";1=") + 3);
  };
  EXPECT_EQ("\n<?xml version=\"1.0\"?>\n<Localization>\n  <String id=\"a\" />\n</Localization>\n",
            dumpOf(u"<Localization><String id=\"a\"/></Localization>"));
  EXPECT_EQ("<Localization><String>", dumpOf(u"<Localization><String>"));
  EXPECT_EQ("abc\n<?xml version=\"1.0\"?><x/>", dumpOf(u"abc<?xml version=\"1.0\"?><x/>"));
  EXPECT_EQ("abc\n<?xml?>", dumpOf(u"abc\n<?xml?>"));
}

TEST_F(CallLogTest, AListDumpStopsAtItsCap) {
  // Two XML texts that do not parse, 40000 bytes each: the second crosses 65536 bytes.
  VariantArray params(2);
  params.setString(0, u"<" + std::u16string(39999, u'a'));
  params.setString(1, u"<" + std::u16string(39999, u'b'));
  const std::string dump = inDump(kSetLocalization, params);
  ASSERT_EQ(65536u + 20u, dump.size());
  EXPECT_EQ("...[truncated_total]", dump.substr(65536));
  EXPECT_EQ(0u, dump.find("0=<aaa"));
  EXPECT_EQ(std::string::npos, dump.find(';', 40002 + 3));

  // A first item of 65534 bytes (32768 units, short enough to be converted whole) leaves
  // the text above 65535 bytes: nothing follows but the marker.
  VariantArray three(5);
  three.setString(1, u"<a" + std::u16string(32766, u'ж'));
  // The 65536 bytes are all there is before the marker: the ";" would be one byte past it.
  std::string expected = "0=<a";
  for (int i = 0; i < 32766; ++i) expected += "ж";
  EXPECT_EQ(expected + "...[truncated_total]", inDump(kEquipmentAutoSetup, three));
}

// A first value of `bytes` bytes in UTF-8: an XML-looking text that does not parse, dumped
// unchanged.
std::u16string textOfBytes(std::size_t bytes) {
  std::u16string text = (bytes - 1) % 2 == 0 ? u"<" : u"<a";
  text += std::u16string((bytes - 1) / 2, u'ж');
  return text;
}

TEST_F(CallLogTest, NoListDumpPassesItsCapBeforeTheMarker) {
  // A second value of 149996 bytes (50000 units, converted whole) after a first one that
  // leaves the dump just below, at or past the cap with its ";".
  std::u16string big = u"<b" + std::u16string(49998, u'€');
  for (std::size_t first : {65530u, 65531u, 65532u, 65533u, 65534u}) {
    SCOPED_TRACE(first);
    const std::u16string head = textOfBytes(first);
    ASSERT_EQ(first, zr24_test::toU8(head).size());
    VariantArray params(2);
    params.setString(0, head);
    params.setString(1, big);
    const std::string whole = "0=" + zr24_test::toU8(head) + ";1=" + zr24_test::toU8(big);
    const std::string dump = inDump(kSetLocalization, params);
    EXPECT_EQ(65536u + 20u, dump.size());
    EXPECT_EQ(whole.substr(0, 65536) + "...[truncated_total]", dump);
  }
}

}  // namespace
