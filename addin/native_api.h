// The 1C Native API as the add-in and its test host see it: the value record tVariant, the
// interfaces the component implements (joined in IComponentBase) and those the host
// supplies (IAddInDefBase, IAddInDefBaseEx, IMemoryManager, IMsgBox, IPlatformInfo), and
// the five exports. The host calls through these virtual tables by slot and reads tVariant
// arrays by stride, so the slot order of every interface, the destructor's slots, the
// `long` indices, the 16-bit text units and the tVariant layout are the host's, checked at
// the end of this file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <type_traits>

namespace zr24_addin {

// Type codes of tVariant. Strings carry their length inside the value area.
enum VariantTypeCode : std::uint16_t {
  kVtEmpty = 0,
  kVtNull = 1,
  kVtI4 = 3,       // 32-bit signed integer
  kVtR4 = 4,       // float
  kVtR8 = 5,       // double
  kVtTm = 7,       // struct tm
  kVtPstr = 8,     // 8-bit text, length in bytes
  kVtBool = 11,    // one byte, non-zero is true
  kVtVariant = 12,
  kVtUi4 = 16,     // 32-bit unsigned integer
  kVtI8 = 17,      // 64-bit signed integer
  kVtInt = 19,
  kVtUint = 20,
  kVtPwstr = 22,   // UTF-16 text, length in units without the terminator
  kVtBlob = 23,    // binary data, length in bytes
};

struct tVariant;

// The data models of the hosts. Linux x86-64 and Android x86-64: 64-bit long and pointers;
// Linux i386: 32-bit long and pointers; Windows x64: 32-bit long, 64-bit pointers.
namespace layout {
constexpr bool kLp64 = sizeof(void*) == 8 && sizeof(long) == 8;
constexpr bool kIlp32 = sizeof(void*) == 4 && sizeof(long) == 4;
constexpr bool kLlp64 = sizeof(void*) == 8 && sizeof(long) == 4;
// The hosts of Windows x64 follow the Microsoft C++ ABI, where a virtual destructor takes
// one slot of the table (the scalar deleting destructor); the Itanium ABI of the Linux and
// Android hosts gives it two. The add-in's own compiler follows Itanium on every target.
constexpr bool kOneDestructorSlot = kLlp64;
}  // namespace layout

// The destructor's place at the head of each interface's table that has one.
namespace abi {

// Itanium ABI: an ordinary virtual destructor, two slots.
template <typename Interface>
class VirtualDestructorSlots {
 public:
  virtual ~VirtualDestructorSlots() = default;
};

// Microsoft ABI: one ordinary virtual function in the destructor's place, shaped as that
// ABI's deleting destructor. Neither side deletes an object through an interface (the
// component is deleted through its own type by DestroyObject), so the destructor itself
// is not virtual and not public.
template <typename Interface>
class OneDestructorSlot {
 public:
  // Ends the object and frees its storage when bit 0 of `flags` is set; answers the object.
  virtual void* scalarDeletingDestructor(unsigned flags) = 0;

