// The program: starts the application object, creates the main window and
// runs until it closes. The one argument names the ICQ login server as
// host:port; without it the server set in the main window is used.
#include <cstdio>
#include <cstring>

#include "app/cmdline.h"
#include "app/mainform.h"
#include "platform/gui/forms.h"

namespace {

void PrintUsage(std::FILE* to) {
  std::fprintf(to, "usage: VexICQTolvaner [host:port]\n  host:port  the ICQ login server to log in at\n");
}

}  // namespace

int main(int argc, char** argv) {
  AnsiString host;
  uint16_t port = 0;
  bool serverGiven = false;
  if (argc > 2) {
    PrintUsage(stderr);
    return 2;
  }
  if (argc == 2) {
    if (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0) {
      PrintUsage(stdout);
      return 0;
    }
    AnsiString error;
    port = icq::kDefaultICQPort;
    if (!app::parseServerArgument(argv[1], host, port, error)) {
      std::fprintf(stderr, "VexICQTolvaner: %s\n", error.c_str());
      PrintUsage(stderr);
      return 2;
    }
    serverGiven = true;
  }

  TApplication application;
  try {
    Application->Initialize();
    TMainForm* MainForm = nullptr;
    Application->CreateForm(MainForm);
    if (serverGiven) {
      MainForm->ICQClient1->SetICQServer(host);
      MainForm->ICQClient1->SetICQPort(port);
    }
    Application->Run();
  } catch (...) {
    Application->HandleException(nullptr);
  }
  return 0;
}
