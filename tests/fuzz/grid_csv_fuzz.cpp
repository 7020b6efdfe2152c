// The grid's CSV reader on files made elsewhere: the separator told from the
// file, quoted fields over several lines, stray quote marks, the byte-order
// mark, and the tilde line-break style. The loaded grid is drawn once.
#include "fuzz.h"
#include "grid_fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gridfuzz::Initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = gridfuzz::WriteInput(data, size, "input.csv");
  gridfuzz::TGrid g;
  // The size picks the settings, so that every input meets one of them.
  g->SetJavaStyleCSV(size % 3 == 1);
  g->SetMultilinecells(size % 2 == 0);
  if (size % 5 == 4) g->SetCSVSeparator(';');
  try {
    if (size % 7 == 6)
      g->InsertFromCSV(path);
    else
      g->LoadFromCSV(path);
    g.Paint();
  } catch (const Exception&) {
    // A file the reader refuses with its message is a sound outcome.
  }
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  return {
      "a,b,c\r\n1,2,3\r\n",
      "name;age\r\n\"Smith; John\";42\r\n\"say \"\"hi\"\"\";7\r\n",
      "\"two\nlines\",x\r\n\"open,y\r\nz,w\r\n",
      "\xEF\xBB\xBF"
      "a|b|c\r\nd|e|f\r\n",
      "t1\tt2\tt3\r\nu1\tu2\tu3\r\n",
      "one~two,^,three\r\n#x#y\r\n",
      ",,,,,\r\n,,,,,\r\n",
      "\"\"\"\",\"\",\"a\"\"b\"\r\n\x1a",
      "{\\rtf1 \\b x\\b0 y},<b>bold</b>\r\n",
  };
}

std::vector<std::string> FuzzTokens() {
  return {",", ";", "#", "\t", "|", "\"", "\"\"", "\r\n", "\n", "\r", "~", "^", "\x1a", "\xEF\xBB\xBF"};
}
