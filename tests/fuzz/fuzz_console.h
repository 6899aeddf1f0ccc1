// The console of a fuzz target: silenced (the runs print their reports
// there), set up once by libFuzzer's initialisation hook.
#pragma once

#include <iostream>
#include <streambuf>

class NullBuf : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static NullBuf sink;
  std::cout.rdbuf(&sink);
  return 0;
}
