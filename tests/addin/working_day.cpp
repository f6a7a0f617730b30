// A short working day at the till, as the host application runs it: the add-in library is
// loaded through the test host, the register emulator serves loopback TCP on a free port,
// and the component is driven through its methods from the description to the disconnect.
// Every call is printed with its result and what the register answered; the exit code is 0
// only when every step succeeded and the register holds exactly one registered check.
#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "fixtures/addin_host/addin_host.h"
#include "fixtures/register_emulator/check_model.h"
#include "fixtures/register_emulator/register_emulator.h"
#include "logging/logger.h"

namespace {

using zr24_addin::tVariant;
using zr24_test::AddinHost;
using zr24_test::toU16;
using zr24_test::toU8;
using zr24_test::VariantArray;
using zr24_test::variantText;

// Register id set on the emulator right after it starts and before the add-in connects; the header
// line prints it next to the port.
constexpr char kRegisterId[] = "ZR24WORKDAY000000001";
constexpr std::size_t kLongText = 100;  // longer values are shortened in the summary
constexpr std::size_t kMaxLines = 14;   // lines of one document's summary

// Makes one summary line from a value. Tabs, carriage returns and newlines become spaces. Text
// longer than limit is cut at a character boundary and tagged with its full byte count, so the
// reader still sees how much was dropped.
std::string shorten(std::string text, std::size_t limit) {
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  if (text.size() <= limit) return text;
  // Example: limit 100 with a two-byte Cyrillic letter at bytes 99 and 100. text[100] is a
  // continuation byte, so cut steps back to 99 and the letter is dropped whole rather than split.
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // UTF-8
  return text.substr(0, cut) + "... (" + std::to_string(text.size()) + " bytes)";
}

// The name = value pairs of an XML document: <Parameter Name Value/> entries as one pair,
// other elements by their attributes.
void collectPairs(const pugi::xml_node& node, const std::string& path,
                  std::vector<std::string>* lines) {
  // Only element children count; text, comments and other node types add no lines.
  for (const pugi::xml_node& child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    const std::string name = child.name();
    // An element carrying both Name and Value is taken as one name = value pair, and its own
    // children are not visited.
    if (child.attribute("Name") && child.attribute("Value")) {
      lines->push_back(std::string(child.attribute("Name").value()) + " = " +
                       shorten(child.attribute("Value").value(), kLongText));
    } else {
      // Paths join element names below the root with slashes, e.g. Parameters/AgentData, because
      // the first call passes an empty path; attribute names follow after a dot.
      const std::string here = path.empty() ? name : path + "/" + name;
      for (const pugi::xml_attribute& a : child.attributes()) {
        lines->push_back(here + "." + a.name() + " = " + shorten(a.value(), kLongText));
      }
      // Recursing after the attributes lists each element's own pairs before those of its
      // descendants, depth first in document order.
      collectPairs(child, here, lines);
    }
  }
}

// Prints a summary of one output document: root attributes first, then the pairs from
// collectPairs. The output is capped at kMaxLines with a count of the rest, e.g. 20 lines print 14
// and then "... 6 more".
void printDocument(const char* label, const std::string& xml) {
  pugi::xml_document document;
  // Empty or unparsable text is printed raw on one line, cut at 200 bytes.
  if (xml.empty() || !document.load_string(xml.c_str())) {
    std::printf("    %s: %s\n", label, shorten(xml, 2 * kLongText).c_str());
    return;
  }
  std::vector<std::string> lines;
  const pugi::xml_node root = document.document_element();
  for (const pugi::xml_attribute& a : root.attributes()) {
    lines.push_back(std::string(root.name()) + "." + a.name() + " = " + shorten(a.value(), kLongText));
  }
  collectPairs(root, "", &lines);
  std::printf("    %s <%s>, %zu bytes:\n", label, root.name(), xml.size());
  for (std::size_t i = 0; i < lines.size() && i < kMaxLines; ++i) {
    std::printf("      %s\n", lines[i].c_str());
  }
  if (lines.size() > kMaxLines) std::printf("      ... %zu more\n", lines.size() - kMaxLines);
}

// Drives the add-in's methods through the host and keeps one sticky failure flag. Any failed call
// or explicit fail sets it, nothing clears it, and run turns it into the exit code.
class WorkingDay {
 public:
  explicit WorkingDay(AddinHost* host) : host_(host) {}

