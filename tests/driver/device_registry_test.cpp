// The registry on its own: empty DeviceIDs, whole-record replacement, deep copies, the park.
#include <gtest/gtest.h>

#include "driver/device_registry.h"

namespace zr24_driver {
namespace {

// Sets a non-default value in the state, the status cache, the register information and the
// marking-code session alike, so a test can tell whether each of these parts survives an upsert or
// a copy; the one entry is keyed by the same code lastMarkingCode holds.
DeviceSession sessionWithCodes(const std::string& deviceId) {
  DeviceSession session;
  session.deviceId = deviceId;
  session.state = DeviceState::kReady;
  session.statusCache.cStatus = 4;
  session.statusCache.shiftOpen = true;
  session.kktInfo.firmwareVersion = "665.4.42";
  session.kktInfo.loaded = true;
  session.markingKm.open = true;
  session.markingKm.lastMarkingCode = "QUJD";
  session.markingKm.entries["QUJD"].markingCode = "QUJD";
  return session;
}

// These defaults are what the replacement test below expects back, e.g. state kInitial and cStatus
// 0 after a replacing upsert.
TEST(DeviceRegistry, FreshSessionDefaults) {
  const DeviceSession session;
  EXPECT_EQ(3, session.retryCount);
  EXPECT_TRUE(session.syncDateTimeEnabled);
  EXPECT_TRUE(session.usePacketMode);
  EXPECT_EQ(0, session.printDocOnReceiptPaper);
  EXPECT_EQ(DeviceState::kInitial, session.state);
  EXPECT_EQ(OperationCode::kNone, session.operation);
  EXPECT_EQ(0, session.statusCache.fStatus);
  EXPECT_FALSE(session.statusCache.fnAvailable);
  EXPECT_EQ(FatalGate::kNone, session.statusCache.gate);
  EXPECT_FALSE(session.kktInfo.loaded);
  EXPECT_FALSE(session.markingKm.open);
}

// Every keyed call given an empty DeviceID answers false or nothing and leaves the stored register
// alone; parkMarkingKm returns nothing, so its refusal is checked through the take that follows
// it.
TEST(DeviceRegistry, EmptyDeviceIdChangesNothing) {
  DeviceRegistry registry;
  ASSERT_TRUE(registry.upsert(sessionWithCodes("A")));
  EXPECT_FALSE(registry.get(""));
  EXPECT_FALSE(registry.contains(""));
  EXPECT_FALSE(registry.remove(""));
  EXPECT_FALSE(registry.setState("", DeviceState::kBusy, OperationCode::kOpenShift));
  EXPECT_FALSE(registry.setLastError("", 3006, "x"));
  EXPECT_FALSE(registry.updateStatusCache("", KktStatusCache{}));
  EXPECT_FALSE(registry.setSyncDateTimeEnabled("", false));
  EXPECT_FALSE(registry.setPacketModeActive("", true));
  EXPECT_FALSE(registry.updateKktInfo("", KktInfoCache{}));
  EXPECT_FALSE(registry.updateMarkingKmSession("", MarkingKmSession{}));
  registry.parkMarkingKm("", MarkingKmSession{});
  EXPECT_FALSE(registry.takeParkedMarkingKm(""));
  DeviceSession nameless;
  // A default session has an empty deviceId, so upsert refuses it and the count stays at the one
  // register added above.
  EXPECT_FALSE(registry.upsert(nameless));
  EXPECT_EQ(1U, registry.size());
  // Absent DeviceIDs answer the same way.
  EXPECT_FALSE(registry.setState("B", DeviceState::kBusy, OperationCode::kOpenShift));
  EXPECT_FALSE(registry.get("B"));
}

// The second upsert stores the replacement whole rather than merging into the stored record: only
// retryCount was set on it, and the ready state, status word, loaded information and marking
// entries all come back at their defaults.
TEST(DeviceRegistry, UpsertReplacesEveryField) {
  DeviceRegistry registry;
  ASSERT_TRUE(registry.upsert(sessionWithCodes("A")));
  DeviceSession replacement;
  replacement.deviceId = "A";
  replacement.retryCount = 7;
  ASSERT_TRUE(registry.upsert(replacement));
  const auto stored = registry.get("A");
  ASSERT_TRUE(stored);
  EXPECT_EQ(7, stored->retryCount);
  EXPECT_EQ(DeviceState::kInitial, stored->state);
  EXPECT_EQ(0, stored->statusCache.cStatus);
  EXPECT_FALSE(stored->kktInfo.loaded);
  EXPECT_FALSE(stored->markingKm.open);
  EXPECT_TRUE(stored->markingKm.entries.empty());
}

// snapshot and get hand out copies: the state change and the emptied marking session made
// afterwards show only in a fresh get, while the earlier vector and copy keep kReady and their one
// entry.
TEST(DeviceRegistry, CopiesDoNotFollowTheRegistry) {
  DeviceRegistry registry;
  ASSERT_TRUE(registry.upsert(sessionWithCodes("A")));
  const std::vector<DeviceSession> before = registry.snapshot();
  const auto copy = registry.get("A");
  ASSERT_TRUE(registry.setState("A", DeviceState::kBusy, OperationCode::kProcessCheck));
  MarkingKmSession emptied;
  ASSERT_TRUE(registry.updateMarkingKmSession("A", emptied));
  ASSERT_EQ(1U, before.size());
  EXPECT_EQ(DeviceState::kReady, before[0].state);
  EXPECT_EQ(1U, before[0].markingKm.entries.size());
  EXPECT_EQ(1U, copy->markingKm.entries.size());
  const auto now = registry.get("A");
  EXPECT_EQ(DeviceState::kBusy, now->state);
  EXPECT_EQ(OperationCode::kProcessCheck, now->operation);
  EXPECT_TRUE(now->markingKm.entries.empty());
  EXPECT_TRUE(DeviceRegistry().snapshot().empty());
}

// The park holds one value per DeviceID: a second park overwrites the first, a take empties it,
// and clearParkedMarkingKm drops a parked value so the next take finds none.
TEST(DeviceRegistry, ParkKeepsTheLastValueUntilTaken) {
  DeviceRegistry registry;
  MarkingKmSession first;
  first.lastMarkingCode = "first";
  MarkingKmSession second;
  second.lastMarkingCode = "second";
  registry.parkMarkingKm("A", first);
  registry.parkMarkingKm("A", second);
  const auto taken = registry.takeParkedMarkingKm("A");
  ASSERT_TRUE(taken);
  EXPECT_EQ("second", taken->lastMarkingCode);
  EXPECT_FALSE(registry.takeParkedMarkingKm("A"));
  registry.parkMarkingKm("A", first);
  registry.clearParkedMarkingKm("A");
  EXPECT_FALSE(registry.takeParkedMarkingKm("A"));
}

// The abandoned-document mark is parked apart from the marking codes: what the marking-code
// operations clear leaves it, and it is taken once, for its own register only.
TEST(DeviceRegistry, ParkedAbandonedMarkIsTakenOnceAndOnlyForItsRegister) {
  DeviceRegistry registry;
  // An empty DeviceID is neither parked nor taken.
  registry.parkDocumentAbandoned("");
  EXPECT_FALSE(registry.takeParkedDocumentAbandoned(""));
  registry.parkDocumentAbandoned("A");
  registry.parkMarkingKm("A", MarkingKmSession{});
  registry.clearParkedMarkingKm("A");
  EXPECT_FALSE(registry.takeParkedDocumentAbandoned("B"));
  EXPECT_TRUE(registry.takeParkedDocumentAbandoned("A"));
  EXPECT_FALSE(registry.takeParkedDocumentAbandoned("A"));
}

}  // namespace
}  // namespace zr24_driver
