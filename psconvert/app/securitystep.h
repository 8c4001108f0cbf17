// The security step: encrypts the output PDF in place (128-bit key; the engine uses the
// permission word -4 when the owner password is empty).
#pragma once

#include <cstdint>
#include <string>

// Returns 0 when the output was encrypted; otherwise a document code and the output is left
// as it was: the open's code when the file cannot be opened (-2 missing or unreadable, -3 not
// a PDF), setcrypt's code, or the save's.
int EncryptOutput(const std::string &outputPath, const char *user, const char *owner,
                  int32_t permissions);
