#include "core/postprocess.h"

#include "core/reasons.h"
#include "core/settings.h"
#include "document/document.h"
#include "win/path.h"
#include "win/winerror.h"

namespace halvex {

namespace {

// The engine reads and writes native paths.
bool Native(const std::string &path, std::string &native) {
    return tessary::native_path(path.c_str(), native) == ERROR_SUCCESS;
}

int Stamp(const std::string &input, const std::string &output) {
    const std::string picture = tessary::join_path(GSLibPath, "mark.gif");
    std::string in, out, image;
    if (!Native(input, in) || !Native(output, out) || !Native(picture, image)) return GF_EIO;
    Gf_Document doc;
    if (int code = doc.open(in.c_str(), -1, "")) return code;
    if (int code = doc.loadpages()) return code;
    Gf_ImageInfo info{};
    if (int code = getimageinfo(image.c_str(), &info)) {
        SetFailure(Why::StampImage, picture);
        return code;
    }
    float w = (float)(info.width * 0.5), h = (float)(info.height * 0.5);
    int num = 0, gen = 0;
    char name[13] = {};
    if (int code = doc.addimagexobject(image.c_str(), &num, &gen, name)) return code;
    int count = doc.countpages();
    for (int i = 0; i < count; ++i) {
        Gf_DocPage *page = doc.getpage(i);
        if (!page) return GF_EFAIL;
        if (int code = page->stampimage(num, gen, name, w, h, 0, 0, 1.0, 9, 20.0, 20.0))
            return code;
    }
    // Once, after the last page: a rebuild after each one gives the same catalog, a page tree
    // object more each time. A catalog that cannot be rebuilt is not saved.
    if (count > 0)
        if (int code = doc.rebuildcatalog()) return code;
    if (int code = doc.save(out.c_str())) return code;
    doc.close();
    return 0;
}

int Encrypt(const std::string &input, const std::string &output, const std::string &user,
            const std::string &owner, int permissions) {
    std::string in, out;
    if (!Native(input, in) || !Native(output, out)) return GF_EIO;
    Gf_Document doc;
    if (int code = doc.open(in.c_str(), -1, "")) return code;
    if (int code = doc.loadpages()) return code;
    if (int code = doc.setcrypt(user.c_str(), owner.c_str(), permissions)) return code;
    if (int code = doc.save(out.c_str())) return code;
    doc.close();
    return 0;
}

} // namespace

int StampPages(const std::string &input, const std::string &output) {
    int code;
    try {
        code = Stamp(input, output);
    } catch (...) {
        code = -1;
        SetUnexpectedFailure();
    }
    if (code != 0) SetFailure(Why::Stamp, std::to_string(code)); // unless the picture said why
    return code;
}

int EncryptPdf(const std::string &input, const std::string &output, const std::string &user,
               const std::string &owner, int permissions) {
    int code;
    try {
        code = Encrypt(input, output, user, owner, permissions);
    } catch (...) {
        code = -1;
        SetUnexpectedFailure();
    }
    if (code != 0) SetFailure(Why::Encrypt, std::to_string(code));
    return code;
}

} // namespace halvex
