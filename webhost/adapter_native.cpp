/*
 * Implements both sides of AdapterNative. The first side is the platform calls the add-in makes:
 * those bound to the site answer false (or nothing) without one, and most run the site's work
 * inside answerWithoutThrowing. The second side is the IAdapterContext operations the site makes,
 * which reach the add-in's object through object() and throw lib_exception when none is held. load
 * must come first: it loads the library once, creates the object through GetClassObject and gives
 * it this adapter as connection and memory manager. Each tVariant handed to the add-in is held by
 * a VariantListGuard, so it is released on every way out. During callMethod, FreeMemory notes what
 * the add-in frees, so callMethod frees only the argument buffers the add-in replaced and left
 * behind.
 */
#include "webhost/adapter_native.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "webhost/addin_site.h"
#include "webhost/host_exception.h"
#include "webhost/host_platform.h"
#include "webhost/msg_writer.h"
#include "webhost/value_conversion.h"

namespace zr24_webhost {

using namespace zr24_addin;

namespace {

// Empties a list of values and the result on every way out of a method call.
class VariantListGuard {
 public:
  // Holds only pointers, so the vector and the result must outlive the guard; each value is
  // released in place when the guard ends, including on a throw.
  VariantListGuard(std::vector<tVariant>* list, tVariant* result) : list_(list), result_(result) {}
  ~VariantListGuard() {
    for (tVariant& value : *list_) releaseTVariant(&value);
    releaseTVariant(result_);
  }
  VariantListGuard(const VariantListGuard&) = delete;
  VariantListGuard& operator=(const VariantListGuard&) = delete;

