// AdapterNative plays the 1C platform for one object of a Native API add-in library: it
// loads the library, creates the object through its exports, offers it the platform's
// interfaces (connection, memory manager, message box, platform information) and passes
// the site's requests to it with JSON values converted to tVariant and back. What the
// add-in asks of its platform goes to the site. One thread; owned by its site, it deletes
// itself in release().
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

#include "addin/native_api.h"
#include "webhost/adapter_context.h"

namespace zr24_webhost {

using IMsgBoxN = zr24_addin::IMsgBox;
using IPlatformInfoN = zr24_addin::IPlatformInfo;

// The attached-information interface of the platform: one operation.
class IAttachedInfoN : public zr24_addin::IInterface {
 public:
  virtual int GetAttachedInfo() = 0;

 protected:
  ~IAttachedInfoN() = default;
};

class AdapterNative final : public zr24_addin::IAddInDefBaseEx,
                            public zr24_addin::IMemoryManager,
                            public IAdapterContext,
                            public IPlatformInfoN,
                            public IMsgBoxN,
                            public IAttachedInfoN {
 public:
  AdapterNative() = default;
  AdapterNative(const AdapterNative&) = delete;
  AdapterNative& operator=(const AdapterNative&) = delete;
  // The destructor's one slot of the Windows tables (native_api.h); the add-in never calls it.
  void* scalarDeletingDestructor(unsigned flags) noexcept;

  // The platform side, called by the add-in. None of them throws: a call that fails inside
  // the host (a text that does not convert) answers as a call without a site does.
  bool AddError(unsigned short code, const char16_t* source, const char16_t* description,
                long statusCode) override;
  bool Read(char16_t* name, zr24_addin::tVariant* value, long* errorCode,
            char16_t** errorText) override;
  bool Write(char16_t* name, zr24_addin::tVariant* value) override;
  bool RegisterProfileAs(char16_t* name) override;
  bool SetEventBufferDepth(long depth) override;
  long GetEventBufferDepth() override;
  bool ExternalEvent(char16_t* source, char16_t* message, char16_t* data) override;
  void CleanEventBuffer() override;
  bool SetStatusLine(char16_t* text) override;
  void ResetStatusLine() override;
  zr24_addin::IInterface* GetInterface(zr24_addin::HostInterfaceId id) override;
  // Zero-filled byte count + 2 bytes from the host heap; false and null when the heap
  // refuses or the size cannot be represented.
  bool AllocMemory(void** block, unsigned long bytes) override;
  void FreeMemory(void** block) override;
  const zr24_addin::PlatformInfo* GetPlatformInfo() override;
  bool Confirm(const char16_t* text, zr24_addin::tVariant* answer) override;
  bool Alert(const char16_t* text) override;
  int GetAttachedInfo() override { return 0; }

  // IAdapterContext. Every operation but load, unload and release throws lib_exception
  // when no add-in object is held.
  void setSite(AddInSite* site) override { site_ = site; }
  void load(const std::u16string& className, const std::u16string& location) override;
  bool isLoaded() override { return component_ != nullptr; }
  void setLocale(const std::u16string& locale) override { locale_ = locale; }
  void setLanguage(const std::u16string& language) override { language_ = language; }
  long getInfo() override;
  void registerExtension(std::u16string* name) override;
  void unload() override;
  void release() override;
  long getNProps() override;
  void getPropName(long index, long alias, std::u16string* name) override;
  bool isPropReadable(long index) override;
  bool isPropWritable(long index) override;
  long findProp(const std::u16string& name) override;
  long getNMethods() override;
  void getMethodName(long index, long alias, std::u16string* name) override;
  long getNParams(long method) override;
  bool alwaysTrue() override { return true; }
  bool alwaysFalse() override { return false; }
  bool getParamDefValue(long method, long param, Json::Value* value) override;
  bool hasRetVal(long method) override;
  long findMethod(const std::u16string& name) override;
  void getProperty(const std::u16string& name, Json::Value* value) override;
  void setProperty(const std::u16string& name, const Json::Value& value) override;
  void callMethod(const std::u16string& name, Json::Value* params, Json::Value* result) override;

 private:
  ~AdapterNative() = default;  // through release()
  zr24_addin::IComponentBase& object();
  // Copies a name the add-in allocated through this memory manager, then frees it.
  void takeName(const char16_t* text, std::u16string* name);

  AddInSite* site_ = nullptr;
  void* module_ = nullptr;
  std::u16string className_;
  zr24_addin::IComponentBase* component_ = nullptr;
  std::u16string versionCopy_;
  std::u16string userAgentCopy_;
  std::u16string locale_;
  std::u16string language_;
  zr24_addin::PlatformInfo appInfo_{nullptr, nullptr, 0};
  // Blocks the add-in freed during the method call under way (null outside a call).
  std::vector<void*>* freedDuringCall_ = nullptr;
};

}  // namespace zr24_webhost
