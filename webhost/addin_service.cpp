/*
 * Serves the host's add-in requests by name through dispatchMethod. loadAddIn reads the library's
 * class list and prepares one site per class. createInstance hands out a described site for a
 * registered class, releaseObject drops a site from ObjectRegistry, and setLocale sets the locale
 * and language that later sites get. Loading announces each class's full name through a callback
 * and stores an AddInClassRecord in classTable_, whose preparedClsId names a site already made.
 * createInstance gives that site out first, then either keeps giving it out or makes fresh sites,
 * depending on the record's info value.
 */
#include "webhost/addin_service.h"

#include <utility>
#include <vector>

#include "addin/native_api.h"
#include "webhost/addin_site.h"
#include "webhost/host_exception.h"
#include "webhost/host_platform.h"
#include "webhost/message_protocol.h"
#include "webhost/msg_writer.h"
#include "webhost/value_conversion.h"

namespace zr24_webhost {

namespace {

// Splits on '|' and keeps empty pieces. Example: "A|B|" gives "A", "B" and an empty name, and an
// empty list gives one empty name.
std::vector<std::u16string> splitClassList(const std::u16string& list) {
  std::vector<std::u16string> names;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = list.find(u'|', start);
    names.push_back(list.substr(start, bar == std::u16string::npos ? bar : bar - start));
    if (bar == std::u16string::npos) return names;
    start = bar + 1;
  }
}

// Records whose info is 1000 to 1999 keep their prepared site, so createInstance describes the
// same one again.
bool isPrepareOnce(std::int64_t info) { return info >= 1000 && info <= 1999; }

}  // namespace

AddInServiceEx::AddInServiceEx() {
  clsName_ = "AddInServiceEx";
  // Mode 0 fills methodNames_ with the five served names; the other arguments are unused in that
  // mode.
  dispatchMethod(0, "", nullptr, nullptr);
}

bool AddInServiceEx::dispatchMethod(int mode, const std::string& name, Json::Value* params,
                                    Json::Value* result) {
  static const char* const kMethods[] = {"init", "loadAddIn", "createInstance", "releaseObject",
                                         "setLocale"};
  if (mode == 0) {
    for (const char* method : kMethods) methodNames_.insert(method);
    return true;
  }
  // Mode 1 answers true for any name, known or not. Mode 2 runs the method and answers false only
  // for an unknown name. Any other mode answers false.
  if (mode == 1) return true;
  if (mode != 2) return false;
  if (name == "init") {
    // Nothing to do: the service is ready once it exists.
  } else if (name == "loadAddIn") {
    loadAddIn(params, result);
  } else if (name == "createInstance") {
    createInstance(params, result);
  } else if (name == "releaseObject") {
    releaseObject(params);
  } else if (name == "setLocale") {
    setLocale(params);
  } else {
    return false;
  }
  return true;
}

void AddInServiceEx::loadAddIn(Json::Value* params, Json::Value* result) {
  const OptionalText name = optionalStringParam(*params, 0);
  const OptionalText location = optionalStringParam(*params, 1);
  if (!name.present) throw invalid_args();
  // A name already loaded answers true before the location is checked, so a repeat needs no
  // location and loads nothing.
  if (loadedAddIns_.count(name.text) != 0) {
    *result = true;
    return;
  }
  if (!location.present) throw invalid_args();
  const bool ok = loadAddInLibrary(this, name.text, location.text);
  // Only a successful load is remembered, so a failed name can be loaded again.
  if (ok) loadedAddIns_.insert(name.text);
  *result = ok;
}

void AddInServiceEx::registerClass(const std::u16string& fullName, AddInClassRecord record) {
  classTable_.emplace(fullName, std::move(record));  // an earlier record stays
}

void AddInServiceEx::announceClass(const std::string& fullName) {
  registeredClassNames_.push_back(fullName);
  Json::Value params(Json::arrayValue);
  params.append(fullName);
  sendReply("registerClassName", params, Json::Value(), kMsgCallback);
}

