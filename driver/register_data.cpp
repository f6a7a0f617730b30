// GetDataKKT: the register's identity, registration and fiscal-storage data as 1C's register
// parameters record; what it read also replaces the register information cache.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/device_operation.h"
#include "driver/driver_core.h"
#include "driver/fn_availability.h"
#include "driver/reply_fields.h"
#include "driver/zr24_encoding.h"
#include "protocol/zr24_command_codes.h"
#include "protocol/zr24_cp866.h"

namespace zr24_driver {
namespace {

using zr24_protocol::kCmdFnData;
using zr24_protocol::kCmdGetStatus;
using zr24_protocol::kCmdReadSettingsCell;
using zr24_protocol::kCmdRegisterInfo;

using zr24_contracts::dto::GetDataKktRequestDto;
using zr24_contracts::dto::TableParametersKktDto;

// Bit of the second status field. When it is set the record reports fiscal as false: a field value
// of 3 gives false, 1 gives true.
constexpr int kFnUnusableBit = 0x02;

// The replies of the whole read, in the order of the commands.
struct RegisterReplies {
  std::string serial;           // 0x02 / 1
  std::string kktNumber;        // 0x02 / 4
  std::string firmware;         // 0x02 / 70
  std::string inn;              // 0x02 / 3
  std::string status;           // 0x00
  std::string fnSerial;         // 0x78 / 1
  std::string fnDateTime;       // 0x78 / 4
  std::string documentNumber;   // 0x78 / 5
  std::string ffdVersions;      // 0x78 / 14
  std::string companyName1;     // 0x11 / 30, 0
  std::string companyName2;     // 0x11 / 30, 1
  std::string saleAddress1;     // 0x11 / 30, 2
  std::string saleAddress2;     // 0x11 / 30, 3
  std::string saleLocation;     // 0x11 / 85, 0
  std::string automaticNumber;  // 0x11 / 70, 0
  std::string ofdCompany;       // 0x11 / 81, 0
  std::string ofdCompanyInn;    // 0x11 / 71, 0
  std::string fnsUrl;           // 0x11 / 83, 0
  std::string senderEmail;      // 0x11 / 82, 0
  // Holds three words that buildRecord reads in order: taxation systems, mode flags and extended
  // mode flags.
  std::string modes;            // 0x02 / 23
};

// One row of the read: the command byte, its parameter numbers, the RegisterReplies member that
// takes the raw reply, and whether the row is skipped when the fiscal storage is unusable.
struct DataCommand {
  std::uint8_t command;
  std::vector<int> fields;
  std::string RegisterReplies::*reply;
  bool needsFn;
};

// Rows are sent in this order. The first failing row ends the read, so later rows are never sent
// and the cache is not updated.
const DataCommand kCommands[] = {
    {kCmdRegisterInfo, {1}, &RegisterReplies::serial, false},
    {kCmdRegisterInfo, {4}, &RegisterReplies::kktNumber, false},
    {kCmdRegisterInfo, {70}, &RegisterReplies::firmware, false},
    {kCmdRegisterInfo, {3}, &RegisterReplies::inn, false},
    {kCmdGetStatus, {}, &RegisterReplies::status, false},
    {kCmdFnData, {1}, &RegisterReplies::fnSerial, true},
    {kCmdFnData, {4}, &RegisterReplies::fnDateTime, true},
    {kCmdFnData, {5}, &RegisterReplies::documentNumber, true},
    {kCmdFnData, {14}, &RegisterReplies::ffdVersions, true},
    {kCmdReadSettingsCell, {30, 0}, &RegisterReplies::companyName1, false},
    {kCmdReadSettingsCell, {30, 1}, &RegisterReplies::companyName2, false},
    {kCmdReadSettingsCell, {30, 2}, &RegisterReplies::saleAddress1, false},
    {kCmdReadSettingsCell, {30, 3}, &RegisterReplies::saleAddress2, false},
    {kCmdReadSettingsCell, {85, 0}, &RegisterReplies::saleLocation, false},
    {kCmdReadSettingsCell, {70, 0}, &RegisterReplies::automaticNumber, false},
    {kCmdReadSettingsCell, {81, 0}, &RegisterReplies::ofdCompany, false},
    {kCmdReadSettingsCell, {71, 0}, &RegisterReplies::ofdCompanyInn, false},
    {kCmdReadSettingsCell, {83, 0}, &RegisterReplies::fnsUrl, false},
    {kCmdReadSettingsCell, {82, 0}, &RegisterReplies::senderEmail, false},
    {kCmdRegisterInfo, {23}, &RegisterReplies::modes, false},
};

// The first field of a settings cell, decoded from CP866.
std::string cellText(std::string_view reply) {
  // Only the text before the first field separator is kept.
  return zr24_protocol::cp866ToUtf8(reply::splitFs(reply).front());
}

// Two cells as one text: "{nl}" between them when the second is not empty.
std::string joinTextCells(std::string_view first, std::string_view second) {
  const std::string a = cellText(first);
  const std::string b = cellText(second);
  // "A" and "B" give "A{nl}B"; "A" and "" give "A"; "" and "B" give "{nl}B".
  return b.empty() ? a : a + "{nl}" + b;
}

// The numbers of the bits set in `word` from `lowest` to `highest`, ascending, "," between.
std::string bitNumberList(int word, int lowest, int highest, int offset = 0) {
  // Word 41 (bits 0, 3 and 5) over 0..5 gives "0,3,5". For agent types, mode bits 9 and 12 with
  // offset 8 give "1,4".
  std::string list;
  for (int bit = lowest; bit <= highest; ++bit) {
    if (((static_cast<unsigned int>(word) >> bit) & 1U) == 0) continue;
    if (!list.empty()) list += ",";
    list += std::to_string(bit - offset);
  }
  return list;
}

bool bitSet(int word, int bit) { return ((static_cast<unsigned int>(word) >> bit) & 1U) != 0; }

int wordAt(const std::vector<std::string>& fields, std::size_t index) {
  int word = 0;
  // An index past the end and a field that is not a number both give 0, which clears every flag
  // read from that word.
  if (index < fields.size() && !reply::toInt(fields[index], &word)) word = 0;
  return word;
}

TableParametersKktDto buildRecord(const RegisterReplies& r, bool fnUsable) {
  TableParametersKktDto record;
  record.kktNumber = reply::firstReplyField(r.kktNumber, "4");
  record.kktSerialNumber = reply::firstReplyField(r.serial, "1");
  record.firmwareVersion = reply::firstReplyField(r.firmware, "70");

  // With fewer than two status fields the record keeps fiscal as true.
  const std::vector<std::string> status = reply::fieldsFromResponse(r.status);
  record.fiscal = true;
  if (status.size() >= 2) {
    int current = 0;
    if (!reply::toInt(status[1], &current)) current = 0;
    record.fiscal = (current & kFnUnusableBit) == 0;
  }

  record.ffdVersionFn = reply::extractFfdVersionFn(r.ffdVersions);
  record.ffdVersionKkt = reply::extractFfdVersionKkt(r.ffdVersions);
  record.fnSerialNumber = reply::firstReplyField(r.fnSerial, "1");
  record.documentNumber = reply::firstReplyField(r.documentNumber, "5");
  record.dateTime = zr24DateTimeToIso(reply::firstReplyField(r.fnDateTime, "4"), "");
  // The 'T' between date and time in the ISO text becomes a space; an empty conversion stays
  // empty.
  const std::size_t t = record.dateTime.find('T');
  if (t != std::string::npos) record.dateTime[t] = ' ';

  record.companyName = joinTextCells(r.companyName1, r.companyName2);
  record.inn = reply::firstReplyField(r.inn, "3");
  record.saleAddress = joinTextCells(r.saleAddress1, r.saleAddress2);
  record.saleLocation = cellText(r.saleLocation);

  const std::vector<std::string> words = reply::fieldsFromResponse(r.modes, "23");
  const int taxation = wordAt(words, 0);
  const int mode = wordAt(words, 1);
  const int extended = wordAt(words, 2);
  record.taxationSystems = bitNumberList(taxation, 0, 5);
  record.isOffline = bitSet(mode, 1);
  record.isEncrypted = bitSet(mode, 0);
  record.isService = bitSet(mode, 3);
  record.isExcisable = bitSet(mode, 6);
  record.isGambling = bitSet(mode, 7);
  record.isLottery = bitSet(mode, 15);
  record.bsoSing = bitSet(mode, 4);
  record.isOnline = bitSet(mode, 5);
  record.isAutomaticPrinter = bitSet(extended, 4);
  record.isAutomatic = bitSet(mode, 2);
  record.isMarking = bitSet(extended, 1);
  record.isPawnshop = bitSet(extended, 2);
  record.isAssurance = bitSet(extended, 3);
  record.isVendingMachine = bitSet(extended, 4);
  record.isCateringServices = bitSet(extended, 5);
  record.isWholesaleTrade = bitSet(extended, 6);
  record.agentTypes = bitNumberList(mode, 8, 14, 8);

  record.automaticNumber = cellText(r.automaticNumber);
  record.ofdCompany = cellText(r.ofdCompany);
  // This cell is taken raw, without the CP866 decoding used for the other cells.
  record.ofdCompanyInn = reply::splitFs(r.ofdCompanyInn).front();
  record.fnsUrl = cellText(r.fnsUrl);
  record.senderEmail = cellText(r.senderEmail);
  record.supportFnPiot = false;
  // The FN defaults are applied last, so they replace whatever the empty FN replies produced
  // above.
  if (!fnUsable) fn_availability::applyTableParametersKktFnDefaults(record);
  return record;
}

}  // namespace

GetDataKktResult DriverCore::getDataKkt(const GetDataKktRequestDto& request) {
  DeviceOperation operation(*this, request.deviceId, OperationCode::kGetDataKkt);
  // When begin fails, no command is sent and the cache is not touched.
  if (!operation.begin()) return operation.failure<GetDataKktResult>();
  // The status preparation has just refreshed the status words the test reads.
  const bool fnUsable =
      operation.refreshSession() && fn_availability::isFnAvailable(operation.session());
  // The session is marked busy only after the FN test, whose result decides which rows run.
  // fnUsable is false both when the session refresh fails and when the FN is unavailable.
  operation.markBusy();

  RegisterReplies replies;
  for (const DataCommand& command : kCommands) {
    // A skipped row leaves its reply empty; buildRecord then relies on the FN defaults.
    if (command.needsFn && !fnUsable) continue;
    // The integer parameters are converted one by one into typed protocol parameters.
    const std::vector<zr24_protocol::TypedParam> fields(command.fields.begin(),
                                                        command.fields.end());
    std::string error;
    // Each reply is written straight into the member the row names, through the member pointer.
    if (!protocol_.executeCommandTyped(operation.transport(), command.command, fields,
                                       &(replies.*command.reply), &error, operation.awaited())) {
      return operation.commandFailed<GetDataKktResult>(error);
    }
  }
  TableParametersKktDto record = buildRecord(replies, fnUsable);

  KktInfoCache info;
  // Starts from the session's current cache, so fields not set below keep their values; with no
  // session it starts from defaults.
  if (std::optional<DeviceSession> session = registry_.get(request.deviceId)) {
    info = session->kktInfo;
  }
  info.ffdVersionKkt = record.ffdVersionKkt;
  info.ffdVersionFn = record.ffdVersionFn;
  info.isMarking = record.isMarking;
  info.saleAddress = record.saleAddress;
  info.saleLocation = record.saleLocation;
  info.automaticNumber = record.automaticNumber;
  info.fnsUrl = record.fnsUrl;
  info.firmwareVersion = record.firmwareVersion;
  info.senderEmail = record.senderEmail;
  info.kktSerialNumber = record.kktSerialNumber;
  // Set after the ten copied fields; updateKktInfo then stores the whole record for the device.
  info.loaded = true;
  registry_.updateKktInfo(request.deviceId, info);
  return GetDataKktResult::success(std::move(record));
}

}  // namespace zr24_driver
