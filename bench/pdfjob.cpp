// pdfjob: runs one engine job on a file, for benchmarks and outside checks.
//
//   pdfjob rewrite IN OUT [--password P]     open, loadpages, save
//   pdfjob encrypt IN OUT USER OWNER PERMS   open, loadpages, setcrypt, save
//   pdfjob stamp IN OUT IMAGE                the document converter's stamping:
//                                            every page, lower right, margins 20,
//                                            half the picture's pixel size
//   pdfjob pages IN [--password P]           prints the page count
//   pdfjob decode IN [--password P]          decodes every stream through its
//                                            filters; one line a stream: object
//                                            number, filters, decoded length, and
//                                            "ok" or the error
//
// Exits 0 on success; otherwise prints one line on standard error (the file,
// the stage that failed and the engine's error text) and exits with the
// absolute value of the document code (-5 gives 5). Standard output carries
// only results. PERMS is a 32-bit number, signed or unsigned.
#include "document/document.h"
#include "file/streamobj.h"
#include "imagekit/ximage.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

int usage() {
    fprintf(stderr, "usage: pdfjob rewrite IN OUT [--password P]\n"
                    "       pdfjob encrypt IN OUT USER OWNER PERMS\n"
                    "       pdfjob stamp IN OUT IMAGE\n"
                    "       pdfjob pages IN [--password P]\n"
                    "       pdfjob decode IN [--password P]\n");
    return 64;
}

// The file and stage of the step under way, for the failure line.
const char *subject = "";
std::string stage = "";

// Starts a step: a failure is reported with this file and stage.
void step(const char *file, const std::string &what) {
    subject = file;
    stage = what;
    clearlasterror();
}

int finish(int code, const char *why = nullptr) {
    if (code == 0) return 0;
    const char *text = why ? why : lasterrortext();
    if (!*text) text = "failed";
    fprintf(stderr, "pdfjob: %s: %s: %s (document code %d)\n", subject, stage.c_str(), text, code);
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

int stamp(Gf_Document &doc, const char *in, const char *out, const char *image) {
    step(in, "load pages");
    int code = doc.loadpages();
    if (code) return finish(code);
    step(image, "read picture");
    if (access(image, R_OK) != 0) return finish(GF_EIO, strerror(errno));
    CxImage picture(0);
    if (!picture.Load(image, 0)) return finish(GF_EFAIL, picture.GetLastError().c_str());
    Gf_ImageInfo info;
    if (getimageinfo(image, &info) != 0) return finish(GF_EFAIL, "cannot load the picture");
    float w = info.width * 0.5f, h = info.height * 0.5f;
    int num, gen;
    char name[13];
    code = doc.addimagexobject(image, &num, &gen, name);
    if (code) return finish(code);
    int count = doc.countpages();
    for (int i = 0; i < count; i++) {
        step(in, "stamp page " + std::to_string(i + 1));
        code = doc.getpage(i)->stampimage(num, gen, name, w, h, 0, 0, 1.0, 9, 20.0, 20.0);
        if (!code) code = doc.rebuildcatalog();
        if (code) return finish(code);
    }
    step(out, "save");
    return finish(doc.save(out));
}

// A 32-bit number, signed or unsigned, as the signed permission word.
bool permissions(const char *text, int *out) {
    errno = 0;
    char *end = nullptr;
    long long v = strtoll(text, &end, 0);
    if (!*text || *end || errno == ERANGE || v < INT32_MIN || v > UINT32_MAX) return false;
    *out = static_cast<int>(static_cast<uint32_t>(v));
    return true;
}

// The filter names of a stream dictionary, joined by commas ("-" for none).
std::string filternames(Gf_Xref *xref, Gf_Object *dict) {
    Gf_Object *filters = dictgetabbrev(dict, "Filter", "F");
    std::string names;
    if (resolveinplace(&filters, xref) == nullptr && filters) {
        int n = Gf_Object::isarray(filters) ? arraylen(filters) : 1;
        for (int i = 0; i < n; i++) {
            Gf_Object *f = Gf_Object::isarray(filters) ? arrayget(filters, i) : filters;
            if (!names.empty()) names += ",";
            names += Gf_Object::isname(f) ? toname(f) : "?";
        }
        dropobj(filters);
    }
    return names.empty() ? "-" : names;
}

int decode(Gf_Document &doc) {
    Gf_Xref *xref = doc.xref;
    static unsigned char block[1 << 16];
    for (int num = 1; num < xref->len; num++) {
        int gen = xref->table[num].gen;
        if (!isstream(xref, num, gen)) continue;
        std::string names = filternames(xref, xref->table[num].obj);
        Gf_Stream *stm = nullptr;
        Gf_Error *e = openstream(&stm, xref, num, gen);
        long total = 0;
        if (!e) {
            int n;
            while ((n = readbytes(stm, block, sizeof block)) > 0)
                total += n;
            if (n < 0) e = streamerror(stm);
            dropstream(stm);
        }
        printf("%d %s %ld %s\n", num, names.c_str(), total, e ? e->msg : "ok");
        droperror(e);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) return usage();
    std::string job = argv[1];
    Gf_Document doc;
    const char *pw = "";
    if (job == "rewrite") {
        if (argc < 4 || !password(argc, argv, 4, &pw)) return usage();
        step(argv[2], "open");
        int code = doc.open(argv[2], -1, pw);
        if (code) return finish(code);
        step(argv[2], "load pages");
        if ((code = doc.loadpages())) return finish(code);
        step(argv[3], "save");
        return finish(doc.save(argv[3]));
    }
    if (job == "encrypt") {
        int perms = 0;
        if (argc != 7 || !permissions(argv[6], &perms)) return usage();
        step(argv[2], "open");
        int code = doc.open(argv[2], -1, "");
        if (code) return finish(code);
        step(argv[2], "load pages");
        if ((code = doc.loadpages())) return finish(code);
        step(argv[2], "set encryption");
        if ((code = doc.setcrypt(argv[4], argv[5], perms))) return finish(code);
        step(argv[3], "save");
        return finish(doc.save(argv[3]));
    }
    if (job == "stamp") {
        if (argc != 5) return usage();
        step(argv[2], "open");
        int code = doc.open(argv[2], -1, "");
        if (code) return finish(code);
        return stamp(doc, argv[2], argv[3], argv[4]);
    }
    if (job == "pages") {
        if (!password(argc, argv, 3, &pw)) return usage();
        step(argv[2], "open");
        int code = doc.open(argv[2], -1, pw);
        if (code) return finish(code);
        step(argv[2], "load pages");
        int n = doc.countpages();
        if (n < 0) return finish(n);
        printf("%d\n", n);
        return 0;
    }
    if (job == "decode") {
        if (!password(argc, argv, 3, &pw)) return usage();
        step(argv[2], "open");
        int code = doc.open(argv[2], -1, pw);
        if (code) return finish(code);
        return decode(doc);
    }
    return usage();
}
