// The result of GetDataKKT: the register parameters record 1C receives as its TableParametersKKT
// document, or a failure with a default record.
#pragma once

#include <string>
#include <utility>

#include "contracts/fiscal_parameters_dto.h"

namespace zr24_driver {

struct GetDataKktResult {
  bool ok = false;
  int code = 0;
  std::string message;
  zr24_contracts::dto::TableParametersKktDto data;

  static GetDataKktResult success(zr24_contracts::dto::TableParametersKktDto record) {
    GetDataKktResult result;
    result.ok = true;
    result.data = std::move(record);
    return result;
  }
  static GetDataKktResult failure(int code, std::string message) {
    GetDataKktResult result;
    result.code = code;
    result.message = std::move(message);
    return result;
  }
};

}  // namespace zr24_driver
