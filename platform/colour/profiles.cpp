#include "colour/profiles.h"

#include "win/machine.h"
#include "win/path.h"
#include "win/winerror.h"

#include <cerrno>
#include <cstdio>
#include <lcms2.h>
#include <vector>

namespace tessary {

const char *const cmyk_profile_name = "USWebCoatedSWOP.icc";
const char *const srgb_profile_name = "sRGB Color Space Profile.icm";
const char *const default_cmyk_source = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char *const default_srgb_source = "/usr/share/color/icc/ghostscript/srgb.icc";

DWORD colour_folder(std::string &folder) {
    DWORD err = machine_path("drive_c/Windows/System32/spool/drivers/color", folder);
    if (err != ERROR_SUCCESS) return err;
    return make_dirs(folder) ? ERROR_SUCCESS : ERROR_PATH_NOT_FOUND;
}

DWORD profile_path(const char *name, std::string &path) {
    std::string n = name ? name : "";
    if (n.empty() || n == "." || n == "..") return ERROR_INVALID_NAME;
    if (n.find_first_of("\\/:") != std::string::npos) return native_path(n.c_str(), path);
    std::string folder;
    DWORD err = colour_folder(folder);
    if (err != ERROR_SUCCESS) return err;
    path = folder + "/" + n;
    return ERROR_SUCCESS;
}

namespace {

bool readbytes(const std::string &path, std::vector<unsigned char> &bytes) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// Writes a profile of the given colour space under the system's name, byte for byte. The file
// is written beside its final name and renamed over it, so a failed copy leaves no half
// profile.
DWORD place(const std::vector<unsigned char> &bytes, cmsColorSpaceSignature space, const char *name,
            const std::string &what, std::string &error) {
    cmsHPROFILE p = bytes.empty() ? nullptr : cmsOpenProfileFromMem(bytes.data(), (cmsUInt32Number)bytes.size());
    if (!p) {
        error = what + ": not a readable colour profile";
        return ERROR_INVALID_DATA;
    }
    bool right = cmsGetColorSpace(p) == space;
    cmsCloseProfile(p);
    if (!right) {
        error = what + ": not a profile of the expected colour space";
        return ERROR_INVALID_DATA;
    }
    std::string path;
    DWORD err = profile_path(name, path);
    if (err != ERROR_SUCCESS) {
        error = "no colour folder in the machine root";
        return err;
    }
    std::string tmp = path + ".tmp";
    FILE *f = fopen(tmp.c_str(), "wb");
    bool ok = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && fclose(f) != 0) ok = false;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        remove(tmp.c_str());
        error = "cannot write " + path;
        return ERROR_GEN_FAILURE;
    }
    return ERROR_SUCCESS;
}

} // namespace

DWORD install_colour_profiles(const std::string &cmyk, const std::string &srgb, std::string &error) {
    std::vector<unsigned char> bytes;
    if (!readbytes(cmyk, bytes)) {
        error = cmyk + ": cannot be read";
        return ERROR_FILE_NOT_FOUND;
    }
    DWORD err = place(bytes, cmsSigCmykData, cmyk_profile_name, cmyk, error);
    if (err != ERROR_SUCCESS) return err;
    bytes.clear();
    if (srgb.empty()) {
        cmsHPROFILE s = cmsCreate_sRGBProfile();
        cmsUInt32Number size = 0;
        if (s && cmsSaveProfileToMem(s, nullptr, &size) && size > 0) {
            bytes.resize(size);
            if (!cmsSaveProfileToMem(s, bytes.data(), &size)) bytes.clear();
        }
        if (s) cmsCloseProfile(s);
    } else if (!readbytes(srgb, bytes)) {
        error = srgb + ": cannot be read";
        return ERROR_FILE_NOT_FOUND;
    }
    return place(bytes, cmsSigRgbData, srgb_profile_name, srgb.empty() ? "built-in sRGB" : srgb, error);
}

} // namespace tessary
