// What the driver keeps about one connected register: its settings from the connect request,
// its state and running operation, cached status words and register information, and its
// marking-code session. Plain value records, copied whole; the registry hands out copies.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace zr24_driver {

// Session state. Only the comparison with kReady is ever made; the rest is informative.
enum class DeviceState : std::uint8_t {
  kInitial = 0,           // fresh record, never stored in this state
  kReady = 2,             // connected and idle
  kBusy = 3,              // an operation runs (stored with its OperationCode)
  kExecuting = 4,         // GetDataKKT and OperationFN, right after kBusy, same code
  kResolvingStatus = 5,   // the status resolution runs (operation 0)
  kDisconnectFailed = 6,  // the transport did not close (operation 6)
  kDisconnecting = 7,     // DisconnectEquipment runs (operation 6)
};

// The operation numbers of the dispatcher's descriptors, named after the 1C methods.
// 2 is the localisation pattern, which no operation descriptor carries.
enum class OperationCode : std::uint8_t {
  kNone = 0,
  kEquipmentParameters = 1,
  kConnectEquipment = 3,
  kEquipmentTest = 4,
  kGetDataKkt = 5,
  kDisconnectEquipment = 6,
  kEquipmentAutoSetup = 7,
  kOpenShift = 8,
  kCloseShift = 9,
  kCashInOutcome = 10,
  kPrintTextDocument = 11,
  kProcessCheck = 12,
  kProcessCorrectionCheck = 13,
  kOpenSessionRegistrationKm = 14,
  kRequestKm = 15,
  kGetProcessingKmResult = 16,
  kConfirmKm = 17,
  kCloseSessionRegistrationKm = 18,
  kGetCurrentStatus = 19,
  kOpenCashDrawer = 20,
  kGetLineLength = 21,
  kPrintXReport = 22,
  kPrintCheckCopy = 23,
  kOperationFn = 24,
  kReportCurrentStatusOfSettlements = 25,
};

// What the register's fatal status word still allows (derived by StatusResolver).
enum class FatalGate : std::uint8_t {
  kNone = 0,      // no fatal status
  kFnFatal = 1,   // the fiscal storage is in a fatal state: a few operations remain
  kKktFatal = 2,  // the register is in a fatal state: every gated operation is refused
};

// The three status words of command 0x00 and what follows from them; replaced whole by
// every status read.
struct KktStatusCache {
  int fStatus = 0;  // fatal status word
  int cStatus = 0;  // current status word
  int dStatus = 0;  // document status word
  FatalGate gate = FatalGate::kNone;
  bool fnAvailable = false;       // bit 0x02 of cStatus clear: the fiscal storage is usable
  bool cStatusBit5Clear = false;  // bit 0x20 of cStatus clear
  bool shiftOpen = false;         // bit 0x04 of cStatus set
  bool cStatusBit3Set = false;    // bit 0x08 of cStatus set
};

// Register information the fiscal operations need again and again; answers come from it
// only when `loaded`.
struct KktInfoCache {
  std::string ffdVersionKkt;
  std::string ffdVersionFn;
  bool isMarking = false;
  std::string saleAddress;  // two lines joined with "{nl}"
  std::string saleLocation;
  std::string automaticNumber;
  std::string fnsUrl;
  std::string firmwareVersion;
  std::string senderEmail;
  std::string kktSerialNumber;
  bool loaded = false;
};

// The register's answer to checking one marking code, kept for the check that sells it.
struct MarkingKmEntry {
  std::string guid;         // from RequestKM; "inline" for a code checked while forming a check
  std::string markingCode;  // Base64 text exactly as 1C sent it; equals the map key
  int plannedStatus = 0;
  int measureOfQuantity = 0;
  std::string quantityText;
  int resultCode = 0;
  bool checking = false;
  bool checkingResult = false;
  int handleCode = 0;
  int statusInfo = 0;
  bool confirmed = false;
};

// The marking-code registration session of one register.
struct MarkingKmSession {
  bool open = false;
  std::string lastMarkingCode;  // the code of the entry stored last
  std::unordered_map<std::string, MarkingKmEntry> entries;  // keyed byte for byte
};

struct DeviceSession {
  std::string deviceId;  // from 0xA7; key of the registry and of the core's transports
  std::string address;   // TCP address, or the serial port name
  int port = 0;          // TCP port, or the baud rate
  int timeoutMs = 0;     // operation time-out; 0 or less: no operation deadline
  int retryCount = 3;    // attempts per device command
  DeviceState state = DeviceState::kInitial;
  OperationCode operation = OperationCode::kNone;  // what set the current state
  int lastErrorCode = 0;
  std::string lastErrorText;
  bool syncDateTimeEnabled = true;  // status refreshes also keep the register clock in step
  bool usePacketMode = true;
  int printDocOnReceiptPaper = 0;  // normalised mode 0, 1 or 2
  bool packetModeActive = false;   // a packet-mode document is open on the register
  // A document whose cancel failed was left open on the register: the next status
  // resolution cancels it rather than closing (and so registering) it.
  bool documentAbandoned = false;
  KktStatusCache statusCache;
  KktInfoCache kktInfo;
  MarkingKmSession markingKm;
};

}  // namespace zr24_driver
