// The service object: loading the add-in library beside the host, announcing its classes,
// creating objects of them, locales, and the error messages of its methods.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "webhost/host_process.h"

namespace {

using zr24_test::HostProcess;
using zr24_test::message;
using zr24_test::scriptedAddInPath;

// A host with a service (id 0) and the scripted add-in beside it.
class ServiceTest : public ::testing::Test {
 protected:
  explicit ServiceTest(const std::string& variant = "") : host_(scriptedAddInPath(variant)) {}

  void start(const std::string& script = "") {
    host_.setEnv("ZR24_SCRIPTED_ADDIN", script);
    host_.setEnv("LANG", "xx_YY.UTF-8");
    host_.start();
    host_.send(message(R"({"type": 0, "version": "8.3.25", "userAgent": "Chromium"})"));
    ASSERT_EQ(1, host_.receive()["type"].asInt());
  }
  Json::Value call(const std::string& method, const std::string& params, int queryId = 1,
                   std::uint32_t clsId = 0) {
    Json::Value request = message(R"({"type": 2})");
    request["cls_id"] = clsId;
    request["method"] = method;
    request["params"] = message(params);
    request["query_id"] = queryId;
    host_.send(request);
    return host_.receive();
  }
  // loadAddIn "N" and the callbacks it sends; answers the result message.
  Json::Value load(std::vector<std::string>* announced = nullptr) {
    Json::Value request = message(R"({"type": 2, "cls_id": 0, "method": "loadAddIn",
                                      "params": ["N", "ignored"], "query_id": 10})");
    host_.send(request);
    for (;;) {
      Json::Value reply = host_.receive();
      if (reply["type"].asInt() != 15) return reply;
      EXPECT_EQ("registerClassName", reply["method"].asString());
      if (announced != nullptr) announced->push_back(reply["params"][0].asString());
    }
  }

  HostProcess host_;
};

TEST_F(ServiceTest, LoadAddInAnnouncesEachClassOnce) {
  start("classes=A|B");
  std::vector<std::string> announced;
  const Json::Value result = load(&announced);
  EXPECT_EQ((std::vector<std::string>{"N.A", "N.B"}), announced);
  EXPECT_EQ(3, result["type"].asInt());
  EXPECT_EQ(message(R"({"retVal": true, "classes_name": ["N.A", "N.B"]})"), result["retVal"]);
  EXPECT_EQ(10u, result["query_id"].asUInt());
  EXPECT_EQ(message(R"(["N", "ignored"])"), result["params"]);

  // Loaded already: true, no callback, no class list.
  const Json::Value again = call("loadAddIn", R"(["N"])");
  EXPECT_EQ(3, again["type"].asInt());
  EXPECT_EQ(Json::Value(true), again["retVal"]);
  // Each prepared site announced by a callback whose query_id counts on from the request.
  EXPECT_TRUE(host_.silentFor(200));
  EXPECT_TRUE(host_.servesOnUntilItsInputEnds());
}

TEST_F(ServiceTest, CallbackQueryIdsCountOnFromTheRequest) {
  start("classes=A|B");
  host_.send(message(R"({"type": 2, "cls_id": 0, "method": "loadAddIn", "params": ["", "x"],
                         "query_id": 10})"));
  const Json::Value first = host_.receive();
  const Json::Value second = host_.receive();
  EXPECT_EQ(11u, first["query_id"].asUInt());
  EXPECT_EQ(12u, second["query_id"].asUInt());
  EXPECT_EQ("A", first["params"][0].asString());  // an empty name: no leading dot
  host_.receive();
  const Json::Value third = call("loadAddIn", R"(["Other", "x"])", 20);
  EXPECT_EQ(23u, third["query_id"].asUInt());  // 20 + two callbacks before + 1
}

TEST_F(ServiceTest, CreateInstanceHandsOutThePreparedSiteFirst) {
  start();  // GetInfo 2000
  const Json::Value loaded = load();
  const Json::Value first = call("createInstance", R"(["N.Scripted"])")["retVal"];
  const Json::Value second = call("createInstance", R"(["N.Scripted"])")["retVal"];
  EXPECT_EQ("AddInSite", first["cls_name"].asString());
  EXPECT_EQ(1u, first["cls_id"].asUInt());  // prepared while loading
  EXPECT_EQ(2u, second["cls_id"].asUInt());  // a new one
  EXPECT_EQ(message(R"(["callExt", "done", "getPropertyValue", "setPropertyValue"])"),
            first["methods"]);
  EXPECT_TRUE(first["AddnInfo"]["AutoFill"].asBool());
  EXPECT_EQ(first["AddnInfo"], second["AddnInfo"]);
}

TEST_F(ServiceTest, CreateInstanceOfAPrepareOnceClassAlwaysGivesThePreparedSite) {
  start("info=1500");
  load();
  EXPECT_EQ(1u, call("createInstance", R"(["N.Scripted"])")["retVal"]["cls_id"].asUInt());
  EXPECT_EQ(1u, call("createInstance", R"(["N.Scripted"])")["retVal"]["cls_id"].asUInt());
  // Released before it was handed out again: a new prepared site takes its place.
  host_.send(message(R"({"type": 10, "cls_id": 1})"));
  const std::uint32_t replacement =
      call("createInstance", R"(["N.Scripted"])")["retVal"]["cls_id"].asUInt();
  EXPECT_EQ(2u, replacement);
  EXPECT_EQ(replacement,
            call("createInstance", R"(["N.Scripted"])")["retVal"]["cls_id"].asUInt());
}

