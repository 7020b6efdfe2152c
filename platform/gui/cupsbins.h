// The paper bins of CUPS printers. The CUPS server keeps a driver
// description (PPD) for each of its queues; its InputSlot option lists the
// printer's input slots with their texts and names the default one, and a
// job asks for a slot by the option's keyword. A bin gets the system's code
// where one fits the slot (DMBIN_AUTO for "Auto", DMBIN_MANUAL for "Manual",
// ...) and DMBIN_USER plus its place in the list otherwise, so that codes
// stay unique within a printer.
#pragma once

#include <string>
#include <vector>

#include "platform/gui/printers.h"

namespace gui {

struct TInputSlot {
  int Code = 0;
  AnsiString Keyword;  // how a job names the slot
  AnsiString Name;     // the driver's text for it, in the ANSI code page
};

struct TInputSlots {
  std::vector<TInputSlot> Slots;
  int Default = 0;  // the default slot's code; 0 when the driver names none
};

// The slots of a PPD's text.
TInputSlots ParsePpdInputSlots(const std::string& ppd);

// Asks the CUPS server ("host:port", "host" or a socket path; empty: the one
// the CUPS client configuration names) for the printer's description. No
// slots when the server cannot be reached within a few seconds, the queue
// has no description or the description lists no slots.
TInputSlots ReadCupsInputSlots(const AnsiString& printer, const AnsiString& server = {});

}  // namespace gui
