// Fiscal-storage registration, re-registration and closing commands of Zr24Protocol.
#include <string>
#include <vector>

#include "protocol/zr24_commands_internal.h"
#include "protocol/zr24_protocol.h"

namespace zr24_protocol {

using namespace commands;

namespace {

// The reply repeats a first field; the four values follow it. A reply with fewer than four
// of them stores nothing, and an unreadable number stops the numbers but not the texts.
void readFnReply(const std::string& data, FnRegistrationResponse* response) {
  const std::size_t fs = data.find(kFieldSeparator);
  const std::string rest = fs == std::string::npos ? data : data.substr(fs + 1);
  const std::vector<std::string> fields = splitZr24Fields(rest);
  if (fields.size() < 4) return;
  if (parseIntFieldLenient(fields[0], &response->number2)) {
    parseIntFieldLenient(fields[1], &response->number3);
  }
  response->text4 = fields[2];
  response->text5 = fields[3];
}

}  // namespace

bool Zr24Protocol::registerOrReregisterFn(zr24_transport::ITransport& transport,
                                          const FnRegistrationWireParams& params,
                                          FnRegistrationResponse* response, std::string* error,
                                          int attempts) const {
  // The texts are already CP866 and cut to the register's widths by the caller.
  const std::vector<TypedParam> fields = {
      params.fnReplaceFlag,
      rawField(params.kktNumber),
      rawField(params.inn),
      params.taxationMask,
      params.deviceModeMask,
      rawField(params.operatorName),
      params.date,
      params.time,
      rawField(params.companyName1),
      rawField(params.companyName2),
      rawField(params.saleAddress1),
      rawField(params.saleAddress2),
      rawField(params.saleLocation),
      rawField(params.automaticNumber),
      rawField(params.ofdCompany),
      rawField(params.ofdCompanyInn),
      rawField(params.senderEmail),
      rawField(params.fnsUrl),
      params.additionalModeMask,
      params.ffdVersion,
  };
  std::string reply;
  if (!executeCommandTyped(transport, kCmdFnRegistration, fields, &reply, error,
                           awaitReply(attempts))) {
    return false;
  }
  if (response != nullptr && !reply.empty()) readFnReply(reply, response);
  return true;
}

bool Zr24Protocol::closeFn(zr24_transport::ITransport& transport, std::string_view operatorText,
                           std::string_view saleAddress, std::string_view saleLocation,
                           FnRegistrationResponse* response, std::string* error,
                           int attempts) const {
  std::vector<TypedParam> fields = {cp866Field(operatorText)};
  if (!saleAddress.empty()) fields.push_back(cp866Field(saleAddress));
  if (!saleLocation.empty()) fields.push_back(cp866Field(saleLocation));
  std::string reply;
  if (!executeCommandTyped(transport, kCmdCloseFn, fields, &reply, error, awaitReply(attempts))) {
    return false;
  }
  if (response != nullptr && !reply.empty()) readFnReply(reply, response);
  return true;
}

}  // namespace zr24_protocol