TEST_F(ServiceTest, ParameterErrorsAnswerInvalidArguments) {
  start();
  load();
  const char* const cases[] = {
      R"(["N.Unknown"])",   // not registered
      R"([])",              // required and absent
      R"([5])",             // not a text
  };
  for (const char* params : cases) {
    SCOPED_TRACE(params);
    const Json::Value error = call("createInstance", params, 7);
    EXPECT_EQ(11, error["type"].asInt());
    EXPECT_EQ(1, error["error_num"].asInt());
    EXPECT_EQ("Invalid arguments", error["error_descr"].asString());
    EXPECT_EQ(7u, error["query_id"].asUInt());
    EXPECT_EQ(0u, error["cls_id"].asUInt());
  }
  // loadAddIn reads its location even when the name is loaded: a number there is refused.
  EXPECT_EQ(11, call("loadAddIn", R"(["N", 5])")["type"].asInt());
  // Missing "method" or "params", or of the wrong kind.
  for (const char* request : {R"({"type": 2, "cls_id": 0, "params": []})",
                              R"({"type": 2, "cls_id": 0, "method": "init"})",
                              R"({"type": 2, "cls_id": 0, "method": 3, "params": []})",
                              R"({"type": 2, "cls_id": 0, "method": "init", "params": null})"}) {
    SCOPED_TRACE(request);
    host_.send(message(request));
    const Json::Value error = host_.receive();
    EXPECT_EQ(11, error["type"].asInt());
    EXPECT_EQ("Invalid arguments", error["error_descr"].asString());
  }
  // An unknown method: no answer at all.
  host_.send(message(R"({"type": 2, "cls_id": 0, "method": "nothing", "params": []})"));
  EXPECT_TRUE(host_.silentFor(300));
  EXPECT_TRUE(host_.servesOnUntilItsInputEnds());
}

TEST_F(ServiceTest, ErrorNumberIsTheRecordedOperationElseTheRequestType) {
  start();
  // A fresh service: no operation recorded, so the request type.
  host_.send(message(R"({"type": 6, "cls_id": 0})"));
  EXPECT_EQ(6, host_.receive()["error_num"].asInt());
  call("init", "[]");
  host_.send(message(R"({"type": 8, "cls_id": 0, "property": 5})"));
  EXPECT_EQ(1, host_.receive()["error_num"].asInt());  // the successful call is still recorded
  host_.send(message(R"({"type": 8, "cls_id": 0})"));
  EXPECT_EQ(8, host_.receive()["error_num"].asInt());  // cleared by the error before
  host_.send(message(R"({"type": 8, "cls_id": 0, "property": "p"})"));
  host_.send(message(R"({"type": 6, "cls_id": 0, "property": "p", "value": 1})"));
  EXPECT_TRUE(host_.silentFor(300));  // no object of the host has properties
  EXPECT_TRUE(host_.servesOnUntilItsInputEnds());
}

TEST_F(ServiceTest, SetLocaleReachesOnlySitesMadeAfterIt) {
  start("classes=A");
  load();
  call("setLocale", R"(["ru_RU"])");
  call("createInstance", R"(["N.A"])");  // the prepared site, made with the environment's locale
  call("createInstance", R"(["N.A"])");  // a new site with ru_RU
  call("setLocale", R"(["de"])");
  call("createInstance", R"(["N.A"])");
  // The scripted add-in answers 3: Init, then the interface language, never SetLocale.
  const std::string trace = host_.trace();
  EXPECT_NE(std::string::npos, trace.find("SetUserInterfaceLanguageCode \nsetMemManager"));
  EXPECT_NE(std::string::npos, trace.find("SetUserInterfaceLanguageCode ru\nsetMemManager"));
  EXPECT_NE(std::string::npos, trace.find("SetUserInterfaceLanguageCode de\nsetMemManager"));
  EXPECT_EQ(std::string::npos, trace.find("SetLocale"));
}

TEST_F(ServiceTest, ReleaseObjectDropsTheObjectEvenWhenItIsTheService) {
  start();
  load();
  EXPECT_TRUE(call("releaseObject", "[1]")["retVal"].isNull());
  // A released site is no target: the request falls back to the service, which has no
  // method of that name and answers nothing.
  host_.send(message(R"({"type": 2, "cls_id": 1, "method": "callExt", "params": ["Echo"]})"));
  EXPECT_TRUE(host_.silentFor(300));
  // The service releases itself: its answer still goes out, then it is gone.
  const Json::Value reply = call("releaseObject", R"([{"cls_id": 0}])");
  EXPECT_EQ(3, reply["type"].asInt());
  host_.send(message(R"({"type": 4})"));
  EXPECT_TRUE(host_.silentFor(300));
  EXPECT_TRUE(host_.servesOnUntilItsInputEnds());
}

TEST(ServiceLoading, MissingLibraryAnswersFalseAndIsTriedAgain) {
  HostProcess host;  // no add-in beside the host
  host.setEnv("TMP", host.folder().string());
  std::ofstream(host.folder() / "VLZefaChrWin64.exe.txt").put('x');
  host.start();
  host.send(message(R"({"type": 0})"));
  host.receive();
  for (int i = 0; i < 2; ++i) {
    host.send(message(R"({"type": 2, "method": "loadAddIn", "params": ["N", "x"]})"));
    const Json::Value reply = host.receive();
    EXPECT_EQ(3, reply["type"].asInt());
    EXPECT_EQ(Json::Value(false), reply["retVal"]);
  }
  host.wait();
  std::ifstream log(host.folder() / "VLZefaChrWin64.exe.txt");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_EQ(2u, [&] {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find("Failed load addin", at)) != std::string::npos; ++at) ++n;
    return n;
  }());
}

}  // namespace
