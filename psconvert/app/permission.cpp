#include "permission.h"

#include <cstring>

bool PermissionValue(const char *text, int32_t *value) {
    if (!text || std::strlen(text) < 3) return false;
    int32_t v = text[0] == '1' ? -60 : -64;
    if (text[1] == '1') v += 8;
    if (text[2] == '1') v += 16;
    if (text[3] == '1') v += 32; // the string's NUL when it has three characters
    *value = v;
    return true;
}
