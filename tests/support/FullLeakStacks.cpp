// Compiled into test binaries that show Qt Quick windows: full allocation
// stacks for LeakSanitizer, so that the suppressions naming Qt Quick's
// process-wide image cache (tests/lsan.supp) match. Qt's libraries carry no
// frame pointers, so the fast unwinder stops inside them.
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