 protected:
  ~OneDestructorSlot() = default;
};

}  // namespace abi

template <typename Interface>
using DestructorSlot = std::conditional_t<layout::kOneDestructorSlot,
                                          abi::OneDestructorSlot<Interface>,
                                          abi::VirtualDestructorSlots<Interface>>;

// A pointer and a 32-bit length: the length lies inside the value area, right after the
// pointer, not in the element count that follows the area.
struct NarrowTextValue {
  char* data;
  std::uint32_t length;
};
struct WideTextValue {
  char16_t* data;
  std::uint32_t length;
};
struct BlobValue {
  char* data;
  std::uint32_t length;
};

union VariantValue {
  std::int8_t i8;
  std::int16_t i16;
  std::int32_t i32;
  int intValue;
  unsigned int uintValue;
  std::int64_t i64;
  std::uint8_t u8;
  std::uint16_t u16;
  std::uint32_t u32;
  std::uint64_t u64;
  float r4;
  double r8;
  bool boolean;
  char narrowChar;
  char16_t wideChar;
  tVariant* variant;
  std::tm tm;
  NarrowTextValue narrow;
  WideTextValue wide;
  BlobValue blob;
};

struct tVariant {
  VariantValue value;
  std::uint32_t elementCount;
  std::uint16_t type;
};

// Interfaces of the component. Each begins with its destructor's slots; the host calls the
// operations by their position in this order. A class that implements one of them (or
// IAddInDefBase, IMemoryManager) defines scalarDeletingDestructor for the one-slot hosts.
class IInitDoneBase : public DestructorSlot<IInitDoneBase> {
 public:
  virtual bool Init(void* connection) = 0;
  virtual bool setMemManager(void* memoryManager) = 0;
  virtual long GetInfo() = 0;
  virtual void Done() = 0;
};

class ILanguageExtenderBase : public DestructorSlot<ILanguageExtenderBase> {
 public:
  virtual bool RegisterExtensionAs(char16_t** extensionName) = 0;
  virtual long GetNProps() = 0;
  virtual long FindProp(const char16_t* name) = 0;
  virtual const char16_t* GetPropName(long index, long alias) = 0;
  virtual bool GetPropVal(long index, tVariant* value) = 0;
  virtual bool SetPropVal(long index, tVariant* value) = 0;
  virtual bool IsPropReadable(long index) = 0;
  virtual bool IsPropWritable(long index) = 0;
  virtual long GetNMethods() = 0;
  virtual long FindMethod(const char16_t* name) = 0;
  virtual const char16_t* GetMethodName(long index, long alias) = 0;
  virtual long GetNParams(long index) = 0;
  virtual bool GetParamDefValue(long method, long param, tVariant* value) = 0;
  virtual bool HasRetVal(long index) = 0;
  virtual bool CallAsProc(long method, tVariant* params, long count) = 0;
  virtual bool CallAsFunc(long method, tVariant* result, tVariant* params, long count) = 0;
};

class LocaleBase : public DestructorSlot<LocaleBase> {
 public:
  virtual void SetLocale(const char16_t* locale) = 0;
};

class UserLanguageBase : public DestructorSlot<UserLanguageBase> {
 public:
  virtual void SetUserInterfaceLanguageCode(const char16_t* code) = 0;
};

// The object the host holds; its pointer is the one GetClassObject hands out.
class IComponentBase : public IInitDoneBase,
                       public ILanguageExtenderBase,
                       public LocaleBase,
                       public UserLanguageBase {};

// Interfaces of the host.
struct IInterface {};

enum HostInterfaceId : int {
  kHostMsgBox = 0,
  kHostPlatformInfo = 1,
  kHostAttachedInfo = 2,
};

class IAddInDefBase : public DestructorSlot<IAddInDefBase> {
 public:
  virtual bool AddError(unsigned short code, const char16_t* source, const char16_t* description,
                        long statusCode) = 0;
  virtual bool Read(char16_t* name, tVariant* value, long* errorCode, char16_t** errorText) = 0;
  virtual bool Write(char16_t* name, tVariant* value) = 0;
  virtual bool RegisterProfileAs(char16_t* name) = 0;
  virtual bool SetEventBufferDepth(long depth) = 0;
  virtual long GetEventBufferDepth() = 0;
  virtual bool ExternalEvent(char16_t* source, char16_t* message, char16_t* data) = 0;
  virtual void CleanEventBuffer() = 0;
  virtual bool SetStatusLine(char16_t* text) = 0;
  virtual void ResetStatusLine() = 0;
};

class IAddInDefBaseEx : public IAddInDefBase {
 public:
  virtual IInterface* GetInterface(HostInterfaceId id) = 0;
};

class IMemoryManager : public DestructorSlot<IMemoryManager> {
 public:
  virtual bool AllocMemory(void** block, unsigned long bytes) = 0;
  virtual void FreeMemory(void** block) = 0;
};

// No destructor slot: the host owns the object and never deletes it through this interface.
class IMsgBox : public IInterface {
 public:
  virtual bool Confirm(const char16_t* text, tVariant* answer) = 0;
  virtual bool Alert(const char16_t* text) = 0;

