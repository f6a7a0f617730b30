// Add-in sites and the Native API adapter behind them, driven through the host program with
// the scripted add-in: descriptions, calls with defaults and OUT values, callbacks, long
// answers in chunks, properties, and the adapter's loading paths.
#include <gtest/gtest.h>

#include <string>

#include "webhost/host_process.h"

namespace {

using zr24_test::HostProcess;
using zr24_test::message;
using zr24_test::parseJson;
using zr24_test::scriptedAddInPath;

class SiteTest : public ::testing::Test {
 protected:
  static constexpr const char* kInit =
      R"({"type": 0, "version": "8.3.25.1", "userAgent": "Firefox/120"})";

  // Starts the host with the scripted add-in (variant and script), loads it as "N" and
  // answers the description that createInstance gives, or the error message.
  Json::Value open(const std::string& script = "", const std::string& variant = "",
                   const std::string& init = kInit) {
    // Each open() builds a fresh host process in place of any earlier one, so one test can open
    // twice with different scripts or init messages, as the conversion test does.
    host_ = std::make_unique<HostProcess>(scriptedAddInPath(variant));
    host_->setEnv("ZR24_SCRIPTED_ADDIN", script);
    host_->start();
    // The init message is sent first and its reply is discarded; the platform line in the add-in's
    // trace repeats the version and user agent sent here.
    host_->send(init);
    host_->receive();
    // This loadAddIn request carries no query_id, unlike the service tests, because only the final
    // reply is used.
    host_->send(message(R"({"type": 2, "cls_id": 0, "method": "loadAddIn",
                            "params": ["N", "x"]})"));
    Json::Value reply;
    // Class announcements arrive as type 15 callbacks before the loadAddIn result, so they are
    // skipped until a non-callback message arrives.
    do {
      reply = host_->receive();
    } while (reply["type"].asInt() == 15);
    // Anything other than a type 3 result is handed back unchanged, so a caller can read the error
    // of a failed load.
    if (reply["type"].asInt() != 3) return reply;
    // The first createInstance after loading gets the site prepared during loadAddIn, which
    // carries cls_id 1, the id that callExt targets.
    return call(0, "createInstance", R"(["N.Scripted"])");
  }
  // params is JSON text that message() parses, so each test writes its argument list as a literal.
  Json::Value call(std::uint32_t clsId, const std::string& method, const std::string& params,
                   int queryId = 1) {
    Json::Value request = message(R"({"type": 2})");
    request["cls_id"] = clsId;
    request["method"] = method;
    request["params"] = message(params);
    request["query_id"] = queryId;
    host_->send(request);
    return host_->receive();
  }
  // Site calls always go to cls_id 1, the prepared site that open() hands out.
  Json::Value callExt(const std::string& params, int queryId = 1) {
    return call(1, "callExt", params, queryId);
  }

  std::unique_ptr<HostProcess> host_;
};

TEST_F(SiteTest, DescriptionListsMethodsWithTwoNamesAndTheirParameters) {
  const Json::Value info = open()["retVal"]["AddnInfo"];
  EXPECT_TRUE(info["AutoFill"].asBool());
  EXPECT_EQ(8, info["nMethods"].asInt());
  EXPECT_EQ(7, info["nMethodsActual"].asInt());  // "NoLocalName" has no second name
  // Param 0 of Echo has no default while params 1 and 2 do; this is why a call with one argument
  // is completed by the add-in in the callExt test.
  EXPECT_EQ(message(R"({"hasRetVal": true, "methodName": ["Echo", "Eho"], "nParams": 3,
                        "params": [{"hasDefVal": false, "num": 0}, {"hasDefVal": true, "num": 1},
                                   {"hasDefVal": true, "num": 2}]})"),
            info["methods"][0]);
  // A negative parameter count is passed into the description as it is and is not clamped to zero.
  EXPECT_EQ(-1, info["methods"][5]["nParams"].asInt());
  EXPECT_EQ(3, info["nProps"].asInt());
  // The key is spelled "redable" because the host emits it that way; "ReadOnly" is property 1, and
  // the property test relies on that index.
  EXPECT_EQ(message(R"({"propName": ["ReadOnly", "ReadOnly_ru"], "redable": true,
                        "writable": false})"),
            info["properties"][1]);
}

