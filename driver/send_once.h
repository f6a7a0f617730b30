// The one step for a command that changes a document or the register: send it once, and when
// its reply is lost, ask the register what it holds before saying whether it was carried out.
// Checks, cash documents, text documents, shifts, the settlements report and the fiscal-storage
// operations all go through it; each supplies the read-back that fits what its command changes.
//
// Which command may go twice, layer by layer:
// - The TCP transport repeats only a send that failed on a broken link: it reconnects once
//   and sends the same bytes again, which never reached the register whole. A receive that
//   fails on a broken link reconnects and fails the call with its retry signal, without
//   reading again, so that the engine decides. The serial transport repeats nothing.
// - The engine sends a command as often as its options allow (Zr24ExecOptions::attempts),
//   after a failed send, a lost or unreadable reply, the retry signal or a refusal alike. A
//   refusal of an earlier silent packet-mode command ends the command at once.
// - The driver allows more than one attempt to the reads (0x00, 0x02, 0x11, 0x13, 0x78) and
//   the connect's 0xA7; to the settings write (0x12); to the cancel (0x32) of the status
//   resolution, of a check's guard and of a check's unanswered open; to the status
//   preparation's start of work (0x10) and clock set (0x14), which leave the register as one
//   send does when they go twice; to the marking-code exchange outside a check; and to those
//   that only print or open the drawer: the lines and barcodes of a non-fiscal text document,
//   the X-report, the copy of a stored check and the drawer (a lost reply may print twice,
//   never register anything). The commands a check sends between its open and its close take
//   their attempts from documentCommandOptions (check_forming.cpp): one for every command that
//   changes the document, and one for every command in packet mode; outside packet mode only
//   the settings cell's read and write (0x11, 0x12) keep more. The status reads that collect
//   the packet-mode replies before a close are sent once, and so is the cancel of a cash
//   document. Every other command is sent with one attempt.
// - After a lost reply, the opens of a check and of a cash document, the closes of a check, a
//   cash document and a text document, and the shift, settlements-report and fiscal-storage
//   commands go through sendOnceThenSettle, which sends again only where the operation allows
//   more sends and the read-back has shown the command not done (the text document's close).
//   Other commands sent once fail after a lost reply without a read-back: among them the cash
//   document's amount (0x48), after which the document is cancelled, the text document's open
//   (0x30), the status resolution's close (0x31), and a check's commands between its open and
//   its close, after which the check is cancelled.
#pragma once

#include <functional>
#include <string>

#include "transport/transport.h"
#include "transport/transport_failure.h"

namespace zr24_driver {

// What a command that changes a document or the register did.
enum class CommandOutcome {
  kDone,     // the register answered "00", or the read-back shows the command took effect
  kNotDone,  // the register refused it, or the read-back shows nothing changed
  kUnknown,  // no reply, and the read-back could not tell
};

// One send of the command with one attempt; true when the register answered "00". The text
// of a failure goes to *error.
using SendCommand = std::function<bool(std::string* error)>;
// Asks the register what it holds now and says whether the unanswered command took effect.
using ReadBack = std::function<CommandOutcome()>;

struct SettledCommand {
  CommandOutcome outcome = CommandOutcome::kNotDone;
  bool answered = false;  // the register replied "00" to the last send
  // The last send's failure when it was not answered: the text and its record. A refusal of
  // the register is Failure::refusedByRegister().
  std::string error;
  zr24_transport::Failure failure;
};

// Sends the command and settles it. Answered: done. Refused by the register: not done, and
// nothing is read back. Any other failure: the reply was lost, and readBack decides. Up to
// `sends` sends, each further one only after a read-back that said not done.
SettledCommand sendOnceThenSettle(zr24_transport::ITransport& transport, const SendCommand& send,
                                  const ReadBack& readBack, int sends = 1);

}  // namespace zr24_driver
