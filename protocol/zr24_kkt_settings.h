// The register's settings tables: read a cell (command 0x11) as text or integer, write an
// integer (0x12), and set one bit of a table's first cell, writing only on change. Free
// functions without state; the options go unchanged to every command sent.
#pragma once

#include <string>

#include "protocol/zr24_protocol.h"
#include "transport/transport.h"

namespace zr24_protocol {

// The communication password of the register. Its value never reaches the log: while it is
// read or written, the wire log hides the cell's value (ScopedWireLogRedaction).
inline constexpr int kKktPasswordTable = 20;

bool writeSettingsTableInt(const Zr24Protocol& protocol, zr24_transport::ITransport& transport,
                           int table, int index, int value, std::string* error,
                           Zr24ExecOptions options);
// The cell's text (for table 1 a reply "1" FS value gives the value).
bool readSettingsTableRaw(const Zr24Protocol& protocol, zr24_transport::ITransport& transport,
                          int table, int index, std::string* value, std::string* error,
                          Zr24ExecOptions options);
// The cell's text as a strict 32-bit integer, else "Не удалось разобрать значение настройки
// ККТ (0x11)".
bool readSettingsTableInt(const Zr24Protocol& protocol, zr24_transport::ITransport& transport,
                          int table, int index, int* value, std::string* error,
                          Zr24ExecOptions options);
// Table 1, index 0: the print-unit parameter mask (bit 7 set: documents not printed).
bool readPuParametersMask(const Zr24Protocol& protocol, zr24_transport::ITransport& transport,
                          int* mask, std::string* error, Zr24ExecOptions options);
bool writePuParametersMask(const Zr24Protocol& protocol, zr24_transport::ITransport& transport,
                           int mask, std::string* error, Zr24ExecOptions options);
// Sets or clears bit `bit` (0..31) of cell (table, 0); nothing is written when it already
// holds the wanted value, and nothing when the read fails.
bool setSettingsTableBit(const Zr24Protocol& protocol, zr24_transport::ITransport& transport,
                         int table, int bit, bool value, std::string* error,
                         Zr24ExecOptions options);
bool setPuParameterBit(const Zr24Protocol& protocol, zr24_transport::ITransport& transport,
                       int bit, bool value, std::string* error, Zr24ExecOptions options);

}  // namespace zr24_protocol