void AddInServiceEx::createInstance(Json::Value* params, Json::Value* result) {
  const OptionalText fullName = optionalStringParam(*params, 0);
  if (!fullName.present) throw invalid_args();
  const auto it = classTable_.find(fullName.text);
  if (it == classTable_.end()) throw invalid_args();
  AddInClassRecord& record = it->second;
  // A nonzero id names a site made earlier by loadAddInLibrary or describeNewSite. Outside the
  // 1000–1999 range it is cleared once handed out, so the next call makes a fresh site; inside it,
  // the same site is described on every call.
  if (record.preparedClsId != 0) {
    ScriptableClassBase* prepared = ObjectRegistry::instance().find(record.preparedClsId);
    if (prepared != nullptr) {
      if (!isPrepareOnce(record.info)) record.preparedClsId = 0;
      *result = prepared->describe();
      return;
    }
    // The prepared site was released before it was handed out: prepare a new one.
    describeNewSite(&record, isPrepareOnce(record.info), result);
    return;
  }
  describeNewSite(&record, false, result);
}

void AddInServiceEx::describeNewSite(AddInClassRecord* record, bool becomesPrepared,
                                     Json::Value* result) {
  // Cleared first, so a throw while the site is made leaves no id of an earlier site behind.
  record->preparedClsId = 0;
  AddInSite* site = createScriptable<AddInSite>(locale_, language_);
  site->createAdapter(record->className, false, record->kind, record->location);
  if (becomesPrepared) record->preparedClsId = site->clsId();
  *result = site->describe();
}

void AddInServiceEx::releaseObject(Json::Value* params) {
  // The id as a number at [0], or as the "cls_id" of an object there.
  if (!params->isArray() || params->empty()) throw invalid_args();
  const Json::Value& first = (*params)[0];
  // Example: [7] and [{"cls_id": 7}] both release site 7; anything readUint32 rejects, such as a
  // missing cls_id, is invalid_args.
  const Json::Value& idValue = first.isObject() ? first.get("cls_id", Json::Value()) : first;
  std::uint32_t id = 0;
  if (!readUint32(idValue, &id)) throw invalid_args();
  ObjectRegistry::instance().erase(id);
}

void AddInServiceEx::setLocale(Json::Value* params) {
  const OptionalText text = optionalStringParam(*params, 0);
  if (!text.present) throw invalid_args();
  locale_ = text.text;
  // The language is the part before the first '_': "en_US" gives "en", and a text without '_' is
  // used whole.
  language_ = text.text.substr(0, text.text.find(u'_'));
}

bool loadAddInLibrary(AddInServiceEx* service, const std::u16string& name,
                      const std::u16string& /*location*/) {
  // The location argument is not used: the library always comes from the host program's folder
  // under a fixed file name.
  const std::u16string path = hostProgramFolder() + kAddInLibraryFileName;
  void* module = loadModule(path);
  if (module == nullptr) {
    hostLogLine("Failed load addin");
    return false;
  }
  std::u16string classList;
  bool listed = true;
  auto getClassNames =
      reinterpret_cast<zr24_addin::GetClassNamesFn>(moduleSymbol(module, "GetClassNames"));
  if (getClassNames != nullptr) {
    const char16_t* names = getClassNames();
    if (names != nullptr) {
      classList = names;  // copied before the library goes
    } else {
      listed = false;
    }
  } else {
    // Without a GetClassNames export, the path itself becomes the one class name.
    classList = path;
  }
  // Freed on both outcomes before any site is made; the class list was copied above.
  freeModule(module);
  if (!listed) {
    hostLogLine("Failed load addin");
    return false;
  }
  // Each class gets a site made now, which becomes the record's prepared site for the first
  // createInstance. The full name is the add-in name, a dot and the site's extension name, or the
  // extension name alone when name is empty. Example: "Lib" and "Ext" give "Lib.Ext".
  for (const std::u16string& className : splitClassList(classList)) {
    AddInSite* site = createScriptable<AddInSite>(service->locale(), service->language());
    site->createAdapter(className, true, AddInSite::kNativeComponent, path);
    std::u16string fullName = name;
    if (!name.empty()) fullName += u'.';
    fullName += site->extensionName();
    service->announceClass(toUtf8(fullName));
    AddInClassRecord record;
    record.info = site->addInInfo();
    record.className = className;
    record.location = path;
    record.kind = AddInSite::kNativeComponent;
    record.preparedClsId = site->clsId();
    service->registerClass(fullName, std::move(record));
  }
  return true;
}

}  // namespace zr24_webhost
