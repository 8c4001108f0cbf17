// LeakSanitizer's suppressions for the converter tests that run Ghostscript in-process: the
// Ghostscript library loads fontconfig's configuration for font look-ups and never frees it.
// Only allocations made inside fontconfig are excused.
// Weak, as the class-library stand-in's are: tests that link it take its suppressions (a
// superset), and no test links both.
extern "C" __attribute__((weak)) const char *__lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
