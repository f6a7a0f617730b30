/*
 * Records where the boot log and the daily log end when a window opens, then reads only what was
 * appended past those byte offsets. Daily lines are parsed into level, component, function and
 * message, and untimestamped lines are glued onto the message before them. On a shared boot log,
 * ownBootLines keeps only this process's calls, matched through the "[activeLogPath]" line that
 * names this process's daily log. ForeignBootLogWriter appends another process's calls to that
 * shared file from a thread, so the filtering can be tested against interleaved writes.
 */
#include "addin/log_window.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

namespace zr24_test {

namespace fs = std::filesystem;

namespace {

// A missing file gives 0, so a log first created after the window opens is read from its start.
std::uintmax_t sizeOf(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

// Opened in binary mode so the offset matches the byte count from fs::file_size; an unopenable
// file yields no lines.
std::vector<std::string> linesFrom(const fs::path& path, std::uintmax_t offset) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  if (!in) return lines;
  in.seekg(static_cast<std::streamoff>(offset));
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Each 'd' in the shape must be an ASCII digit and every other character must match literally, so
// a line shorter than 21 characters (plus an optional leading kBom) never counts as a new entry.
bool startsWithTimestamp(const std::string& line) {
  static const std::string kBom = "\xEF\xBB\xBF";
  const std::size_t at = line.compare(0, kBom.size(), kBom) == 0 ? kBom.size() : 0;
  if (line.size() < at + 21) return false;
  const char* shape = "dddd-dd-dd dd:dd:dd [";
  for (std::size_t i = 0; i < 21; ++i) {
    const char c = line[at + i];
    if (shape[i] == 'd' ? (c < '0' || c > '9') : c != shape[i]) return false;
  }
  return true;
}

// "YYYY-MM-DD HH:MM:SS [level] [component] function | message"
DailyLine parseDailyLine(std::string line) {
  static const std::string kBom = "\xEF\xBB\xBF";
  if (line.compare(0, kBom.size(), kBom) == 0) line.erase(0, kBom.size());
  DailyLine parsed;
  // Worked case: in "X [info] [Comp] fn | msg" this gives level "info", component "Comp", function
  // "fn" and message "msg". Without " | " the whole rest becomes the function and the message
  // stays empty. If the first brackets are missing, level stays empty, and dailyLines then treats
  // the line as a continuation.
  std::size_t at = line.find(" [");
  if (at == std::string::npos) return parsed;
  std::size_t end = line.find("] [", at);
  if (end == std::string::npos) return parsed;
  parsed.level = line.substr(at + 2, end - at - 2);
  at = end + 3;
  end = line.find("] ", at);
  if (end == std::string::npos) return parsed;
  parsed.component = line.substr(at, end - at);
  const std::string rest = line.substr(end + 2);
  const std::size_t bar = rest.find(" | ");
  parsed.function = rest.substr(0, bar);
  if (bar != std::string::npos) parsed.message = rest.substr(bar + 3);
  return parsed;
}

}  // namespace

// Both offsets are fixed here, so lines written before the window opened never show up in its
// results.
LogWindow::LogWindow()
    : bootStart_(sizeOf(bootLogPath())), dailyStart_(sizeOf(dailyLogPath())) {}

std::vector<std::string> LogWindow::bootLines() const {
  std::vector<std::string> lines = linesFrom(bootLogPath(), bootStart_);
  // A boot log of this process's own needs no filtering; every line past the offset is returned.
  if (!bootLogIsShared()) return lines;
  return ownBootLines(lines, dailyLogPath().string());
}

std::vector<std::string> ownBootLines(const std::vector<std::string>& lines,
                                      const std::string& dailyLog) {
  const std::string head = "[activeLogPath] ";
  const std::string tail = " -> " + dailyLog;
  // A line can be claimed only once, so two calls of the same export each take a separate enter
  // line and a separate closing line.
  std::vector<bool> taken(lines.size(), false);
  for (std::size_t at = 0; at < lines.size(); ++at) {
    const std::string& line = lines[at];
    if (line.size() < head.size() + tail.size() || line.compare(0, head.size(), head) != 0 ||
        line.compare(line.size() - tail.size(), tail.size(), tail) != 0) {
      continue;
    }
    const std::string name = line.substr(head.size(), line.size() - head.size() - tail.size());
    taken[at] = true;
    // The reverse loop over an unsigned index: the test `before-- > 0` stops after index 0 without
    // wrapping.
    for (std::size_t before = at; before-- > 0;) {
      if (!taken[before] && lines[before] == "[enter] " + name) {
        taken[before] = true;
        break;
      }
    }
    // Exception lines are claimed and the scan goes on; it stops only at the first unclaimed
    // "[exit]" or "[exit_fallback]" line for the same name.
    for (std::size_t after = at + 1; after < lines.size(); ++after) {
      if (taken[after]) continue;
      const std::string& next = lines[after];
      if (next == "[exit] " + name || next == "[exit_fallback] " + name) {
        taken[after] = true;
        break;
      }
      if (next.rfind("[std_exception] " + name + " -> ", 0) == 0 ||
          next == "[unknown_exception] " + name) {
        taken[after] = true;
      }
    }
  }
  std::vector<std::string> own;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (taken[i]) own.push_back(lines[i]);
  }
  return own;
}

ForeignBootLogWriter::ForeignBootLogWriter() {
  // Cycles through the five names. Each call writes three lines, and each line is its own
  // open-append-close, with a 200 µs pause so that its lines interleave with the add-in's.
  thread_ = std::thread([this] {
    const char* names[] = {"GetClassNames", "GetClassObject", "DestroyObject", "GetAttachType",
                           "SetPlatformCapabilities"};
    const fs::path path = LogWindow::sharedBootLogPath();
    for (std::size_t call = 0; !stop_; ++call) {
      const std::string name = names[call % 5];
      for (const std::string& line :
           {"[enter] " + name, "[activeLogPath] " + name + " -> " + kForeignDailyLog,
            "[exit] " + name}) {
        std::ofstream(path, std::ios::binary | std::ios::app) << line << '\n';
        ++written_;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }
  });
}

ForeignBootLogWriter::~ForeignBootLogWriter() {
  // stop_ is checked only between calls, so the thread finishes its current three-line group
  // before join returns.
  stop_ = true;
  thread_.join();
}

void ForeignBootLogWriter::waitLines(int count) const {
  // The target is counted from the lines already written at the time of the call, not from zero.
  const int target = written_ + count;
  while (written_ < target) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::vector<DailyLine> LogWindow::dailyLines() const {
  const fs::path path = dailyLogPath();
  std::vector<DailyLine> lines;
  // A message may hold line feeds (XML dumps): a physical line that does not start with a
  // timestamp continues the message of the line before it.
  for (const std::string& line : linesFrom(path, dailyStart_)) {
    // An empty level marks a non-entry line. It is appended with a line feed to the previous
    // message, and such lines before the first entry are dropped.
    DailyLine parsed = startsWithTimestamp(line) ? parseDailyLine(line) : DailyLine{};
    if (!parsed.level.empty()) {
      lines.push_back(std::move(parsed));
    } else if (!lines.empty()) {
      lines.back().message += "\n" + line;
    }
  }
  return lines;
}

std::vector<DailyLine> LogWindow::dailyLines(const std::string& component,
                                             const std::string& function) const {
  std::vector<DailyLine> selected;
  for (DailyLine& line : dailyLines()) {
    // Both component and function must match exactly, with no case folding or prefix match.
    if (line.component == component && line.function == function) selected.push_back(line);
  }
  return selected;
}

std::vector<std::string> LogWindow::messages(const std::string& component,
                                             const std::string& function) const {
  std::vector<std::string> selected;
  for (const DailyLine& line : dailyLines(component, function)) selected.push_back(line.message);
  return selected;
}

}  // namespace zr24_test
