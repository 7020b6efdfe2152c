// The rich edit's RTF reader on documents made elsewhere, then its writer on
// what was read and the reader again on that.
#include <QApplication>

#include "fuzz.h"
#include "platform/gui/forms.h"
#include "platform/gui/richedit.h"

namespace {
// One editor is made at start-up and reused for every input, so each input's SetRTF replaces what
// the previous one loaded.
TRichEdit* edit = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Uses the offscreen platform so the harness runs without a display, unless the caller has
  // already chosen a platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  EnsureApplication()->OnException = nullptr;
  edit = new TRichEdit(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every input is read as RTF: the reader takes what follows the header.
  AnsiString rtf(reinterpret_cast<const char*>(data), size);
  // Input without the RTF header gets one in front, e.g. "abc" becomes "{\rtf1 abc", so mutated
  // bytes reach the body parser rather than stopping at the header check.
  if (rtf.compare(0, 5, "{\\rtf") != 0) rtf = "{\\rtf1 " + rtf;
  edit->SetRTF(rtf);
  // Round trip: whatever the writer produces from the parsed document must itself be accepted by
  // the reader.
  const AnsiString written = edit->RTF();
  edit->SetRTF(written);
  (void)edit->PlainText();
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  return {
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil Arial;}{\\f1\\fswiss Courier New;}}"
      "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\r\n"
      "\\viewkind4\\uc1\\pard\\f0\\fs20 plain \\b bold\\b0  \\i italic\\i0  \\ul under\\ulnone "
      "\\strike gone\\strike0  \\cf1 red\\cf2 blue\\cf0  \\f1 mono\\f0\\par\r\n"
      "x\\up6 up\\up0 y\\dn6 down\\dn0 z\\super s\\nosupersub\\sub t\\nosupersub\\par\r\n}",
      "{\\rtf1 \\u1078?\\u-3913?\\uc2\\u1079xx\\uc0\\u1080 \\'e9\\'fc\\~\\_\\tab\\line\\par}",
      "{\\rtf1 {\\*\\generator x;}{\\info{\\title t}}{\\stylesheet{\\s0 Normal;}}text{\\field{\\fldinst "
      "HYPERLINK}"
      "{\\fldrslt shown}}\\cell\\row{\\pict\\pngblip 89504e47}\\\\ \\{ \\}}",
      "{\\rtf1 \\b x\\b0 y\\b x\\b0 y\\b x\\b0 y}",
  };
}

// The dictionary includes a \dn argument longer than a 32-bit int can hold.
std::vector<std::string> FuzzTokens() {
  return {"{",          "}",
          "\\",         "\\b ",
          "\\b0 ",      "\\i ",
          "\\par ",     "\\u1078?",
          "\\u-1?",     "\\uc0 ",
          "\\uc5 ",     "\\'",
          "\\'e9",      "\\*",
          "{\\fonttbl", "{\\colortbl ;",
          "\\red255",   "\\f0 ",
          "\\fs20 ",    "\\cf1 ",
          "\\up6 ",     "\\dn99999999999 ",
          "\\plain ",   "\\pict ",
          "\\tab ",     "\\line ",
          "\\cell ",    "\\row "};
}
