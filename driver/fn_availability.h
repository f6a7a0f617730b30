// Whether a register's fiscal storage (FN) is usable, and the neutral values operations put
// into their results when it is not, so that 1C still receives complete documents. Pure
// functions over the records they are given; safe from any thread.
#pragma once

#include <string>

#include "contracts/fiscal_parameters_dto.h"
#include "contracts/result_dto.h"
#include "driver/device_session.h"

namespace zr24_driver::fn_availability {

// The fiscal storage was usable at the last status read before this copy was taken (false
// for a session whose status was never read). Take the copy after the operation's own
// status preparation.
bool isFnAvailable(const DeviceSession& session);
// The register works without a usable fiscal storage: the negation of isFnAvailable.
bool isNonFiscalMode(const DeviceSession& session);

// The register information without an FN: both FFD versions empty.
void applyKktInfoCacheFnDefaults(KktInfoCache& cache);

// GetDataKKT without an FN: not fiscal, no FFD versions, FN serial, document number or date.
void applyTableParametersKktFnDefaults(zr24_contracts::dto::TableParametersKktDto& record);
// Clears the FN warning flags and the validity date; a null pointer is skipped.
void applyFnWarningFieldsDefaults(bool* error, bool* overflow, bool* fail,
                                  std::string* validityDate);
// OpenShift without an FN: a successful "SHIFT_OPENED" answer with shift 0 in state 1.
void applyOpenShiftFnDefaults(zr24_contracts::dto::OpenShiftResponseDto& record);
// The status record without an FN: shift, check and backlog figures 0, state 1, every counter
// 0. The documents counter and the cash balance come from the register and stay.
void applyCurrentStatusFnDefaults(zr24_contracts::dto::GetCurrentStatusResponseDto& record);

}  // namespace zr24_driver::fn_availability
