// Keeps the platform library non-empty while no stand-in is built yet.
extern "C" const char *tessary_platform_version() { return "1"; }