TEST_F(SiteTest, TooManyMembersAreNotDescribed) {
  // The script adds 1492 methods and 497 properties to the add-in's own 8 and 3, giving the totals
  // 1500 and 500 checked below.
  const Json::Value info = open("methods=1492;props=497")["retVal"]["AddnInfo"];
  EXPECT_FALSE(info["AutoFill"].asBool());
  EXPECT_EQ(1500, info["nMethods"].asInt());
  EXPECT_EQ(500, info["nProps"].asInt());
  EXPECT_EQ(0u, info["methods"].size());
  EXPECT_EQ(0, info["nPropsActual"].asInt());
}

TEST_F(SiteTest, CallExtFillsDefaultsAndWritesOutValuesBack) {
  open();
  // One argument of three: the add-in's defaults fill the others; params keep one element.
  Json::Value reply = callExt(R"(["Echo", "in"])", 5);
  EXPECT_EQ(3, reply["type"].asInt());
  EXPECT_EQ(5u, reply["query_id"].asUInt());
  // The return value is text that the scripted add-in builds from what it received, so the
  // defaults of the two missing arguments show up in it.
  EXPECT_EQ("22,3,22:def", reply["retVal"].asString());
  // The OUT value is written back only into the slot the browser sent, so the list still has one
  // argument after the name.
  EXPECT_EQ(message(R"(["Echo", "out:in"])"), reply["params"]);
  // Four arguments of three: the add-in receives three; the fourth comes back as null.
  reply = callExt(R"(["Echo", "a", true, "z", 9])");
  EXPECT_EQ("22,11,22:z", reply["retVal"].asString());
  // The add-in takes three arguments; the fourth argument, beyond its count, is not passed on and
  // comes back as null in its slot.
  EXPECT_EQ(message(R"(["Echo", "out:a", true, "z", null])"), reply["params"]);
  // A negative parameter count is none: no list at all.
  reply = callExt(R"(["NegativeParams", 1])");
  EXPECT_EQ(Json::Value(true), reply["retVal"]);
  EXPECT_EQ(message(R"(["NegativeParams", 1])"), reply["params"]);
  // The add-in was called with no parameter list at all, not with an empty one.
  EXPECT_NE(std::string::npos, host_->trace().find("CallAsFunc 5 0 nolist"));
}

TEST_F(SiteTest, FailuresAnswerTheirTexts) {
  open();
  const struct {
    const char* params;
    const char* text;
  } cases[] = {
      {R"(["Fail"])", "Failed calling method"},
      {R"(["Nothing"])", "Method not found"},
      {R"([])", "Invalid arguments"},
      {R"([5])", "Invalid arguments"},
      {R"(["Echo", 4294967296])", "Unknown error"},  // no 32-bit integer
      // Dates whose tm form cannot be an int are refused the same way.
      {R"(["Echo", {"date": {"month": -2147483648}}])", "Unknown error"},
      {R"(["Echo", "x", {"date": {"year": -2147481749}}])", "Unknown error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    const Json::Value error = callExt(c.params, 3);
    EXPECT_EQ(11, error["type"].asInt());
    EXPECT_EQ(1, error["error_num"].asInt());
    EXPECT_EQ(c.text, error["error_descr"].asString());
    // Errors from a site carry that site's id, 1, and not the service's id 0.
    EXPECT_EQ(1u, error["cls_id"].asUInt());
  }
}

TEST_F(SiteTest, ResultTypesReachTheBrowser) {
  open();
  const struct {
    int type;
    const char* json;
  } cases[] = {
      {8, R"("ab")"},  // 8-bit text: no further than its stored length
      {23, R"("6B765706-BAA6-4262-9A0D-985DB1774C92YWJj")"},
      {7, R"({"date": {"year": 2024, "month": 1, "day": 31, "hour": 13, "minute": 0,
                       "second": 0}})"},
      {4, "2.5"},
      {16, "4000000000"},
      {0, "{}"},
      {1, "null"},
      {17, "null"},  // no JSON form
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // Each case asks the add-in's "Types" method to return a value of the variant type with that
    // number.
    const Json::Value reply = callExt("[\"Types\", " + std::to_string(c.type) + "]");
    EXPECT_EQ(parseJson(c.json), reply["retVal"]);
  }
}

