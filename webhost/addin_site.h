// AddInSite: the browser-facing object of one add-in object. It relays the browser's four
// methods ("getPropertyValue", "setPropertyValue", "callExt", "done") to the add-in through
// its adapter, and sends what the add-in asks of its platform (errors, events, profile
// reads and writes, the status line) to the browser as callbacks; message boxes are shown
// owned by the browser's window. One thread: callbacks arrive while an adapter operation runs.
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

#include "webhost/adapter_context.h"
#include "webhost/scriptable_object.h"

namespace zr24_webhost {

struct MethodParamDescription {
  long num = 0;
  bool hasDefVal = false;
};

struct MethodDescription {
  std::vector<std::u16string> names;  // alias 0, alias 1
  long nParams = 0;
  bool hasRetVal = false;
  std::vector<MethodParamDescription> params;
};

struct PropertyDescription {
  std::vector<std::u16string> names;
  bool writable = false;
  bool readable = false;
};

class AddInSite final : public ScriptableClass {
 public:
  // The only component kind the host loads: an add-in of the Native API.
  static constexpr int kNativeComponent = 2;

  AddInSite(std::u16string locale, std::u16string language);
  ~AddInSite() override;

  // Makes the adapter, loads the add-in object and reads its description. Throws
  // invalid_args for another kind, and what the adapter's loading throws.
  void createAdapter(const std::u16string& className, bool withInformation, int kind,
                     const std::u16string& location);
  Json::Value describe() override;  // describeClass
  Json::Value describeClass();
  bool dispatchMethod(int mode, const std::string& name, Json::Value* params,
                      Json::Value* result) override;

  long addInInfo() const { return addInInfo_; }
  const std::u16string& extensionName() const { return extensionName_; }

  // Calls of the add-in on its platform; each sends a callback and answers true.
  bool addError(unsigned short code, const char16_t* source, const char16_t* description,
                long statusCode);
  bool externalEvent(const char16_t* source, const char16_t* message, const char16_t* data);
  bool readValue(const char16_t* name, const Json::Value& value);
  bool writeValue(const char16_t* name, const Json::Value& value);
  bool registerProfileAs(const char16_t* name);
  bool setStatusLine(const char16_t* text);
  void resetStatusLine();
  bool setEventBufferDepth(long depth);
  long getEventBufferDepth() const { return eventBufferDepth_; }

 private:
  void getPropertyValue(Json::Value* params, Json::Value* result);
  void setPropertyValue(Json::Value* params);
  void callExt(Json::Value* params, Json::Value* result);
  void done();
  void readMembers();
  void sendCallback(const char* method, const Json::Value& params);

  std::u16string locale_;
  std::u16string extensionName_;
  std::u16string language_;
  IAdapterContext* adapter_ = nullptr;  // owned; ended with release()
  long addInInfo_ = -1;
  long eventBufferDepth_ = 1;
  long nMethods_ = 0;
  long nMethodsActual_ = 0;
  std::vector<MethodDescription> methods_;
  long nProps_ = 0;
  long nPropsActual_ = 0;
  std::vector<PropertyDescription> props_;
  bool autoFill_ = false;
};

// The browser's locale for the add-in: LANG when set, else the C runtime's locale name.
void defaultLocale(std::u16string* locale);
// Message boxes owned by the browser's window.
bool showMessageBox(const std::u16string& text, bool yesNo);
bool alertMessageBox(const std::u16string& text);
bool confirmMessageBox(const std::u16string& text, Json::Value* answer);

}  // namespace zr24_webhost
