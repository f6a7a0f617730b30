// The memory manager the adapter offers the add-in, called as the add-in calls it.
#include <gtest/gtest.h>

#include <limits>

#include "webhost/adapter_native.h"

namespace {

using zr24_webhost::AdapterNative;

// Owns one adapter made with new and hands it back through release() instead of delete when the
// test's scope ends, so each test works on a fresh adapter.
struct AdapterHandle {
  AdapterNative* adapter = new AdapterNative();
  ~AdapterHandle() { adapter->release(); }
};

TEST(AdapterMemory, GivesZeroFilledBlocksWithRoomForATerminator) {
  AdapterHandle handle;
  zr24_addin::IMemoryManager& memory = *handle.adapter;
  void* block = nullptr;
  ASSERT_TRUE(memory.AllocMemory(&block, 10));
  ASSERT_NE(nullptr, block);
  const auto* bytes = static_cast<const unsigned char*>(block);
  // Ten bytes were asked for, but twelve are read: the two past the request are the terminator
  // room, and all twelve must be zero.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(0, bytes[i]) << i;
  memory.FreeMemory(&block);
  EXPECT_FALSE(memory.AllocMemory(nullptr, 10));
}

TEST(AdapterMemory, RefusesASizeWhoseTerminatorRoomCannotBeRepresented) {
  AdapterHandle handle;
  zr24_addin::IMemoryManager& memory = *handle.adapter;
  // Adding the terminator room to either of these sizes would wrap unsigned long, so both must be
  // refused.
  for (unsigned long bytes : {std::numeric_limits<unsigned long>::max(),
                              std::numeric_limits<unsigned long>::max() - 1}) {
    // The out-pointer starts non-null so the check below proves that a refused call resets it.
    void* block = &handle;
    EXPECT_FALSE(memory.AllocMemory(&block, bytes)) << bytes;
    EXPECT_EQ(nullptr, block);
  }
}

TEST(AdapterPlatformSide, AnswersWithoutASiteAndRefusesCallsWithoutAnObject) {
  AdapterHandle handle;
  AdapterNative& adapter = *handle.adapter;
  char16_t name[] = u"x";
  // Preset to a nonzero value to show that Read writes 0 even when it fails.
  long error = 5;
  EXPECT_FALSE(adapter.AddError(1, name, name, 0));
  EXPECT_FALSE(adapter.Read(name, nullptr, &error, nullptr));
  EXPECT_EQ(0, error);
  EXPECT_FALSE(adapter.SetStatusLine(name));
  EXPECT_EQ(0, adapter.GetEventBufferDepth());
  EXPECT_EQ(nullptr, adapter.GetPlatformInfo());
  EXPECT_EQ(nullptr, adapter.GetInterface(static_cast<zr24_addin::HostInterfaceId>(3)));
  // Nothing loaded: every request fails with a text instead of calling through null.
  Json::Value params(Json::arrayValue);
  Json::Value result;
  EXPECT_THROW(adapter.callMethod(u"GetDescription", &params, &result), std::exception);
  EXPECT_THROW(adapter.getNMethods(), std::exception);
  EXPECT_THROW(adapter.getProperty(u"P", &result), std::exception);
  adapter.unload();  // nothing to unload
  EXPECT_FALSE(adapter.isLoaded());
}

}  // namespace
