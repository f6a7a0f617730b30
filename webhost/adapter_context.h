// The adapter between an add-in site and one add-in object, as the site sees it. Names and
// texts cross it as UTF-16, values as JSON; failures are raised as lib_exception. One thread.
#pragma once

#include <json/json.h>

#include <string>

namespace zr24_webhost {

class AddInSite;

class IAdapterContext {
 public:
  virtual void setSite(AddInSite* site) = 0;
  virtual void load(const std::u16string& className, const std::u16string& location) = 0;
  virtual bool isLoaded() = 0;
  virtual void setLocale(const std::u16string& locale) = 0;
  virtual void setLanguage(const std::u16string& language) = 0;
  virtual long getInfo() = 0;
  virtual void registerExtension(std::u16string* name) = 0;
  virtual void unload() = 0;
  // The site is done with the adapter; the adapter deletes itself.
  virtual void release() = 0;
  virtual long getNProps() = 0;
  virtual void getPropName(long index, long alias, std::u16string* name) = 0;
  virtual bool isPropReadable(long index) = 0;
  virtual bool isPropWritable(long index) = 0;
  virtual long findProp(const std::u16string& name) = 0;
  virtual long getNMethods() = 0;
  virtual void getMethodName(long index, long alias, std::u16string* name) = 0;
  virtual long getNParams(long method) = 0;
  virtual bool alwaysTrue() = 0;
  virtual bool alwaysFalse() = 0;
  virtual bool getParamDefValue(long method, long param, Json::Value* value) = 0;
  virtual bool hasRetVal(long method) = 0;
  virtual long findMethod(const std::u16string& name) = 0;
  virtual void getProperty(const std::u16string& name, Json::Value* value) = 0;
  virtual void setProperty(const std::u16string& name, const Json::Value& value) = 0;
  virtual void callMethod(const std::u16string& name, Json::Value* params, Json::Value* result) = 0;

 protected:
  ~IAdapterContext() = default;  // ends through release()
};

}  // namespace zr24_webhost
