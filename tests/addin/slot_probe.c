/* Calls chosen slots of the component's interfaces by index, the way a host built against
 * the platform's own declarations does: through the raw tables of function pointers, with a
 * value record laid out by hand. Nothing of the add-in's C++ declarations is used, so a
 * declaration that moves a slot or changes the record's size fails here.
 * Usage: zr24_addin_slot_probe <add-in library>; exit status 0 when every check holds. */
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <uchar.h>

#include "slot_probe_loader.h"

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

/* The slots of each interface's destructor: two in the Itanium ABI of the Linux hosts, one
 * (the scalar deleting destructor) in the Microsoft ABI of the Windows hosts. An
 * interface's first own operation follows them. The build says which. */
#ifndef DESTRUCTOR_SLOTS
#define DESTRUCTOR_SLOTS 2
#endif
enum { D = DESTRUCTOR_SLOTS };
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
static void* noDestructor(void* self) { return self; }
static bool allocMemory(void* self, void** block, unsigned long bytes) {
  (void)self;
  *block = calloc(1, bytes + 2);
  return *block != NULL;
}
static void freeMemory(void* self, void** block) {
  (void)self;
  free(*block);
}
static Slot g_memoryTable[D + 2];
static struct {
  Slot* table;
} g_memory = {g_memoryTable};

/* A connection object whose operations are never called during these checks. */
static void unexpectedCall(void) {
  fprintf(stderr, "slot_probe: the component called its connection\n");
  abort();
}
static Slot g_connectionTable[D + 14];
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
  const bool answer = ((FuncFn)slotOf(object, kLanguageExtender, D + 15))(
      self, method, result, count > 0 ? packed : NULL, count);
  for (long i = 0; i < count; ++i) memcpy(params[i].bytes, packed + i * VARIANT_SIZE, VARIANT_SIZE);
  return answer;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  for (int i = 0; i < D; ++i) g_memoryTable[i] = g_connectionTable[i] = (Slot)noDestructor;
  g_memoryTable[D] = (Slot)allocMemory;
  g_memoryTable[D + 1] = (Slot)freeMemory;
  for (int i = D; i < D + 14; ++i) g_connectionTable[i] = unexpectedCall;
  void* library = probeLoad(argv[1]);
  if (library == NULL) return 1;
  GetClassObjectFn getClassObject = (GetClassObjectFn)probeSymbol(library, "GetClassObject");
  DestroyObjectFn destroyObject = (DestroyObjectFn)probeSymbol(library, "DestroyObject");
  check(getClassObject != NULL && destroyObject != NULL, "exports resolved");
  if (g_failures != 0) return 1;

  void* object = NULL;
  check(getClassObject(u"ZefaP_44", &object) == 1 && object != NULL, "GetClassObject");
  if (g_failures != 0) return 1;
  void* initDone = baseOf(object, kInitDone);
  void* extender = baseOf(object, kLanguageExtender);

  check(((LongFn)slotOf(object, kInitDone, D + 2))(initDone) == 2000, "IInitDoneBase GetInfo");
  check(((PointerFn)slotOf(object, kInitDone, D + 0))(initDone, &g_connection), "Init");
  check(((PointerFn)slotOf(object, kInitDone, D + 1))(initDone, &g_memory), "setMemManager");

  char16_t* extension = NULL;
  check(((ExtensionFn)slotOf(object, kLanguageExtender, D + 0))(extender, &extension) &&
            unitsEqual(extension, u"ZefaP_44"),
        "ILanguageExtenderBase RegisterExtensionAs");
  free(extension);
  check(((LongFn)slotOf(object, kLanguageExtender, D + 1))(extender) == 0, "GetNProps");
  check(((FindFn)slotOf(object, kLanguageExtender, D + 2))(extender, u"X") == -1, "FindProp");
  check(((LongFn)slotOf(object, kLanguageExtender, D + 8))(extender) == 32, "GetNMethods");
  check(((FindFn)slotOf(object, kLanguageExtender, D + 9))(extender, u"GetDataKKT") == 29,
        "FindMethod");
  char16_t* name = (char16_t*)((NameFn)slotOf(object, kLanguageExtender, D + 10))(extender, 29, 1);
  check(unitsEqual(name, u"ПолучитьПараметрыККТ"), "GetMethodName");
  free(name);
  check(((IndexLongFn)slotOf(object, kLanguageExtender, D + 11))(extender, 9) == 5, "GetNParams");
  unsigned char value[MAX_VARIANT] = {0};
  check(!((DefValueFn)slotOf(object, kLanguageExtender, D + 12))(extender, 0, 0, value),
        "GetParamDefValue");
  check(((IndexBoolFn)slotOf(object, kLanguageExtender, D + 13))(extender, 0), "HasRetVal");
  check(!((ProcFn)slotOf(object, kLanguageExtender, D + 14))(extender, 1, NULL, 0), "CallAsProc");

  unsigned char result[MAX_VARIANT];
  int32_t number = 0;
  check(callFunc(object, 1, result, NULL, 0), "CallAsFunc GetInterfaceRevision");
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

  ((TextFn)slotOf(object, kLocale, D + 0))(baseOf(object, kLocale), u"en_US");
  ((TextFn)slotOf(object, kUserLanguage, D + 0))(baseOf(object, kUserLanguage), u"en");
  check(!callFunc(object, 99, result, NULL, 0), "CallAsFunc of an unknown method");
  memset(params[0].bytes, 0, VARIANT_SIZE);
  check(callFunc(object, 2, result, params, 1), "GetLastError");
  memcpy(&number, result, sizeof number);
  check(typeOf(result) == 3 && number == 1005, "last error code 1005");
  check(textEquals(params[0].bytes, u"Method cannot be called as function"),
        "LocaleBase SetLocale and UserLanguageBase SetUserInterfaceLanguageCode chose English");
  memcpy(&pattern, params[0].bytes, sizeof pattern);
  free(pattern);

  ((VoidFn)slotOf(object, kInitDone, D + 3))(initDone);
  check(((NameFn)slotOf(object, kLanguageExtender, D + 10))(extender, 0, 0) == NULL,
        "Done forgot the memory manager");
  check(destroyObject(&object) == 0 && object == NULL, "DestroyObject");
  if (g_failures == 0) {
    printf("slot_probe: all checks passed (record size %u, %d destructor slot(s))\n", VARIANT_SIZE,
           D);
  }
  return g_failures == 0 ? 0 : 1;
}