 private:
  std::vector<tVariant>* list_;
  tVariant* result_;
};

// The starting value of every slot handed to the add-in or to a conversion, so nothing in it
// points anywhere before it is filled.
tVariant emptyVariant() {
  tVariant value;
  std::memset(&value, 0, sizeof value);
  return value;
}

// The three types whose buffer callMethod tracks, reading it through value.wide.data.
bool ownsBuffer(const tVariant& value) {
  return value.type == kVtPstr || value.type == kVtPwstr || value.type == kVtBlob;
}

// Never null, even for an empty text: c_str of an empty string still points at a terminator, so
// the add-in's locale and language calls always get a string.
const char16_t* orEmpty(const std::u16string& text) { return text.c_str(); }

// Runs a call of the add-in on its platform; any exception ends as a failed call. Nothing may
// unwind through the add-in's own frames, which were not built to pass exceptions (and on
// Windows belong to another C++ runtime).
template <typename Call>
bool answerWithoutThrowing(Call call) noexcept {
  try {
    return call();
  } catch (...) {
    return false;
  }
}

}  // namespace

bool AdapterNative::AddError(unsigned short code, const char16_t* source,
                             const char16_t* description, long statusCode) {
  if (site_ == nullptr) return false;
  return answerWithoutThrowing(
      [&] { return site_->addError(code, source, description, statusCode); });
}

bool AdapterNative::Read(char16_t* name, tVariant* value, long* errorCode, char16_t**) {
  // The error code is zeroed before the site check, so the add-in reads 0 even when the call
  // answers false.
  if (errorCode != nullptr) *errorCode = 0;
  if (site_ == nullptr) return false;
  return answerWithoutThrowing([&] {
    const bool answer = site_->readValue(name, Json::Value());
    if (value != nullptr) jsonToTVariant(Json::Value(), value);
    return answer;
  });
}

bool AdapterNative::Write(char16_t* name, tVariant* value) {
  if (site_ == nullptr) return false;
  return answerWithoutThrowing([&] {
    Json::Value converted;
    // A missing value or one that does not convert is passed on as JSON null rather than refused.
    if (value == nullptr || !tVariantToJson(*value, &converted)) converted = Json::Value();
    return site_->writeValue(name, converted);
  });
}

bool AdapterNative::RegisterProfileAs(char16_t* name) {
  if (site_ == nullptr) return false;
  return answerWithoutThrowing([&] { return site_->registerProfileAs(name); });
}

bool AdapterNative::SetEventBufferDepth(long depth) {
  if (site_ == nullptr) return false;
  site_->setEventBufferDepth(depth);
  return true;
}

long AdapterNative::GetEventBufferDepth() {
  return site_ == nullptr ? 0 : site_->getEventBufferDepth();
}

bool AdapterNative::ExternalEvent(char16_t* source, char16_t* message, char16_t* data) {
  if (site_ == nullptr) return false;
  return answerWithoutThrowing([&] { return site_->externalEvent(source, message, data); });
}

void AdapterNative::CleanEventBuffer() {}

bool AdapterNative::SetStatusLine(char16_t* text) {
  if (site_ == nullptr) return false;
  return answerWithoutThrowing([&] { return site_->setStatusLine(text); });
}

void AdapterNative::ResetStatusLine() {
  if (site_ == nullptr) return;
  answerWithoutThrowing([&] {
    site_->resetStatusLine();
    return true;
  });
}

IInterface* AdapterNative::GetInterface(HostInterfaceId id) {
  // Through each interface's own IInterface base: the adapter has three of them.
  switch (id) {
    case kHostMsgBox:
      return static_cast<IInterface*>(static_cast<IMsgBoxN*>(this));
    case kHostPlatformInfo:
      return static_cast<IInterface*>(static_cast<IPlatformInfoN*>(this));
    case kHostAttachedInfo:
      return static_cast<IInterface*>(static_cast<IAttachedInfoN*>(this));
    default:
      return nullptr;
  }
}

bool AdapterNative::AllocMemory(void** block, unsigned long bytes) {
  // A null out-pointer cannot carry a block, so it is refused before anything is touched; past
  // this point *block is null first, so every failing way out leaves null.
  if (block == nullptr) return false;
  *block = nullptr;
  // Two checks for the two extra bytes. The first keeps bytes + 2 inside unsigned long, and the
  // second keeps it inside size_t where that type is narrower. Example: with a 32-bit unsigned
  // long, 4294967294 is above 4294967295 - 2, so it is refused.
  if (bytes > std::numeric_limits<unsigned long>::max() - 2 ||
      static_cast<unsigned long long>(bytes) + 2 > std::numeric_limits<std::size_t>::max()) {
    return false;  // the room for a terminator cannot be represented
  }
  *block = hostAllocate(static_cast<std::size_t>(bytes) + 2);
  return *block != nullptr;
}

void AdapterNative::FreeMemory(void** block) {
  if (block == nullptr) return;
  // During a callMethod each non-null block is noted, so callMethod does not free the same buffer
  // a second time.
  if (freedDuringCall_ != nullptr && *block != nullptr) freedDuringCall_->push_back(*block);
  hostFree(*block);
}

const PlatformInfo* AdapterNative::GetPlatformInfo() {
  if (site_ == nullptr) return nullptr;
  // The browser's texts may hold bytes that are no UTF-8: then there is no information.
  const bool converted = answerWithoutThrowing([&] {
    // The copies live in members, so the pointers put into appInfo_ stay valid after return, until
    // the next call replaces the copies or the adapter goes.
    utf8ToUtf16(userAgentText, &userAgentCopy_);
    utf8ToUtf16(platformVersion, &versionCopy_);
    return true;
  });
  if (!converted) return nullptr;
  appInfo_.version = versionCopy_.c_str();
  appInfo_.userAgent = userAgentCopy_.c_str();
  appInfo_.applicationKind = 2;  // the web client
  return &appInfo_;
}

bool AdapterNative::Confirm(const char16_t* text, tVariant* answer) {
  if (site_ == nullptr) return false;
  return answerWithoutThrowing([&] {
    Json::Value yes;
    // A null text is shown as an empty message, and the site's answer is converted into the
    // add-in's tVariant when one is given.
    confirmMessageBox(text == nullptr ? std::u16string() : std::u16string(text), &yes);
    if (answer != nullptr) jsonToTVariant(yes, answer);
    return true;
  });
}

bool AdapterNative::Alert(const char16_t* text) {
  if (site_ == nullptr) return false;
  return answerWithoutThrowing([&] {
    return alertMessageBox(text == nullptr ? std::u16string() : std::u16string(text));
  });
}

void AdapterNative::load(const std::u16string& className, const std::u16string& location) {
  // The class name is kept across calls: an empty one reuses the last name stored, and an empty
  // location only stores the name.
  if (!className.empty()) className_ = className;
  if (location.empty()) return;
  // The library is loaded once per adapter; a later load reuses the module already held.
  if (module_ == nullptr) module_ = loadModule(location);
  auto getClassObject = reinterpret_cast<GetClassObjectFn>(
      module_ == nullptr ? nullptr : moduleSymbol(module_, "GetClassObject"));
  if (getClassObject == nullptr) {
    hostLogLine("Failed GetObject");
    // Without the export the module is released and forgotten, so the next load opens the location
    // again.
    if (module_ != nullptr) freeModule(module_);
    module_ = nullptr;
    return;
  }
  // Our add-in answers -1 on failure: anything but a positive answer with an object is one.
  IComponentBase* created = nullptr;
  // On this failure the module stays loaded and component_ keeps its earlier value. Example: an
  // answer of 1 with a null object is still a failure.
  if (getClassObject(className_.c_str(), &created) <= 0 || created == nullptr) return;
  component_ = created;

  bool initialized = true;
  auto setCapabilities = reinterpret_cast<SetPlatformCapabilitiesFn>(
      moduleSymbol(module_, "SetPlatformCapabilities"));
  if (setCapabilities != nullptr) {
    // The add-in is offered capability level 3 and answers what it supports. An invalid answer
    // skips Init and the locale call. An answer below level 3 gets the locale text, and level 3 or
    // above gets the interface language code.
    const AppCapabilities answer = setCapabilities(kAppCapabilities3);
    if (answer != kAppCapabilitiesInvalid) {
      initialized = component_->Init(static_cast<IAddInDefBaseEx*>(this));
      if (answer < kAppCapabilities3) {
        component_->SetLocale(orEmpty(locale_));
      } else {
        component_->SetUserInterfaceLanguageCode(orEmpty(language_));
      }
    }
  } else {
    initialized = component_->Init(static_cast<IAddInDefBaseEx*>(this));
    component_->SetLocale(orEmpty(locale_));
  }
  // setMemManager runs only after Init succeeded; either refusal throws with component_ already
  // set.
  if (!initialized) throw lib_exception();
  if (!component_->setMemManager(static_cast<IMemoryManager*>(this))) throw lib_exception();
}

IComponentBase& AdapterNative::object() {
  if (component_ == nullptr) throw lib_exception("Add-in object is not loaded");
  return *component_;
}

void AdapterNative::takeName(const char16_t* text, std::u16string* name) {
  // A null name clears the output.
  if (text == nullptr) {
    name->clear();
    return;
  }
  *name = text;
  void* block = const_cast<char16_t*>(text);
  FreeMemory(&block);
}

long AdapterNative::getInfo() { return object().GetInfo(); }

void AdapterNative::registerExtension(std::u16string* name) {
  char16_t* text = nullptr;
  // When the add-in refuses, *name keeps what it held.
  if (!object().RegisterExtensionAs(&text)) return;
  takeName(text, name);
}

void AdapterNative::unload() {
  if (module_ == nullptr) return;
  // Done runs before the object is destroyed.
  if (component_ != nullptr) component_->Done();
  auto destroyObject = reinterpret_cast<DestroyObjectFn>(moduleSymbol(module_, "DestroyObject"));
  if (destroyObject != nullptr) {
    if (component_ != nullptr) destroyObject(&component_);
    component_ = nullptr;
    freeModule(module_);
    module_ = nullptr;
  } else {
    component_ = nullptr;
  }
}

void* AdapterNative::scalarDeletingDestructor(unsigned flags) noexcept {
  // Bit 0 of flags chooses between destroying and freeing the adapter, and destroying it in place;
  // both ways return this.
  if ((flags & 1U) != 0) {
    delete this;
  } else {
    this->~AdapterNative();
  }
  return this;
}

void AdapterNative::release() {
  // The object and library go before the adapter's own memory; nothing may use the adapter after
  // this call.
  if (module_ != nullptr) unload();
  delete this;
}

long AdapterNative::getNProps() { return object().GetNProps(); }

void AdapterNative::getPropName(long index, long alias, std::u16string* name) {
  takeName(object().GetPropName(index, alias), name);
}

bool AdapterNative::isPropReadable(long index) { return object().IsPropReadable(index); }

bool AdapterNative::isPropWritable(long index) { return object().IsPropWritable(index); }

long AdapterNative::findProp(const std::u16string& name) {
  return object().FindProp(name.c_str());
}

long AdapterNative::getNMethods() { return object().GetNMethods(); }

void AdapterNative::getMethodName(long index, long alias, std::u16string* name) {
  takeName(object().GetMethodName(index, alias), name);
}

long AdapterNative::getNParams(long method) { return object().GetNParams(method); }

bool AdapterNative::getParamDefValue(long method, long param, Json::Value* value) {
  tVariant scratch = emptyVariant();
  std::vector<tVariant> none;
  // The empty list lets the one guard class hold a single value; scratch is released only after
  // its JSON copy is made.
  VariantListGuard guard(&none, &scratch);
  const bool answer = object().GetParamDefValue(method, param, &scratch);
  // A default that does not convert reaches the caller as JSON null, while the add-in's own answer
  // is returned unchanged.
  if (!tVariantToJson(scratch, value)) *value = Json::Value();
  return answer;
}

bool AdapterNative::hasRetVal(long method) { return object().HasRetVal(method); }

long AdapterNative::findMethod(const std::u16string& name) {
  return object().FindMethod(name.c_str());
}

void AdapterNative::getProperty(const std::u16string& name, Json::Value* value) {
  IComponentBase& component = object();
  const long index = component.FindProp(name.c_str());
  // -1 is the add-in's answer for an unknown name.
  if (index == -1) throw lib_exception("Property not found");
  tVariant read = emptyVariant();
  std::vector<tVariant> none;
  VariantListGuard guard(&none, &read);
  // A property that is not readable raises no error: the still-empty variant is converted instead,
  // and the conversion's answer is not checked.
  if (component.IsPropReadable(index) && !component.GetPropVal(index, &read)) {
    throw lib_exception("Property error");
  }
  tVariantToJson(read, value);
}

void AdapterNative::setProperty(const std::u16string& name, const Json::Value& value) {
  IComponentBase& component = object();
  tVariant written = emptyVariant();
  std::vector<tVariant> none;
  VariantListGuard guard(&none, &written);
  // The value is converted before the lookup, so an unknown name still has its converted buffer
  // released by the guard. A property that is not writable is passed over without an error.
  jsonToTVariant(value, &written);
  const long index = component.FindProp(name.c_str());
  if (index == -1) throw lib_exception("Property not found");
  if (component.IsPropWritable(index) && !component.SetPropVal(index, &written)) {
    throw lib_exception("Property error");
  }
}

void AdapterNative::callMethod(const std::u16string& name, Json::Value* params,
                               Json::Value* result) {
  IComponentBase& component = object();
  const long index = component.FindMethod(name.c_str());
  if (index == -1) throw lib_exception("Method not found");
  const bool hasResult = component.HasRetVal(index);
  const long n = std::max(component.GetNParams(index), 0L);  // a negative count is none
  tVariant returned = emptyVariant();
  // One zero-filled slot per declared parameter; the guard releases every slot and the result on
  // every way out, including a throw from the add-in.
  std::vector<tVariant> list(static_cast<std::size_t>(n), emptyVariant());
  VariantListGuard guard(&list, &returned);

  // The caller's count is taken before conversion; it decides which slots get defaults and how
  // long the returned array is.
  const Json::ArrayIndex given = params->size();
  jsonArrayToTVariants(*params, &list);
  // Slots the caller left out are filled with the add-in's defaults, and a refused default leaves
  // its slot empty. Example: with 3 declared and 1 given, slots 1 and 2 are filled; with more
  // given than declared, the loop does nothing.
  for (long k = static_cast<long>(given); k < n; ++k) {
    component.GetParamDefValue(index, k, &list[static_cast<std::size_t>(k)]);
  }
  // The buffers given to the add-in, so that those it replaces without freeing are freed.
  std::vector<void*> givenBuffers(list.size(), nullptr);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (ownsBuffer(list[i])) givenBuffers[i] = list[i].value.wide.data;
  }
  std::vector<void*> freed;
  // From here FreeMemory notes each block the add-in frees. The pointer is cleared on both ways
  // out, since the vector it points at dies with this frame.
  freedDuringCall_ = &freed;
  // A method without parameters gets a null list rather than the address of an empty vector.
  tVariant* listData = n > 0 ? list.data() : nullptr;
  bool ok = false;
  try {
    ok = hasResult ? component.CallAsFunc(index, &returned, listData, n)
                   : component.CallAsProc(index, listData, n);
  } catch (...) {
    freedDuringCall_ = nullptr;
    throw;
  }
  freedDuringCall_ = nullptr;
  // A given buffer is freed here only when the add-in replaced it (another pointer, or a type
  // without a buffer) and did not free it itself. A buffer still in place, or the add-in's new
  // one, is left to the guard. Example: a string argument overwritten by a new string without
  // FreeMemory loses its old buffer here and its new one at the guard.
  for (std::size_t i = 0; i < list.size(); ++i) {
    void* before = givenBuffers[i];
    const bool stillThere = ownsBuffer(list[i]) && list[i].value.wide.data == before;
    if (before != nullptr && !stillThere &&
        std::find(freed.begin(), freed.end(), before) == freed.end()) {
      hostFree(before);
    }
  }
  // A result that does not convert is reported as JSON null.
  if (hasResult && !tVariantToJson(returned, result)) *result = Json::Value();
  // The arguments are written back and cut or padded to the caller's count, so defaults added
  // above never reach the caller. Example: 1 given of 3 declared gives 3 entries, cut to 1. With
  // no declared parameters, params is left untouched.
  if (n > 0) {
    Json::Value after;
    tVariantsToJsonArray(list, &after);
    after.resize(given);
    *params = after;
  }
  // The failure is raised only after the arguments and the result were written back, so the caller
  // sees them even for a failed call.
  if (!ok) throw lib_exception("Failed calling method");
}

}  // namespace zr24_webhost
