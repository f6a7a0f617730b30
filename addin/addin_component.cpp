/*
 * Implements the Native API object that 1C drives. Each interface method wraps its work in
 * guardedApiCall or guardedApiCallVoid, so a call leaves trace lines and an exception becomes a
 * fixed fallback instead of reaching the host. Init and setMemManager store the host's connection
 * and memory manager, Done clears both, and text handed back to the host is copied into blocks
 * from that manager. Method lookups go through methods_; CallAsFunc and CallAsProc run the entry's
 * member-function handler and log its IN parameters before the call and its OUT parameters after
 * it. Failures found here are recorded in facade_'s last error.
 */
#include "addin/addin_component.h"

#include <cstring>
#include <exception>
#include <string>

#include "addin/guard_log.h"
#include "addin/variant_access.h"
#include "addin/variant_dump.h"
#include "logging/logger.h"

namespace zr24_addin {

namespace {

using zr24_logging::LogLevel;

constexpr char kLogComponent[] = "Zr24AddInComponent";
constexpr char16_t kExtensionName[] = u"ZefaP_44";
constexpr long kComponentInfo = 2000;  // Native API version 2.0

// The default onException: it ignores the text, so only CallAsFunc, which passes its own callback,
// reacts to an exception beyond logging it.
void noteNothing(std::string_view) noexcept {}

// Runs one operation's work: "enter" and "exit" trace lines around it, and on an exception
// an error line, "exit_fallback" and the fallback. `onException` sees the exception's text
// (empty for an exception that is not a std::exception) between the two; it must not throw.
template <typename T, typename Work, typename Note = decltype(&noteNothing)>
T guardedApiCall(std::string_view name, T fallback, Work&& work, Note onException = &noteNothing) noexcept {
  logSafely(LogLevel::kTrace, kLogComponent, name, "enter");
  try {
    T result = work();
    logSafely(LogLevel::kTrace, kLogComponent, name, "exit");
    return result;
  } catch (const std::exception& e) {
    logSafely(LogLevel::kError, kLogComponent, name, "Unhandled std::exception: ", e.what());
    onException(e.what());
  } catch (...) {
    logSafely(LogLevel::kError, kLogComponent, name, "Unhandled unknown exception");
    onException({});
  }
  logSafely(LogLevel::kTrace, kLogComponent, name, "exit_fallback");
  return fallback;
}

// The same for operations without a result. After a std::exception only the error line is
// written; after any other exception the error line and "exit_fallback".
template <typename Work>
void guardedApiCallVoid(std::string_view name, Work&& work) noexcept {
  logSafely(LogLevel::kTrace, kLogComponent, name, "enter");
  try {
    work();
    logSafely(LogLevel::kTrace, kLogComponent, name, "exit");
  } catch (const std::exception& e) {
    logSafely(LogLevel::kError, kLogComponent, name, "Unhandled std::exception: ", e.what());
  } catch (...) {
    logSafely(LogLevel::kError, kLogComponent, name, "Unhandled unknown exception");
    logSafely(LogLevel::kTrace, kLogComponent, name, "exit_fallback");
  }
}

void logInfo(std::string_view function, const std::string& message) {
  zr24_logging::Logger::instance().log(LogLevel::kInfo, kLogComponent, function, message);
}

}  // namespace

Zr24AddInComponent::Zr24AddInComponent() { registerMethods(); }

Zr24AddInComponent::~Zr24AddInComponent() = default;

void* Zr24AddInComponent::scalarDeletingDestructor(unsigned flags) noexcept {
  // Bit 0 of flags chooses between destroying and freeing the object and running the destructor
  // alone; the same address is returned either way.
  if ((flags & 1U) != 0) {
    delete this;
  } else {
    this->~Zr24AddInComponent();
  }
  return this;
}

bool Zr24AddInComponent::Init(void* connection) noexcept {
  return guardedApiCall("Init", false, [&] {
    // The pointer is stored even when it is null, so a second Init with null also drops an earlier
    // connection.
    connection_ = static_cast<IAddInDefBase*>(connection);
    const bool ok = connection_ != nullptr;
    // The info line is written on success and failure alike; the paramDump marker is a fixed text.
    logInfo("Init", std::string("ok=") + (ok ? "true" : "false") + " paramDump=enabled_v2");
    return ok;
  });
}

bool Zr24AddInComponent::setMemManager(void* memoryManager) noexcept {
  return guardedApiCall("setMemManager", false, [&] {
    memoryManager_ = static_cast<IMemoryManager*>(memoryManager);
    // A null manager answers false. RegisterExtensionAs and copyToHostMemory both return nothing
    // until a manager is set.
    return memoryManager_ != nullptr;
  });
}

long Zr24AddInComponent::GetInfo() noexcept {
  // The fallback equals the answer, so the host reads the same version even if the work throws.
  return guardedApiCall("GetInfo", kComponentInfo, [] { return kComponentInfo; });
}

void Zr24AddInComponent::Done() noexcept {
  guardedApiCallVoid("Done", [&] {
    // After Done, copyToHostMemory returns null, so GetMethodName answers null until setMemManager
    // is called again.
    connection_ = nullptr;
    memoryManager_ = nullptr;
  });
}

bool Zr24AddInComponent::RegisterExtensionAs(char16_t** extensionName) noexcept {
  return guardedApiCall("RegisterExtensionAs", false, [&] {
    bool ok = false;
    if (memoryManager_ != nullptr && extensionName != nullptr) {
      void* block = nullptr;
      // sizeof covers the terminating null: 8 units of name plus 1 gives 9 units, or 18 bytes. The
      // name is copied only when the host grants the block.
      if (allocateHostMemory(memoryManager_, &block, sizeof kExtensionName)) {
        std::memcpy(block, kExtensionName, sizeof kExtensionName);
        *extensionName = static_cast<char16_t*>(block);
        ok = true;
      }
    }
    logInfo("RegisterExtensionAs", std::string("ok=") + (ok ? "true" : "false"));
    return ok;
  });
}

// The component exposes no properties. This count and every property query below answer 0, -1,
// null or false, the same values as their fallbacks.
long Zr24AddInComponent::GetNProps() noexcept {
  return guardedApiCall("GetNProps", 0L, [] { return 0L; });
}

long Zr24AddInComponent::FindProp(const char16_t* /*name*/) noexcept {
  return guardedApiCall("FindProp", -1L, [] { return -1L; });
}

const char16_t* Zr24AddInComponent::GetPropName(long /*index*/, long /*alias*/) noexcept {
  return guardedApiCall<const char16_t*>("GetPropName", nullptr, [] { return nullptr; });
}

bool Zr24AddInComponent::GetPropVal(long /*index*/, tVariant* /*value*/) noexcept {
  return guardedApiCall("GetPropVal", false, [] { return false; });
}

bool Zr24AddInComponent::SetPropVal(long /*index*/, tVariant* /*value*/) noexcept {
  return guardedApiCall("SetPropVal", false, [] { return false; });
}

bool Zr24AddInComponent::IsPropReadable(long /*index*/) noexcept {
  return guardedApiCall("IsPropReadable", false, [] { return false; });
}

bool Zr24AddInComponent::IsPropWritable(long /*index*/) noexcept {
  return guardedApiCall("IsPropWritable", false, [] { return false; });
}

long Zr24AddInComponent::GetNMethods() noexcept {
  // The count is the table's size, so valid indices are 0 to size minus 1.
  return guardedApiCall("GetNMethods", 0L, [&] { return static_cast<long>(methods_.size()); });
}

long Zr24AddInComponent::FindMethod(const char16_t* name) noexcept {
  return guardedApiCall("FindMethod", -1L, [&] { return findMethodIndexByName(name); });
}

const char16_t* Zr24AddInComponent::GetMethodName(long index, long alias) noexcept {
  return guardedApiCall<const char16_t*>("GetMethodName", nullptr, [&]() -> const char16_t* {
    const MethodEntry* entry = findMethodEntryByIndex(index);
    if (entry == nullptr) return nullptr;
    // Alias 0 selects the English name and alias 1 the Russian one; any other alias, an unknown
    // index or a missing memory manager gives null.
    if (alias == 0) return copyToHostMemory(entry->nameEn);
    if (alias == 1) return copyToHostMemory(entry->nameRu);
    return nullptr;
  });
}

long Zr24AddInComponent::GetNParams(long index) noexcept {
  return guardedApiCall("GetNParams", 0L, [&] {
    const MethodEntry* entry = findMethodEntryByIndex(index);
    // An unknown index reports 0 parameters, not an error.
    return entry != nullptr ? entry->paramCount : 0L;
  });
}

bool Zr24AddInComponent::GetParamDefValue(long /*method*/, long /*param*/, tVariant* /*value*/) noexcept {
  // No parameter has a default value, so the host must pass every parameter.
  return guardedApiCall("GetParamDefValue", false, [] { return false; });
}

bool Zr24AddInComponent::HasRetVal(long index) noexcept {
  return guardedApiCall("HasRetVal", false, [&] {
    const MethodEntry* entry = findMethodEntryByIndex(index);
    return entry != nullptr && entry->hasRetVal;
  });
}

bool Zr24AddInComponent::CallAsProc(long method, tVariant* params, long count) noexcept {
  // Unlike CallAsFunc, an exception here only logs and answers false; the last error keeps
  // whatever value it had before.
  return guardedApiCall("CallAsProc", false, [&] { return callAsProcWork(method, params, count); });
}

// An exception that leaves a handler would otherwise leave the last error of an earlier
// call in place, and 1C would read "no error" for a call that failed.
bool Zr24AddInComponent::CallAsFunc(long method, tVariant* result, tVariant* params, long count) noexcept {
  // An empty text, which comes from a non-std exception or from a std::exception with an empty
  // what(), selects the 'unknown exception' wording. The whole body sits in a try block because
  // fromUtf8 or string building may throw, and guardedApiCall requires onException not to throw.
  const auto recordInternalError = [this](std::string_view what) noexcept {
    try {
      const std::u16string text = what.empty() ? std::u16string() : AddInFacade::fromUtf8(what);
      facade_.setLastError(1001,
                           u"Внутренняя ошибка компоненты: " + (what.empty() ? u"неизвестное исключение" : text),
                           u"Internal component error: " + (what.empty() ? u"unknown exception" : text));
    } catch (...) {
    }
  };
  return guardedApiCall(
      "CallAsFunc", false, [&] { return callAsFuncWork(method, result, params, count); },
      recordInternalError);
}

void Zr24AddInComponent::SetLocale(const char16_t* locale) noexcept {
  // The facade keeps the text; together with the interface language it decides which language
  // getLastErrorDescription returns.
  guardedApiCallVoid("SetLocale", [&] { facade_.setLocale(locale); });
}

void Zr24AddInComponent::SetUserInterfaceLanguageCode(const char16_t* code) noexcept {
  guardedApiCallVoid("SetUserInterfaceLanguageCode", [&] { facade_.setUserLanguage(code); });
}

bool Zr24AddInComponent::callAsFuncWork(long method, tVariant* result, tVariant* params, long count) {
  // Without a result buffer no handler runs; error 1004 is recorded instead.
  if (result == nullptr) {
    facade_.setLastError(1004, u"Буфер результата не передан", u"Result buffer is not provided");
    logInfo("CallAsFunc", "methodId=" + std::to_string(method) + " ok=false reason=no_ret_buffer");
    return false;
  }
  const MethodEntry* entry = findMethodEntryByIndex(method);
  // An index outside the table, or an entry that has only a procedure handler, is refused with
  // 1005.
  if (entry == nullptr || entry->funcHandler == nullptr) {
    facade_.setLastError(1005, u"Метод не поддерживает вызов как функция",
                         u"Method cannot be called as function");
    logInfo("CallAsFunc", "methodId=" + std::to_string(method) + " ok=false");
    return false;
  }
  const std::string name = AddInFacade::toUtf8(entry->nameEn);
  const std::string head = "name=" + name + " paramsCount=" + std::to_string(count);
  logInfo("CallAsFunc", head + " stage=begin inParams=[" +
                            dumpParamsByIndices(params, count, entry->inParamIndices) + "]");
  // The handler is called through the member pointer stored in the entry, and it records its own
  // last error.
  const bool answer = (this->*entry->funcHandler)(result, params, count);
  // The OUT parameters are dumped only after the handler has run, so the log shows the values it
  // wrote back.
  const std::string outDump = dumpParamsByIndices(params, count, entry->outParamIndices);
  // The code is read after the handler, so the end line shows the error it left, or 0 after a
  // success.
  const int code = facade_.getLastErrorCode();
  const std::string resultDump = dumpVariantValue(result);
  logInfo("CallAsFunc", head + " stage=end outParams=[" + outDump + "] retValue=[" + resultDump +
                            "] ok=" + (answer ? "true" : "false") +
                            " lastErrorCode=" + std::to_string(code));
  return answer;
}

bool Zr24AddInComponent::callAsProcWork(long method, tVariant* params, long count) {
  const MethodEntry* entry = findMethodEntryByIndex(method);
  // An entry with only a function handler is refused here with 1003.
  if (entry == nullptr || entry->procHandler == nullptr) {
    facade_.setLastError(1003, u"Метод не поддерживает вызов как процедура",
                         u"Method cannot be called as procedure");
    logInfo("CallAsProc", "methodId=" + std::to_string(method) + " ok=false");
    return false;
  }
  const std::string head =
      "name=" + AddInFacade::toUtf8(entry->nameEn) + " paramsCount=" + std::to_string(count);
  logInfo("CallAsProc", head + " stage=begin inParams=[" +
                            dumpParamsByIndices(params, count, entry->inParamIndices) + "]");
  const bool answer = (this->*entry->procHandler)(params, count);
  logInfo("CallAsProc", head + " stage=end outParams=[" +
                            dumpParamsByIndices(params, count, entry->outParamIndices) +
                            "] ok=" + (answer ? "true" : "false"));
  return answer;
}

char16_t* Zr24AddInComponent::copyToHostMemory(std::u16string_view text) {
  if (memoryManager_ == nullptr) return nullptr;
  void* block = nullptr;
  // One extra unit holds the terminator; for example, 5 units of text need (5+1)*2 = 12 bytes.
  const auto bytes = static_cast<unsigned long>((text.size() + 1) * sizeof(char16_t));
  if (!allocateHostMemory(memoryManager_, &block, bytes)) return nullptr;
  auto* units = static_cast<char16_t*>(block);
  // The copy is skipped for empty text, but the terminator below is always written, so an empty
  // text yields a one-unit block that holds only the null.
  if (!text.empty()) std::memcpy(units, text.data(), text.size() * sizeof(char16_t));
  units[text.size()] = u'\0';
  return units;
}

}  // namespace zr24_addin
