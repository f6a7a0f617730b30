// A scripted Native API add-in for the browser host's tests. Its behaviour comes from the
// environment variable ZR24_SCRIPTED_ADDIN, a list "key=value;key=value":
//   classes   the class list GetClassNames answers ("Scripted"; "<null>" answers null)
//   info      GetInfo's answer (2000)           caps   SetPlatformCapabilities' answer (3)
//   init      0: Init answers false             memmgr 0: setMemManager answers false
//   object    "fail": GetClassObject answers -1; "null": it answers 1 and leaves no object
//   methods   extra generated methods ("M0", "M1", ...)   props  extra generated properties
//   texts     "bad": Callbacks gives the platform texts that are no UTF-16 (a lone surrogate)
// Every call of the host on the add-in is appended as one line to the file named by
// ZR24_SCRIPTED_TRACE, when set. Built without some exports (ZR24_SCRIPTED_NO_CAPABILITIES,
// ZR24_SCRIPTED_NO_CLASS_OBJECT) for the host's paths of an incomplete library. Test code.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "addin/native_api.h"

#if defined(_WIN32)
// Exports the entry points under their C names, so the host can look them up by name.
#define SCRIPTED_EXPORT extern "C" __declspec(dllexport)
#else
#define SCRIPTED_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using namespace zr24_addin;

// Reads ZR24_SCRIPTED_ADDIN again on each call, so a changed variable shows in the next lookup.
// Items split on ';' and each splits at its first '=': "a=1;b;c=x=y" gives a→1 and c→x=y. An item
// without '=' is skipped, and a repeated key keeps its last value.
std::map<std::string, std::string> settings() {
  std::map<std::string, std::string> values;
  const char* text = std::getenv("ZR24_SCRIPTED_ADDIN");
  std::string all = text == nullptr ? "" : text;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find(';', start);
    if (end == std::string::npos) end = all.size();
    const std::string item = all.substr(start, end - start);
    const std::size_t eq = item.find('=');
    if (eq != std::string::npos) values[item.substr(0, eq)] = item.substr(eq + 1);
    start = end + 1;
  }
  return values;
}

// An unset key gives the fallback; a key set to an empty value gives an empty string, not the
// fallback.
std::string setting(const char* key, const char* fallback) {
  const auto values = settings();
  const auto it = values.find(key);
  return it == values.end() ? fallback : it->second;
}

// An empty or unset value gives the fallback. Otherwise strtol reads the leading digits, so "12x"
// gives 12 and "abc" gives 0.
long numberSetting(const char* key, long fallback) {
  const std::string text = setting(key, "");
  return text.empty() ? fallback : std::strtol(text.c_str(), nullptr, 10);
}

// Keeps ASCII code units and turns each other unit into '?', which is enough for traces and name
// comparisons. A null pointer reads as empty.
std::string narrow(const char16_t* text) {
  std::string out;
  for (; text != nullptr && *text != 0; ++text) {
    out += *text < 0x80 ? static_cast<char>(*text) : '?';
  }
  return out;
}

