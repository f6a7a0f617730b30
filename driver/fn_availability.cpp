/*
 * Decides whether the fiscal storage is usable from the session's cached status and, when it is
 * not, overwrites result records with neutral values so that operations can still answer with
 * complete documents. Each function only writes the fields it names; everything else in the record
 * stays as it was.
 */
#include "driver/fn_availability.h"

namespace zr24_driver::fn_availability {

// Reads only the cached flag; nothing is sent to the register, so the answer is as fresh as the
// copy passed in.
bool isFnAvailable(const DeviceSession& session) { return session.statusCache.fnAvailable; }

bool isNonFiscalMode(const DeviceSession& session) { return !isFnAvailable(session); }

void applyKktInfoCacheFnDefaults(KktInfoCache& cache) {
  cache.ffdVersionKkt.clear();
  cache.ffdVersionFn.clear();
}

void applyTableParametersKktFnDefaults(zr24_contracts::dto::TableParametersKktDto& record) {
  record.fiscal = false;
  record.ffdVersionFn.clear();
  record.ffdVersionKkt.clear();
  record.fnSerialNumber.clear();
  record.documentNumber.clear();
  record.dateTime.clear();
}

// Each output is optional; a caller clearing only some warning fields passes null for the rest.
void applyFnWarningFieldsDefaults(bool* error, bool* overflow, bool* fail,
                                  std::string* validityDate) {
  if (error != nullptr) *error = false;
  if (overflow != nullptr) *overflow = false;
  if (fail != nullptr) *fail = false;
  if (validityDate != nullptr) validityDate->clear();
}

void applyOpenShiftFnDefaults(zr24_contracts::dto::OpenShiftResponseDto& record) {
  record.success = true;
  record.shiftNumber = 0;
  record.dateTime.clear();
  // The same state value 1 is set here and in applyCurrentStatusFnDefaults.
  record.shiftState = 1;
  applyFnWarningFieldsDefaults(&record.fnError, &record.fnOverflow, &record.fnFail,
                               &record.fnValidityDate);
  record.message = "SHIFT_OPENED";
}

void applyCurrentStatusFnDefaults(zr24_contracts::dto::GetCurrentStatusResponseDto& record) {
  record.shiftNumber = 0;
  record.checkNumber = 0;
  record.shiftClosingCheckNumber = 0;
  record.dateTime.clear();
  record.shiftState = 1;
  record.backlogDocumentsCounter = 0;
  record.backlogDocumentFirstNumber = 0;
  record.backlogDocumentFirstDateTime.clear();
  applyFnWarningFieldsDefaults(&record.fnError, &record.fnOverflow, &record.fnFail,
                               &record.fnValidityDate);
  // Every counter element is replaced by a value-initialized OperationCounters; the number of
  // elements does not change.
  for (zr24_contracts::dto::OperationCounters& counters : record.counters) {
    counters = zr24_contracts::dto::OperationCounters{};
  }
}

}  // namespace zr24_driver::fn_availability
