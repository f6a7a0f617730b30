// Marking-code commands of Zr24Protocol: the sub-commands of 0x79.
#include <string>
#include <vector>

#include "protocol/zr24_commands_internal.h"
#include "protocol/zr24_protocol.h"

namespace zr24_protocol {

using namespace commands;

namespace {

// Sub-command numbers, each sent as the first field of kCmdMarkCode. readReplyValues skips the
// reply's first field, where the sub-command is repeated.
constexpr int kSubGetStatus = 0;
constexpr int kSubCheck = 1;
constexpr int kSubConfirm = 2;
constexpr int kSubCloseSession = 3;
constexpr int kSubAttach = 15;

// The two values of value6 that requestStatusBpo maps to 0 and 2.
constexpr int kStatusReady = 4;
constexpr int kStatusUnobtainable = 0;

// Reply field 1 repeats the sub-command; fields 2, 3, ... fill the targets while present.
void readReplyValues(const std::string& data, int* const* targets, std::size_t targetCount) {
  const std::vector<std::string> fields = splitZr24Fields(data);
  // The loop stops at whichever runs out first. With five targets and a reply of four fields,
  // fields 1 to 3 fill the first three targets and the last two keep their earlier values.
  for (std::size_t i = 0; i < targetCount && i + 1 < fields.size(); ++i) {
    parseIntFieldLenient(fields[i + 1], targets[i]);
  }
}

}  // namespace

// Reads only value6, which markCodeGetStatus fills: 4 gives 0, 0 gives 2, and any other value,
// such as 3, gives 1.
int MarkCodeCheckResponse::requestStatusBpo() const {
  if (value6 == kStatusReady) return 0;
  if (value6 == kStatusUnobtainable) return 2;
  return 1;
}

bool Zr24Protocol::markCodeCheck(zr24_transport::ITransport& transport,
                                 const MarkCodeCheckRequest& request,
                                 MarkCodeCheckResponse* response, std::string* error,
                                 Zr24ExecOptions execOptions) const {
  // The code is already in its "$hh" form, pure ASCII: no code-page conversion.
  const std::vector<TypedParam> fields = {
      kSubCheck,
      rawField(request.code),
      request.number2,
      request.plannedStatus,
      rawField(request.quantity),
      request.measureOfQuantity,
      request.mode,
  };
  std::string reply;
  if (!executeCommandTyped(transport, kCmdMarkCode, fields, &reply, error, execOptions)) {
    return false;
  }
  // An empty reply still counts as success and leaves response as it was. value6 and value7 are
  // never touched here.
  if (response != nullptr && !reply.empty()) {
    int* const targets[] = {&response->value1, &response->value2, &response->value3,
                            &response->value4, &response->value5};
    readReplyValues(reply, targets, 5);
  }
  return true;
}

// Fills value6 and value7 of the same response type that markCodeCheck fills with value1 to
// value5. One record can therefore collect both replies without either call overwriting the
// other's members.
bool Zr24Protocol::markCodeGetStatus(zr24_transport::ITransport& transport,
                                     MarkCodeCheckResponse* response, std::string* error,
                                     Zr24ExecOptions execOptions) const {
  std::string reply;
  if (!executeCommandTyped(transport, kCmdMarkCode, {kSubGetStatus}, &reply, error, execOptions)) {
    return false;
  }
  if (response != nullptr && !reply.empty()) {
    int* const targets[] = {&response->value6, &response->value7};
    readReplyValues(reply, targets, 2);
  }
  return true;
}

// Two fields, the confirm sub-command and the caller's value; the reply is dropped.
bool Zr24Protocol::markCodeConfirm(zr24_transport::ITransport& transport, int value,
                                   std::string* error, Zr24ExecOptions execOptions) const {
  std::string reply;
  return executeCommandTyped(transport, kCmdMarkCode, {kSubConfirm, value}, &reply, error,
                             execOptions);
}

bool Zr24Protocol::markCodeCloseSession(zr24_transport::ITransport& transport, std::string* error,
                                        Zr24ExecOptions execOptions) const {
  std::string reply;
  return executeCommandTyped(transport, kCmdMarkCode, {kSubCloseSession}, &reply, error,
                             execOptions);
}

bool Zr24Protocol::markCodeAttach(zr24_transport::ITransport& transport,
                                  const MarkCodeAttachRequest& request, std::string* error,
                                  Zr24ExecOptions execOptions) const {
  // Six fields starting with the attach sub-command; the code goes raw, as in markCodeCheck.
  const std::vector<TypedParam> fields = {
      kSubAttach,      rawField(request.code), request.plannedStatus,
      request.number3, request.checkResult,    request.measureOfQuantity};
  std::string reply;
  return executeCommandTyped(transport, kCmdMarkCode, fields, &reply, error, execOptions);
}

}  // namespace zr24_protocol
