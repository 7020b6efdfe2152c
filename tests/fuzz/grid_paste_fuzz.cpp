// Text pasted into the grid from another program: rows by line breaks,
// fields by tabs, quoted multi-line fields, with the grid allowed to grow.
#include "fuzz.h"
#include "grid_fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gridfuzz::Initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  gridfuzz::TGrid g;
  g->SetOptions(g->Options() + TGridOptions{goEditing});
  g->Navigation()->SetAllowClipboardAlways(true);
  g->Navigation()->SetAllowClipboardColGrow(true);
  g->Navigation()->SetAllowClipboardRowGrow(true);
  g->SetQuotedMultilineClipboard(size % 2 == 0);
  (void)g->PasteSize(text.c_str());
  g->PasteText(1, 1, text.c_str());
  g.Paint();
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  return {
      "a\tb\tc\r\n1\t2\t3\r\n",
      "\"two\r\nlines\"\tx\r\n\"say \"\"hi\"\"\"\ty\r\n",
      "no break at the end\tz",
      "\t\t\t\r\n\r\n\r\n",
  };
}

std::vector<std::string> FuzzTokens() {
  return {"\t", "\r\n", "\r", "\n", "\"", "\"\"", "{\\rtf1 ", "<b>"};
}
