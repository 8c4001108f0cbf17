#include "securitystep.h"

#include "outputswap.h"

#include "document/document.h"
#include "win/path.h"

int EncryptOutput(const std::string &outputPath, const char *user, const char *owner,
                  int32_t permissions) {
    std::string native;
    if (tessary::native_path(outputPath.c_str(), native) != 0) return GF_EIO;
    Gf_Document doc;
    int code = doc.open(native.c_str(), -1, "");
    if (code == 0) code = doc.setcrypt(user, owner, permissions);
    if (code == 0) code = SaveOverOutput(outputPath, [&](const char *temp) { return doc.save(temp); });
    doc.close();
    return code;
}