TEST_F(SiteTest, CallbacksGoOutBeforeTheAnswerAndNeverWait) {
  open();
  host_->send(message(R"({"type": 2, "cls_id": 1, "method": "callExt", "params": ["Callbacks"],
                          "query_id": 10})"));
  const Json::Value expected[] = {
      message(R"({"method": "addError", "params": [1006, "src", "text", 5]})"),
      message(R"({"method": "externalEvent", "params": ["src", "text", "data"]})"),
      message(R"({"method": "readValue", "params": ["Key", null]})"),
      message(R"({"method": "writeValue", "params": ["Key", 9]})"),
      message(R"({"method": "registerProfileAs", "params": ["Key"]})"),
      message(R"({"method": "setStatusLine", "params": ["text"]})"),
      message(R"({"method": "resetStatusLine", "params": []})"),
  };
  // The seven callbacks number on from the request's query_id 10, so they run 11 through 17, and
  // the answer comes after them.
  std::uint32_t queryId = 11;
  for (const Json::Value& callback : expected) {
    const Json::Value received = host_->receive();
    SCOPED_TRACE(callback["method"].asString());
    EXPECT_EQ(15, received["type"].asInt());
    EXPECT_EQ(1u, received["cls_id"].asUInt());
    EXPECT_EQ(queryId++, received["query_id"].asUInt());
    EXPECT_EQ(callback["method"], received["method"]);
    EXPECT_EQ(callback["params"], received["params"]);
  }
  const Json::Value answer = host_->receive();
  EXPECT_EQ(3, answer["type"].asInt());
  EXPECT_TRUE(answer["retVal"].isNull());  // a procedure
  const std::string trace = host_->trace();
  SCOPED_TRACE(trace);
  EXPECT_NE(std::string::npos, trace.find("Read type 1 error 0"));
  // These trace lines are written by the scripted add-in from what the platform calls returned to
  // it while it was running.
  EXPECT_NE(std::string::npos, trace.find("EventBufferDepth 4"));
  // No display here: the alert still answers true, the confirmation false.
  EXPECT_NE(std::string::npos, trace.find("Alert 1 Confirm 1 type 11 value 0"));
  EXPECT_NE(std::string::npos, trace.find("Platform 8.3.25.1 | Firefox/120 | 2"));
  EXPECT_NE(std::string::npos, trace.find("Interface3 1"));
}

// Texts that do not convert, from the add-in (no UTF-16) or from the browser (no UTF-8), make
// the platform calls fail as calls without a site do; nothing is thrown into the add-in,
// which goes on and ends its call normally.
TEST_F(SiteTest, PlatformCallsWhoseTextsDoNotConvertFailInsideTheHost) {
  open("texts=bad");
  host_->send(message(R"({"type": 2, "cls_id": 1, "method": "callExt", "params": ["Callbacks"],
                          "query_id": 10})"));
  // Only resetStatusLine has no text to convert, so it is the only callback that reaches the
  // browser before the answer.
  EXPECT_EQ("resetStatusLine", host_->receive()["method"].asString());  // the one without text
  EXPECT_EQ(3, host_->receive()["type"].asInt());
  std::string trace = host_->trace();
  // Each platform call that carries text answers 0 to the add-in, and the add-in still goes on to
  // the next one.
  EXPECT_NE(std::string::npos, trace.find("Answers AddError 0 ExternalEvent 0 Read 0 Write 0 "
                                          "RegisterProfileAs 0 SetStatusLine 0\n"))
      << trace;
  EXPECT_NE(std::string::npos, trace.find("Read type 43947 error 0\n")) << trace;  // untouched
  EXPECT_NE(std::string::npos, trace.find("Platform 8.3.25.1 | Firefox/120 | 2")) << trace;

  // The second open uses a user agent ending in the byte 0xFF, which is not valid UTF-8, while the
  // add-in's texts are well formed.
  open("", "", "{\"type\": 0, \"version\": \"8.3\", \"userAgent\": \"Firefox\xFF\"}");
  host_->send(message(R"({"type": 2, "cls_id": 1, "method": "callExt", "params": ["Callbacks"],
                          "query_id": 10})"));
  // All seven callbacks still go out, because only the platform information depends on the broken
  // user agent.
  for (int callback = 0; callback < 7; ++callback) EXPECT_EQ(15, host_->receive()["type"].asInt());
  EXPECT_EQ(3, host_->receive()["type"].asInt());
  trace = host_->trace();
  // The platform information cannot be converted, so the add-in gets none; the text calls below
  // still answer 1.
  EXPECT_NE(std::string::npos, trace.find("Platform none\n")) << trace;
  EXPECT_NE(std::string::npos, trace.find("Answers AddError 1 ExternalEvent 1 Read 1 Write 1 "
                                          "RegisterProfileAs 1 SetStatusLine 1\n"))
      << trace;
}

