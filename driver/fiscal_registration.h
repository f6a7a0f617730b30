// The registration parameters of the fiscal storage: turns 1C's ParametersFiscal of an
// OperationFN request into the record that the register's registration command carries
// (fields in the register's order, texts in CP866 cut to the register's widths, bit masks of
// taxation systems, agent types and register modes). Called by the core's fiscal-storage
// operation for a registration or re-registration. Pure: keeps no state, logs nothing, sends
// nothing, throws nothing on bad input; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "contracts/fiscal_parameters_dto.h"
#include "protocol/zr24_check_types.h"

namespace zr24_driver::fiscal {

// The line separator of 1C's multi-line texts.
constexpr std::string_view kNewLineDelimiter = "{nl}";

// Codes and texts of a refused build; 2 is the plain number the 1C interface expects.
constexpr int kFfd10ModeCode = 2009;
constexpr int kNoTaxationCode = 2;
constexpr int kInvalidInnCode = 2010;
constexpr int kInvalidRegNumberCode = 2011;
constexpr int kInvalidParameterCode = 2017;
constexpr std::string_view kInvalidRegNumberText = "Некорректный регистрационный номер ККТ";

struct FnRegistrationBuildResult {
  bool ok = false;
  int code = 0;                                        // 0 on success
  std::string message;                                 // empty on success
  zr24_protocol::FnRegistrationWireParams wireParams;  // all defaults on failure
};

struct SplitTwoLinesResult {
  std::string line1;
  std::string line2;
};

// Checks the request's parameters and builds the record of the registration command. The
// firmware version decides, with the FFD version, whether the newer register modes may be
// set. Fails with the code and text of the first check that refuses (2009, 2, 2010, 2011,
// 2017); the record then keeps its defaults. The date and time are the local ones of now.
FnRegistrationBuildResult buildFnRegistrationWireParams(
    const zr24_contracts::dto::OperationFnRequestDto& request, std::string_view firmwareVersion);

// Two lines of a text split at the first delimiter, each at most `maximum` bytes, cut back to
// the last whole UTF-8 character. Later delimiters stay in line 2; without a delimiter line 2
// is empty and what does not fit line 1 is dropped.
SplitTwoLinesResult splitTwoLines(std::string_view text, std::string_view delimiter,
                                  std::size_t maximum);

// "0,2,5" to the mask 0x25: items of digits only, each 0 to 5, none empty. None for an empty
// or invalid list.
std::optional<int> parseTaxationMask(std::string_view text);
// Agent codes 0 to 6 to the mask bits 0x100 to 0x4000; an empty text gives 0. Items are read
// as the standard string-to-int conversion reads them (leading blanks and a sign accepted,
// trailing characters ignored). None for an empty item, an item without a number, a number
// out of range or outside 0 to 6.
std::optional<int> parseAgentTypesMask(std::string_view text);
// The register's mode bits and the agent bits of a valid AgentTypes list (an invalid list
// adds none). The new-mode flag is accepted for the caller's symmetry and changes nothing.
int buildDeviceModeMask(const zr24_contracts::dto::ParametersFiscalDto& parameters,
                        bool newModeGate);
// The additional mode bits 1 to 6 (IsAutomaticPrinter and IsVendingMachine share bit 4).
int buildAdditionalModeMask(const zr24_contracts::dto::ParametersFiscalDto& parameters);
// The register's FFD code: 4 for "1.2" and "1.20"; 2 for the empty text and the earlier
// versions ("1.0", "1.00", "1.0.0", "1.05", "1.0.5", "1.1", "1.10"); none otherwise.
std::optional<int> mapFfdVersionToWire(std::string_view ffdVersion);
// The replace flag of the registration command: the operation type or the registration
// reason code is 1.
bool resolveFnReplaceFlag(int operationType, int registrationReasonCode);

}  // namespace zr24_driver::fiscal
