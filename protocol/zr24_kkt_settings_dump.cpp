/*
 * Holds the fixed list of settings cells that a dump reads, the Russian names of the tables, and
 * the renderer that turns dumped rows into a Markdown document. The catalog expands runs of
 * consecutive indices into one entry per cell, each carrying its table's name and a flag marking
 * the password table. The renderer writes a heading, the device id and serial, then one escaped
 * table row per dumped row.
 */
#include "protocol/zr24_kkt_settings_dump.h"

#include "protocol/zr24_kkt_settings.h"

namespace zr24_protocol {
namespace {

struct TableName {
  int table;
  std::string_view name;
};

// Searched linearly by kktSettingName. Tables absent here, such as 9, get an empty name.
constexpr TableName kTableNames[] = {
    {1, "Параметры ПУ (битовая маска)"},
    {2, "Параметры чека (битовая маска)"},
    {3, "Параметры отчета о закрытии смены (битовая маска)"},
    {4, "Управление внешними устройствами (битовая маска)"},
    {5, "Управление расчетами (битовая маска)"},
    {6, "Управление расчетами и печатью налогов (битовая маска)"},
    {7, "Подстановка шрифта реквизитов"},
    {8, "Специальные параметры"},
    {10, "Логический номер ККТ"},
    {11, "Дополнительная ячейка"},
    {20, "Пароль для связи"},
    {30, "Наименование и адрес организации"},
    {31, "Строки окончания чеков"},
    {32, "Названия типов платежей"},
    {40, "Название ставки налога"},
    {41, "Процент ставки налога"},
    {42, "Название налоговой группы в чеке"},
    {50, "Наименование отдела/секции"},
    {51, "Название группы отделов/секции на отчете о закрытии"},
    {52, "Наименование реквизита"},
    {54, "Реквизиты ЦТО"},
    {70, "Номер автомата"},
    {71, "ИНН ОФД"},
    {72, "Содержание QR-кода"},
    {73, "IP-адрес ККТ"},
    {74, "Маска подсети"},
    {75, "IP-адрес шлюза"},
    {76, "IP-адрес DNS"},
    {77, "Адрес сервера ОФД для отправки документов"},
    {78, "Порт сервера ОФД"},
    {79, "Таймер ФН"},
    {80, "Таймер С"},
    {81, "Наименование ОФД"},
    {82, "Электронная почта отправителя чека"},
    {83, "URL сайта ФНС"},
    {85, "Место расчетов"},
    {88, "Запрос активированных опций ВЛ"},
    {90, "Передача данных в ОФД и ОИСМ через модуль WiFi"},
    {91, "IP-адрес ОКП-сервера"},
    {92, "Порт ОКП-сервера"},
    {93, "URL ОКП-сервера"},
    {94, "Таймер ОКП-сервера"},
    {95, "Номер часовой зоны"},
    {201, "IP-адрес ОИСМ-сервера"},
    {202, "Порт ОИСМ-сервера"},
    {203, "URL ОИСМ-сервера"},
    {204, "Таймер ОИСМ-сервера"},
};

// Consecutive indices first..last of one table, in dump order.
struct CellRun {
  // first and last are both included, so {30, 0, 3} yields indices 0, 1, 2 and 3.
  int table;
  int first;
  int last;
};

// clang-format off
constexpr CellRun kCellRuns[] = {
    {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}, {7, 0, 0}, {8, 0, 0},
    {10, 0, 0}, {11, 0, 0}, {20, 0, 0},
    {30, 0, 3}, {31, 0, 4}, {32, 0, 15},
    {40, 0, 11}, {40, 100, 101}, {41, 0, 11}, {41, 100, 101}, {42, 0, 0},
    {50, 1, 16}, {51, 0, 0}, {52, 1, 5}, {54, 0, 1},
    {70, 0, 0}, {71, 0, 0}, {72, 0, 0}, {73, 0, 0}, {74, 0, 0}, {75, 0, 0}, {76, 0, 0},
    {77, 0, 0}, {78, 0, 0}, {79, 0, 0}, {80, 0, 0}, {81, 0, 0}, {82, 0, 0}, {83, 0, 0},
    {85, 0, 0}, {88, 0, 0}, {90, 0, 0},
    {91, 0, 0}, {92, 0, 0}, {93, 0, 0}, {94, 0, 0}, {95, 0, 0},
    {201, 0, 0}, {202, 0, 0}, {203, 0, 0}, {204, 0, 0},
};
// clang-format on

constexpr std::size_t kCatalogCapacity = 160;
// Only a reserve estimate: rows that are longer just make the string grow.
constexpr std::size_t kMarkdownBytesPerRow = 64;

std::vector<KktSettingsCatalogEntry> buildCatalog() {
  std::vector<KktSettingsCatalogEntry> catalog;
  // The runs give 115 cells, fewer than the 160 reserved, so the vector is allocated once.
  catalog.reserve(kCatalogCapacity);
  for (const CellRun& run : kCellRuns) {
    for (int index = run.first; index <= run.last; ++index) {
      // The third member is true for every cell of table 20, the password table, and false for all
      // others.
      catalog.push_back(
          {run.table, index, run.table == kKktPasswordTable, kktSettingName(run.table)});
    }
  }
  return catalog;
}

// Keeps every row on one line and its cells apart; other bytes (UTF-8 included) pass.
void appendEscaped(std::string* out, std::string_view text) {
  // '|' becomes "\|", LF becomes a space and CR is dropped, so "a|b\r\nc" becomes "a\|b c".
  for (const char c : text) {
    if (c == '|') {
      out->append("\\|");
    } else if (c == '\n') {
      out->push_back(' ');
    } else if (c != '\r') {
      out->push_back(c);
    }
  }
}

}  // namespace

const std::vector<KktSettingsCatalogEntry>& kktSettingsDumpCatalog() {
  // A function-local static: built once even when threads arrive together, and built
  // again by the next call when the first build threw.
  static const std::vector<KktSettingsCatalogEntry> catalog = buildCatalog();
  return catalog;
}

// The returned view refers to a string literal, so it stays valid for the whole program. An
// unknown table gives an empty view.
std::string_view kktSettingName(int table) {
  for (const TableName& entry : kTableNames) {
    if (entry.table == table) return entry.name;
  }
  return {};
}

std::string buildKktSettingsMarkdownTable(std::string_view deviceId, std::string_view serial,
                                          const std::vector<KktSettingsDumpRow>& rows) {
  std::string out;
  out.reserve(rows.size() * kMarkdownBytesPerRow + kMarkdownBytesPerRow);
  out.append("# Таблица настроек ККТ\n\n");
  // deviceId and serial are written without escaping.
  out.append("- deviceId: ").append(deviceId).append("\n");
  out.append("- serial: ").append(serial).append("\n\n");
  out.append("| N | Наименование | I | V |\n");
  out.append("| --- | --- | --- | --- |\n");
  // With no rows, the output holds only the heading, the two metadata lines and the table header.
  for (const KktSettingsDumpRow& row : rows) {
    out.append("| ").append(std::to_string(row.table)).append(" | ");
    appendEscaped(&out, row.name);
    out.append(" | ").append(std::to_string(row.index)).append(" | ");
    appendEscaped(&out, row.value);
    out.append(" |\n");
  }
  return out;
}

}  // namespace zr24_protocol
