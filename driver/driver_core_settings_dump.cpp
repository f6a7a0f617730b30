// DriverCore::logKktSettingsTable: before the logs are sent, every connected register that
// is ready and has a transport writes the values of the settings catalog to the log as one
// Markdown table. Reads only: no setting is written and no session state changes.
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver_core.h"
#include "logging/logger.h"
#include "protocol/zr24_cp866.h"
#include "protocol/zr24_kkt_settings.h"
#include "protocol/zr24_kkt_settings_dump.h"
#include "transport/transport.h"

namespace zr24_driver {
namespace {

using zr24_logging::Logger;
using zr24_logging::LogLevel;
using zr24_protocol::KktSettingsCatalogEntry;
using zr24_protocol::KktSettingsDumpRow;

constexpr std::string_view kComponent = "DriverCore";
constexpr std::string_view kSkippedFunction = "KKT settings dump skipped";
constexpr std::string_view kDumpFunction = "KKT settings dump";
constexpr std::string_view kFailedFunction = "KKT settings dump failed";
constexpr std::string_view kFailedValuePrefix = "ERR:";
constexpr int kDefaultDumpAttempts = 3;

void logDumpLine(LogLevel level, std::string_view function, const std::string& message) {
  Logger::instance().log(level, kComponent, function, message);
}

// The last word of a dump that an exception ended; it must not throw in turn.
void logDumpFailure(std::string_view what) noexcept {
  try {
    logDumpLine(LogLevel::kWarning, kFailedFunction, "error=" + std::string(what));
  } catch (...) {
    // Nothing may leave the dump.
  }
}

struct CatalogReading {
  std::vector<KktSettingsDumpRow> rows;
  int readCells = 0;
  int failedCells = 0;
};

KktSettingsDumpRow failedRow(const KktSettingsCatalogEntry& cell, std::string_view error) {
  return {cell.table, cell.index, std::string(cell.name),
          std::string(kFailedValuePrefix) + std::string(error)};
}

// Reads every catalog cell. A register that refuses a cell still answers the next one; once
// a read fails without any answer (the link is down), the remaining cells are not sent but
// recorded with that failure, since each would cost every attempt and a reconnect.
CatalogReading readCatalogCells(const zr24_protocol::Zr24Protocol& protocol,
                                zr24_transport::ITransport& transport, int attempts) {
  const std::vector<KktSettingsCatalogEntry>& catalog = zr24_protocol::kktSettingsDumpCatalog();
  const zr24_protocol::Zr24ExecOptions options{true, false, attempts};
  CatalogReading reading;
  reading.rows.reserve(catalog.size());
  std::string linkFailure;  // not empty once the link failed
  for (const KktSettingsCatalogEntry& cell : catalog) {
    if (!linkFailure.empty()) {
      reading.rows.push_back(failedRow(cell, linkFailure));
      ++reading.failedCells;
      continue;
    }
    std::string value;
    std::string error;
    if (zr24_protocol::readSettingsTableRaw(protocol, transport, cell.table, cell.index, &value,
                                            &error, options)) {
      // Cell texts travel in CP866; the log is UTF-8.
      reading.rows.push_back({cell.table, cell.index, std::string(cell.name),
                              cell.masked ? std::string(zr24_protocol::kMaskedSettingValue)
                                          : zr24_protocol::cp866ToUtf8(value)});
      ++reading.readCells;
      continue;
    }
    reading.rows.push_back(failedRow(cell, error));
    ++reading.failedCells;
    if (!transport.lastFailure().refusedByRegister()) {
      linkFailure = error.empty() ? std::string("link failure") : error;
    }
  }
  return reading;
}

}  // namespace

void DriverCore::logKktSettingsTable() {
  try {
    const std::vector<DeviceSession> sessions = registry_.snapshot();
    if (sessions.empty()) {
      logDumpLine(LogLevel::kInfo, kSkippedFunction, "reason=no_sessions");
      return;
    }
    zr24_protocol::kktSettingsDumpCatalog();  // built here on the first dump of the process
    bool anyDumped = false;
    for (const DeviceSession& session : sessions) {
      if (session.state != DeviceState::kReady) {
        logDumpLine(LogLevel::kInfo, kSkippedFunction,
                    "deviceId=" + session.deviceId + " reason=not_ready");
        continue;
      }
      // Looked up now: the snapshot may be older than the transport map.
      zr24_transport::ITransport* transport = findTransport(session.deviceId);
      if (transport == nullptr) {
        logDumpLine(LogLevel::kWarning, kSkippedFunction,
                    "deviceId=" + session.deviceId + " reason=no_transport");
        continue;
      }
      const int attempts = session.retryCount > 0 ? session.retryCount : kDefaultDumpAttempts;
      const std::string serial =
          session.kktInfo.kktSerialNumber.empty() ? "-" : session.kktInfo.kktSerialNumber;
      const CatalogReading reading = readCatalogCells(protocol_, *transport, attempts);
      const std::string function =
          std::string(kDumpFunction) + "\n" +
          zr24_protocol::buildKktSettingsMarkdownTable(session.deviceId, serial, reading.rows);
      logDumpLine(LogLevel::kInfo, function,
                  "deviceId=" + session.deviceId + " serial=" + serial +
                      " ok=" + std::to_string(reading.readCells) +
                      " fail=" + std::to_string(reading.failedCells));
      anyDumped = true;
    }
    if (!anyDumped) logDumpLine(LogLevel::kInfo, kSkippedFunction, "reason=no_ready_sessions");
  } catch (const std::exception& exception) {
    logDumpFailure(exception.what());
  } catch (...) {
    logDumpFailure("unknown");
  }
}

}  // namespace zr24_driver
