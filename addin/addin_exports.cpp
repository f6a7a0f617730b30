// The five C-linkage entry points the host looks up by name after loading the library.
// Each runs inside guardedExportCall; none lets an exception reach the host.

#include "addin/addin_component.h"
#include "addin/debugger_wait.h"
#include "addin/export_guard.h"
#include "addin/native_api.h"

namespace {

// The class list: names separated by "|"; this library offers one class.
const char16_t g_kClassNames[] = u"ZefaP_44";

}  // namespace

using zr24_addin::AppCapabilities;
using zr24_addin::AttachType;
using zr24_addin::IComponentBase;

extern "C" {

ZR24_ADDIN_EXPORT const char16_t* GetClassNames() noexcept {
  return zr24_addin::guardedExportCall<const char16_t*>("GetClassNames", nullptr,
                                                        [] { return g_kClassNames; });
}

// Every class name yields the one class. A slot that already holds an object keeps it.
// The developer's wait for a debugger (Windows) comes first, before the guard's lines.
ZR24_ADDIN_EXPORT long GetClassObject(const char16_t* /*className*/,
                                      IComponentBase** component) noexcept {
  zr24_addin::waitForDebuggerIfRequested();
  return zr24_addin::guardedExportCall<long>("GetClassObject", -1, [component]() -> long {
    if (component == nullptr) return -1;
    if (*component != nullptr) return 0;
    *component = new zr24_addin::Zr24AddInComponent();
    return 1;
  });
}

ZR24_ADDIN_EXPORT long DestroyObject(IComponentBase** component) noexcept {
  return zr24_addin::guardedExportCall<long>("DestroyObject", -1, [component]() -> long {
    if (component == nullptr || *component == nullptr) return -1;
    // Through the concrete type: the interfaces have no virtual destructor where the host's
    // ABI gives the destructor one slot (native_api.h).
    delete static_cast<zr24_addin::Zr24AddInComponent*>(*component);
    *component = nullptr;
    return 0;
  });
}

ZR24_ADDIN_EXPORT AttachType GetAttachType() noexcept {
  return zr24_addin::guardedExportCall<AttachType>("GetAttachType", zr24_addin::kAttachAny,
                                                   [] { return zr24_addin::kAttachAny; });
}

ZR24_ADDIN_EXPORT AppCapabilities SetPlatformCapabilities(AppCapabilities /*capabilities*/) noexcept {
  return zr24_addin::guardedExportCall<AppCapabilities>(
      "SetPlatformCapabilities", zr24_addin::kAppCapabilitiesInvalid,
      [] { return zr24_addin::kAppCapabilities3; });
}

}  // extern "C"
