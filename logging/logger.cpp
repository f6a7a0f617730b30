#include "logging/logger.h"

#include <ctime>
#include <fstream>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <spdlog/common.h>

#include "base/local_time.h"
#include "logging/logger_lock.h"

namespace zr24_logging {

std::mutex g_loggerMutex;

namespace {

constexpr char kUtf8BomBytes[] = {'\xEF', '\xBB', '\xBF'};
constexpr int kLevelThresholdOther = 4;  // levels outside 0..4 are filtered like info

bool isKnownLevel(LogLevel level) {
  return static_cast<unsigned>(level) <= static_cast<unsigned>(LogLevel::kTrace);
}

std::tm toLocalTm(Logger::Clock::time_point time) {
  std::tm local{};
  zr24_base::localCalendarTime(Logger::Clock::to_time_t(time), &local);
  return local;
}

std::filesystem::path withSuffix(const std::filesystem::path& file, std::string_view suffix) {
  std::filesystem::path result = file;
  result += std::string(suffix);
  return result;
}

std::filesystem::path backupPath(const std::filesystem::path& file, std::uint64_t number) {
  return withSuffix(file, "." + std::to_string(number));
}

bool pathExists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec) && !ec;
}

bool isRegularFile(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && !ec;
}

// Makes room for a backup. A folder under a backup's name is not the logger's: it is left
// with its contents, and the rename onto it then fails like any blocked name.
void removeUnlessFolder(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) return;
  std::filesystem::remove(path, ec);
}

// Moves the backups of the file up one number (the oldest drops out), then renames source
// to ".1". False when that last rename failed.
bool moveInAsNewestBackup(const std::filesystem::path& file, const std::filesystem::path& source,
                          std::uint64_t maxBackupFiles) {
  std::error_code ec;
  for (std::uint64_t i = maxBackupFiles > 1 ? maxBackupFiles - 1 : 0; i >= 1; --i) {
    const std::filesystem::path from = backupPath(file, i);
    if (!pathExists(from)) continue;
    const std::filesystem::path target = backupPath(file, i + 1);
    removeUnlessFolder(target);
    std::filesystem::rename(from, target, ec);
  }
  const std::filesystem::path newest = backupPath(file, 1);
  removeUnlessFolder(newest);
  std::filesystem::rename(source, newest, ec);
  return !ec;
}

enum class OpenMode { kAppendWithBom, kAppend, kTruncateWithBom };

struct DayFileState {
  std::uintmax_t size = 0;
  OpenMode mode = OpenMode::kAppend;
};

// Reads the first bytes of a file opened for reading and appending, then moves to its end,
// which gives its size and leaves the stream ready to append. A new or empty file starts
// with the byte-order mark; a file that does not start with it is restarted.
DayFileState inspectOpenDayFile(std::fstream& stream) {
  char head[sizeof kUtf8BomBytes] = {};
  stream.read(head, sizeof head);
  const std::streamsize got = stream.gcount();
  stream.clear();
  const std::streamoff end = stream.rdbuf()->pubseekoff(0, std::ios::end, std::ios::out);

  DayFileState state;
  state.size = end > 0 ? static_cast<std::uintmax_t>(end) : 0;
  if (state.size == 0) {
    state.mode = OpenMode::kAppendWithBom;
  } else if (state.size >= sizeof kUtf8BomBytes &&
             got == static_cast<std::streamsize>(sizeof head) &&
             std::string_view(head, sizeof head) !=
                 std::string_view(kUtf8BomBytes, sizeof kUtf8BomBytes)) {
    state.mode = OpenMode::kTruncateWithBom;
  }
  // Otherwise (1 or 2 bytes, the mark present, or a head that could not be read): append.
  return state;
}

// Opens the day's file to read its head and append to it (created when missing), making
// the folder first when the file cannot be opened as it is. One handle serves the size
// check, the byte-order-mark check and the write, so a line costs a handful of calls.
bool openForReadAndAppend(std::fstream& stream, const std::filesystem::path& file,
                          const std::filesystem::path& directory) {
  constexpr auto kMode = std::ios::in | std::ios::out | std::ios::app | std::ios::binary;
  stream.open(file, kMode);
  if (stream.is_open()) return true;
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  stream.clear();
  stream.open(file, kMode);
  return stream.is_open();
}

}  // namespace

Logger& Logger::instance() {
  static Logger logger(resolveDefaultLogDirectory(), RotationConfig{10485760, 5});
  return logger;
}

Logger::Logger(std::filesystem::path directory, RotationConfig rotation)
    : directory_(std::move(directory)), rotation_(rotation) {}

Logger::Clock::time_point Logger::now() const {
  return nowProvider_ ? nowProvider_() : Clock::now();
}

