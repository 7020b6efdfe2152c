// Run by wm_boxes_test.sh under a window manager: opens a window, then from
// it a notice ("notice") or a yes/no question ("question"), and prints the
// operator's answer once the box is closed. The windows carry titles of
// their own so that the script finds them as any X client would.
#include "app/yesnoform.h"
#include "platform/gui/forms.h"
// (separate block)
#include <QTimer>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  const bool question = argc > 1 && std::strcmp(argv[1], "question") == 0;
  EnsureApplication();
  TForm opener(nullptr);
  opener.SetCaption("Box opener");
  opener.SetBounds(40, 40, 360, 240);
  opener.Show();
  int result = 2;
  QTimer::singleShot(200, opener.Handle(), [&] {
    if (question) {
      const bool yes = askYesNo("Exit system?", &opener);
      std::printf("answered %s\n", yes ? "yes" : "no");
    } else {
      showMessage("Please login the ICQ server first.", &opener);
      std::printf("answered\n");
    }
    std::fflush(stdout);
    result = 0;
    Application->Terminate();
  });
  Application->Run();
  return result;
}
