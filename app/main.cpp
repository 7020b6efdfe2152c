// The program: starts the application object, creates the main window and
// runs until it closes. The one argument names the ICQ login server as
// host:port; without it the server set in the main window is used.
// The engine's headers (through the main window's) come before Qt's, whose
// macros clash with their names.
#include "app/cmdline.h"
#include "app/mainform.h"
#include "platform/gui/forms.h"
// (separate block)
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void PrintUsage(std::FILE* to) {
  std::fprintf(to, "usage: VexICQTolvaner [host:port]\n  host:port  the ICQ login server to log in at\n");
}

bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

[[noreturn]] void NoDisplay(const std::string& why) {
  std::fprintf(stderr, "VexICQTolvaner: %s; the program needs a desktop session.\n", why.c_str());
  std::fprintf(
      stderr,
      "VexICQTolvaner: start it from a desktop, or set QT_QPA_PLATFORM=offscreen to try it headless.\n");
  std::fflush(stderr);
  std::_Exit(1);
}

QtMessageHandler qtHandler = nullptr;

// A display that is named but cannot be reached ends Qt with advice about
// reinstalling; the operator gets the reason instead.
void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg && text.contains(QStringLiteral("platform plugin"))) {
    const char* display = std::getenv("DISPLAY");
    NoDisplay(EnvironmentSet("DISPLAY") ? std::string("cannot open the display \"") + display + "\""
                                        : std::string("cannot open the display"));
  }
  if (qtHandler != nullptr) qtHandler(type, context, text);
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

  if (!EnvironmentSet("DISPLAY") && !EnvironmentSet("WAYLAND_DISPLAY") && !EnvironmentSet("QT_QPA_PLATFORM"))
    NoDisplay("no display (DISPLAY and WAYLAND_DISPLAY are unset)");
  qtHandler = qInstallMessageHandler(OnQtMessage);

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
