// The ZR24 command codes, one name each. Every layer that sends or names a command takes its
// code from here.
#pragma once

#include <cstdint>

namespace zr24_protocol {

constexpr std::uint8_t kCmdGetStatus = 0x00;            // fatal, current and document status
constexpr std::uint8_t kCmdDocumentCounters = 0x01;     // counters of the documents
constexpr std::uint8_t kCmdRegisterInfo = 0x02;         // register data, by number
constexpr std::uint8_t kCmdAdditionalInfo = 0x06;       // more words on the last error
constexpr std::uint8_t kCmdStart = 0x10;                // start of work
constexpr std::uint8_t kCmdReadSettingsCell = 0x11;     // read a settings-table cell
constexpr std::uint8_t kCmdWriteSettingsCell = 0x12;    // write a settings-table cell
constexpr std::uint8_t kCmdReadDateTime = 0x13;         // the register clock
constexpr std::uint8_t kCmdSetDateTime = 0x14;          // set the register clock
constexpr std::uint8_t kCmdXReport = 0x20;              // X report
constexpr std::uint8_t kCmdCloseShift = 0x21;           // close the shift
constexpr std::uint8_t kCmdOpenShift = 0x23;            // open the shift
constexpr std::uint8_t kCmdPositionExtras = 0x24;       // extra data of the next position
constexpr std::uint8_t kCmdOpenDocument = 0x30;         // open a document
constexpr std::uint8_t kCmdCloseDocument = 0x31;        // close (register) the open document
constexpr std::uint8_t kCmdCancelDocument = 0x32;       // drop the open document unregistered
constexpr std::uint8_t kCmdPrintTextLine = 0x40;        // a line of text
constexpr std::uint8_t kCmdPrintBarcode = 0x41;         // a barcode
constexpr std::uint8_t kCmdFiscalPosition = 0x42;       // a position of a check
constexpr std::uint8_t kCmdPayment = 0x47;              // a payment of a check
constexpr std::uint8_t kCmdCashAmount = 0x48;           // the amount of a cash document
constexpr std::uint8_t kCmdPrintRequisite = 0x49;       // print a requisite
constexpr std::uint8_t kCmdOfdRequisite = 0x57;         // a requisite for the OFD
constexpr std::uint8_t kCmdOpenCorrectionCheck = 0x58;  // open a correction check
constexpr std::uint8_t kCmdSettlementsReport = 0x59;    // report of the settlements' state
constexpr std::uint8_t kCmdFnRegistration = 0x60;       // register or re-register the storage
constexpr std::uint8_t kCmdCloseFn = 0x71;              // close the fiscal storage
constexpr std::uint8_t kCmdFnData = 0x78;               // fiscal-storage data, by number
constexpr std::uint8_t kCmdMarkCode = 0x79;             // marking codes, by sub-command
constexpr std::uint8_t kCmdOpenDrawer = 0x80;           // open the cash drawer
constexpr std::uint8_t kCmdFnReceiptCopy = 0x99;        // copy of a fiscal-storage document
constexpr std::uint8_t kCmdConnect = 0xA7;              // connect: the register's identifier

}  // namespace zr24_protocol
