// One component in a process of its own, for the tests that kill a peer in
// the middle of a transfer. It logs in to the test's local server as
// kUinHelper, watching kUinA, and then either sends a file to kUinA or
// receives what kUinA sends, stopping where it is told; it writes a line to
// standard output at each step ("ready", "stalled", "got") and runs until it
// is killed.
//   peerhelper PORT send FILE STALL_BYTES
//   peerhelper PORT recv STALL_BYTES
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/icq/peerpair.h"

namespace {

void Say(const std::string& line) {
  const std::string l = line + "\n";
  if (::write(STDOUT_FILENO, l.data(), l.size()) < 0) std::_Exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  InitMainThread();
  if (argc < 4) return 2;
  const auto port = static_cast<uint16_t>(std::atoi(argv[1]));
  const std::string role = argv[2];
  auto c = peerpair::LogIn(port, peerpair::kUinHelper, peerpair::kUinA);
  if (!c || !peerpair::KnowsPeer(*c, peerpair::kUinA)) return 1;
  peerpair::Transfers t(*c);
  bool said = false;
  if (role == "send") {
    if (argc < 5) return 2;
    t.stallAt = std::strtoull(argv[4], nullptr, 10);
    t.onStall = [] { Say("stalled"); };
    Say("ready");
    if (!c->DirectConnectionEstabilished(peerpair::kUinA)) return 1;
    if (c->SendFileDC(peerpair::kUinA, argv[3], "from the helper") == 0) return 1;
  } else {
    const uint64_t stall = std::strtoull(argv[3], nullptr, 10);
    t.onData = [&said, &t, stall] {
      if (said || t.received < stall) return;
      said = true;
      Say("got");
    };
    Say("ready");
  }
  for (;;) RunUntil([] { return false; }, 60000);
}
