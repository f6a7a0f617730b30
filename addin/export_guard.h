// The guard around every export of the add-in library: it traces the call in the boot log
// and the daily log and turns any exception into the export's fallback value, so that
// nothing thrown by an export's work, or by the tracing itself, reaches the host.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "addin/boot_log.h"
#include "addin/guard_log.h"
#include "logging/logger.h"

namespace zr24_addin {

inline constexpr char kExportsLogComponent[] = "Zr24AddInExports";

namespace detail {

// Joins the pieces of a boot line; an allocation that fails drops the line.
inline void bootLine(std::string_view head, std::string_view name, std::string_view separator = {},
                     std::string_view tail = {}) noexcept {
  try {
    std::string line(head);
    line += name;
    line += separator;
    line += tail;
    appendBootLogLine(line);
  } catch (...) {
  }
}

inline void bootLineWithActiveLogPath(std::string_view name) noexcept {
  try {
    const std::filesystem::path path = zr24_logging::Logger::instance().activeLogPath();
    bootLine("[activeLogPath] ", name, " -> ", path.string());
  } catch (...) {
    bootLine("[activeLogPath_error] ", name);
  }
}

}  // namespace detail

template <typename T, typename Work>
T guardedExportCall(std::string_view name, T fallback, Work&& work) noexcept {
  using zr24_logging::LogLevel;
  detail::bootLine("[enter] ", name);
  detail::bootLineWithActiveLogPath(name);
  logSafely(LogLevel::kTrace, kExportsLogComponent, name, "enter");
  try {
    T result = work();
    logSafely(LogLevel::kTrace, kExportsLogComponent, name, "exit");
    detail::bootLine("[exit] ", name);
    return result;
  } catch (const std::exception& e) {
    detail::bootLine("[std_exception] ", name, " -> ", e.what());
    logSafely(LogLevel::kError, kExportsLogComponent, name, "Unhandled std::exception: ", e.what());
  } catch (...) {
    detail::bootLine("[unknown_exception] ", name);
    logSafely(LogLevel::kError, kExportsLogComponent, name, "Unhandled unknown exception");
  }
  logSafely(LogLevel::kTrace, kExportsLogComponent, name, "exit_fallback");
  detail::bootLine("[exit_fallback] ", name);
  return fallback;
}

}  // namespace zr24_addin
