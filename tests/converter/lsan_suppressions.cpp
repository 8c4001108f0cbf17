// LeakSanitizer's suppressions for the converter tests that run Ghostscript in-process without
// the class-library stand-in: the Ghostscript library loads fontconfig's configuration for font
// look-ups and never frees it. Only allocations made inside fontconfig are excused. Tests that
// link the class-library stand-in take its suppressions instead (they include these).
extern "C" __attribute__((weak)) const char *__lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
