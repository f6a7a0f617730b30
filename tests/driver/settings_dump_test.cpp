// The settings dump written before the logs are sent, read back from the log file: the skip
// lines with 0, 1 and 2 emulated registers, the 115 rows with the masked password, refused
// cells, escaping, the serial, the attempts, a dead link and an exception.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver_core.h"
#include "fixtures/register_emulator/emulator_cp866.h"
#include "fixtures/register_emulator/register_emulator.h"
#include "fixtures/log_folder/log_folder.h"
#include "logging/logger.h"
#include "protocol/zr24_kkt_settings_dump.h"
#include "tests/driver/driver_test_support.h"

namespace zr24_driver {
namespace {

using zr24_contracts::dto::DisconnectEquipmentRequestDto;
using zr24_driver_test::ProbeTransportFactory;
using zr24_driver_test::tcpConnectRequest;
using zr24_driver_test::TransportLog;
using zr24_emulator::ConnectionFault;
using zr24_emulator::FaultRule;
using zr24_emulator::RegisterEmulator;

// The driver's log goes into a folder of this program's own (each test runs in a process of
// its own, so each reads a log of its own). Set before the logger is first used.
const zr24_test::LogFolderForTests g_logFolderForTests("zr24-settings-dump-test");

// Each identifier is stored as the emulated register's registerId in connect, so connectEquipment
// returns it and the tests find it in the dump messages and the skip lines.
constexpr char kFirstId[] = "ZR24EMU00000000000A1";
constexpr char kSecondId[] = "ZR24EMU00000000000B2";
// Prefix shared by every skip line. Tests add the level tag in front and then either a bare
// "reason=..." (no sessions, no ready sessions) or "deviceId=... reason=..." for a single
// register.
const std::string kSkipped = "[DriverCore] KKT settings dump skipped | ";
// Only the start of the ERR: text is fixed, so tests look for it as a prefix and never match the
// whole cell.
const std::string kRefusedText = "ZR24 error 0x03: ";  // the emulator's unknown cell

using zr24_test::countOf;
// Every file of the log folder, whole.
std::string wholeLog() { return zr24_test::wholeDailyLog(); }

// One register's dump entry: the Markdown between the function's first line and the message.
struct DumpEntry {
  // Runs from just after the header line up to and including the newline that ends the table.
  std::string markdown;
  // Starts at "deviceId=", because the " | " before it is skipped.
  std::string message;
  // Each row is kept without its newline. The list stays empty when the markdown has no header
  // separator line.
  std::vector<std::string> rows;  // the table's data rows
};

// Collects every dump in log order, so a log that spans several calls in one process gives one
// entry per register per call. A header whose closing " | deviceId=" line is absent ends the scan.
std::vector<DumpEntry> dumpEntries(const std::string& log) {
  const std::string head = "[info] [DriverCore] KKT settings dump\n";
  const std::string tail = " | deviceId=";
  std::vector<DumpEntry> entries;
  // Searching again from p + 1 finds the next header even when dumps follow each other directly.
  for (std::size_t p = log.find(head); p != std::string::npos; p = log.find(head, p + 1)) {
    const std::size_t begin = p + head.size();
    // end is the position of the newline just before " | deviceId=", so it is the last character
    // of the table.
    const std::size_t end = log.find("\n" + tail, begin);
    if (end == std::string::npos) break;
    DumpEntry entry;
    entry.markdown = log.substr(begin, end + 1 - begin);
    // The 4 skips "\n | ", for example "\n | deviceId=X" gives "deviceId=X". If no newline
    // follows, the huge length is clamped by substr to the end of the log.
    entry.message = log.substr(end + 4, log.find('\n', end + 1) - end - 4);
    std::size_t line = entry.markdown.find("| --- | --- | --- | --- |\n");
    // 26 is the length of "| --- | --- | --- | --- |\n", so line now points at the first data row.
    if (line != std::string::npos) line += 26;
    // The markdown ends with a newline, so after the last row line equals size() and the loop
    // stops. Without that newline, next is npos, the last row runs to the end and the loop stops.
    while (line != std::string::npos && line < entry.markdown.size()) {
      const std::size_t next = entry.markdown.find('\n', line);
      entry.rows.push_back(entry.markdown.substr(line, next - line));
      line = next == std::string::npos ? next : next + 1;
    }
    entries.push_back(entry);
  }
  return entries;
}

// Fills every catalog cell but the password with a value of its own.
void fillCatalogCells(RegisterEmulator& emulator) {
  // Values look like "v<table>.<index>", for example table 40 index 100 gives "v40.100", which is
  // the V column the tests expect. The masked cell keeps the emulator's own value, which the
  // password test reads back.
  emulator.withState([](zr24_emulator::DeviceState& state) {
    for (const auto& cell : zr24_protocol::kktSettingsDumpCatalog()) {
      if (cell.masked) continue;
      state.settings[{cell.table, cell.index}] =
          "v" + std::to_string(cell.table) + "." + std::to_string(cell.index);
    }
  });
}

// Table and index of the 0x11 requests the emulator received, as "t/i".
std::vector<std::string> cellsRequested(const RegisterEmulator& emulator) {
  std::vector<std::string> cells;
  for (const auto& request : emulator.requests()) {
    // Only 0x11 reads with at least table and index fields are kept, for example fields "31","0"
    // give "31/0".
    if (request.command == 0x11 && request.fields.size() >= 2) {
      cells.push_back(request.fields[0] + "/" + request.fields[1]);
    }
  }
  return cells;
}

class SettingsDumpTest : public ::testing::Test {
 protected:
  // probes_ is declared before core_, so it is already built when this initializer hands it to the
  // factory. Reordering the members would pass an empty pointer.
  SettingsDumpTest() : core_(std::make_shared<ProbeTransportFactory>(probes_)) {}

