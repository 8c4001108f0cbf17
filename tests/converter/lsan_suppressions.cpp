// LeakSanitizer's suppressions for the converter tests that run Ghostscript in-process: the
// Ghostscript library loads fontconfig's configuration for font look-ups and never frees it.
// Only allocations made inside fontconfig are excused.
// Weak, so that a library with suppressions of its own takes precedence without a clash.
extern "C" __attribute__((weak)) const char *__lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
