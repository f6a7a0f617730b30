// What the driver writes about a register's settings before the logs are sent: the fixed
// catalog of settings cells, the names of their tables, and the Markdown table of one
// register's values. The catalog is built once per process, thread-safely, and never
// changes afterwards; the other functions are stateless.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zr24_protocol {

// What a masked cell shows in the dump instead of its value.
inline constexpr std::string_view kMaskedSettingValue = "****";

// One cell of the catalog.
struct KktSettingsCatalogEntry {
  int table = 0;
  int index = 0;
  bool masked = false;    // the value is written as kMaskedSettingValue
  std::string_view name;  // the table's name, kktSettingName(table)
};

// One line of a register's dump.
struct KktSettingsDumpRow {
  int table = 0;
  int index = 0;
  std::string name;
  // The cell's text, kMaskedSettingValue for a masked cell that was read, or "ERR:" and the
  // error text when the read failed.
  std::string value;
};

// The 115 cells of 47 tables in dump order (ascending index within a table); only the
// communication password (table 20) is masked. Built on first use; when building throws,
// the next call tries again.
const std::vector<KktSettingsCatalogEntry>& kktSettingsDumpCatalog();

// The name of a catalog table, static text; empty for any other number.
std::string_view kktSettingName(int table);

// The Markdown text of one register's dump (LF line breaks): title, deviceId and serial as
// they are, the header and separator rows, then one row per dump row with "|" escaped, CR
// dropped and LF turned into a blank in name and value. Ends with a line break.
std::string buildKktSettingsMarkdownTable(std::string_view deviceId, std::string_view serial,
                                          const std::vector<KktSettingsDumpRow>& rows);

}  // namespace zr24_protocol
