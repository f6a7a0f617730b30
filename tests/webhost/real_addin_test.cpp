// The host with the real Linux add-in copied beside it, as a browser would use it.
#include <gtest/gtest.h>

#include "webhost/host_process.h"

namespace {

using zr24_test::HostProcess;
using zr24_test::message;
using zr24_test::realAddInPath;

// Each test starts the host with the real add-in, sends the init and sets the locale on service 0
// before its body runs. A failed ASSERT in SetUp stops the test before the body.
class RealAddInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.start();
    host_.send(message(R"({"type": 0, "version": "8.3.25", "userAgent": "Chrome/120"})"));
    ASSERT_EQ(1, host_.receive()["type"].asInt());
    host_.send(message(R"({"type": 2, "cls_id": 0, "method": "setLocale", "params": ["en_US"]})"));
    ASSERT_EQ(3, host_.receive()["type"].asInt());
  }
  // Builds a type 2 call with query_id 3 on the given object, sends it and returns the next
  // message the host writes. It therefore takes the first answer; after loadAddIn a second receive
  // is needed for the result.
  Json::Value call(std::uint32_t clsId, const std::string& method, const std::string& params) {
    Json::Value request = message(R"({"type": 2, "query_id": 3})");
    request["cls_id"] = clsId;
    request["method"] = method;
    request["params"] = message(params);
    host_.send(request);
    return host_.receive();
  }

  HostProcess host_{realAddInPath()};
};

TEST_F(RealAddInTest, LoadsCreatesAndCallsTheDriver) {
  host_.send(message(R"({"type": 2, "cls_id": 0, "method": "loadAddIn",
                         "params": ["AddIn", "ignored"]})"));
  // loadAddIn writes two messages in this order: a type 15 message listing the classes, then the
  // call's own result.
  const Json::Value announced = host_.receive();
  EXPECT_EQ(15, announced["type"].asInt());
  EXPECT_EQ(message(R"(["AddIn.ZefaP_44"])"), announced["params"]);
  const Json::Value loaded = host_.receive();
  EXPECT_EQ(message(R"({"classes_name": ["AddIn.ZefaP_44"], "retVal": true})"), loaded["retVal"]);

  const Json::Value site = call(0, "createInstance", R"(["AddIn.ZefaP_44"])")["retVal"];
  const Json::Value& info = site["AddnInfo"];
  EXPECT_TRUE(info["AutoFill"].asBool());
  EXPECT_EQ(32, info["nMethods"].asInt());
  EXPECT_EQ(32, info["nMethodsActual"].asInt());
  EXPECT_EQ(0, info["nProps"].asInt());
  EXPECT_EQ("GetInterfaceRevision", info["methods"][1]["methodName"][0].asString());
  // createInstance gives the new object's cls_id inside retVal, and every later call on the driver
  // addresses it by that id.
  const std::uint32_t id = site["cls_id"].asUInt();

  const Json::Value revision = call(id, "callExt", R"(["GetInterfaceRevision"])");
  EXPECT_EQ(3, revision["type"].asInt());
  EXPECT_EQ(4007, revision["retVal"].asInt());
  EXPECT_EQ(message(R"(["GetInterfaceRevision"])"), revision["params"]);

  const Json::Value description = call(id, "callExt", R"(["GetDescription", null])");
  ASSERT_EQ(3, description["type"].asInt());
  ASSERT_EQ(2u, description["params"].size());
  const Json::Value lastError = call(id, "callExt", R"(["GetLastError", null])");
  ASSERT_EQ(3, lastError["type"].asInt());
  ASSERT_EQ(2u, lastError["params"].size());
  ASSERT_TRUE(lastError["params"][1].isString());
  // The driver may or may not give a description here; either way its last error has to agree with
  // the outcome.
  if (description["retVal"].asBool()) {
    EXPECT_NE(std::string::npos,
              description["params"][1].asString().find("<DriverDescription"));
    EXPECT_EQ(0, lastError["retVal"].asInt());
  } else {
    // The driver explains through its last error why it gave no description.
    EXPECT_NE(0, lastError["retVal"].asInt());
    EXPECT_FALSE(lastError["params"][1].asString().empty());
  }
  // A method the driver does not have, then the object's end.
  EXPECT_EQ("Method not found", call(id, "callExt", R"(["NoSuchMethod"])")["error_descr"].asString());
  EXPECT_EQ(3, call(id, "done", "[]")["type"].asInt());
  // A release (type 10) gets no answer, so the check after it only shows that the host still
  // serves.
  host_.send(message(R"({"type": 10, "cls_id": 1})"));
  EXPECT_TRUE(host_.servesOnUntilItsInputEnds());
}

TEST_F(RealAddInTest, EveryInstanceAfterTheFirstIsANewObject) {
  call(0, "loadAddIn", R"(["AddIn", "x"])");
  // call() read the first message, which is the class announcement, so the loadAddIn result is
  // read here.
  host_.receive();  // the result after the callback
  const std::uint32_t first = call(0, "createInstance", R"(["AddIn.ZefaP_44"])")["retVal"]["cls_id"].asUInt();
  const std::uint32_t second = call(0, "createInstance", R"(["AddIn.ZefaP_44"])")["retVal"]["cls_id"].asUInt();
  EXPECT_NE(first, second);
  EXPECT_EQ(4007, call(second, "callExt", R"(["GetInterfaceRevision"])")["retVal"].asInt());
  // The other object is independent: releasing the first leaves the second working.
  host_.send(message("{\"type\": 10, \"cls_id\": " + std::to_string(first) + "}"));
  EXPECT_EQ(4007, call(second, "callExt", R"(["GetInterfaceRevision"])")["retVal"].asInt());
}

}  // namespace
