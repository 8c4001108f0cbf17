// Places the colour profiles of the installation in the machine's colour folder:
//
//   colourprofiles [CMYK-PROFILE [SRGB-PROFILE]]
//
// Without arguments it takes Ghostscript's SWOP-based default_cmyk.icc and its srgb.icc, and
// LittleCMS's built-in sRGB when that file is missing. The machine root is the one the other
// stand-ins use (TESSARY_MACHINE). Exit status 0, or 1 with a message on standard error.
#include "colour/profiles.h"
#include "win/winerror.h"

#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc > 3) {
        fprintf(stderr, "usage: colourprofiles [CMYK-PROFILE [SRGB-PROFILE]]\n");
        return 1;
    }
    std::string cmyk = argc > 1 ? argv[1] : tessary::default_cmyk_source;
    std::string srgb = argc > 2 ? argv[2] : tessary::default_srgb_source;
    if (argc <= 2 && access(srgb.c_str(), R_OK) != 0) srgb.clear();
    std::string error;
    if (tessary::install_colour_profiles(cmyk, srgb, error) != ERROR_SUCCESS) {
        fprintf(stderr, "colourprofiles: %s\n", error.c_str());
        return 1;
    }
    std::string folder;
    tessary::colour_folder(folder);
    printf("%s\n%s\n", (folder + "/" + tessary::cmyk_profile_name).c_str(),
           (folder + "/" + tessary::srgb_profile_name).c_str());
    return 0;
}
