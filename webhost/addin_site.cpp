/*
 * Bridges one add-in object to the browser. createAdapter loads the object through an
 * AdapterNative and reads its methods and properties once, describeClass reports them under
 * "AddnInfo", and dispatchMethod relays the browser's four calls to the adapter. In the other
 * direction, the add-in's calls on its platform (errors, events, profile values, the status line)
 * become callback messages through sendCallback. The adapter is created in createAdapter and
 * released only in the destructor, and getPropertyValue, setPropertyValue and callExt throw
 * lib_exception while there is none. The free functions give the default locale and the message
 * boxes.
 */
#include "webhost/addin_site.h"

#include <clocale>
#include <cstdlib>
#include <utility>

#include "webhost/adapter_native.h"
#include "webhost/host_exception.h"
#include "webhost/host_platform.h"
#include "webhost/message_protocol.h"
#include "webhost/value_conversion.h"

namespace zr24_webhost {

namespace {

// A description with this many members or more is not read.
constexpr std::uint32_t kMaxDescribedMembers = 2000;

// Each name becomes one UTF-8 string in alias order, so two aliases give a two-element array.
Json::Value namesToJson(const std::vector<std::u16string>& names) {
  Json::Value array(Json::arrayValue);
  for (const std::u16string& name : names) array.append(toUtf8(name));
  return array;
}

}  // namespace

// Locale and language are kept for createAdapter, which fills an empty locale from defaultLocale.
AddInSite::AddInSite(std::u16string locale, std::u16string language)
    : locale_(std::move(locale)), language_(std::move(language)) {
  clsName_ = "AddInSite";
  // Mode 0 fills methodNames_ with the four method names, and mode 1 later answers from that set;
  // without this call no method would be reported as present.
  dispatchMethod(0, "", nullptr, nullptr);
}

AddInSite::~AddInSite() {
  // done() only unloads the add-in and leaves the adapter to be released here.
  if (adapter_ != nullptr) adapter_->release();
}

void AddInSite::createAdapter(const std::u16string& className, bool withInformation, int kind,
                              const std::u16string& location) {
  // Only kNativeComponent (2) is accepted; for any other kind no adapter is made and adapter_
  // stays null.
  if (kind != kNativeComponent) throw invalid_args();
  adapter_ = new AdapterNative();
  adapter_->setSite(this);
  // The locale is settled before load so the add-in has it while loading; when none was given, the
  // environment's locale is used and kept in locale_.
  if (locale_.empty()) defaultLocale(&locale_);
  adapter_->setLocale(locale_);
  adapter_->setLanguage(language_);
  adapter_->load(className, location);
  // A failed load returns with autoFill_ false, no members read and the counts at 0.
  if (!adapter_->isLoaded()) return;
  // -1 marks that no information was asked for.
  addInInfo_ = withInformation ? adapter_->getInfo() : -1;
  adapter_->registerExtension(&extensionName_);
  nMethods_ = adapter_->getNMethods();
  nProps_ = adapter_->getNProps();
  // The counts are added as unsigned values, so a negative count becomes huge and also skips
  // reading. For example, 1500 methods and 500 properties give 2000: nothing is read, autoFill_
  // stays false, and only the declared counts are reported.
  if (static_cast<std::uint32_t>(nMethods_) + static_cast<std::uint32_t>(nProps_) >=
      kMaxDescribedMembers) {
    return;
  }
  readMembers();
  autoFill_ = true;
}

// Both aliases of each member are read, and a member with either alias empty is skipped; 5
// declared methods with one unnamed give nMethodsActual_ 4.
void AddInSite::readMembers() {
  for (long i = 0; i < nMethods_; ++i) {
    MethodDescription method;
    method.names.resize(2);
    adapter_->getMethodName(i, 0, &method.names[0]);
    adapter_->getMethodName(i, 1, &method.names[1]);
    if (method.names[0].empty() || method.names[1].empty()) continue;
    method.hasRetVal = adapter_->hasRetVal(i);
    method.nParams = adapter_->getNParams(i);
    for (long k = 0; k < method.nParams; ++k) {
      // The default value itself is discarded; only the parameter index and whether a default
      // exists are kept.
      Json::Value scratch;
      method.params.push_back({k, adapter_->getParamDefValue(i, k, &scratch)});
    }
    methods_.push_back(std::move(method));
  }
  nMethodsActual_ = static_cast<long>(methods_.size());
  for (long i = 0; i < nProps_; ++i) {
    PropertyDescription property;
    property.names.resize(2);
    adapter_->getPropName(i, 0, &property.names[0]);
    adapter_->getPropName(i, 1, &property.names[1]);
    if (property.names[0].empty() || property.names[1].empty()) continue;
    property.readable = adapter_->isPropReadable(i);
    property.writable = adapter_->isPropWritable(i);
    props_.push_back(std::move(property));
  }
  nPropsActual_ = static_cast<long>(props_.size());
}

Json::Value AddInSite::describe() { return describeClass(); }

// When reading was skipped, the method and property arrays are empty while nMethods and nProps
// still show the declared counts.
Json::Value AddInSite::describeClass() {
  Json::Value description = ScriptableClass::describe();
  Json::Value info(Json::objectValue);
  info["AutoFill"] = autoFill_;
  info["nMethods"] = static_cast<Json::Int>(nMethods_);
  info["nMethodsActual"] = static_cast<Json::Int>(nMethodsActual_);
  Json::Value methods(Json::arrayValue);
  for (const MethodDescription& method : methods_) {
    Json::Value entry(Json::objectValue);
    entry["methodName"] = namesToJson(method.names);
    entry["hasRetVal"] = method.hasRetVal;
    entry["nParams"] = static_cast<Json::Int>(method.nParams);
    Json::Value params(Json::arrayValue);
    for (const MethodParamDescription& param : method.params) {
      Json::Value p(Json::objectValue);
      p["num"] = static_cast<Json::Int>(param.num);
      p["hasDefVal"] = param.hasDefVal;
      params.append(p);
    }
    entry["params"] = params;
    methods.append(entry);
  }
  info["methods"] = methods;
  info["nProps"] = static_cast<Json::Int>(nProps_);
  info["nPropsActual"] = static_cast<Json::Int>(nPropsActual_);
  Json::Value properties(Json::arrayValue);
  for (const PropertyDescription& property : props_) {
    Json::Value entry(Json::objectValue);
    entry["propName"] = namesToJson(property.names);
    entry["redable"] = property.readable;
    entry["writable"] = property.writable;
    properties.append(entry);
  }
  info["properties"] = properties;
  description["AddnInfo"] = info;
  return description;
}

bool AddInSite::dispatchMethod(int mode, const std::string& name, Json::Value* params,
                               Json::Value* result) {
  static const char* const kMethods[] = {"getPropertyValue", "setPropertyValue", "callExt",
                                         "done"};
  // Mode 0 registers the names, mode 1 asks whether a name exists, and mode 2 calls it; any other
  // mode or an unknown name answers false.
  if (mode == 0) {
    for (const char* method : kMethods) methodNames_.insert(method);
    return true;
  }
  if (mode == 1) return methodNames_.count(name) != 0;
  if (mode != 2) return false;
  if (name == "getPropertyValue") {
    getPropertyValue(params, result);
  } else if (name == "setPropertyValue") {
    setPropertyValue(params);
  } else if (name == "callExt") {
    callExt(params, result);
  } else if (name == "done") {
    done();
  } else {
    return false;
  }
  return true;
}

void AddInSite::getPropertyValue(Json::Value* params, Json::Value* result) {
  // Parameter 0 is the property name; without it invalid_args is thrown before the adapter is
  // checked.
  const OptionalText name = optionalStringParam(*params, 0);
  if (!name.present) throw invalid_args();
  if (adapter_ == nullptr) throw lib_exception("Add-in object is not loaded");
  adapter_->getProperty(name.text, result);
}

void AddInSite::setPropertyValue(Json::Value* params) {
  const OptionalText name = optionalStringParam(*params, 0);
  const OptionalValue value = optionalParam(*params, 1);
  if (!name.present || !value.present) throw invalid_args();
  if (adapter_ == nullptr) throw lib_exception("Add-in object is not loaded");
  adapter_->setProperty(name.text, value.value);
}

// The parameters after the name are the arguments. The adapter may change them in place, so params
// is rebuilt as the name followed by the arguments as the call left them, which hands the changed
// values back to the caller.
void AddInSite::callExt(Json::Value* params, Json::Value* result) {
  const OptionalText name = optionalStringParam(*params, 0);
  if (!name.present) throw invalid_args();
  if (adapter_ == nullptr) throw lib_exception("Add-in object is not loaded");
  Json::Value arguments(Json::arrayValue);
  for (Json::ArrayIndex i = 1; i < params->size(); ++i) arguments.append((*params)[i]);
  adapter_->callMethod(name.text, &arguments, result);
  Json::Value rebuilt(Json::arrayValue);
  rebuilt.append(name.utf8);
  for (const Json::Value& argument : arguments) rebuilt.append(argument);
  *params = rebuilt;
}

void AddInSite::done() {
  // Unloads the add-in but keeps the adapter object; the destructor releases it.
  if (adapter_ != nullptr) adapter_->unload();
}

void AddInSite::sendCallback(const char* method, const Json::Value& params) {
  // Callbacks carry an empty result value and go out as kMsgCallback messages.
  sendReply(method, params, Json::Value(), kMsgCallback);
}

// The parameters are, in order, the code, the source, the description and the status code, with
// both texts converted from UTF-16.
bool AddInSite::addError(unsigned short code, const char16_t* source,
                         const char16_t* description, long statusCode) {
  Json::Value params(Json::arrayValue);
  params.append(static_cast<Json::UInt>(code));
  Json::Value text;
  jsonFromUtf16(source, &text);
  params.append(text);
  jsonFromUtf16(description, &text);
  params.append(text);
  params.append(static_cast<Json::Int>(statusCode));
  sendCallback("addError", params);
  return true;
}

bool AddInSite::externalEvent(const char16_t* source, const char16_t* message,
                              const char16_t* data) {
  Json::Value params(Json::arrayValue);
  // The three texts go out in this order as one array.
  for (const char16_t* text : {source, message, data}) {
    Json::Value value;
    jsonFromUtf16(text, &value);
    params.append(value);
  }
  sendCallback("externalEvent", params);
  return true;
}

bool AddInSite::readValue(const char16_t* name, const Json::Value& value) {
  Json::Value params(Json::arrayValue);
  Json::Value text;
  jsonFromUtf16(name, &text);
  params.append(text);
  // The value is passed on unchanged after the name.
  params.append(value);
  sendCallback("readValue", params);
  return true;
}

bool AddInSite::writeValue(const char16_t* name, const Json::Value& value) {
  Json::Value params(Json::arrayValue);
  Json::Value text;
  jsonFromUtf16(name, &text);
  params.append(text);
  // Same shape as readValue, under the method name "writeValue".
  params.append(value);
  sendCallback("writeValue", params);
  return true;
}

bool AddInSite::registerProfileAs(const char16_t* name) {
  Json::Value params(Json::arrayValue);
  Json::Value text;
  jsonFromUtf16(name, &text);
  params.append(text);
  sendCallback("registerProfileAs", params);
  return true;
}

bool AddInSite::setStatusLine(const char16_t* text) {
  Json::Value params(Json::arrayValue);
  Json::Value value;
  jsonFromUtf16(text, &value);
  params.append(value);
  sendCallback("setStatusLine", params);
  return true;
}

// Sent with an empty array, so the callback still has a parameter list.
void AddInSite::resetStatusLine() { sendCallback("resetStatusLine", Json::Value(Json::arrayValue)); }

bool AddInSite::setEventBufferDepth(long depth) {
  // The depth is not checked, so zero or negative values are kept as given.
  eventBufferDepth_ = depth;
  return true;
}

void defaultLocale(std::u16string* locale) {
  // LANG comes first; otherwise setlocale with a null locale only queries the current C locale
  // name, and when both are null the locale becomes empty.
  const char* lang = std::getenv("LANG");
  if (lang == nullptr) lang = std::setlocale(LC_ALL, nullptr);
  *locale = toUtf16(lang == nullptr ? std::string() : std::string(lang));
}

bool showMessageBox(const std::u16string& text, bool yesNo) {
  return showPlatformMessageBox(text, yesNo);
}

bool alertMessageBox(const std::u16string& text) {
  // The OK box's result is ignored, so this always answers true.
  showMessageBox(text, false);
  return true;
}

bool confirmMessageBox(const std::u16string& text, Json::Value* answer) {
  *answer = Json::Value(showMessageBox(text, true));
  return true;
}

}  // namespace zr24_webhost
