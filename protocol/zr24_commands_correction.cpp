// Correction check opening commands of Zr24Protocol.
#include <ctime>
#include <string>
#include <vector>

#include "protocol/zr24_commands_internal.h"
#include "protocol/zr24_protocol.h"

namespace zr24_protocol {

using namespace commands;

namespace {

// The correction date goes out again as ddmmyy when it reads as one; an unreadable date
// becomes an unset date, an empty field, and the register decides.
TypedParam correctionDateField(const std::string& text) {
  if (text.empty()) return emptyField();
  Zr24Date date{};
  std::tm value{};
  if (parseZr24DateDdmmyy(text, &value)) date.value = value;
  return TypedParam(date);
}

}  // namespace

bool Zr24Protocol::openCorrectionCheckEx(zr24_transport::ITransport& transport,
                                         const OpenCorrectionCheckExRequest& request,
                                         std::string* error, Zr24ExecOptions execOptions) const {
  // Twenty-seven fields in wire order: operator (1), five totals (2-6), mask (7), date, number and
  // description (8-10), six VAT totals (11-16), five texts (17-21) and the last six VAT totals
  // (22-27).
  std::vector<TypedParam> fields;
  fields.reserve(27);
  fields.push_back(cp866Field(request.operatorName));
  for (double total : request.totals) fields.emplace_back(total);
  fields.emplace_back(request.correctionTypeMask);
  fields.push_back(correctionDateField(request.correctionDate));
  fields.push_back(cp866Field(request.correctionNumber));
  fields.push_back(cp866Field(request.correctionDescription));
  // The order of pushes is the wire order, so moving any step shifts every later field to another
  // position.
  for (std::size_t i = 0; i < 6; ++i) fields.emplace_back(request.vatTotals[i]);
  fields.push_back(cp866Field(request.additionalAttribute));
  fields.push_back(cp866Field(request.customerInfo));
  fields.push_back(cp866Field(request.customerInn));
  fields.push_back(cp866Field(request.userAttributeName));
  fields.push_back(cp866Field(request.userAttributeValue));
  for (std::size_t i = 6; i < 12; ++i) fields.emplace_back(request.vatTotals[i]);
  // The reply is taken but not read; the caller sees only success and the error text.
  std::string reply;
  return executeCommandTyped(transport, kCmdOpenCorrectionCheck, fields, &reply, error,
                             execOptions);
}

bool Zr24Protocol::openCorrectionCheck(zr24_transport::ITransport& transport,
                                       const OpenCorrectionCheckRequest& request,
                                       std::string* error, Zr24ExecOptions execOptions) const {
  // The short form keeps the long form's positions for its fields: the five totals go out as empty
  // fields, so the mask, date and number still land in fields 7, 8 and 9.
  const std::vector<TypedParam> fields = {
      cp866Field(request.operatorName),
      emptyField(),
      emptyField(),
      emptyField(),
      emptyField(),
      emptyField(),
      request.correctionTypeMask,
      correctionDateField(request.correctionDate),
      cp866Field(request.correctionNumber),
  };
  // The reply is not used here either.
  std::string reply;
  return executeCommandTyped(transport, kCmdOpenCorrectionCheck, fields, &reply, error,
                             execOptions);
}

}  // namespace zr24_protocol