std::string Logger::formatLine(Clock::time_point time, LogLevel level,
                              std::string_view component, std::string_view function,
                              std::string_view message) {
  std::string line = formatTimestampLocal(time);
  line += " [";
  line += toLevelTag(level);
  line += "] [";
  line += component;
  line += "] ";
  line += function;
  if (!message.empty()) {
    line += " | ";
    line += message;
  }
  return line;
}

void Logger::appendToDayFile(const std::filesystem::path& file, std::string_view line) {
  std::fstream out;
  bool readable = openForReadAndAppend(out, file, directory_);
  DayFileState state = readable ? inspectOpenDayFile(out) : DayFileState{};
  if (!readable || state.size >= rotation_.maxFileBytes) {
    out.close();
    rotateIfNeeded(file);
    readable = openForReadAndAppend(out, file, directory_);
    state = readable ? inspectOpenDayFile(out) : DayFileState{};
  }
  if (!readable) {
    // A file that may be written but not read: append, and never empty it unseen.
    out.clear();
    out.open(file, std::ios::out | std::ios::app | std::ios::binary);
    std::error_code ec;
    state.mode = std::filesystem::file_size(file, ec) == 0 && !ec ? OpenMode::kAppendWithBom
                                                                  : OpenMode::kAppend;
  }
  if (state.mode == OpenMode::kTruncateWithBom) {
    out.close();
    out.open(file, std::ios::out | std::ios::trunc | std::ios::binary);
  }
  if (!out.is_open()) return;
  if (state.mode != OpenMode::kAppend) out.write(kUtf8BomBytes, sizeof kUtf8BomBytes);
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
  out.put('\n');
}

void Logger::setDriverLogLevel(int level) {
  std::lock_guard<std::mutex> lock(g_loggerMutex);
  driverLogLevel_ = (level >= 0 && level <= 6) ? level : 5;
}

bool Logger::isLogLevelEnabled(LogLevel level) const {
  std::lock_guard<std::mutex> lock(g_loggerMutex);
  return shouldLog(level, driverLogLevel_);
}

bool Logger::shouldLog(LogLevel level, int driverLevel) {
  if (driverLevel <= 0) return false;
  const int threshold = isKnownLevel(level) ? static_cast<int>(level) + 2 : kLevelThresholdOther;
  return driverLevel >= threshold;
}

std::string Logger::toLevelTag(LogLevel level) {
  if (!isKnownLevel(level)) return "info";
  // spdlog orders its names trace, debug, info, warning, error, ...: the reverse of ours.
  const auto spdlogLevel = static_cast<spdlog::level::level_enum>(4 - static_cast<int>(level));
  const auto name = spdlog::level::to_string_view(spdlogLevel);
  return std::string(name.data(), name.size());
}

std::string Logger::formatTimestampLocal(Clock::time_point time) {
  const std::tm local = toLocalTm(time);
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", local.tm_year + 1900,
                     local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

// The day's file is moved out of the way before any backup is touched: if it cannot be
// moved (a reader holds it, a name is blocked), the backups stay as they are and lines keep
// going into the day's file. Otherwise the copies move up one number, the oldest drops out,
// and the day's file becomes ".1".
bool Logger::rotateIfNeeded(const std::filesystem::path& file) {
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (ec || !std::filesystem::exists(status)) return true;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec || size < rotation_.maxFileBytes) return true;

  // A rotation cut short (the process ended between parking and filing) leaves the parked
  // lines behind; they are older than the day's file, so they go in first, as the newest
  // copy. Parking over them would lose them.
  const std::filesystem::path parked = withSuffix(file, ".rotating");
  if (isRegularFile(parked) && !moveInAsNewestBackup(file, parked, rotation_.maxBackupFiles)) {
    return false;
  }

  std::filesystem::rename(file, parked, ec);
  if (ec) return false;
  if (moveInAsNewestBackup(file, parked, rotation_.maxBackupFiles)) return true;
  // The copy could not take its place: put the day's file back so its lines stay together.
  std::error_code back;
  std::filesystem::rename(parked, file, back);
  return false;
}

std::filesystem::path Logger::logDirectory() const { return directory_; }

std::filesystem::path Logger::activeLogPath() const {
  return buildActiveLogPath(directory_, now());
}

void Logger::setNowProviderForTests(NowProvider provider) { nowProvider_ = std::move(provider); }

std::string formatDateLocal(Logger::Clock::time_point time) {
  const std::tm local = toLocalTm(time);
  return fmt::format("{}-{:02d}-{:02d}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::filesystem::path buildActiveLogPath(const std::filesystem::path& directory,
                                         Logger::Clock::time_point time) {
  return directory / ("1C_" + formatDateLocal(time) + ".log");
}

}  // namespace zr24_logging
