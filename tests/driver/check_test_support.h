// Shared pieces of the check tests and the check benchmark: a writer of ProcessCheckRequest
// and ProcessCorrectionCheckRequest documents from a few plain records, and a register
// emulator with a connected driver core and dispatcher, ready to sell.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "driver/driver_core.h"
#include "driver/operation_handler.h"
#include "fixtures/register_emulator/check_model.h"
#include "fixtures/register_emulator/register_emulator.h"

namespace zr24_check_test {

// The register's check commands, as the tests look for them in the emulator's journal.
inline constexpr std::uint8_t kCmdOpen = 0x30;
inline constexpr std::uint8_t kCmdClose = 0x31;
inline constexpr std::uint8_t kCmdCancel = 0x32;
inline constexpr std::uint8_t kCmdPosition = 0x42;

// Attributes of one element, written in the order given.
using Attributes = std::vector<std::pair<std::string, std::string>>;

// The ConnectEquipment request for the register at 127.0.0.1:`port`, as 1C sends it.
inline std::string connectRequestXml(int port, int timeoutMs, bool packetMode) {
  return "<ConnectEquipmentRequest version=\"1.0\" deviceId=\"dev-1\" address=\"127.0.0.1\" "
         "port=\"" + std::to_string(port) + "\" timeoutMs=\"" + std::to_string(timeoutMs) +
         "\" usePacketMode=\"" + (packetMode ? "true" : "false") + "\"/>";
}

// Starts `emulator` over loopback TCP with `timing`, its register ready to sell (FFD 1.2);
// false, with the reason in *error, when it cannot listen.
inline bool startRegisterForChecks(zr24_emulator::RegisterEmulator& emulator,
                                   zr24_emulator::ReplyTiming timing, std::string* error) {
  if (!emulator.startTcp(error)) return false;
  emulator.setReplyTiming(timing);
  emulator.withState([](zr24_emulator::DeviceState& state) {
    zr24_emulator::prepareRegisterForChecks(state, zr24_emulator::FfdProfile::kFfd12, false);
  });
  return true;
}

inline std::string escapeXml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

inline std::string element(const std::string& name, const Attributes& attributes,
                           const std::string& children = {}) {
  std::string out = "<" + name;
  for (const auto& [key, value] : attributes) out += " " + key + "=\"" + escapeXml(value) + "\"";
  if (children.empty()) return out + "/>";
  return out + ">" + children + "</" + name + ">";
}

// The classic form ("0.25") whatever locale the test program runs under, as 1C writes it.
inline std::string number(double value) {
  char text[64];
  const std::to_chars_result r =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, 10);
  return std::string(text, r.ptr);
}

struct Position {
  std::string name = "Товар";
  double quantity = 1;
  double price = 100;
  double amount = 100;
  std::string vat = "20";
  Attributes extra;       // further attributes of the FiscalString
  std::string children;   // child elements (GoodCodeData, AgentData, FractionalQuantity ...)
};

struct CheckPlan {
  Attributes parameters{{"CashierName", "Иванов И.И."}, {"OperationType", "1"},
                        {"TaxationSystem", "0"}};
  std::string parameterChildren;
  std::vector<std::string> positions;  // written elements, see fiscal(), text(), barcode()
  Attributes payments{{"Cash", "100"}};
  std::string electronicPaymentInfo;   // ElectronicPayment elements
  bool electronically = false;
};

inline std::string fiscal(const Position& p) {
  Attributes attributes{{"Name", p.name},
                        {"Quantity", number(p.quantity)},
                        {"PriceWithDiscount", number(p.price)},
                        {"AmountWithDiscount", number(p.amount)},
                        {"VATRate", p.vat}};
  attributes.insert(attributes.end(), p.extra.begin(), p.extra.end());
  return element("FiscalString", attributes, p.children);
}

inline std::string text(const std::string& line) { return element("TextString", {{"Text", line}}); }

inline std::string barcode(const std::string& type, const std::string& base64) {
  return element("Barcode", {{"Type", type}, {"ValueBase64", base64}});
}

inline std::string checkPackage(const CheckPlan& plan) {
  std::string positions;
  for (const std::string& p : plan.positions) positions += p;
  std::string body = element("Parameters", plan.parameters, plan.parameterChildren) +
                     element("Positions", {}, positions) + element("Payments", plan.payments);
  if (!plan.electronicPaymentInfo.empty()) {
    body += element("ElectronicPaymentInfo", {}, plan.electronicPaymentInfo);
  }
  return element("CheckPackage", {}, body);
}

inline std::string checkRequest(const std::string& deviceId, const CheckPlan& plan,
                                bool correction = false) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" +
         element(correction ? "ProcessCorrectionCheckRequest" : "ProcessCheckRequest",
                 {{"version", "1.0"},
                  {"deviceId", deviceId},
                  {"electronically", plan.electronically ? "true" : "false"}},
                 checkPackage(plan));
}

// A sale of n positions paid in cash.
inline CheckPlan saleOf(int positions) {
  CheckPlan plan;
  plan.positions.clear();
  for (int i = 0; i < positions; ++i) {
    Position p;
    p.name = "Товар " + std::to_string(i + 1);
    p.price = 10 + i;
    p.amount = 10 + i;
    plan.positions.push_back(fiscal(p));
  }
  plan.payments = {{"Cash", number(positions * 10.0 + positions * (positions - 1) / 2.0)}};
  return plan;
}

}  // namespace zr24_check_test