TEST_F(SiteTest, PropertiesAreReadAndWrittenThroughTheSite) {
  open();
  EXPECT_EQ(1, call(1, "getPropertyValue", R"(["Prop"])")["retVal"].asInt());
  EXPECT_TRUE(call(1, "setPropertyValue", R"(["Prop", 0])")["retVal"].isNull());
  EXPECT_EQ(0, call(1, "getPropertyValue", R"(["Prop"])")["retVal"].asInt());
  call(1, "setPropertyValue", R"(["ReadOnly", 3])");  // not writable: left alone
  // No setter call for property 1 (ReadOnly) reaches the add-in, because the host checks that the
  // property is writable before calling.
  EXPECT_EQ(std::string::npos, host_->trace().find("SetPropVal 1"));
  const struct {
    const char* method;
    const char* params;
    const char* text;
  } errors[] = {
      {"getPropertyValue", R"(["Missing"])", "Property not found"},
      {"getPropertyValue", R"(["Broken"])", "Property error"},
      {"setPropertyValue", R"(["Broken", 1])", "Property error"},
      {"setPropertyValue", R"(["Prop"])", "Invalid arguments"},
      {"setPropertyValue", R"(["Prop", null])", "Invalid arguments"},
      {"getPropertyValue", R"([])", "Invalid arguments"},
      // The value is converted before the property is looked up.
      {"setPropertyValue", R"(["Prop", {"date": {"month": -2147483648}}])", "Unknown error"},
      {"setPropertyValue", R"(["Missing", {"date": {"year": -2147483648}}])", "Unknown error"},
  };
  for (const auto& e : errors) {
    SCOPED_TRACE(e.params);
    EXPECT_EQ(e.text, call(1, e.method, e.params)["error_descr"].asString());
  }
}

TEST_F(SiteTest, LongAnswersGoOutInChunksThatJoinToTheMessage) {
  open();
  const struct {
    int bytes;
    const char* pattern;
  } cases[] = {
      {1100000, "abcdefgh"},
      {1100000, "a\\\"b"},  // rich in escapes: smaller pieces, more chunks
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    Json::Value request = message(R"({"type": 2, "cls_id": 1, "method": "callExt",
                                      "query_id": 40})");
    request["params"] = message("[\"Long\", " + std::to_string(c.bytes) + "]");
    request["params"].append(c.pattern);
    host_->send(request);
    std::string joined;
    std::uint64_t count = 0;
    // count is unknown until the first chunk arrives; count == 0 lets the first frame in, and
    // after that the loop runs until num reaches count.
    for (std::uint64_t num = 1; count == 0 || num <= count; ++num) {
      const std::optional<std::string> frame = host_->receiveRaw();
      ASSERT_TRUE(frame);
      // Each raw frame must stay within this size, however many escapes the text needs.
      EXPECT_LE(frame->size(), 1048566u);
      const Json::Value chunk = parseJson(*frame);
      ASSERT_EQ(17, chunk["type"].asInt());
      if (count == 0) count = chunk["count"].asUInt64();
      EXPECT_EQ(count, chunk["count"].asUInt64());
      EXPECT_EQ(num, chunk["num"].asUInt64());
      EXPECT_EQ(40u, chunk["query_id"].asUInt());
      // An empty chunk would still add to the count, so every chunk must carry some of the
      // message.
      EXPECT_FALSE(chunk["chunk"].asString().empty());
      joined += chunk["chunk"].asString();
    }
    // An answer of 1,100,000 bytes does not fit in one frame, so at least two chunks are expected.
    EXPECT_GE(count, 2u);
    const Json::Value reply = parseJson(joined);
    EXPECT_EQ(3, reply["type"].asInt());
    EXPECT_EQ(static_cast<Json::ArrayIndex>(c.bytes), reply["retVal"].asString().size());
    // No stray message may follow the last chunk, or the next case would read it as its own.
    EXPECT_TRUE(host_->silentFor(100));
  }
  EXPECT_TRUE(host_->servesOnUntilItsInputEnds());
}