  // Calls the method; prints the call, its result, the error text on failure. True on success
  // (a method without a boolean result succeeds when the host's call does).
  bool call(const char16_t* method, VariantArray& params, tVariant* result) {
    std::printf("\n> %s\n", toU8(method).c_str());
    *result = tVariant{};
    if (!host_->callFunc(method, params, result)) {
      std::printf("  the host's call failed\n");
      failed_ = true;
      return false;
    }
    bool ok = true;
    // Only a boolean result can mark the method as failed. Integer and string results are just
    // printed; other types print nothing and count as success.
    if (result->type == zr24_addin::kVtBool) {
      ok = result->value.boolean;
      std::printf("  result: %s\n", ok ? "true" : "false");
    } else if (result->type == zr24_addin::kVtI4) {
      std::printf("  result: %ld\n", static_cast<long>(result->value.i32));
    } else if (result->type == zr24_addin::kVtPwstr || result->type == zr24_addin::kVtPstr) {
      std::printf("  result: %s\n", shorten(toU8(variantText(*result)), kLongText).c_str());
    }
    // On a false result, the host's last error code and text are read and printed right after the
    // failing call.
    if (!ok) {
      std::u16string text;
      const int code = host_->lastError(&text);
      std::printf("  error %d: %s\n", code, toU8(text).c_str());
      failed_ = true;
    }
    return ok;
  }
  bool failed() const { return failed_; }
  // Marks the day failed for checks made outside a method call, such as the register's final
  // journal count.
  void fail(const std::string& why) {
    std::printf("  FAILED: %s\n", why.c_str());
    failed_ = true;
  }

 private:
  AddinHost* host_;
  bool failed_ = false;
};

using zr24_test::parameter;

// Builds one FiscalString element from five position attributes. Values are pasted in as given, so
// each must already be valid XML attribute text.
std::string position(const std::string& name, const std::string& quantity,
                     const std::string& price, const std::string& amount, const std::string& vat) {
  return "<FiscalString Name=\"" + name + "\" Quantity=\"" + quantity + "\" PriceWithDiscount=\"" +
         price + "\" AmountWithDiscount=\"" + amount + "\" VATRate=\"" + vat + "\"/>";
}

// The newest daily log file in the folder, or the folder itself.
std::string dailyLog(const std::filesystem::path& folder) {
  // Scans with the error_code overloads, so a missing or unreadable folder ends the loop instead
  // of throwing.
  std::error_code ec;
  std::filesystem::path newest;
  std::filesystem::file_time_type newestTime{};
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Only files named 1C_*.log count; rfind(prefix, 0) matches only at position 0, which makes it
    // a prefix test.
    if (name.rfind("1C_", 0) != 0 || it->path().extension() != ".log") continue;
    // A failed time read only skips this entry, because the following increment clears ec when it
    // succeeds.
    const auto time = it->last_write_time(ec);
    // Strict > keeps the first file seen when two share the newest write time.
    if (!ec && (newest.empty() || time > newestTime)) {
      newest = it->path();
      newestTime = time;
    }
  }
  return newest.empty() ? folder.string() + " (no log file found)" : newest.string();
}

