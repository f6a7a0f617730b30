// AddInServiceEx: the object through which the browser loads the add-in library from the
// host's own folder, learns its class names and creates objects of them (one AddInSite
// each). One per init request; used only from the host's single thread.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "webhost/scriptable_object.h"

namespace zr24_webhost {

struct AddInClassRecord {
  std::int64_t info = -1;
  std::u16string className;
  std::u16string location;
  int kind = 2;
  std::uint32_t preparedClsId = 0;  // 0 once handed out
};

class AddInServiceEx final : public ScriptableClass {
 public:
  AddInServiceEx();

  bool dispatchMethod(int mode, const std::string& name, Json::Value* params,
                      Json::Value* result) override;

  // Used by loadAddInLibrary while it registers the classes of the library.
  const std::u16string& locale() const { return locale_; }
  const std::u16string& language() const { return language_; }
  void registerClass(const std::u16string& fullName, AddInClassRecord record);
  void announceClass(const std::string& fullName);

 private:
  void loadAddIn(Json::Value* params, Json::Value* result);
  void createInstance(Json::Value* params, Json::Value* result);
  void releaseObject(Json::Value* params);
  void setLocale(Json::Value* params);
  void describeNewSite(AddInClassRecord* record, bool becomesPrepared, Json::Value* result);

  std::map<std::u16string, AddInClassRecord> classTable_;
  std::set<std::u16string> loadedAddIns_;
  std::u16string locale_;
  std::u16string language_;
};

// Loads the add-in library from the host's folder (the location given by the browser does
// not take part), registers each of its classes with a prepared site and announces it.
// False when the library cannot be loaded or gives no class list.
bool loadAddInLibrary(AddInServiceEx* service, const std::u16string& name,
                      const std::u16string& location);

}  // namespace zr24_webhost
