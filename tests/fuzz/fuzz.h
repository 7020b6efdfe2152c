// What a fuzzing harness provides. A harness is one source file that defines
// the target in the form coverage-guided engines call, and the inputs the
// mutation driver (driver.cpp) starts from, built in code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Runs the reader under test on one input. It must return, without leaking,
// crashing or stalling, whatever the bytes; its return value is ignored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Valid inputs of every kind the reader takes, as starting points.
std::vector<std::string> FuzzSeeds();

// Optional: pieces of the format (keywords, tags, separators) that the
// driver inserts whole, so that mutations reach past the first syntax check.
std::vector<std::string> FuzzTokens() __attribute__((weak));

// Optional: set-up the reader needs once (an application object, say).
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));
