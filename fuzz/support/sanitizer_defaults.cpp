// Undefined behaviour ends a fuzz run with a stack trace, as in the test build, even when no
// UBSAN_OPTIONS are set (they still override these).
extern "C" __attribute__((visibility("default"), used)) const char* __ubsan_default_options() {
  return "print_stacktrace=1:halt_on_error=1";
}
