// The settings form's template and the fill that every build shares.
#include "driver/settings_form_template.h"

#include <string>
#include <string_view>

namespace zr24_driver {

// The form as 1C's connected-equipment interface reads it. Byte for byte what 1C is given:
// no indentation, LF only, no final line end.
extern const std::string_view kEquipmentParametersTemplate = R"xml(<?xml version="1.0" encoding="UTF-8" ?>
<Settings>
<Page Caption="Параметры ККТ">
<Group Caption="Подключение">
<Parameter Name="ConnectType" Caption="Тип подключения" TypeValue="Number" Description="Тип подключения к устройству" DefaultValue="__ZR24_CONNECT_TYPE_DEFAULT__">
<ChoiceList>
__ZR24_CONNECT_TYPE_COM_ITEM__
<Item Value="1">TCP/IP</Item>
</ChoiceList>
</Parameter>
__ZR24_COM_SERIAL_PARAMS__
</Group>
<Parameter Name="TCP_Address" Caption="IP-адрес" TypeValue="String" Description="Используется для подключения через TCP/IP" DefaultValue="127.0.0.1"></Parameter>
<Parameter Name="TCP_Port" Caption="IP-порт (без пробелов!)" TypeValue="String" Description="Используется для подключения через TCP/IP" DefaultValue="50003"></Parameter>
<Group Caption="Параметры ОФД">
<Parameter Name="OFDURL" Caption="URL ОФД" TypeValue="String" Description="Вводится без http:// и https://">
</Parameter>
<Parameter Name="OFDPort" Caption="Порт ОФД" TypeValue="Number" DefaultValue="0">
</Parameter>
</Group>
<Group Caption="Настройки">
<Parameter Name="KKTNumber" Caption="Номер кассы" TypeValue="Number" Description="Возможное значение номера кассы 1..9999" DefaultValue="1">
</Parameter>
<Parameter Name="AllowNonFiscal" Caption="Разрешить нефискальный режим" TypeValue="Boolean" DefaultValue="false">
</Parameter>
<Parameter Name="PrintXZExpense" Caption="Печать информации по чекам Расход при закрытии смены" TypeValue="Boolean" DefaultValue="false" Description="Печать итогов за смену, нарастающих итогов по чекам Расход и Возврат Расхода в X и Z отчетах">
</Parameter>
<Parameter Name="DiscountForInfo" Caption="Скидка на позицию только информационная" TypeValue="Boolean" DefaultValue="true" Description="Истина - скидка/наценка в позициях только информационная; Ложь - скидка/наценка в позициях меняет стоимость">
</Parameter>
<Parameter Name="UsePacketMode" Caption="Использовать пакетный режим" TypeValue="Boolean" DefaultValue="true" Description="Истина - формирование чека в пакетном режиме ZR24; Ложь - каждая команда формирования документа ожидает ответ ККТ">
</Parameter>
<Parameter Name="PrintDocOnReceiptPaper" Caption="Печатать документы на чековой ленте" TypeValue="Number" DefaultValue="0">
<ChoiceList>
<Item Value="0">Всегда</Item>
<Item Value="1">Никогда</Item>
<Item Value="2">Никогда, кроме СформироватьЧек() без признака Электронно, НапечататьКопиюЧека() и НапечататьТектовыйДокумент()</Item>
</ChoiceList>
</Parameter>
<Parameter Name="TimeoutRequest" Caption="Таймаут ожидания ответа от ККТ (сек)" TypeValue="Number" DefaultValue="10" Description="Максимальное время ожидания ответа от ККТ на 1 запрос (сек)" />
</Group>
</Page>
<Page Caption="Настройка секций (отделов)">
<Group Caption="Установка секций (отделов)">
<Parameter Name="OverwriteSections" Caption="Перезаписать секции в ККТ" TypeValue="Boolean" DefaultValue="false">
</Parameter>
<Parameter Name="PrintSections" Caption="Печатать секции на Z-отчёте" TypeValue="Boolean" DefaultValue="false">
</Parameter>
<Parameter Name="SectionsTitle" Caption="Строка названия группы секций на Z-отчёте" TypeValue="String" Description="Максимальная длина строки 44 символа">
</Parameter>
<Parameter Name="Section1" Caption="Секция 1" TypeValue="String">
</Parameter>
<Parameter Name="Section2" Caption="Секция 2" TypeValue="String">
</Parameter>
<Parameter Name="Section3" Caption="Секция 3" TypeValue="String">
</Parameter>
<Parameter Name="Section4" Caption="Секция 4" TypeValue="String">
</Parameter>
<Parameter Name="Section5" Caption="Секция 5" TypeValue="String">
</Parameter>
<Parameter Name="Section6" Caption="Секция 6" TypeValue="String">
</Parameter>
<Parameter Name="Section7" Caption="Секция 7" TypeValue="String">
</Parameter>
<Parameter Name="Section8" Caption="Секция 8" TypeValue="String">
</Parameter>
<Parameter Name="Section9" Caption="Секция 9" TypeValue="String">
</Parameter>
<Parameter Name="Section10" Caption="Секция 10" TypeValue="String">
</Parameter>
<Parameter Name="Section11" Caption="Секция 11" TypeValue="String">
</Parameter>
<Parameter Name="Section12" Caption="Секция 12" TypeValue="String">
</Parameter>
<Parameter Name="Section13" Caption="Секция 13" TypeValue="String">
</Parameter>
<Parameter Name="Section14" Caption="Секция 14" TypeValue="String">
</Parameter>
<Parameter Name="Section15" Caption="Секция 15" TypeValue="String">
</Parameter>
<Parameter Name="Section16" Caption="Секция 16" TypeValue="String">
</Parameter>
</Group>
</Page>
<Page Caption="Настройки драйвера">
<Group Caption="Настройки">
<Parameter Name="NewLine" Caption="Признак переноса строки" TypeValue="String" DefaultValue="{nl}">
</Parameter>
<Parameter Name="FontDefault" Caption="Шрифт по умолчанию" TypeValue="Number" DefaultValue="0" Description="Используется для печати нефискальных текстовых документов">
<ChoiceList>
<Item Value="0">Обычный</Item>
<Item Value="1">Уменьшенный</Item>
<Item Value="2">Обычный жирный</Item>
<Item Value="3">Уменьшенный жирный</Item>
<Item Value="4">Маленький</Item>
<Item Value="5">Большой</Item>
<Item Value="6">Большой жирный</Item>
</ChoiceList>
</Parameter>
<Parameter Name="SyncDateTime" Caption="Синхронизировать дату и время" TypeValue="Boolean" DefaultValue="true" Description="Дата и время ККТ будет синхронизироваться с датой и временем на ПК">
</Parameter>
<Parameter Name="EncashmentControl" Caption="Проверка суммы при изъятии" TypeValue="Boolean" DefaultValue="true" Description="Предварительная проверка наличия требуемой суммы в денежном ящике перед изъятием">
</Parameter>
<Parameter Name="AutoEncashment" Caption="Автоинкассация перед закрытием смены" TypeValue="Boolean" DefaultValue="false" Description="Автоматическое изъятие всей суммы из денежного ящика перед закрытием смены">
</Parameter>
<Parameter Name="LogLevel" Caption="Уровень логирования" TypeValue="Number" DefaultValue="5" Description="Уровень логирования">
<ChoiceList>
<Item Value="0">Отключить</Item>
<Item Value="2">Ошибки</Item>
<Item Value="3">Предупреждения</Item>
<Item Value="4">Информация</Item>
<Item Value="5">Отладка</Item>
<Item Value="6">Подробно</Item>
</ChoiceList>
</Parameter>
</Group>
</Page>
<Page Caption="Настройки НДС">
<Parameter Name="RoundTaxAmountAfterPosition" Caption="Округлять сумму налога после каждой позиции" TypeValue="Boolean" DefaultValue="false" Description="Истина - округлять сумму налога после каждой позиции; Ложь - округлять сумму налога только после ввода всех позиций и скидок">
</Parameter>
</Page>
</Settings>)xml";

// Edits *text in place, so the pointer must be non-null. Each call searches again from the start
// of the text as it stands after earlier calls. This lets a value put in by one call bring
// placeholders that a later call fills: the serial fill inserts the serial parameters block before
// it replaces the port-items and default-port placeholders, and that order must be kept. An empty
// placeholder matches at position 0, so the value is then inserted at the front and nothing is
// removed.
void replaceFirstPlaceholder(std::string* text, std::string_view placeholder,
                             std::string_view value) {
  // find returns npos when the placeholder is absent. Otherwise it returns the byte offset of its
  // first occurrence, and any later copies are left as they are.
  const std::size_t pos = text->find(placeholder);
  // The replaced span is exactly the placeholder's length, so the text changes in size by the
  // difference. For example, the 29-byte "__ZR24_CONNECT_TYPE_DEFAULT__" replaced by "1" makes the
  // text 28 bytes shorter. A placeholder that is not found leaves the text unchanged and reports
  // nothing, so a second call for the same placeholder does nothing.
  if (pos != std::string::npos) text->replace(pos, placeholder.size(), value);
}

}  // namespace zr24_driver
