// What the tests of the office servers share: the message of the automation
// failure that a call raises.
#pragma once

#include "platform/core/comobj.h"

namespace officetest {

// The message of the EOleException that call raises; "(no failure)" when none.
template <class F>
AnsiString FailureOf(F&& call) {
  try {
    call();
  } catch (const EOleException& e) {
    return e.Message();
  }
  return "(no failure)";
}

inline bool Holds(const AnsiString& text, const AnsiString& part) {
  return text.find(part) != AnsiString::npos;
}

}  // namespace officetest
