/*
 * Tests the helpers that depend on whether the fiscal storage is usable. isFnAvailable and
 * isNonFiscalMode answer from the session's cached fnAvailable flag alone. Each apply...FnDefaults
 * function takes a record or cache and blanks or neutralises only its fiscal-storage fields,
 * leaving the fields the register itself owns. Every test fills the fields with non-default values
 * first, so that each field is seen either reset or kept.
 */
#include "driver/fn_availability.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace fn = zr24_driver::fn_availability;
namespace dto = zr24_contracts::dto;

// A default-constructed session has fnAvailable false, so it counts as non-fiscal, and the two
// helpers answer oppositely in both states checked here.
TEST(FnAvailability, FollowsTheCachedFlagOfTheCopy) {
  zr24_driver::DeviceSession session;  // status never read
  EXPECT_FALSE(fn::isFnAvailable(session));
  EXPECT_TRUE(fn::isNonFiscalMode(session));
  session.statusCache.fnAvailable = true;
  EXPECT_TRUE(fn::isFnAvailable(session));
  EXPECT_FALSE(fn::isNonFiscalMode(session));
  // Only the derived flag counts, not a status word the copy may hold.
  session.statusCache.cStatus = 0x02;
  // The answer stays true after the status word changes, so the helper reads only fnAvailable and
  // never cStatus.
  EXPECT_TRUE(fn::isFnAvailable(session));
}

// Only ffdVersionKkt and ffdVersionFn are cleared; loaded stays true, and the marking flag,
// firmware, serial number and address are kept as set.
TEST(FnDefaults, KktInfoCacheLosesOnlyTheFfdVersions) {
  zr24_driver::KktInfoCache cache;
  cache.ffdVersionKkt = "1.0.5";
  cache.ffdVersionFn = "1.2";
  cache.isMarking = true;
  cache.firmwareVersion = "665.4.35";
  cache.kktSerialNumber = "0123456789";
  // "{nl}" is the separator between the two address lines, in the same form the register
  // information cache stores.
  cache.saleAddress = "Москва{nl}ул. Ленина, 1";
  cache.loaded = true;
  fn::applyKktInfoCacheFnDefaults(cache);
  EXPECT_EQ("", cache.ffdVersionKkt);
  EXPECT_EQ("", cache.ffdVersionFn);
  EXPECT_TRUE(cache.isMarking);
  EXPECT_EQ("665.4.35", cache.firmwareVersion);
  EXPECT_EQ("0123456789", cache.kktSerialNumber);
  EXPECT_EQ("Москва{nl}ул. Ленина, 1", cache.saleAddress);
  EXPECT_TRUE(cache.loaded);
}

// Every pointer may be null and is skipped; each non-null one is reset, bools to false and the
// string to empty.
TEST(FnDefaults, WarningFieldsSkipNullPointers) {
  fn::applyFnWarningFieldsDefaults(nullptr, nullptr, nullptr, nullptr);  // must not crash
  bool error = true;
  bool overflow = true;
  bool fail = true;
  std::string validity = "31.12.2030";
  // Only the validity string is given here, so only it changes.
  fn::applyFnWarningFieldsDefaults(nullptr, nullptr, nullptr, &validity);
  EXPECT_EQ("", validity);
  fn::applyFnWarningFieldsDefaults(&error, nullptr, &fail, nullptr);
  EXPECT_FALSE(error);
  // overflow was passed as null, so it keeps its true value while the two flags given beside it
  // are cleared.
  EXPECT_TRUE(overflow);
  EXPECT_FALSE(fail);
}