TEST_F(SiteTest, LargeFramesPassUnchangedBothWays) {
  open();
  // Two million bytes of request: line breaks between the tokens, escapes of control
  // characters and multi-byte UTF-8 inside the text; the text comes back in the params.
  const std::string pattern = "\xD0\x96\x1A\r\n\x7F\"\\ azAZ09";
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  auto requestFor = [&](const std::string& text) {
    Json::Value params(Json::arrayValue);
    params.append("Echo");
    params.append(text);
    return "{\r\n\"type\": 2, \"cls_id\": 1, \"method\": \"callExt\", \"params\": " +
           Json::writeString(builder, params) + "}";
  };
  // perPattern is the growth of the serialized request per extra copy of the pattern, escapes
  // included, so the loop below can size the text without measuring it again.
  const std::size_t perPattern = requestFor(pattern + pattern).size() - requestFor(pattern).size();
  std::string text;
  // n is the number of pattern copies that fit in 1,999,999 bytes after the request with empty
  // text, so the request never goes over.
  for (std::size_t n = (2000000 - 1 - requestFor("").size()) / perPattern; n > 0; --n) {
    text += pattern;
  }
  std::string payload = requestFor(text);
  // Spaces pad the request to 1,999,999 bytes and the newline makes exactly 2,000,000; trailing
  // whitespace keeps it valid JSON.
  payload.resize(2000000 - 1, ' ');
  payload += '\n';
  ASSERT_EQ(2000000u, payload.size());
  host_->send(payload);
  std::string joined;
  for (;;) {
    const std::optional<std::string> frame = host_->receiveRaw(20000);
    ASSERT_TRUE(frame);
    const Json::Value chunk = parseJson(*frame);
    ASSERT_EQ(17, chunk["type"].asInt());
    joined += chunk["chunk"].asString();
    // The last chunk is the one whose num equals count.
    if (chunk["num"].asUInt64() == chunk["count"].asUInt64()) break;
  }
  const Json::Value reply = parseJson(joined);
  EXPECT_EQ(3, reply["type"].asInt());
  // The echoed text must equal the sent text byte for byte, behind the add-in's "out:" prefix.
  EXPECT_TRUE(reply["params"][1].asString() == "out:" + text);
}

TEST_F(SiteTest, DoneUnloadsAndLaterCallsFailWithAText) {
  open();
  EXPECT_EQ(3, call(1, "done", "[]")["type"].asInt());
  EXPECT_EQ("Add-in object is not loaded", callExt(R"(["Echo"])")["error_descr"].asString());
  // done calls Done on the add-in object before DestroyObject, in that order.
  EXPECT_NE(std::string::npos, host_->trace().find("Done\nDestroyObject"));
  // The memory manager checks what it hands out, on a site that is still loaded.
  const Json::Value site = call(0, "createInstance", R"(["N.Scripted"])")["retVal"];
  const std::uint32_t id = site["cls_id"].asUInt();
  EXPECT_EQ(12, call(id, "callExt", R"(["Alloc", 10])")["retVal"].asInt());
  EXPECT_EQ(-1, call(id, "callExt", R"(["Alloc", -1])")["retVal"].asInt());
}

// One loading path of the adapter: a script or library variant and what the host should do with
// it.
struct LoadCase {
  const char* name;
  const char* script;
  const char* variant;
  const char* trace;       // the calls of the host on the add-in, in order
  bool loaded;             // the site describes an add-in object
  // An empty text means loadAddIn succeeds; "false" means it answers false; any other text is the
  // expected error description.
  const char* error;       // or loadAddIn ends with this error message
};

