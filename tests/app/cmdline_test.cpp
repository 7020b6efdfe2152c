/*
 * Table-driven test of app::parseServerArgument. Each case parses a text into host and port,
 * starting from the sentinel values "unchanged" and 4000. On success, the parsed host and port
 * must match, and a host given alone keeps the existing port. On failure, both outputs must be
 * left untouched, and the error text must contain the case's reason fragment.
 */
#include "app/cmdline.h"

#include <gtest/gtest.h>

namespace {

TEST(ServerArgument, HostAndPortAreReadAndBadFormsAreRefusedWithAReason) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    uint16_t port;
    const char* reason;  // a piece of the error text
  };
  const Case cases[] = {
      {"127.0.0.1:5190", true, "127.0.0.1", 5190, ""},
      {"login.example:1", true, "login.example", 1, ""},
      {"localhost:65535", true, "localhost", 65535, ""},
      {"localhost", true, "localhost", 4000, ""},  // a host alone keeps the port
      {"[::1]:5191", true, "::1", 5191, ""},
      {"[::1]", true, "::1", 4000, ""},
      {"localhost:0", false, "", 0, "1 to 65535"},
      {"localhost:65536", false, "", 0, "1 to 65535"},
      {"localhost:", false, "", 0, "1 to 65535"},
      {"localhost:51x", false, "", 0, "1 to 65535"},
      {"localhost:+5", false, "", 0, "1 to 65535"},
      {"localhost:99999999999", false, "", 0, "1 to 65535"},
      {":5190", false, "", 0, "host is missing"},
      {"", false, "", 0, "host is missing"},
      {"::1:5190", false, "", 0, "brackets"},
      {"[::1:5190", false, "", 0, "missing ']'"},
      {"[::1]5190", false, "", 0, "host:port"},
  };
  for (const Case& c : cases) {
    // Sentinel values let the failure branch prove that a refused argument leaves both outputs
    // unchanged.
    AnsiString host = "unchanged";
    // 4000 doubles as the expected port for the cases that give a host alone.
    uint16_t port = 4000;
    AnsiString error;
    EXPECT_EQ(app::parseServerArgument(c.text, host, port, error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(host, c.host) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    } else {
      EXPECT_EQ(host, "unchanged") << c.text;
      EXPECT_EQ(port, 4000) << c.text;
      // Only a fragment of the error text is matched, so the wording around it may change.
      EXPECT_NE(error.find(c.reason), AnsiString::npos) << c.text << ": " << error;
    }
  }
}

}  // namespace