// fiscal, both FFD versions, the fiscal storage serial, the document number and the date are
// cleared; the register's number, serial, firmware, INN and marking flag stay.
TEST(FnDefaults, RegisterTableLosesOnlyTheFnFields) {
  dto::TableParametersKktDto record;
  record.kktNumber = "0000000001050079";
  record.kktSerialNumber = "0123456789";
  record.firmwareVersion = "665.4.35";
  record.fiscal = true;
  record.ffdVersionFn = "1.2";
  record.ffdVersionKkt = "1.2";
  record.fnSerialNumber = "9999078900001234";
  record.documentNumber = "42";
  record.dateTime = "2024-03-15 10:30:45";
  record.inn = "1234567894";
  record.isMarking = true;
  fn::applyTableParametersKktFnDefaults(record);
  EXPECT_FALSE(record.fiscal);
  EXPECT_EQ("", record.ffdVersionFn);
  EXPECT_EQ("", record.ffdVersionKkt);
  EXPECT_EQ("", record.fnSerialNumber);
  EXPECT_EQ("", record.documentNumber);
  EXPECT_EQ("", record.dateTime);
  EXPECT_EQ("0000000001050079", record.kktNumber);
  EXPECT_EQ("0123456789", record.kktSerialNumber);
  EXPECT_EQ("665.4.35", record.firmwareVersion);
  EXPECT_EQ("1234567894", record.inn);
  EXPECT_TRUE(record.isMarking);
}

// Even a failed SHIFT_ALREADY_OPEN record becomes a success with shiftState 1 and message
// SHIFT_OPENED, with the number, the date and every fiscal storage flag blanked.
TEST(FnDefaults, OpenShiftAnswersAnOpenedShiftWithoutFigures) {
  dto::OpenShiftResponseDto record;
  record.success = false;
  record.shiftNumber = 17;
  record.dateTime = "2024-03-15T10:30:45";
  record.shiftState = 2;
  record.fnError = record.fnOverflow = record.fnFail = true;
  record.fnValidityDate = "2030-12-31";
  record.message = "SHIFT_ALREADY_OPEN";
  fn::applyOpenShiftFnDefaults(record);
  EXPECT_TRUE(record.success);
  EXPECT_EQ(0, record.shiftNumber);
  EXPECT_EQ("", record.dateTime);
  EXPECT_EQ(1, record.shiftState);
  EXPECT_FALSE(record.fnError);
  EXPECT_FALSE(record.fnOverflow);
  EXPECT_FALSE(record.fnFail);
  EXPECT_EQ("", record.fnValidityDate);
  EXPECT_EQ("SHIFT_OPENED", record.message);
}

// Shift and check numbers, the backlog and every operation counter are zeroed, while
// documentsCounter and cashBalance, which belong to the register, are kept.
TEST(FnDefaults, CurrentStatusKeepsTheRegistersOwnCounters) {
  dto::GetCurrentStatusResponseDto record;
  record.shiftNumber = 5;
  record.checkNumber = 6;
  record.shiftClosingCheckNumber = 7;
  record.dateTime = "2024-03-15T10:30:45";
  record.shiftState = 2;
  record.documentsCounter = 321;
  record.cashBalance = 150.5;
  record.backlogDocumentsCounter = 3;
  record.backlogDocumentFirstNumber = 40;
  record.backlogDocumentFirstDateTime = "2024-03-14T09:00:00";
  record.fnError = record.fnOverflow = record.fnFail = true;
  record.fnValidityDate = "2030-12-31";
  // Each entry of counters gets non-zero check and correction counts and sums, so that zeroing is
  // visible in every array slot.
  for (dto::OperationCounters& c : record.counters) c = {9, 99.5, 8, 88.25};
  fn::applyCurrentStatusFnDefaults(record);
  EXPECT_EQ(0, record.shiftNumber);
  EXPECT_EQ(0, record.checkNumber);
  EXPECT_EQ(0, record.shiftClosingCheckNumber);
  EXPECT_EQ("", record.dateTime);
  EXPECT_EQ(1, record.shiftState);
  EXPECT_EQ(0, record.backlogDocumentsCounter);
  EXPECT_EQ(0, record.backlogDocumentFirstNumber);
  EXPECT_EQ("", record.backlogDocumentFirstDateTime);
  EXPECT_FALSE(record.fnError || record.fnOverflow || record.fnFail);
  EXPECT_EQ("", record.fnValidityDate);
  for (const dto::OperationCounters& c : record.counters) {
    EXPECT_EQ(0, c.checkCount);
    EXPECT_EQ(0.0, c.totalChecksAmount);
    EXPECT_EQ(0, c.correctionCheckCount);
    EXPECT_EQ(0.0, c.totalCorrectionChecksAmount);
  }
  EXPECT_EQ(321, record.documentsCounter);
  EXPECT_EQ(150.5, record.cashBalance);
}

}  // namespace