 protected:
  ~IMsgBox() = default;
};

struct PlatformInfo {
  const char16_t* version;
  const char16_t* userAgent;
  int applicationKind;
};

class IPlatformInfo : public IInterface {
 public:
  virtual const PlatformInfo* GetPlatformInfo() = 0;

 protected:
  ~IPlatformInfo() = default;
};

// Results of the capability exports; int-sized, as the host reads them.
enum AppCapabilities : int {
  kAppCapabilitiesInvalid = -1,
  kAppCapabilities1 = 1,
  kAppCapabilities2 = 2,
  kAppCapabilities3 = 3,
};

enum AttachType : int {
  kAttachNotIsolated = 1,
  kAttachIsolated = 2,
  kAttachAny = 3,
};

// The exports as the host resolves them by name.
using GetClassNamesFn = const char16_t* (*)();
using GetClassObjectFn = long (*)(const char16_t* className, IComponentBase** component);
using DestroyObjectFn = long (*)(IComponentBase** component);
using GetAttachTypeFn = AttachType (*)();
using SetPlatformCapabilitiesFn = AppCapabilities (*)(AppCapabilities capabilities);

// The layout the host expects: a 56-byte struct tm on Linux x86-64 and Android x86-64, a
// 44-byte one on Linux i386, a 36-byte one padded to 40 on Windows x64.
namespace layout {
constexpr std::size_t kValueArea = kLp64 ? 56 : kIlp32 ? 44 : 40;
constexpr std::size_t kVariantSize = kLp64 ? 64 : kIlp32 ? 52 : 48;
}  // namespace layout

static_assert(layout::kLp64 || layout::kIlp32 || layout::kLlp64, "unknown data model");
static_assert(sizeof(char16_t) == 2 && sizeof(bool) == 1, "16-bit text units, one-byte bool");
static_assert(sizeof(AppCapabilities) == 4 && sizeof(AttachType) == 4, "int-sized enums");
static_assert(sizeof(unsigned long) == sizeof(long), "AllocMemory's byte count is long-sized");
static_assert(sizeof(VariantValue) == layout::kValueArea, "tVariant value area");
static_assert(sizeof(tVariant) == layout::kVariantSize, "tVariant size is the array stride");
static_assert(offsetof(tVariant, value) == 0, "value area first");
static_assert(offsetof(tVariant, value.wide.data) == 0, "text pointer at the start");
static_assert(offsetof(tVariant, value.wide.length) == sizeof(void*), "length after pointer");
static_assert(offsetof(tVariant, value.narrow.length) == sizeof(void*), "length after pointer");
static_assert(offsetof(tVariant, value.blob.length) == sizeof(void*), "length after pointer");
static_assert(offsetof(tVariant, elementCount) == layout::kValueArea, "count after the area");
static_assert(offsetof(tVariant, type) == layout::kValueArea + 4, "type code after the count");

// Windows x64 spelled out: the 48-byte record, a 32-bit long, 16-bit text units on both
// sides of the Win32 calls, and no C++ virtual destructor in any host-facing table.
static_assert(!layout::kOneDestructorSlot ||
                  (sizeof(tVariant) == 48 && sizeof(long) == 4 && sizeof(wchar_t) == 2),
              "Windows x64 layout");
static_assert(std::has_virtual_destructor_v<IInitDoneBase> != layout::kOneDestructorSlot &&
                  std::has_virtual_destructor_v<ILanguageExtenderBase> !=
                      layout::kOneDestructorSlot &&
                  std::has_virtual_destructor_v<LocaleBase> != layout::kOneDestructorSlot &&
                  std::has_virtual_destructor_v<UserLanguageBase> != layout::kOneDestructorSlot &&
                  std::has_virtual_destructor_v<IAddInDefBase> != layout::kOneDestructorSlot &&
                  std::has_virtual_destructor_v<IMemoryManager> != layout::kOneDestructorSlot,
              "the destructor's slots follow the host's ABI");
// One pointer per interface, no data: the host finds each interface at the next pointer.
static_assert(sizeof(IComponentBase) == 4 * sizeof(void*), "four table pointers, no data");

}  // namespace zr24_addin