// Runs the day in a host's order: description calls, connect, open shift, one sale check, status,
// close shift, disconnect, then a look at the register's own state. Only a failed connect returns
// early; other failures are recorded and the day goes on.
int run() {
  zr24_emulator::RegisterEmulator emulator;
  std::string error;
  // The emulator starts first because its port goes into the connect parameters below.
  if (!emulator.startTcp(&error)) {
    std::printf("the register emulator did not start: %s\n", error.c_str());
    return 1;
  }
  emulator.setRegisterId(kRegisterId);
  // The shift flag is overridden after prepareRegisterForChecks, so the override is the state the
  // add-in meets.
  emulator.withState([](zr24_emulator::DeviceState& state) {
    zr24_emulator::prepareRegisterForChecks(state, zr24_emulator::FfdProfile::kFfd12, false);
    state.model.shiftOpen = false;  // the day begins with the shift closed
  });
  std::printf("register emulator: 127.0.0.1:%d, register %s\n", emulator.port(), kRegisterId);

  AddinHost host;
  if (!host.create(u"ru", &error)) {
    std::printf("the add-in did not load: %s\n", error.c_str());
    return 1;
  }
  WorkingDay day(&host);
  tVariant result{};

  VariantArray none(0);
  day.call(u"GetInterfaceRevision", none, &result);

  VariantArray description(1);
  // The description comes back in parameter 0, not in the result, so it is read from the array
  // after the call.
  day.call(u"GetDescription", description, &result);
  printDocument("DriverDescription", toU8(variantText(description[0])));

  VariantArray form(2);
  form.setString(0, u"KKT");
  day.call(u"EquipmentParameters", form, &result);
  printDocument("TableParameters", toU8(variantText(form[1])));

  // Slot 0 receives the DeviceID, slot 1 is the equipment type and slot 2 holds the connection
  // settings: ConnectType 1 with the emulator's loopback address and port.
  VariantArray connect(3);
  connect.setString(1, u"KKT");
  connect.setString(2, toU16("<Parameters>" + parameter("ConnectType", "1") +
                             parameter("TCP_Address", "127.0.0.1") +
                             parameter("TCP_Port", std::to_string(emulator.port())) +
                             "</Parameters>"));
  // Every later call needs the DeviceID that only a successful connect returns, so this is the one
  // step that ends the day.
  if (!day.call(u"ConnectEquipment", connect, &result)) {
    std::printf("\nthe register did not connect; the day ends here\n");
    return 1;
  }
  const std::u16string deviceId = variantText(connect[0]);
  std::printf("    DeviceID = %s\n", toU8(deviceId).c_str());

  // The same cashier input is sent to OpenShift and CloseShift.
  const std::u16string cashier =
      u"<InputParameters><Parameters CashierName=\"Иванова И.И.\" "
      u"SaleAddress=\"г. Тула, ул. Ленина, 1\" SaleLocation=\"Магазин №1\"/></InputParameters>";
  VariantArray open(3);
  open.setString(0, deviceId);
  open.setString(1, cashier);
  if (day.call(u"OpenShift", open, &result)) {
    printDocument("OutputParameters", toU8(variantText(open[2])));
  }

  // Totals: 2 × 45.50 = 91.00, 1 × 89.90 = 89.90 and 1 × 5 = 5.00, together 185.90. Cash 200 is
  // 14.10 over the total.
  const std::string package =
      "<CheckPackage><Parameters CashierName=\"Иванова И.И.\" OperationType=\"1\" "
      "TaxationSystem=\"0\"/><Positions>" +
      position("Хлеб пшеничный", "2", "45.50", "91", "10") +
      position("Молоко 3,2% 1 л", "1", "89.90", "89.9", "10") +
      position("Пакет-майка", "1", "5", "5", "20") +
      "</Positions><Payments Cash=\"200\" ElectronicPayment=\"0\"/></CheckPackage>";
  VariantArray check(4);
  check.setString(0, deviceId);
  check.setBool(1, false);
  check.setString(2, toU16(package));
  std::printf("\n  check: 3 positions, total 185.90, cash 200.00\n");
  if (day.call(u"ProcessCheck", check, &result)) {
    printDocument("DocumentOutputParameters", toU8(variantText(check[3])));
  }

  VariantArray status(3);
  status.setString(0, deviceId);
  status.setString(1, u"<InputParameters><Parameters/></InputParameters>");
  if (day.call(u"GetCurrentStatus", status, &result)) {
    printDocument("OutputParameters", toU8(variantText(status[2])));
  }

  VariantArray close(3);
  close.setString(0, deviceId);
  close.setString(1, cashier);
  if (day.call(u"CloseShift", close, &result)) {
    printDocument("OutputParameters", toU8(variantText(close[2])));
  }

  VariantArray disconnect(1);
  disconnect.setString(0, deviceId);
  day.call(u"DisconnectEquipment", disconnect, &result);

  // The snapshot is taken after disconnect, so it shows what the register itself kept, apart from
  // what the add-in reported.
  const zr24_emulator::DeviceState register_ = emulator.stateSnapshot();
  std::printf("\nthe register: %zu check(s) registered, shift %d %s, cash in drawer %.2f\n",
              register_.checks.journal.size(), register_.model.shiftNumber,
              register_.model.shiftOpen ? "open" : "closed", register_.model.cashInDrawer);
  for (const zr24_emulator::CheckRecord& c : register_.checks.journal) {
    std::printf("  FN document %d: %zu positions, total %.2f, change %.2f, fiscal sign %s\n",
                c.fnDocumentNumber, c.positions.size(), c.total, c.change, c.fiscalSign.c_str());
  }
  // ProcessCheck was called once, so exactly one journal entry is expected; zero or two both fail
  // the day.
  if (register_.checks.journal.size() != 1) {
    day.fail("the register holds " + std::to_string(register_.checks.journal.size()) +
             " checks, one expected");
  }
  std::printf("daily log: %s\n", dailyLog(zr24_logging::resolveDefaultLogDirectory()).c_str());

  host.destroy();
  std::printf("\nworking day: %s\n", day.failed() ? "FAILED" : "ok");
  // Exit 1 if any call failed or the journal count was wrong, 0 otherwise.
  return day.failed() ? 1 : 0;
}

}  // namespace

int main() { return run(); }
