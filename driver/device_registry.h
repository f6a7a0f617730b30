// The sessions of one DriverCore, keyed by DeviceID, and the park of what a disconnected
// register's next connection must get back: its marking-code session and the mark of a
// document the driver abandoned on it. The mark is also kept on disk (DocumentMarks), so that
// it outlives this registry and its process. Thread-safe: every operation takes the one mutex
// for its whole duration and hands out copies, never references; the mark files are touched
// outside the mutex.
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "driver/device_session.h"
#include "driver/document_marks.h"

namespace zr24_driver {

class DeviceRegistry {
 public:
  // markFolder: where the abandoned-document marks are kept on disk; none keeps them in
  // memory only (see DocumentMarks).
  explicit DeviceRegistry(std::optional<std::filesystem::path> markFolder = std::nullopt);

  // Every operation with a DeviceID answers false, none or nothing at once for an empty one.
  // "Absent" below means no session under that DeviceID.

  // A copy of the session; none when absent.
  std::optional<DeviceSession> get(std::string_view deviceId) const;
  // Stores the session under its deviceId, replacing every field of an existing one. False
  // (nothing stored) when its deviceId is empty.
  bool upsert(DeviceSession session);
  bool remove(std::string_view deviceId);
  bool contains(std::string_view deviceId) const;
  std::size_t size() const;
  // Copies of every session, in no promised order.
  std::vector<DeviceSession> snapshot() const;

  // Field setters: false when absent.
  bool setState(std::string_view deviceId, DeviceState state, OperationCode operation);
  bool setLastError(std::string_view deviceId, int code, std::string text);
  bool updateStatusCache(std::string_view deviceId, const KktStatusCache& cache);
  bool setSyncDateTimeEnabled(std::string_view deviceId, bool enabled);
  bool setPacketModeActive(std::string_view deviceId, bool active);
  // Sets or clears the session's mark, and its file with it. Never throws for the file.
  bool setDocumentAbandoned(std::string_view deviceId, bool abandoned);
  bool updateKktInfo(std::string_view deviceId, const KktInfoCache& info);
  bool updateMarkingKmSession(std::string_view deviceId, const MarkingKmSession& session);

  // The park: marking-code sessions of registers that are not connected.
  void parkMarkingKm(std::string_view deviceId, MarkingKmSession session);  // replaces
  std::optional<MarkingKmSession> takeParkedMarkingKm(std::string_view deviceId);
  void clearParkedMarkingKm(std::string_view deviceId);
  // The abandoned-document mark of a register that is not connected: the document the driver
  // gave up on may still be open there, and whatever connection comes next must cancel it.
  void parkDocumentAbandoned(std::string_view deviceId);
  // True when a mark was parked (it is dropped from the park) or its file is on disk (the
  // file stays: only the clear after the document is settled removes it, so a crash before
  // then loses nothing).
  bool takeParkedDocumentAbandoned(std::string_view deviceId);

 private:
  // Calls `change` on the session under the mutex; false when absent.
  template <typename Change>
  bool modify(std::string_view deviceId, Change change);

  mutable std::mutex mutex_;
  std::unordered_map<std::string, DeviceSession> sessions_;             // guarded by mutex_
  std::unordered_map<std::string, MarkingKmSession> parkedMarkingKm_;  // guarded by mutex_
  std::unordered_set<std::string> parkedDocumentAbandoned_;             // guarded by mutex_
  DocumentMarks marks_;  // thread-safe on its own
};

}  // namespace zr24_driver
