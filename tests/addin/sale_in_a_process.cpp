// One 1C process in miniature, for the test of what outlives a process: loads the add-in
// library through the test host, connects the register at 127.0.0.1:<port>, sells one check
// of two positions and ends at once, without DisconnectEquipment and without destroying the
// component object, as a 1C process that crashes or is killed. Prints "sold" or
// "failed: <last error>" and exits with 0 or 1 (2 when it could not get that far).
// Usage: zr24_addin_sale_in_a_process PORT
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fixtures/addin_host/addin_host.h"
#include "tests/driver/check_test_support.h"

namespace {

using zr24_test::AddinHost;
using zr24_test::parameter;
using zr24_test::toU16;
using zr24_test::toU8;
using zr24_test::VariantArray;

[[noreturn]] void end(int code, const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  std::_Exit(code);  // no destructor, no Done, no DestroyObject
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) end(2, "usage: zr24_addin_sale_in_a_process PORT");
  AddinHost* host = new AddinHost();  // never destroyed
  std::string error;
  if (!host->create(u"ru", &error)) end(2, "create: " + error);

  VariantArray connect(3);
  connect.setString(1, u"KKT");
  connect.setString(2, toU16("<Parameters>" + parameter("ConnectType", "1") +
                             parameter("TCP_Address", "127.0.0.1") +
                             parameter("TCP_Port", argv[1]) + parameter("TimeoutRequest", "1") +
                             parameter("RetryCount", "1") + "</Parameters>"));
  zr24_addin::tVariant result{};
  std::u16string text;
  if (!host->callFunc(u"ConnectEquipment", connect, &result) || !result.value.boolean) {
    host->lastError(&text);
    end(2, "connect: " + toU8(text));
  }

  VariantArray sale(4);
  sale.setString(0, zr24_test::variantText(connect[0]));
  sale.setBool(1, false);
  sale.setString(2, toU16(zr24_check_test::checkPackage(zr24_check_test::saleOf(2))));
  if (!host->callFunc(u"ProcessCheck", sale, &result)) end(2, "ProcessCheck: refused call");
  if (!result.value.boolean) {
    host->lastError(&text);
    end(1, "failed: " + toU8(text));
  }
  end(0, "sold");
}
