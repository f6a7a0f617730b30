/*
 * Keeps one empty file per register as a mark that lasts on disk, and wraps the platform
 * mark_files calls so that no public method throws. set, clear and holds each check the folder and
 * DeviceID, then build the hexadecimal file name. Each turns a failure or exception into a warning
 * through reportOnce, whose atomic reported_ bits let each kind be logged once across threads.
 */
#include "driver/document_marks.h"

#include <utility>

#include "logging/logger.h"

namespace zr24_driver {
namespace {

constexpr char kComponent[] = "DocumentMarks";

constexpr char kNotKept[] =
    "The mark of an abandoned document could not be kept on disk; it holds in this process only";
constexpr char kNotRemoved[] =
    "The mark file of a settled document could not be removed; the next connection asks the "
    "register again";
constexpr char kNotRead[] =
    "The mark files could not be read; only the marks of this process count";

// What each failure tells the administrator, in the order of DocumentMarks::Failure.
constexpr const char* kFailureTexts[] = {kNotKept, kNotRemoved, kNotRead};

}  // namespace

DocumentMarks::DocumentMarks(std::optional<std::filesystem::path> folder)
    : folder_(std::move(folder)) {}

// Each byte becomes two lower-case hex digits, so "A/" gives "412f.mark"; the reserve covers the
// digits plus the five characters of ".mark".
std::string DocumentMarks::fileName(std::string_view deviceId) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name;
  name.reserve(deviceId.size() * 2 + 5);
  for (const char c : deviceId) {
    const auto byte = static_cast<unsigned char>(c);
    name.push_back(kDigits[byte >> 4]);
    name.push_back(kDigits[byte & 0x0F]);
  }
  name += ".mark";
  return name;
}

void DocumentMarks::set(std::string_view deviceId) noexcept {
  // With no folder nothing is written or reported, and an empty DeviceID never gets a file.
  if (!folder_ || deviceId.empty()) return;
  if (folder_->empty()) {
    reportOnce(Failure::kNotKept, "no per-user state folder");
    return;
  }
  try {
    std::string error;
    if (!mark_files::create(*folder_, fileName(deviceId), &error)) {
      reportOnce(Failure::kNotKept, error);
    }
  } catch (...) {
    reportOnce(Failure::kNotKept, "out of memory");
  }
}

void DocumentMarks::clear(std::string_view deviceId) noexcept {
  // Unlike set, an empty folder path returns here without a report; set never writes a file under
  // an empty path.
  if (!folder_ || folder_->empty() || deviceId.empty()) return;
  try {
    std::string error;
    if (!mark_files::remove(*folder_, fileName(deviceId), &error)) {
      reportOnce(Failure::kNotRemoved, error);
    }
  } catch (...) {
    reportOnce(Failure::kNotRemoved, "out of memory");
  }
}

bool DocumentMarks::holds(std::string_view deviceId) const noexcept {
  if (!folder_ || folder_->empty() || deviceId.empty()) return false;
  try {
    bool found = false;
    std::string error;
    if (!mark_files::exists(*folder_, fileName(deviceId), &found, &error)) {
      reportOnce(Failure::kNotRead, error);
      // A read failure answers false, so an unreadable folder counts as holding no mark.
      return false;
    }
    return found;
  } catch (...) {
    reportOnce(Failure::kNotRead, "out of memory");
    return false;
  }
}

void DocumentMarks::reportOnce(Failure failure, const std::string& reason) const noexcept {
  // Each kind said once: a folder that refuses one mark refuses the next as well, and one
  // kind said never hides another.
  const unsigned bit = 1u << static_cast<unsigned>(failure);
  // fetch_or returns the earlier bits, so among concurrent callers of one kind only the first
  // finds its bit clear and logs.
  if ((reported_.fetch_or(bit) & bit) != 0) return;
  try {
    // The table is indexed by the enum value, so its order must match Failure.
    std::string message = kFailureTexts[static_cast<unsigned>(failure)];
    message += ": ";
    message += reason;
    if (folder_ && !folder_->empty()) message += " (" + folder_->string() + ")";
    zr24_logging::Logger::instance().log(zr24_logging::LogLevel::kWarning, kComponent, "mark",
                                         message);
  } catch (...) {
    // The log is the only place to say it; nothing may leave here.
  }
}

}  // namespace zr24_driver