  // Runs before every test. The password test expects wire log lines ("ZR24_WIRE | --->") at this
  // level.
  void SetUp() override { zr24_logging::Logger::instance().setDriverLogLevel(6); }

  // Starts an emulated register under its own identifier and connects it.
  void connect(RegisterEmulator& emulator, const std::string& registerId, int retryCount = 3,
               int timeoutMs = 1500) {
    ASSERT_TRUE(emulator.startTcp(&error_)) << error_;
    // Set after start but before connecting, so connectEquipment reads it and returns it as
    // result.value.
    emulator.withState([&](zr24_emulator::DeviceState& state) { state.registerId = registerId; });
    auto request = tcpConnectRequest(emulator.port());
    // The dead-link test passes 2 attempts and 300 ms, which caps how often 31/0 is sent.
    request.retryCount = retryCount;
    request.timeoutMs = timeoutMs;
    const OperationResult result = core_.connectEquipment(request);
    ASSERT_TRUE(result.ok) << result.code << " " << result.message;
    ASSERT_EQ(registerId, result.value);
    // Connect traffic is dropped here, so timesReceived and cellsRequested count only what the
    // dump sends.
    emulator.clearRecords();
  }
  DeviceRegistry& registry() { return DriverCoreTestAccess::registry(core_); }

