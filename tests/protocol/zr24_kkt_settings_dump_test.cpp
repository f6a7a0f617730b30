// The catalog of the settings dump, the names of its tables and the Markdown table.
#include "protocol/zr24_kkt_settings_dump.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zr24_protocol {
namespace {

// Both ends are included, so range(0, 3) gives 0, 1, 2, 3.
std::vector<int> range(int first, int last) {
  std::vector<int> out;
  for (int i = first; i <= last; ++i) out.push_back(i);
  return out;
}

TEST(KktSettingsCatalog, HoldsTheCellsOfTheDumpInOrder) {
  const std::vector<KktSettingsCatalogEntry>& catalog = kktSettingsDumpCatalog();
  // 47 tables give 115 cells. The 8 tables with runs hold 4+5+16+14+14+16+5+2 = 76 cells, and the
  // other 39 tables hold one cell each.
  ASSERT_EQ(115U, catalog.size());
  // The capacity check shows the catalog was built with room reserved beyond its 115 cells.
  EXPECT_GE(catalog.capacity(), 160U);

  const std::vector<int> expectedTables = {
      1,  2,  3,  4,  5,  6,  7,  8,  10, 11, 20, 30, 31, 32, 40,  41,  42,  50,  51,  52,
      54, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 85, 88, 90, 91, 92, 93, 94,
      95, 201, 202, 203, 204};
  std::vector<int> tables;
  std::map<int, std::vector<int>> indices;
  for (const KktSettingsCatalogEntry& cell : catalog) {
    // A table is recorded only when it differs from the previous cell. A table split into two runs
    // would appear twice and fail the order check.
    if (tables.empty() || tables.back() != cell.table) tables.push_back(cell.table);
    indices[cell.table].push_back(cell.index);
    // Only the cells of table 20 are masked. Every cell's name must equal kktSettingName for its
    // table and must not be empty.
    EXPECT_EQ(cell.table == 20, cell.masked) << cell.table << "/" << cell.index;
    EXPECT_EQ(kktSettingName(cell.table), cell.name);
    EXPECT_FALSE(cell.name.empty()) << cell.table;
  }
  EXPECT_EQ(expectedTables, tables);  // each table once, in dump order

  std::vector<int> taxIndices = range(0, 11);
  taxIndices.push_back(100);
  taxIndices.push_back(101);
  const std::map<int, std::vector<int>> runs = {
      {30, range(0, 3)}, {31, range(0, 4)},  {32, range(0, 15)}, {40, taxIndices},
      {41, taxIndices},  {50, range(1, 16)}, {52, range(1, 5)},  {54, range(0, 1)}};
  for (const auto& [table, cells] : indices) {
    SCOPED_TRACE(table);
    const auto run = runs.find(table);
    // Tables missing from runs must hold the single index 0.
    EXPECT_EQ(run == runs.end() ? std::vector<int>{0} : run->second, cells);
  }
}

TEST(KktSettingsCatalog, IsBuiltOnceForConcurrentFirstCallers) {
  std::vector<const void*> seen(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Four threads make the first call at once. All must get the same object, and so must a later
    // call.
    threads.emplace_back([&seen, i] { seen[i] = &kktSettingsDumpCatalog(); });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(1U, std::set<const void*>(seen.begin(), seen.end()).size());
  EXPECT_EQ(seen[0], &kktSettingsDumpCatalog());
}

TEST(KktSettingsCatalog, NamesTheCatalogTablesOnly) {
  const std::pair<int, const char*> named[] = {
      {1, "Параметры ПУ (битовая маска)"},
      {20, "Пароль для связи"},
      {50, "Наименование отдела/секции"},
      {72, "Содержание QR-кода"},
      {90, "Передача данных в ОФД и ОИСМ через модуль WiFi"},
      {204, "Таймер ОИСМ-сервера"},
  };
  for (const auto& [table, name] : named) EXPECT_EQ(name, kktSettingName(table)) << table;
  // Tables outside the catalog, including negative numbers, get an empty name.
  for (const int table : {0, 9, 12, 21, 84, 86, 89, 96, 200, 205, -20}) {
    EXPECT_EQ("", kktSettingName(table)) << table;
  }
}

TEST(KktSettingsMarkdown, WritesTitleHeaderAndOneLinePerRow) {
  const std::vector<KktSettingsDumpRow> rows = {
      {1, 0, "Параметры ПУ (битовая маска)", "144"},
      {20, 0, "Пароль для связи", "****"},
      {30, 2, "a|b", "x|y\r\nz\n"},
      {41, -1, "", ""},
  };
  // In cells, a pipe is escaped with a backslash, and CR LF or a lone LF each become one space.
  // The header lines are written without escaping, and an index of −1 or empty texts are printed
  // as they are.
  const std::string expected =
      "# Таблица настроек ККТ\n"
      "\n"
      "- deviceId: dev|1\n"
      "- serial: -\n"
      "\n"
      "| N | Наименование | I | V |\n"
      "| --- | --- | --- | --- |\n"
      "| 1 | Параметры ПУ (битовая маска) | 0 | 144 |\n"
      "| 20 | Пароль для связи | 0 | **** |\n"
      "| 30 | a\\|b | 2 | x\\|y z  |\n"
      "| 41 |  | -1 |  |\n";
  EXPECT_EQ(expected, buildKktSettingsMarkdownTable("dev|1", "-", rows));
}

TEST(KktSettingsMarkdown, EndsAfterTheSeparatorWithoutRows) {
  // With no rows, the output ends after the separator line, and the CR in the serial is kept as
  // is.
  EXPECT_EQ(
      "# Таблица настроек ККТ\n\n- deviceId: \n- serial: A\rB\n\n| N | Наименование | I | V |\n"
      "| --- | --- | --- | --- |\n",
      buildKktSettingsMarkdownTable("", "A\rB", {}));
}

}  // namespace
}  // namespace zr24_protocol