// Copies each byte into one code unit, so only ASCII text widens correctly.
std::u16string widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Opens the file for appending on each line and closes it again, so each line is written out
// before the call returns. When the file cannot be opened, the line is dropped.
void trace(const std::string& line) {
  const char* path = std::getenv("ZR24_SCRIPTED_TRACE");
  if (path == nullptr) return;
  if (std::FILE* file = std::fopen(path, "ab")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

// One fixed method: its name in both aliases, the parameter count GetNParams reports, and what
// HasRetVal answers.
struct MethodEntry {
  const char16_t* english;
  const char16_t* local;
  long params;
  bool hasRetVal;
};

// The fixed methods; generated ones ("M<n>", no parameters) follow them.
const MethodEntry kMethods[] = {
    {u"Echo", u"Eho", 3, true},          // OUT at 0, defaults at 1 and 2
    {u"Callbacks", u"Vyzovy", 0, false}, // every platform call once
    {u"Fail", u"Oshibka", 0, true},      // CallAsFunc answers false
    {u"Long", u"Dlinno", 2, true},       // [count, pattern] -> the pattern repeated to count bytes
    {u"Types", u"Tipy", 1, true},        // [type code] -> a value of that type
    {u"NegativeParams", u"Minus", 0, true},
    {u"NoLocalName", u"", 0, true},
    {u"Alloc", u"Pamyat", 1, true},      // [byte count; -1 the largest] -> checked allocation
};
// An index below this is kMethods[index] and the number CallAsFunc switches on; indexes from this
// one on are the generated M<n> methods.
constexpr long kFixedMethods = sizeof(kMethods) / sizeof(kMethods[0]);

// One object per successful GetClassObject, called by the host through the IComponentBase slots.
// Every text it hands out is allocated through the host's memory manager, so names come out null
// until setMemManager has run.
class ScriptedComponent final : public IComponentBase {
 public:
  explicit ScriptedComponent(std::u16string className) : className_(std::move(className)) {
    extraMethods_ = numberSetting("methods", 0);
    extraProps_ = numberSetting("props", 0);
  }
  // The destructor's one slot of the Windows tables (native_api.h); DestroyObject deletes
  // the component through this type instead.
  void* scalarDeletingDestructor(unsigned flags) noexcept {
    // Bit 0 of flags chooses delete, which destroys and frees, over only running the destructor in
    // place.
    if ((flags & 1U) != 0) {
      delete this;
    } else {
      this->~ScriptedComponent();
    }
    return this;
  }

  // Keeps the connection that callbacks() uses; the setting init=0 makes Init report failure.
  bool Init(void* connection) override {
    trace("Init");
    connection_ = static_cast<IAddInDefBaseEx*>(connection);
    return setting("init", "1") != "0";
  }
  bool setMemManager(void* memory) override {
    trace("setMemManager");
    memory_ = static_cast<IMemoryManager*>(memory);
    return setting("memmgr", "1") != "0";
  }
  long GetInfo() override { return numberSetting("info", 2000); }
  void Done() override {
    trace("Done");
    connection_ = nullptr;
  }

  // The name is null without a memory manager or when it refuses; the result reports that as
  // failure.
  bool RegisterExtensionAs(char16_t** name) override {
    *name = copyText(className_);
    return *name != nullptr;
  }
  long GetNProps() override { return 3 + extraProps_; }
  // Only the three fixed properties are found by name; generated P<n> properties are listed but
  // not findable and give -1.
  long FindProp(const char16_t* name) override {
    const std::string text = narrow(name);
    if (text == "Prop") return 0;
    if (text == "ReadOnly") return 1;
    if (text == "Broken") return 2;
    return -1;
  }
  const char16_t* GetPropName(long index, long alias) override {
    static const char* const kNames[] = {"Prop", "ReadOnly", "Broken"};
    if (index < 0 || index >= GetNProps()) return nullptr;
    // With props=2, index 4 gives "P1"; alias 1 appends "_ru", as in "Prop_ru".
    const std::string name = index < 3 ? kNames[index] : "P" + std::to_string(index - 3);
    return copyText(widen(alias == 0 ? name : name + "_ru"));
  }
  // Index 2 ("Broken") fails both reading and writing. "Prop" reads its stored value, and every
  // other index reads 7.
  bool GetPropVal(long index, tVariant* value) override {
    if (index == 2) return false;
    std::memset(value, 0, sizeof *value);
    value->type = kVtI4;
    value->value.i32 = index == 0 ? prop_ : 7;
    return true;
  }
  bool SetPropVal(long index, tVariant* value) override {
    if (index == 2) return false;
    // Only an I4 value is stored, and only into "Prop". Other types and indexes are accepted and
    // only traced.
    if (index == 0 && value->type == kVtI4) prop_ = value->value.i32;
    trace("SetPropVal " + std::to_string(index) + " type " + std::to_string(value->type));
    return true;
  }
  bool IsPropReadable(long) override { return true; }
  bool IsPropWritable(long index) override { return index != 1; }

  long GetNMethods() override { return kFixedMethods + extraMethods_; }
  // Matches only the English names of the fixed methods; local names and generated M<n> names give
  // -1.
  long FindMethod(const char16_t* name) override {
    const std::string text = narrow(name);
    for (long i = 0; i < kFixedMethods; ++i) {
      if (narrow(kMethods[i].english) == text) return i;
    }
    return -1;
  }
  const char16_t* GetMethodName(long index, long alias) override {
    if (index < 0 || index >= GetNMethods()) return nullptr;
    // With eight fixed methods, index 9 gives "M1". Generated names have no separate local alias.
    if (index >= kFixedMethods) return copyText(widen("M" + std::to_string(index - kFixedMethods)));
    return copyText(alias == 0 ? kMethods[index].english : kMethods[index].local);
  }
  long GetNParams(long index) override {
    // Method 5 (NegativeParams) reports -1 parameters; generated methods take none.
    if (index == 5) return -1;
    return index >= 0 && index < kFixedMethods ? kMethods[index].params : 0;
  }
  bool GetParamDefValue(long method, long param, tVariant* value) override {
    // Only Echo has defaults, and only for parameter 1 (I4 42) and parameter 2 (the text "def");
    // parameter 0 has none.
    if (method != 0 || param == 0) return false;
    std::memset(value, 0, sizeof *value);
    if (param == 1) {
      value->type = kVtI4;
      value->value.i32 = 42;
    } else {
      setText(value, u"def");
    }
    return true;
  }
  bool HasRetVal(long index) override {
    // Generated methods always report a return value.
    return index >= 0 && index < kFixedMethods ? kMethods[index].hasRetVal : true;
  }
  bool CallAsProc(long method, tVariant* params, long count) override {
    trace("CallAsProc " + std::to_string(method) + " " + std::to_string(count));
    // Only method 1 (Callbacks) does work as a procedure; every other call is traced and succeeds.
    if (method == 1) return callbacks();
    (void)params;
    return true;
  }
  bool CallAsFunc(long method, tVariant* result, tVariant* params, long count) override {
    // The trace records whether the host passed any parameter list at all, as "list" or "nolist".
    trace("CallAsFunc " + std::to_string(method) + " " + std::to_string(count) +
          (params == nullptr ? " nolist" : " list"));
    std::memset(result, 0, sizeof *result);
    switch (method) {
      case 0: return echo(result, params, count);
      case 2: return false;
      case 3: return longText(result, params);
      case 4: return typed(result, params[0].value.i32);
      case 7: return allocate(result, params[0].value.i32);
      // Methods without a case here, generated ones included, answer the boolean true.
      default:
        result->type = kVtBool;
        result->value.boolean = true;
        return true;
    }
  }
  void SetLocale(const char16_t* locale) override { trace("SetLocale " + narrow(locale)); }
  void SetUserInterfaceLanguageCode(const char16_t* code) override {
    trace("SetUserInterfaceLanguageCode " + narrow(code));
  }

 private:
  // Allocates two bytes per code unit, terminator included, and copies the terminator too: "abc"
  // takes 8 bytes. The result is null without a manager or when the manager refuses.
  char16_t* copyText(const std::u16string& text) {
    if (memory_ == nullptr) return nullptr;
    void* block = nullptr;
    if (!memory_->AllocMemory(&block, static_cast<unsigned long>((text.size() + 1) * 2))) {
      return nullptr;
    }
    std::memcpy(block, text.c_str(), (text.size() + 1) * 2);
    return static_cast<char16_t*>(block);
  }
  // The stored length counts code units without the terminator: "def" gives 3.
  void setText(tVariant* value, const std::u16string& text) {
    char16_t* copy = copyText(text);
    std::memset(value, 0, sizeof *value);
    value->type = kVtPwstr;
    value->value.wide.data = copy;
    value->value.wide.length = static_cast<std::uint32_t>(text.size());
  }

  // Replaces the text at 0 by "out:" + what it held (the host's buffer is left to the host),
  // and answers the types of the three parameters as "t0,t1,t2".
  bool echo(tVariant* result, tVariant* params, long count) {
    std::string types;
    for (long i = 0; i < count; ++i) types += (i ? "," : "") + std::to_string(params[i].type);
    // When the third parameter is a string, its text follows a colon after the type list, as in
    // "t0,t1,t2:def" when the host passed the default.
    if (count > 2 && params[2].type == kVtPwstr) types += ":" + narrow(params[2].value.wide.data);
    std::u16string previous;
    if (params[0].type == kVtPwstr) {
      previous.assign(params[0].value.wide.data, params[0].value.wide.length);
    }
    // Overwrites the OUT parameter in place; the host's earlier buffer is not freed here.
    setText(&params[0], u"out:" + previous);
    setText(result, widen(types));
    return true;
  }

  bool longText(tVariant* result, tVariant* params) {
    // At most 2 MiB from a pattern that is not empty: enough for answers in chunks, and never
    // endless whatever the arguments (the fuzz target's are any).
    if (params[0].type != kVtI4 || params[0].value.i32 < 0 || params[0].value.i32 > (2 << 20) ||
        params[1].type != kVtPwstr || params[1].value.wide.length == 0) {
      return false;
    }
    const std::size_t count = static_cast<std::size_t>(params[0].value.i32);
    const std::u16string pattern(params[1].value.wide.data, params[1].value.wide.length);
    std::u16string text;
    text.reserve(count);
    while (text.size() < count) text += pattern;
    text.resize(count);
    setText(result, text);
    return true;
  }

  bool typed(tVariant* result, int type) {
    // The type is set before the switch, so a code without a case answers that type with the
    // zeroed value CallAsFunc left in result.
    result->type = static_cast<std::uint16_t>(type);
    switch (type) {
      case kVtPstr: {  // "abc", a zero byte, then more; the stored length stops at "ab"
        void* block = nullptr;
        memory_->AllocMemory(&block, 8);
        std::memcpy(block, "abc\0def", 8);
        result->value.narrow.data = static_cast<char*>(block);
        result->value.narrow.length = 2;
        break;
      }
      case kVtBlob: {
        void* block = nullptr;
        memory_->AllocMemory(&block, 3);
        std::memcpy(block, "abc", 3);
        result->value.blob.data = static_cast<char*>(block);
        result->value.blob.length = 3;
        break;
      }
      case kVtTm:
        result->value.tm.tm_year = 124;
        result->value.tm.tm_mon = 0;
        result->value.tm.tm_mday = 31;
        result->value.tm.tm_hour = 13;
        break;
      case kVtR4: result->value.r4 = 2.5f; break;
      case kVtR8: result->value.r8 = 2.5; break;
      case kVtUi4: result->value.u32 = 4000000000u; break;
      case kVtI8: result->value.i64 = 1; break;
      default: break;
    }
    return true;
  }

  bool allocate(tVariant* result, int count) {
    // 16 << 20 is 16777216 bytes; a larger count answers false without allocating.
    if (count > (16 << 20)) return false;  // a block this test add-in would take long to check
    const unsigned long bytes = count < 0 ? static_cast<unsigned long>(-1) : static_cast<unsigned long>(count);
    // block starts as a non-null marker, so a refused allocation shows whether the manager cleared
    // it: -1 when it set null, -2 when it left the marker.
    void* block = reinterpret_cast<void*>(1);
    const bool ok = memory_->AllocMemory(&block, bytes);
    result->type = kVtI4;
    if (!ok) {
      result->value.i32 = block == nullptr ? -1 : -2;
      return true;
    }
    int zeros = 0;
    for (unsigned long i = 0; i < bytes + 2; ++i) zeros += static_cast<char*>(block)[i] == 0;
    memory_->FreeMemory(&block);
    result->value.i32 = zeros;
    return true;
  }

  // Calls each connection method once with fixed texts, or with a lone surrogate in every text
  // when texts=bad. Each boolean answer goes into one "Answers ..." trace line, followed by traces
  // of the message box, the platform info and interface id 3.
  bool callbacks() {
    std::u16string source = u"src", text = u"text", data = u"data", name = u"Key";
    if (setting("texts", "") == "bad") {
      const std::u16string bad(1, static_cast<char16_t>(0xD800));
      source = text = data = name = bad;
    }
    std::string answers = "Answers";
    auto note = [&answers](const char* call, bool ok) {
      answers += std::string(" ") + call + " " + std::to_string(ok);
    };
    note("AddError", connection_->AddError(1006, source.data(), text.c_str(), 5));
    note("ExternalEvent", connection_->ExternalEvent(source.data(), text.data(), data.data()));
    tVariant value;
    // The Read target is filled with 0xAB and error is set to 77, so the trace shows what the host
    // wrote into them.
    std::memset(&value, 0xAB, sizeof value);
    long error = 77;
    note("Read", connection_->Read(name.data(), &value, &error, nullptr));
    trace("Read type " + std::to_string(value.type) + " error " + std::to_string(error));
    tVariant written;
    std::memset(&written, 0, sizeof written);
    written.type = kVtI4;
    written.value.i32 = 9;
    note("Write", connection_->Write(name.data(), &written));
    note("RegisterProfileAs", connection_->RegisterProfileAs(name.data()));
    connection_->SetEventBufferDepth(4);
    // The depth is read back right after it is set to 4, so the trace shows whether the host keeps
    // it.
    trace("EventBufferDepth " + std::to_string(connection_->GetEventBufferDepth()));
    note("SetStatusLine", connection_->SetStatusLine(text.data()));
    trace(answers);
    connection_->ResetStatusLine();
    auto* box = static_cast<IMsgBox*>(connection_->GetInterface(kHostMsgBox));
    tVariant answer;
    std::memset(&answer, 0, sizeof answer);
    const bool alerted = box->Alert(u"alert");
    const bool confirmed = box->Confirm(u"confirm", &answer);
    trace("Alert " + std::to_string(alerted) + " Confirm " + std::to_string(confirmed) + " type " +
          std::to_string(answer.type) + " value " + std::to_string(answer.value.boolean));
    auto* info = static_cast<IPlatformInfo*>(connection_->GetInterface(kHostPlatformInfo));
    const PlatformInfo* platform = info->GetPlatformInfo();
    if (platform == nullptr) {
      trace("Platform none");
    } else {
      trace("Platform " + narrow(platform->version) + " | " + narrow(platform->userAgent) +
            " | " + std::to_string(platform->applicationKind));
    }
    // Traces 1 when the host gives no interface for id 3, and 0 otherwise.
    trace("Interface3 " + std::to_string(connection_->GetInterface(static_cast<HostInterfaceId>(3)) == nullptr));
    return true;
  }

  std::u16string className_;
  IAddInDefBaseEx* connection_ = nullptr;
  IMemoryManager* memory_ = nullptr;
  long extraMethods_ = 0;
  long extraProps_ = 0;
  std::int32_t prop_ = 1;
};

// Keeps the last class list alive, so the pointer GetClassNames returns stays valid until the next
// call overwrites it.
std::u16string g_classNames;

}  // namespace

SCRIPTED_EXPORT const char16_t* GetClassNames() {
  const std::string classes = setting("classes", "Scripted");
  // "<null>" answers null. Any other value, or the default "Scripted" when unset, is widened and
  // returned.
  if (classes == "<null>") return nullptr;
  g_classNames = widen(classes);
  return g_classNames.c_str();
}

#if !defined(ZR24_SCRIPTED_NO_CLASS_OBJECT)
SCRIPTED_EXPORT long GetClassObject(const char16_t* className, IComponentBase** component) {
  trace("GetClassObject " + narrow(className));
  const std::string mode = setting("object", "");
  // "fail" returns -1 without an object; "null" returns 1 but leaves *component untouched.
  if (mode == "fail") return -1;
  if (mode == "null") return 1;
  *component = new ScriptedComponent(className == nullptr ? u"" : className);
  return 1;
}
#endif

SCRIPTED_EXPORT long DestroyObject(IComponentBase** component) {
  trace("DestroyObject");
  // Deletes through the concrete type GetClassObject created, then clears the caller's pointer and
  // answers 0.
  delete static_cast<ScriptedComponent*>(*component);
  *component = nullptr;
  return 0;
}

SCRIPTED_EXPORT AttachType GetAttachType() { return kAttachAny; }

#if !defined(ZR24_SCRIPTED_NO_CAPABILITIES)
SCRIPTED_EXPORT AppCapabilities SetPlatformCapabilities(AppCapabilities) {
  trace("SetPlatformCapabilities");
  // The caps setting is cast to AppCapabilities as it stands; it is 3 when unset.
  return static_cast<AppCapabilities>(numberSetting("caps", 3));
}
#endif
