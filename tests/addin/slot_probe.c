/* Calls chosen slots of the component's interfaces by index, the way a host built against
 * the platform's own declarations does: through the raw tables of function pointers, with a
 * value record laid out by hand. Nothing of the add-in's C++ declarations is used, so a
 * declaration that moves a slot or changes the record's size fails here.
 * Usage: zr24_addin_slot_probe <add-in library>; exit status 0 when every check holds. */
#include <dlfcn.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <uchar.h>

typedef void (*Slot)(void);

/* Value record: value area, 32-bit element count, 16-bit type code. A string is a pointer
 * followed by a 32-bit length inside the value area. */
#define VALUE_AREA (sizeof(long) == 8 ? 56u : (sizeof(void*) == 4 ? 44u : 40u))
#define VARIANT_SIZE (sizeof(long) == 8 ? 64u : (sizeof(void*) == 4 ? 52u : 48u))
#define TYPE_OFFSET (VALUE_AREA + 4u)
#define MAX_VARIANT 64u

typedef struct {
  _Alignas(8) unsigned char bytes[MAX_VARIANT];
} Variant;

/* The Itanium ABI gives each virtual destructor two slots: an interface's first own
 * operation is slot 2. */
enum { kInitDone = 0, kLanguageExtender = 1, kLocale = 2, kUserLanguage = 3 };

static int g_failures = 0;

static void check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "slot_probe: FAILED %s\n", what);
    ++g_failures;
  }
}

static void* baseOf(void* object, int base) { return (char*)object + base * sizeof(void*); }

static Slot slotOf(void* object, int base, int slot) {
  Slot* table = *(Slot**)baseOf(object, base);
  return table[slot];
}

static uint16_t typeOf(const unsigned char* variant) {
  uint16_t type;
  memcpy(&type, variant + TYPE_OFFSET, sizeof type);
  return type;
}

static void setText(unsigned char* variant, const char16_t* text) {
  uint32_t length = 0;
  uint16_t type = 22;
  while (text[length] != 0) ++length;
  memset(variant, 0, VARIANT_SIZE);
  memcpy(variant, &text, sizeof text);
  memcpy(variant + sizeof(void*), &length, sizeof length);
  memcpy(variant + TYPE_OFFSET, &type, sizeof type);
}

static int textEquals(const unsigned char* variant, const char16_t* expected) {
  const char16_t* text;
  uint32_t length;
  uint32_t n = 0;
  memcpy(&text, variant, sizeof text);
  memcpy(&length, variant + sizeof(void*), sizeof length);
  while (expected[n] != 0) ++n;
  return typeOf(variant) == 22 && text != NULL && length == n &&
         memcmp(text, expected, n * sizeof(char16_t)) == 0 && text[n] == 0;
}

static int unitsEqual(const char16_t* a, const char16_t* b) {
  if (a == NULL) return 0;
  while (*a != 0 && *a == *b) ++a, ++b;
  return *a == *b;
}

/* The host's memory manager: destructor slots, AllocMemory, FreeMemory. */
static void noDestructor(void* self) { (void)self; }
static bool allocMemory(void* self, void** block, unsigned long bytes) {
  (void)self;
  *block = calloc(1, bytes + 2);
  return *block != NULL;
}
static void freeMemory(void* self, void** block) {
  (void)self;
  free(*block);
}
static Slot g_memoryTable[] = {(Slot)noDestructor, (Slot)noDestructor, (Slot)allocMemory,
                               (Slot)freeMemory};
static struct {
  Slot* table;
} g_memory = {g_memoryTable};

/* A connection object whose operations are never called during these checks. */
static void unexpectedCall(void) {
  fprintf(stderr, "slot_probe: the component called its connection\n");
  abort();
}
static Slot g_connectionTable[16] = {(Slot)noDestructor, (Slot)noDestructor, unexpectedCall,
                                     unexpectedCall, unexpectedCall, unexpectedCall,
                                     unexpectedCall, unexpectedCall, unexpectedCall,
                                     unexpectedCall, unexpectedCall, unexpectedCall,
                                     unexpectedCall, unexpectedCall, unexpectedCall,
                                     unexpectedCall};
static struct {
  Slot* table;
} g_connection = {g_connectionTable};

typedef long (*GetClassObjectFn)(const char16_t*, void**);
typedef long (*DestroyObjectFn)(void**);
typedef bool (*PointerFn)(void*, void*);
typedef long (*LongFn)(void*);
typedef void (*VoidFn)(void*);
typedef long (*FindFn)(void*, const char16_t*);
typedef long (*IndexLongFn)(void*, long);
typedef bool (*IndexBoolFn)(void*, long);
typedef const char16_t* (*NameFn)(void*, long, long);
typedef bool (*ExtensionFn)(void*, char16_t**);
typedef bool (*DefValueFn)(void*, long, long, void*);
typedef bool (*ProcFn)(void*, long, void*, long);
typedef bool (*FuncFn)(void*, long, void*, void*, long);
typedef void (*TextFn)(void*, const char16_t*);

