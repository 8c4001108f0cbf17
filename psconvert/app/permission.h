// The signed permission word of the security step, from the permission string: its first four
// characters allow printing, modifying the contents, copying text and graphics and modifying
// annotations when they are "1". False for a string shorter than three characters.
#pragma once

#include <cstdint>

bool PermissionValue(const char *text, int32_t *value);
