// pdfjob: runs one engine job on a file, for benchmarks and outside checks.
//
//   pdfjob rewrite IN OUT [--password P]     open, loadpages, save
//   pdfjob encrypt IN OUT USER OWNER PERMS   open, loadpages, setcrypt, save
//   pdfjob stamp IN OUT IMAGE                the document converter's stamping:
//                                            every page, lower right, margins 20,
//                                            half the picture's pixel size
//   pdfjob pages IN [--password P]           prints the page count
//
// Exits 0 on success; otherwise prints the document code and exits with its
// absolute value (-5 gives 5).
#include "document/document.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int usage() {
    fprintf(stderr, "usage: pdfjob rewrite IN OUT [--password P]\n"
                    "       pdfjob encrypt IN OUT USER OWNER PERMS\n"
                    "       pdfjob stamp IN OUT IMAGE\n"
                    "       pdfjob pages IN [--password P]\n");
    return 64;
}

int finish(int code) {
    if (code == 0) return 0;
    printf("error: document code %d\n", code);
    return code < 0 ? -code : code;
}

// The optional "--password P" after the fixed arguments; null when absent.
bool password(int argc, char **argv, int at, const char **out) {
    *out = "";
    if (argc == at) return true;
    if (argc == at + 2 && !strcmp(argv[at], "--password")) {
        *out = argv[at + 1];
        return true;
    }
    return false;
}

int stamp(Gf_Document &doc, const char *out, const char *image) {
    int code = doc.loadpages();
    if (code) return code;
    Gf_ImageInfo info;
    if (getimageinfo(image, &info) != 0) return -1;
    float w = info.width * 0.5f, h = info.height * 0.5f;
    int num, gen;
    char name[13];
    code = doc.addimagexobject(image, &num, &gen, name);
    if (code) return code;
    int count = doc.countpages();
    for (int i = 0; i < count; i++) {
        code = doc.getpage(i)->stampimage(num, gen, name, w, h, 0, 0, 1.0, 9, 20.0, 20.0);
        if (code) return code;
        doc.rebuildcatalog();
    }
    return doc.save(out);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) return usage();
    std::string job = argv[1];
    Gf_Document doc;
    const char *pw = "";
    if (job == "rewrite") {
        if (argc < 4 || !password(argc, argv, 4, &pw)) return usage();
        int code = doc.open(argv[2], -1, pw);
        if (!code) code = doc.loadpages();
        if (!code) code = doc.save(argv[3]);
        return finish(code);
    }
    if (job == "encrypt") {
        if (argc != 7) return usage();
        char *end = nullptr;
        long perms = strtol(argv[6], &end, 0);
        if (!*argv[6] || *end) return usage();
        int code = doc.open(argv[2], -1, "");
        if (!code) code = doc.loadpages();
        if (!code) code = doc.setcrypt(argv[4], argv[5], static_cast<int>(perms));
        if (!code) code = doc.save(argv[3]);
        return finish(code);
    }
    if (job == "stamp") {
        if (argc != 5) return usage();
        int code = doc.open(argv[2], -1, "");
        if (!code) code = stamp(doc, argv[3], argv[4]);
        return finish(code);
    }
    if (job == "pages") {
        if (!password(argc, argv, 3, &pw)) return usage();
        int code = doc.open(argv[2], -1, pw);
        if (code) return finish(code);
        int n = doc.countpages();
        if (n < 0) return finish(n);
        printf("%d\n", n);
        return 0;
    }
    return usage();
}