static bool callFunc(void* object, long method, unsigned char* result, Variant* params, long count) {
  void* self = baseOf(object, kLanguageExtender);
  memset(result, 0, VARIANT_SIZE);
  /* The parameters lie VARIANT_SIZE bytes apart, as the host lays them out. */
  unsigned char packed[2 * MAX_VARIANT];
  for (long i = 0; i < count; ++i) memcpy(packed + i * VARIANT_SIZE, params[i].bytes, VARIANT_SIZE);
  const bool answer = ((FuncFn)slotOf(object, kLanguageExtender, 17))(
      self, method, result, count > 0 ? packed : NULL, count);
  for (long i = 0; i < count; ++i) memcpy(params[i].bytes, packed + i * VARIANT_SIZE, VARIANT_SIZE);
  return answer;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "slot_probe: %s\n", dlerror());
    return 1;
  }
  GetClassObjectFn getClassObject = (GetClassObjectFn)(uintptr_t)dlsym(library, "GetClassObject");
  DestroyObjectFn destroyObject = (DestroyObjectFn)(uintptr_t)dlsym(library, "DestroyObject");
  check(getClassObject != NULL && destroyObject != NULL, "exports resolved");
  if (g_failures != 0) return 1;

  void* object = NULL;
  check(getClassObject(u"ZefaP_44", &object) == 1 && object != NULL, "GetClassObject");
  if (g_failures != 0) return 1;
  void* initDone = baseOf(object, kInitDone);
  void* extender = baseOf(object, kLanguageExtender);

  check(((LongFn)slotOf(object, kInitDone, 4))(initDone) == 2000, "IInitDoneBase slot 4 GetInfo");
  check(((PointerFn)slotOf(object, kInitDone, 2))(initDone, &g_connection), "slot 2 Init");
  check(((PointerFn)slotOf(object, kInitDone, 3))(initDone, &g_memory), "slot 3 setMemManager");

  char16_t* extension = NULL;
  check(((ExtensionFn)slotOf(object, kLanguageExtender, 2))(extender, &extension) &&
            unitsEqual(extension, u"ZefaP_44"),
        "ILanguageExtenderBase slot 2 RegisterExtensionAs");
  free(extension);
  check(((LongFn)slotOf(object, kLanguageExtender, 3))(extender) == 0, "slot 3 GetNProps");
  check(((FindFn)slotOf(object, kLanguageExtender, 4))(extender, u"X") == -1, "slot 4 FindProp");
  check(((LongFn)slotOf(object, kLanguageExtender, 10))(extender) == 32, "slot 10 GetNMethods");
  check(((FindFn)slotOf(object, kLanguageExtender, 11))(extender, u"GetDataKKT") == 29,
        "slot 11 FindMethod");
  char16_t* name = (char16_t*)((NameFn)slotOf(object, kLanguageExtender, 12))(extender, 29, 1);
  check(unitsEqual(name, u"ПолучитьПараметрыККТ"), "slot 12 GetMethodName");
  free(name);
  check(((IndexLongFn)slotOf(object, kLanguageExtender, 13))(extender, 9) == 5, "slot 13 GetNParams");
  unsigned char value[MAX_VARIANT] = {0};
  check(!((DefValueFn)slotOf(object, kLanguageExtender, 14))(extender, 0, 0, value),
        "slot 14 GetParamDefValue");
  check(((IndexBoolFn)slotOf(object, kLanguageExtender, 15))(extender, 0), "slot 15 HasRetVal");
  check(!((ProcFn)slotOf(object, kLanguageExtender, 16))(extender, 1, NULL, 0), "slot 16 CallAsProc");

  unsigned char result[MAX_VARIANT];
  int32_t number = 0;
  check(callFunc(object, 1, result, NULL, 0), "slot 17 CallAsFunc GetInterfaceRevision");
  memcpy(&number, result, sizeof number);
  check(typeOf(result) == 3 && number == 4007, "revision 4007 as a 32-bit integer");

  /* Two parameters: the second is read one record size after the first. */
  Variant params[2];
  setText(params[0].bytes, u"en");
  setText(params[1].bytes, u"<Localization><String id=\"p\"/></Localization>");
  check(callFunc(object, 3, result, params, 2) && typeOf(result) == 11 && result[0] == 1,
        "SetLocalization with two strings");
  memset(params[0].bytes, 0, VARIANT_SIZE);
  check(callFunc(object, 5, result, params, 1) &&
            textEquals(params[0].bytes, u"<Localization><String id=\"p\"/></Localization>"),
        "GetLocalizationPattern writes the string and its length");
  char16_t* pattern;
  memcpy(&pattern, params[0].bytes, sizeof pattern);
  free(pattern);

  ((TextFn)slotOf(object, kLocale, 2))(baseOf(object, kLocale), u"en_US");
  ((TextFn)slotOf(object, kUserLanguage, 2))(baseOf(object, kUserLanguage), u"en");
  check(!callFunc(object, 99, result, NULL, 0), "CallAsFunc of an unknown method");
  memset(params[0].bytes, 0, VARIANT_SIZE);
  check(callFunc(object, 2, result, params, 1), "GetLastError");
  memcpy(&number, result, sizeof number);
  check(typeOf(result) == 3 && number == 1005, "last error code 1005");
  check(textEquals(params[0].bytes, u"Method cannot be called as function"),
        "LocaleBase slot 2 and UserLanguageBase slot 2 chose English");
  memcpy(&pattern, params[0].bytes, sizeof pattern);
  free(pattern);

  ((VoidFn)slotOf(object, kInitDone, 5))(initDone);
  check(((NameFn)slotOf(object, kLanguageExtender, 12))(extender, 0, 0) == NULL,
        "slot 5 Done forgot the memory manager");
  check(destroyObject(&object) == 0 && object == NULL, "DestroyObject");
  if (g_failures == 0) printf("slot_probe: all checks passed (record size %u)\n", VARIANT_SIZE);
  return g_failures == 0 ? 0 : 1;
}