// The expected traces leave out GetClassObject lines, because the test filters them out. With
// capabilities 3 the host sets the interface language, with 2 it calls SetLocale with the LANG
// value, and with -1 it skips Init.
const LoadCase kLoadCases[] = {
    {"capabilities 3", "", "",
     "SetPlatformCapabilities\nInit\nSetUserInterfaceLanguageCode \nsetMemManager\n", true, ""},
    {"capabilities 2", "caps=2", "",
     "SetPlatformCapabilities\nInit\nSetLocale xx_YY\nsetMemManager\n", true, ""},
    {"capabilities -1", "caps=-1", "", "SetPlatformCapabilities\nsetMemManager\n", true, ""},
    {"no capabilities export", "", "_no_caps", "Init\nSetLocale xx_YY\nsetMemManager\n", true, ""},
    {"Init false", "init=0", "", "SetPlatformCapabilities\nInit\nSetUserInterfaceLanguageCode \n",
     false, "Unknown exception"},
    {"setMemManager false", "memmgr=0", "",
     "SetPlatformCapabilities\nInit\nSetUserInterfaceLanguageCode \nsetMemManager\n", false,
     "Unknown exception"},
    {"GetClassObject fails", "object=fail", "", "", false, ""},
    {"GetClassObject leaves no object", "object=null", "", "", false, ""},
    {"no GetClassObject export", "", "_no_object", "", false, ""},
    {"null class list", "classes=<null>", "", "", false, "false"},
};

TEST_F(SiteTest, AdapterLoadingPaths) {
  for (const LoadCase& c : kLoadCases) {
    SCOPED_TRACE(c.name);
    host_ = std::make_unique<HostProcess>(scriptedAddInPath(c.variant));
    host_->setEnv("ZR24_SCRIPTED_ADDIN", c.script);
    // LANG is why SetLocale receives xx_YY in the capabilities 2 and no-export cases.
    host_->setEnv("LANG", "xx_YY");
    host_->start();
    host_->send(message(R"({"type": 0})"));
    host_->receive();
    host_->send(message(R"({"type": 2, "cls_id": 0, "method": "loadAddIn", "params": ["N", "x"]})"));
    Json::Value reply;
    do {
      reply = host_->receive();
    } while (reply["type"].asInt() == 15);
    std::string trace = host_->trace();
    std::string calls;
    // The trace is split into lines, and lines that begin with GetClassObject are dropped; rfind
    // with position 0 tests only for that prefix.
    for (std::size_t at = 0; at < trace.size();) {
      const std::size_t end = trace.find('\n', at);
      const std::string line = trace.substr(at, end - at);
      if (line.rfind("GetClassObject", 0) != 0) calls += line + "\n";
      at = end + 1;
    }
    EXPECT_EQ(c.trace, calls);
    // The "false" case ends right after its retVal check and does not reach the error or
    // createInstance checks below.
    if (std::string(c.error) == "false") {
      EXPECT_EQ(Json::Value(false), reply["retVal"]);
      continue;
    }
    if (*c.error != '\0') {
      EXPECT_EQ(11, reply["type"].asInt());
      EXPECT_EQ(c.error, reply["error_descr"].asString());
      continue;
    }
    ASSERT_EQ(3, reply["type"].asInt());
    host_->send(message(R"({"type": 2, "cls_id": 0, "method": "createInstance",
                            "params": ["N.Scripted"]})"));
    const Json::Value description = host_->receive()["retVal"];
    if (c.loaded) {
      EXPECT_TRUE(description["AddnInfo"]["AutoFill"].asBool());
      continue;
    }
    // Not loaded: still registered, under the bare name with an empty extension name.
    const Json::Value unnamed = [&] {
      host_->send(message(R"({"type": 2, "cls_id": 0, "method": "createInstance",
                              "params": ["N."]})"));
      return host_->receive();
    }();
    EXPECT_EQ(3, unnamed["type"].asInt());
    EXPECT_FALSE(unnamed["retVal"]["AddnInfo"]["AutoFill"].asBool());
    EXPECT_EQ(0, unnamed["retVal"]["AddnInfo"]["nMethods"].asInt());
    const std::uint32_t id = unnamed["retVal"]["cls_id"].asUInt();
    host_->send(message(R"({"type": 2, "method": "callExt", "params": ["Echo"], "cls_id": )" +
                        std::to_string(id) + "}"));
    // Calling a method on that unloaded site gives the same text that a call after done gives.
    EXPECT_EQ("Add-in object is not loaded", host_->receive()["error_descr"].asString());
  }
}

}  // namespace
