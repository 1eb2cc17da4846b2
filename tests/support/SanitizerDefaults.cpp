// The sanitizer runtime's settings for every program of the AddressSanitizer
// build, compiled in, so that a test behaves alike whether the test script
// or a developer runs it.
//
// intercept_tls_get_addr=0: with it on, the runtime notes every block of
// thread data that the C library allocates for a library loaded at run
// time (a driver), and the leak check scans those blocks. It takes a block
// that begins 16 bytes past a page start for one of an old C library
// (2.19), whose header it reads the block's range from; with today's C
// library that header is the heap's own, the range is garbage, and the
// leak check at exit crashes ("Tracer caught signal 11"). Off, the blocks
// are heap blocks like any other, reached from the thread's own data.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "halt_on_error=1:detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0";
}

extern "C" __attribute__((visibility("default"), used)) const char* __ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1";
}
