/*
 * Implements the registry with three containers under one mutex, plus the DocumentMarks member.
 * Each lookup copies the DeviceID into a std::string key. Every field setter goes through modify,
 * which finds the session and runs a lambda on it while holding the lock. The abandoned-document
 * mark is written to the session first and then to marks_ after the lock is released. The park
 * containers are separate from the sessions, so removing a session leaves its parked entries in
 * place.
 */
#include "driver/device_registry.h"

#include <utility>

namespace zr24_driver {

DeviceRegistry::DeviceRegistry(std::optional<std::filesystem::path> markFolder)
    : marks_(std::move(markFolder)) {}

// An empty ID is refused before locking. `change` runs while the lock is held, so it must not call
// back into the registry: std::mutex is not recursive, and such a call would deadlock.
template <typename Change>
bool DeviceRegistry::modify(std::string_view deviceId, Change change) {
  if (deviceId.empty()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = sessions_.find(std::string(deviceId));
  if (it == sessions_.end()) return false;
  change(it->second);
  return true;
}

std::optional<DeviceSession> DeviceRegistry::get(std::string_view deviceId) const {
  if (deviceId.empty()) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = sessions_.find(std::string(deviceId));
  if (it == sessions_.end()) return std::nullopt;
  // Returns a copy, so changes made later by other threads do not reach the caller.
  return it->second;
}

bool DeviceRegistry::upsert(DeviceSession session) {
  if (session.deviceId.empty()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // The key is copied before the session is moved, so nothing depends on the order in which the
  // two arguments are evaluated.
  std::string key = session.deviceId;
  sessions_.insert_or_assign(std::move(key), std::move(session));
  return true;
}

bool DeviceRegistry::remove(std::string_view deviceId) {
  if (deviceId.empty()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // erase returns the number removed; an unknown ID gives false.
  return sessions_.erase(std::string(deviceId)) > 0;
}

bool DeviceRegistry::contains(std::string_view deviceId) const {
  if (deviceId.empty()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return sessions_.count(std::string(deviceId)) > 0;
}

std::size_t DeviceRegistry::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sessions_.size();
}

std::vector<DeviceSession> DeviceRegistry::snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<DeviceSession> copies;
  copies.reserve(sessions_.size());
  // Every copy is made while the lock is held, so the vector is one consistent state.
  for (const auto& entry : sessions_) copies.push_back(entry.second);
  return copies;
}

bool DeviceRegistry::setState(std::string_view deviceId, DeviceState state,
                              OperationCode operation) {
  return modify(deviceId, [&](DeviceSession& session) {
    session.state = state;
    session.operation = operation;
  });
}

bool DeviceRegistry::setLastError(std::string_view deviceId, int code, std::string text) {
  return modify(deviceId, [&](DeviceSession& session) {
    session.lastErrorCode = code;
    session.lastErrorText = std::move(text);
  });
}

bool DeviceRegistry::updateStatusCache(std::string_view deviceId, const KktStatusCache& cache) {
  return modify(deviceId, [&](DeviceSession& session) { session.statusCache = cache; });
}

bool DeviceRegistry::setSyncDateTimeEnabled(std::string_view deviceId, bool enabled) {
  return modify(deviceId,
                [&](DeviceSession& session) { session.syncDateTimeEnabled = enabled; });
}

bool DeviceRegistry::setPacketModeActive(std::string_view deviceId, bool active) {
  return modify(deviceId, [&](DeviceSession& session) { session.packetModeActive = active; });
}

bool DeviceRegistry::setDocumentAbandoned(std::string_view deviceId, bool abandoned) {
  // The mark file is changed only when the session exists. An absent session leaves the disk
  // untouched and gives false.
  if (!modify(deviceId,
              [&](DeviceSession& session) { session.documentAbandoned = abandoned; })) {
    return false;
  }
  // marks_ is called after modify has released the lock.
  if (abandoned) {
    marks_.set(deviceId);
  } else {
    marks_.clear(deviceId);
  }
  return true;
}

bool DeviceRegistry::updateKktInfo(std::string_view deviceId, const KktInfoCache& info) {
  return modify(deviceId, [&](DeviceSession& session) { session.kktInfo = info; });
}

bool DeviceRegistry::updateMarkingKmSession(std::string_view deviceId,
                                            const MarkingKmSession& markingKm) {
  return modify(deviceId, [&](DeviceSession& session) { session.markingKm = markingKm; });
}

// insert_or_assign replaces any session parked earlier for the same device.
void DeviceRegistry::parkMarkingKm(std::string_view deviceId, MarkingKmSession session) {
  if (deviceId.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  parkedMarkingKm_.insert_or_assign(std::string(deviceId), std::move(session));
}

std::optional<MarkingKmSession> DeviceRegistry::takeParkedMarkingKm(std::string_view deviceId) {
  if (deviceId.empty()) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = parkedMarkingKm_.find(std::string(deviceId));
  if (it == parkedMarkingKm_.end()) return std::nullopt;
  // The session is moved out while the iterator is still valid, then its entry is erased.
  std::optional<MarkingKmSession> taken(std::move(it->second));
  parkedMarkingKm_.erase(it);
  return taken;
}

void DeviceRegistry::clearParkedMarkingKm(std::string_view deviceId) {
  if (deviceId.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  parkedMarkingKm_.erase(std::string(deviceId));
}

void DeviceRegistry::parkDocumentAbandoned(std::string_view deviceId) {
  if (deviceId.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  parkedDocumentAbandoned_.insert(std::string(deviceId));
}

// The park entry is dropped under the lock, and the disk is checked after the lock is released.
// For example, no parked entry but a file left by an earlier process still gives true.
bool DeviceRegistry::takeParkedDocumentAbandoned(std::string_view deviceId) {
  if (deviceId.empty()) return false;
  bool parked = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    parked = parkedDocumentAbandoned_.erase(std::string(deviceId)) > 0;
  }
  return marks_.holds(deviceId) || parked;
}

}  // namespace zr24_driver
