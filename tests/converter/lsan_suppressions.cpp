// LeakSanitizer's suppressions for the converter tests that run Ghostscript in-process: the
// Ghostscript library loads fontconfig's configuration for font look-ups and never frees it.
// Only allocations made inside fontconfig are excused.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
