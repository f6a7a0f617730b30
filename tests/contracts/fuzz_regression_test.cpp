// Properties the fuzz targets hold the readers and writers to, on the inputs that exercise
// them hardest: a check embedded in the internal request reads exactly as the same check
// alone, and a written result document gives back what was written.
#include <gtest/gtest.h>

#include <string>

#include <pugixml.hpp>

#include "contracts/xml_check_contracts.h"
#include "contracts/xml_contracts.h"
#include "contracts/xml_km_contracts.h"

namespace {

using zr24_contracts::dto::CheckPackageDto;

void expectSameCheck(const CheckPackageDto& alone, const CheckPackageDto& embedded) {
  EXPECT_EQ(alone.parameters.cashierName, embedded.parameters.cashierName);
  ASSERT_EQ(alone.positions.size(), embedded.positions.size());
  for (std::size_t i = 0; i < alone.positions.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(alone.positions[i].kind, embedded.positions[i].kind);
    EXPECT_EQ(alone.positions[i].name, embedded.positions[i].name);
    EXPECT_EQ(alone.positions[i].text, embedded.positions[i].text);
    EXPECT_EQ(alone.positions[i].markingCode, embedded.positions[i].markingCode);
    EXPECT_EQ(alone.positions[i].quantity, embedded.positions[i].quantity);
  }
}

TEST(EmbeddedCheckPackage, ReadsLikeTheSameCheckAlone) {
  // Values the reader changes on the way in (white space in attributes, character
  // references, CDATA and comments between positions) must survive being written back.
  const std::string body =
      "<Parameters OperationType=\"1\" TaxationSystem=\"0\" CashierName=\"a\tb&#9;c&#10;d\"/>"
      "<Positions><!-- 1C's comment --><FiscalString Name=\"&lt;Хлеб&gt; &amp; &quot;соль&quot;\" "
      "Quantity=\" 2pcs\" PriceWithDiscount=\"0x10\" AmountWithDiscount=\"1e2\" VATRate=\"20\" "
      "MarkingCode=\"01&#13;&#10;21\"/><![CDATA[<TextString Text=\"not a line\"/>]]>"
      "<TextString Text=\"  two  spaces  \"/></Positions>";
  const std::string alone = "<CheckPackage>" + body + "</CheckPackage>";
  const auto check = zr24_contracts::xml::parseCheckPackage(alone);
  ASSERT_TRUE(check.ok) << check.errorMessage;
  EXPECT_EQ("a b\tc\nd", check.value.parameters.cashierName);

  const auto request = zr24_contracts::xml::parseProcessCheckRequestXml(
      "<ProcessCheckRequest deviceId=\"A\">" + alone + "</ProcessCheckRequest>");
  ASSERT_TRUE(request.ok) << request.errorMessage;
  expectSameCheck(check.value, request.value.checkPackage);

  // A check declared Latin-1 is read as UTF-8 both ways.
  const std::string latin1 =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><CheckPackage>" + body + "</CheckPackage>";
  const auto declared = zr24_contracts::xml::parseCheckPackage(latin1);
  ASSERT_TRUE(declared.ok) << declared.errorMessage;
  expectSameCheck(check.value, declared.value);

  // A wrapper in UTF-16 (ASCII text, so each byte gains a zero byte) reads the same check.
  const std::string ascii =
      "<ProcessCheckRequest deviceId=\"A\"><CheckPackage><Parameters OperationType=\"1\" "
      "TaxationSystem=\"0\" CashierName=\"a\"/><Positions><FiscalString Name=\"n\" "
      "Quantity=\"1\" PriceWithDiscount=\"2\" AmountWithDiscount=\"2\" VATRate=\"20\"/>"
      "</Positions></CheckPackage></ProcessCheckRequest>";
  std::string utf16 = "\xFF\xFE";
  for (const char c : ascii) {
    utf16 += c;
    utf16 += '\0';
  }
  const auto wide = zr24_contracts::xml::parseProcessCheckRequestXml(utf16);
  ASSERT_TRUE(wide.ok) << wide.errorMessage;
  EXPECT_EQ("A", wide.value.deviceId);
  ASSERT_EQ(1u, wide.value.checkPackage.positions.size());
  EXPECT_EQ("n", wide.value.checkPackage.positions[0].name);
  EXPECT_EQ(2.0, wide.value.checkPackage.positions[0].amountWithDiscount);
}

TEST(WrittenResultDocuments, GiveBackMarkupAndLineBreaksInTexts) {
  zr24_contracts::dto::DocumentOutputParametersDto output;
  output.checkNumber = -2147483647 - 1;
  output.dateTime = "13.12.2026 <10:15> & \"ok\"\r\n'\t";
  output.fiscalSign = "]]>";
  const std::string text = zr24_contracts::xml::buildDocumentOutputParameters(output);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(text.c_str())) << text;
  const pugi::xml_node parameters = doc.child("DocumentOutputParameters").child("Parameters");
  EXPECT_STREQ("-2147483648", parameters.attribute("CheckNumber").value());
  EXPECT_EQ(output.dateTime, parameters.attribute("DateTime").value());
  EXPECT_EQ(output.fiscalSign, parameters.attribute("FiscalSign").value());
}

}  // namespace
