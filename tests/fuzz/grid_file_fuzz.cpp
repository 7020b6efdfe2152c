// The grid's own text format from outside: the file form (lenient numbers)
// and the stream form (strict numbers), with claimed counts, column widths
// and cell texts of every kind the grid draws (plain, mini-HTML, rich text).
// The loaded grid is drawn once.
#include "fuzz.h"
#include "grid_fuzz_common.h"
#include "platform/core/streams.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gridfuzz::Initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gridfuzz::TGrid g;
  g->SetMultilinecells(size % 2 == 0);
  try {
    if (size % 3 == 2) {
      TMemoryStream stream;
      if (size) stream.WriteBuffer(data, static_cast<int32_t>(size));
      stream.SetPosition(0);
      g->LoadFromStream(&stream);
    } else {
      g->LoadFromFile(gridfuzz::WriteInput(data, size, "input.grid"));
    }
  } catch (const Exception&) {
    // A refused file or a malformed number leaves what was read; drawn below.
  }
  g.Paint();
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  return {
      "3,2\r\ncw 0,64\r\ncw 1,80\r\ncw 2,12\r\n0,0,a\r\n1,0,b,with,commas\r\n2,1,x\ty\bz\r\n",
      "2,2\r\n1,1,<b>bold</b> and <font color=\"clRed\">red</font>\r\n",
      "2,2\r\n1,1,{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl ;\\red255\\green0\\blue0;}"
      "\\f0\\fs20\\cf1 red\\cf0\\b bold\\b0\\par\\u1078?\\'e9}\r\n",
      "\r\n0,0,keeps size\r\n",
      "$10,0x5\r\ncw $2,-7\r\n-1,3,out\r\n9,9,out\r\n",
      "9,99999999\r\n",
  };
}

std::vector<std::string> FuzzTokens() {
  return {"cw ",  ",",     "\r\n",     "\t",    "\b",  "$",    "0x",   "-",    "{\\rtf1 ",
          "\\b ", "\\b0 ", "\\u1078?", "\\par", "<b>", "</b>", "<br>", "\x1a", "99999999"};
}
