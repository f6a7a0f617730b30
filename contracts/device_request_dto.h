// Records of the device life-cycle request documents (connect, test, register data,
// settings form, disconnect, auto-setup, cash drawer, line length). Plain values.
#pragma once

#include <string>

namespace zr24_contracts::dto {

struct ConnectEquipmentRequestDto {
  std::string deviceId;
  std::string transportKind = "tcp";  // "tcp" or "com"
  std::string address;                // TCP only
  int port = 0;                       // TCP only
  std::string serialPort;             // serial only
  int serialBaudRate = 57600;         // serial only
  int timeoutMs = 0;
  int retryCount = 3;
  bool syncDateTimeEnabled = true;
  bool usePacketMode = true;
  int printDocOnReceiptPaper = 0;  // 0, 1 or 2
};

struct EquipmentTestRequestDto {
  std::string deviceId;
  bool fullTest = false;
};

struct GetDataKktRequestDto {
  std::string deviceId;
  std::string dataKey;
};

// The settings form is asked for before any register is connected: no deviceId.
struct EquipmentParametersRequestDto {
  std::string equipmentType;
};

struct DisconnectEquipmentRequestDto {
  std::string deviceId;
};

struct EquipmentAutoSetupRequestDto {
  std::string deviceId;
};

struct OpenCashDrawerRequestDto {
  std::string deviceId;
};

struct GetLineLengthRequestDto {
  std::string deviceId;
};

}  // namespace zr24_contracts::dto