  std::shared_ptr<TransportLog> probes_ = std::make_shared<TransportLog>();
  DriverCore core_;
  std::string error_;
};

TEST_F(SettingsDumpTest, WithoutRegistersWritesOnlyTheNoSessionsLine) {
  // With an empty registry the call writes exactly one DriverCore line, the no_sessions skip.
  core_.logKktSettingsTable();
  const std::string log = wholeLog();
  EXPECT_EQ(1U, countOf(log, "[info] " + kSkipped + "reason=no_sessions\n")) << log;
  EXPECT_EQ(1U, countOf(log, "[DriverCore]")) << log;
}

TEST_F(SettingsDumpTest, DumpsEveryCellWithThePasswordMaskedAndRefusalsRecorded) {
  RegisterEmulator emulator;
  connect(emulator, kFirstId);
  fillCatalogCells(emulator);
  // Read before the dump so the test can later check that neither this value nor its hex form
  // appears anywhere in the log.
  const std::string password = emulator.stateSnapshot().settings.at({20, 0});
  emulator.withState([](zr24_emulator::DeviceState& state) {
    // Removing the cell makes the emulator answer its read with error 03, the single refusal.
    state.settings.erase({72, 0});  // refused with 03
    // The pipe must come out as \| and the CR LF as one space, as the row at index 12 checks.
    state.settings[{30, 1}] = zr24_emulator::toCp866("ООО \"Ромашка\"|x\r\ny");
    state.settings[{1, 0}] = "144";
  });

  core_.logKktSettingsTable();

  const std::string log = wholeLog();
  const std::vector<DumpEntry> entries = dumpEntries(log);
  ASSERT_EQ(1U, entries.size()) << log;
  const DumpEntry& dump = entries[0];
  // 115 catalog cells: 114 answered plus 1 refused. The serial shows "-" because no serial is
  // cached in the session.
  EXPECT_EQ(std::string("deviceId=") + kFirstId + " serial=- ok=114 fail=1", dump.message);
  EXPECT_EQ(0U, log.find("\xEF\xBB\xBF")) << "the log file starts with its byte-order mark";
  EXPECT_EQ(0U, dump.markdown.find(std::string("# Таблица настроек ККТ\n\n- deviceId: ") +
                                   kFirstId + "\n- serial: -\n\n| N | Наименование | I | V |\n"));
  // Row positions follow the catalog order: index 0 is 1/0, index 10 is 20/0 (the password), index
  // 12 is 30/1, and the last is 204/0.
  ASSERT_EQ(115U, dump.rows.size()) << dump.markdown;
  EXPECT_EQ("| 1 | Параметры ПУ (битовая маска) | 0 | 144 |", dump.rows[0]);
  EXPECT_EQ("| 20 | Пароль для связи | 0 | **** |", dump.rows[10]);
  EXPECT_EQ("| 30 | Наименование и адрес организации | 1 | ООО \"Ромашка\"\\|x y |",
            dump.rows[12]);
  // Table 40 index 100 is in the catalog and index 12 is not, so the dump reads only the listed
  // indexes.
  EXPECT_EQ(1U, std::count(dump.rows.begin(), dump.rows.end(),
                           "| 40 | Название ставки налога | 100 | v40.100 |"));
  EXPECT_EQ(0U, std::count(dump.rows.begin(), dump.rows.end(),
                           "| 40 | Название ставки налога | 12 | v40.12 |"));
  EXPECT_EQ("| 204 | Таймер ОИСМ-сервера | 0 | v204.0 |", dump.rows.back());
  std::size_t refused = 0;
  // Counts every ERR: cell. Each one must be 72/0 with the 03 text, which proves no other cell was
  // refused.
  for (const std::string& row : dump.rows) {
    if (row.find("| ERR:") == std::string::npos) continue;
    ++refused;
    EXPECT_EQ(0U, row.find("| 72 | Содержание QR-кода | 0 | ERR:" + kRefusedText)) << row;
  }
  EXPECT_EQ(1U, refused);
  // Each answered cell is read once (114). The refused cell is read once per attempt, 3 with the
  // default retryCount, giving 117.
  EXPECT_EQ(114 + 3, emulator.timesReceived(0x11)) << "the refused cell takes its 3 attempts";
  EXPECT_EQ(DeviceState::kReady, registry().get(kFirstId)->state);

  // The password is in no line of the log, in no rendering of the wire log.
  std::string hex;
  // Builds the wire log's hex form of the password, for example bytes 0x31 0x32 give "0x31 0x32".
  // The & 0x0F keeps each digit index in 0..15 even when char is signed.
  for (const char c : password) {
    static const char kDigits[] = "0123456789ABCDEF";
    if (!hex.empty()) hex += ' ';
    hex += std::string("0x") + kDigits[(c >> 4) & 0x0F] + kDigits[c & 0x0F];
  }
  EXPECT_EQ(std::string::npos, log.find(password));
  EXPECT_EQ(std::string::npos, log.find(hex));
  // Makes sure the two searches above ran against a log that really holds wire traffic.
  EXPECT_NE(std::string::npos, log.find("ZR24_WIRE | --->")) << "the wire log was written";
}

TEST_F(SettingsDumpTest, FailedPasswordReadShowsTheErrorAndTheCachedSerialIsWritten) {
  RegisterEmulator emulator;
  connect(emulator, kFirstId);
  fillCatalogCells(emulator);
  // Every read of table 20 gets device error 05, so the masked password cell shows an error
  // instead of stars.
  emulator.addFault(FaultRule::on(0x11).sub("20").every().deviceError("05"));
  // The session is copied, changed and written back with upsert, because the registry hands out a
  // pointer to its entry.
  DeviceSession session = *registry().get(kFirstId);
  session.kktInfo.kktSerialNumber = "0123456789";
  ASSERT_TRUE(registry().upsert(session));

  core_.logKktSettingsTable();
  const std::vector<DumpEntry> entries = dumpEntries(wholeLog());
  ASSERT_EQ(1U, entries.size());
  EXPECT_EQ(std::string("deviceId=") + kFirstId + " serial=0123456789 ok=114 fail=1",
            entries[0].message);
  EXPECT_NE(std::string::npos, entries[0].markdown.find("\n- serial: 0123456789\n"));
  ASSERT_EQ(115U, entries[0].rows.size());
  EXPECT_EQ("| 20 | Пароль для связи | 0 | ERR:ZR24 error 0x05: Таймаут при передаче байта "
            "информации |",
            entries[0].rows[10]);
}

TEST_F(SettingsDumpTest, RefusedCellsTakeTheSessionsAttemptsAndAllFailuresStillDump) {
  struct Case {
    int retryCount;
    int attempts;
  };
  // Each case is retryCount and expected attempts. 2 gives 2 reads per cell (230 in all), while 0
  // still gives 3 per cell (345).
  for (const Case c : {Case{2, 2}, Case{0, 3}}) {
    SCOPED_TRACE(c.retryCount);
    RegisterEmulator emulator;
    connect(emulator, kFirstId);
    // With no settings left, every catalog cell is refused with 03, so ok is 0 and fail is 115.
    emulator.withState([](zr24_emulator::DeviceState& state) { state.settings.clear(); });
    DeviceSession session = *registry().get(kFirstId);
    session.retryCount = c.retryCount;  // a reader refuses 0; the dump still copes
    ASSERT_TRUE(registry().upsert(session));

    core_.logKktSettingsTable();
    EXPECT_EQ(115 * c.attempts, emulator.timesReceived(0x11));
    const std::vector<DumpEntry> entries = dumpEntries(wholeLog());
    // The log keeps the first iteration's dump, so each iteration checks the last entry.
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(std::string("deviceId=") + kFirstId + " serial=- ok=0 fail=115",
              entries.back().message);
    ASSERT_EQ(115U, entries.back().rows.size());
    for (const std::string& row : entries.back().rows) {
      EXPECT_NE(std::string::npos, row.find(" | ERR:" + kRefusedText)) << row;
    }
    // Removing the session means the next iteration's connect under the same id starts clean.
    DisconnectEquipmentRequestDto disconnect;
    disconnect.deviceId = kFirstId;
    ASSERT_TRUE(core_.disconnectEquipment(disconnect).ok);
  }
}

TEST_F(SettingsDumpTest, DeadLinkStopsSendingAndKeepsTheRowsAndCounts) {
  struct Case {
    const char* name;
    bool closeAndRefuse;  // else the register stays connected and silent
  };
  for (const Case c : {Case{"silent register", false}, Case{"link gone", true}}) {
    SCOPED_TRACE(c.name);
    RegisterEmulator emulator;
    // Two attempts of 300 ms keep the wait short and limit 31/0 to at most two sends.
    connect(emulator, kFirstId, 2, 300);
    fillCatalogCells(emulator);
    // From table 31 on the register no longer answers.
    FaultRule rule = FaultRule::on(0x11).sub("31").every();
    if (c.closeAndRefuse) {
      // Listening is turned off first, so once the register closes the link after the request no
      // reconnect can get in.
      ASSERT_TRUE(emulator.setListening(false, &error_)) << error_;
      rule.connectionFault(ConnectionFault::kCloseAfterRequest);
    } else {
      rule.silent();
    }
    emulator.addFault(rule);

    core_.logKktSettingsTable();

    // Tables 1 to 8, 10, 11, 20 and 30 (15 cells) were read; then only 31/0 was sent, as
    // often as its attempts reached the register.
    const std::vector<std::string> cells = cellsRequested(emulator);
    // More than 15 proves 31/0 was sent at least once after the 15 readable cells.
    ASSERT_GT(cells.size(), 15U);
    const auto& catalog = zr24_protocol::kktSettingsDumpCatalog();
    for (std::size_t i = 0; i < cells.size(); ++i) {
      // Request i must be catalog cell i for the first 15. Every later request must be catalog
      // cell 15 (31/0), showing nothing past it was sent.
      const std::size_t cell = i < 15 ? i : 15;
      EXPECT_EQ(std::to_string(catalog[cell].table) + "/" + std::to_string(catalog[cell].index),
                cells[i]);
    }
    EXPECT_LE(cells.size(), 17U) << "31/0 at most twice";
    const std::vector<DumpEntry> entries = dumpEntries(wholeLog());
    ASSERT_FALSE(entries.empty());
    const DumpEntry& dump = entries.back();
    // 15 read plus 100 failed gives 115. The failed cells were never sent but still get rows.
    EXPECT_EQ(std::string("deviceId=") + kFirstId + " serial=- ok=15 fail=100", dump.message);
    ASSERT_EQ(115U, dump.rows.size());
    const std::string& first = dump.rows[15];
    const std::size_t err = first.find(" | ERR:");
    ASSERT_NE(std::string::npos, err) << first;
    const std::string failure = first.substr(err);
    // The first failure is a link failure, not a register error code.
    EXPECT_EQ(std::string::npos, failure.find("ZR24 error 0x")) << failure;
    for (std::size_t i = 15; i < dump.rows.size(); ++i) {
      const std::string& row = dump.rows[i];
      // Every row from 31/0 on ends with the same ERR text, the one the dead link left.
      EXPECT_EQ(failure, row.substr(row.rfind(" | ERR:"))) << row;
    }
    DisconnectEquipmentRequestDto disconnect;
    disconnect.deviceId = kFirstId;
    // The result is not checked here, since in the closed-link case the link is already gone.
    core_.disconnectEquipment(disconnect);
  }
}

TEST_F(SettingsDumpTest, TwoRegistersSkipTheOneNotReadyAndDumpTheOther) {
  RegisterEmulator first;
  RegisterEmulator second;
  connect(first, kFirstId);
  connect(second, kSecondId);
  fillCatalogCells(second);
  // A busy register is skipped as not_ready while the ready one is still dumped.
  ASSERT_TRUE(registry().setState(kFirstId, DeviceState::kBusy, OperationCode::kProcessCheck));

  core_.logKktSettingsTable();

  const std::string log = wholeLog();
  EXPECT_EQ(1U, countOf(log, std::string("[info] ") + kSkipped + "deviceId=" + kFirstId +
                                 " reason=not_ready\n"));
  // The no_ready_sessions line appears only when no register at all is dumped.
  EXPECT_EQ(0U, countOf(log, "reason=no_ready_sessions"));
  const std::vector<DumpEntry> entries = dumpEntries(log);
  ASSERT_EQ(1U, entries.size());
  EXPECT_EQ(std::string("deviceId=") + kSecondId + " serial=- ok=115 fail=0", entries[0].message);
  // The skipped register got no 0x11 read.
  EXPECT_EQ(0, first.timesReceived(0x11));
  EXPECT_EQ(DeviceState::kBusy, registry().get(kFirstId)->state) << "the dump changes no state";

  // Both ready: two dumps, one per register.
  ASSERT_TRUE(registry().setState(kFirstId, DeviceState::kReady, OperationCode::kNone));
  core_.logKktSettingsTable();
  const std::vector<DumpEntry> both = dumpEntries(wholeLog());
  // The first call's entry is still in the log, so this call adds entries 1 and 2.
  ASSERT_EQ(3U, both.size());
  // Each id must appear in exactly one of the two new messages, whatever order the registers were
  // dumped in.
  EXPECT_EQ(1U, countOf(both[1].message + ";" + both[2].message, kFirstId));
  EXPECT_EQ(1U, countOf(both[1].message + ";" + both[2].message, kSecondId));
}

TEST_F(SettingsDumpTest, OnlyRegisterBusyOrWithoutTransportGivesNoReadySessions) {
  RegisterEmulator emulator;
  connect(emulator, kFirstId);
  // A DisconnectFailed state counts as not ready, like Busy.
  ASSERT_TRUE(registry().setState(kFirstId, DeviceState::kDisconnectFailed,
                                  OperationCode::kDisconnectEquipment));
  DeviceSession orphan = *registry().get(kFirstId);
  // The copy is stored under a second id with no transport behind it. It is logged at warning
  // level, unlike not_ready.
  orphan.deviceId = kSecondId;  // a ready session without a transport
  orphan.state = DeviceState::kReady;
  ASSERT_TRUE(registry().upsert(orphan));

  core_.logKktSettingsTable();

  const std::string log = wholeLog();
  EXPECT_EQ(1U, countOf(log, std::string("[info] ") + kSkipped + "deviceId=" + kFirstId +
                                 " reason=not_ready\n"));
  EXPECT_EQ(1U, countOf(log, std::string("[warning] ") + kSkipped + "deviceId=" + kSecondId +
                                 " reason=no_transport\n"));
  const std::size_t last = log.find("[info] " + kSkipped + "reason=no_ready_sessions\n");
  ASSERT_NE(std::string::npos, last) << log;
  // The closing no_ready_sessions line must come after both per-register skip lines.
  EXPECT_GT(last, log.find("reason=not_ready"));
  EXPECT_GT(last, log.find("reason=no_transport"));
  EXPECT_TRUE(dumpEntries(log).empty());
}

TEST_F(SettingsDumpTest, AnExceptionEndsTheDumpWithAWarningAndReachesNoCaller) {
  RegisterEmulator emulator;
  connect(emulator, kFirstId);
  // The next send throws. The dump must catch it, log the warning with its message and return
  // normally.
  probes_->throwOnNextSend = true;

  EXPECT_NO_THROW(core_.logKktSettingsTable());

  const std::string log = wholeLog();
  EXPECT_EQ(1U, countOf(log, "[warning] [DriverCore] KKT settings dump failed | "
                             "error=send exploded\n"))
      << log;
  EXPECT_TRUE(dumpEntries(log).empty());
}

}  // namespace
}  // namespace zr24_driver
