// Interoperability with a peer: files the peer encrypts are read and
// deciphered by our handler, and files our handler encrypts are opened by the
// peer with both passwords.
#include "crypt/crypt.h"

#include "object/printer.h"
#include "syntax/packobj.h"
#include "cryptutil.h"
#include "pdfbuild.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace crypttest;

namespace {

const std::string content = "BT (Hello) Tj ET";
const std::string title = "Hello title";

std::string buildpdf(const std::vector<std::string> &objects, const std::string &trailer) {
    return testutil::makepdf(objects, "/Root 1 0 R " + trailer).text;
}

std::vector<std::string> plainobjects(const std::string &stream, const std::string &titletext) {
    return {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        testutil::pdfstream("", stream),
        "<< /Title " + titletext + " >>",
    };
}

std::string printobj(Gf_Object *obj) {
    int len = sprintobj(nullptr, 0, obj, 1);
    std::string s(static_cast<size_t>(len) + 1, '\0');
    sprintobj(s.data(), len + 1, obj, 1);
    s.resize(static_cast<size_t>(len));
    return s;
}

// The value after "Encryption key = " in the peer's report, or "".
std::string peerkey(const std::string &report) {
    size_t at = report.find("Encryption key = ");
    if (at == std::string::npos) return "";
    at += strlen("Encryption key = ");
    return report.substr(at, report.find('\n', at) - at);
}

int numberafter(const std::string &text, const std::string &key) {
    size_t at = text.find(key);
    return at == std::string::npos ? -1 : atoi(text.c_str() + at + key.size());
}

testutil::RunResult qpdf(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {"qpdf"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testutil::run(argv);
}

// Files the peer encrypts with RC4 at 40 and 128 bits.
TEST(PeerInterop, PeerEncryptedFilesAuthenticateAndDecipher) {
    REQUIRE_TOOL("qpdf");
    testutil::TempDir dir;
    std::string plain = dir.file("plain.pdf");
    testutil::writefile(plain, buildpdf(plainobjects(content, "(" + title + ")"), "/Info 5 0 R"));

    for (int bits : {40, 128}) {
        SCOPED_TRACE(testing::Message() << bits << " bits");
        std::string enc = dir.file("enc" + std::to_string(bits) + ".pdf");
        std::vector<std::string> args = {"--allow-weak-crypto", "--encrypt", "user", "owner",
                                         std::to_string(bits)};
        if (bits == 128) args.push_back("--use-aes=n");
        for (const char *a : {"--", "--compress-streams=n", "--object-streams=disable"})
            args.push_back(a);
        args.push_back(plain);
        args.push_back(enc);
        testutil::RunResult made = qpdf(args);
        ASSERT_EQ(made.status, 0) << made.err;

        // The trailer's /ID and the encryption dictionary, as the peer reports them.
        testutil::RunResult trailer = qpdf({"--show-object=trailer", "--password=user", enc});
        ASSERT_EQ(trailer.status, 0) << trailer.err;
        size_t idat = trailer.out.find("/ID");
        ASSERT_NE(idat, std::string::npos) << trailer.out;
        size_t idend = trailer.out.find(']', idat);
        std::string idtext = trailer.out.substr(idat + 3, idend - idat - 2);
        int encnum = numberafter(trailer.out, "/Encrypt ");
        int infonum = numberafter(trailer.out, "/Info ");
        ASSERT_GT(encnum, 0);
        ASSERT_GT(infonum, 0);
        testutil::RunResult encdict =
            qpdf({"--show-object=" + std::to_string(encnum), "--password=user", enc});
        ASSERT_EQ(encdict.status, 0) << encdict.err;

        Ref id, dict;
        ASSERT_EQ(message(packobj(&id.o, idtext.c_str())), "") << idtext;
        ASSERT_EQ(message(packobj(&dict.o, encdict.out.c_str())), "") << encdict.out;
        Gf_Crypt *c = nullptr;
        ASSERT_EQ(message(readcrypt(&c, dict, id)), "");
        CryptPtr crypt(c);
        EXPECT_EQ(crypt->R, bits == 40 ? 2 : 3);
        EXPECT_EQ(crypt->n, bits / 8);

        int flag = -1;
        EXPECT_EQ(message(authenticatepassword(crypt.get(), "wrong", &flag)), "invalid password");
        EXPECT_EQ(flag, 1);
        std::string key;
        for (const char *pw : {"owner", "user"}) {
            testutil::RunResult report = qpdf({"--show-encryption", "--show-encryption-key",
                                               std::string("--password=") + pw, enc});
            ASSERT_EQ(report.status, 0) << report.err;
            flag = -1;
            EXPECT_EQ(message(authenticatepassword(crypt.get(), pw, &flag)), "") << pw;
            EXPECT_EQ(flag, strcmp(pw, "owner") == 0) << pw;
            key = hex(crypt->key, static_cast<size_t>(crypt->n));
            EXPECT_EQ(key, peerkey(report.out)) << pw;
        }

        // Decipher the title string and the content stream straight from the file.
        std::string file = testutil::readfile(enc);
        testutil::RunResult xref = qpdf({"--show-xref", "--password=user", enc});
        ASSERT_EQ(xref.status, 0) << xref.err;
        bool sawstream = false, sawtitle = false;
        size_t line = 0;
        while (line < xref.out.size()) {
            size_t end = xref.out.find('\n', line);
            if (end == std::string::npos) end = xref.out.size();
            std::string entry = xref.out.substr(line, end - line);
            line = end + 1;
            int num = atoi(entry.c_str());
            int ofs = numberafter(entry, "offset = ");
            if (num <= 0 || ofs < 0 || num == encnum) continue;
            size_t body = file.find("obj", static_cast<size_t>(ofs)) + 3;
            size_t endobj = file.find("endobj", body);
            std::string text = file.substr(body, endobj - body);
            size_t stm = text.find("stream\n");
            if (num == infonum) {
                Ref info;
                ASSERT_EQ(message(packobj(&info.o, text.c_str())), "") << text;
                cryptobject(crypt.get(), info, num, 0);
                EXPECT_EQ(bytes(dictget(info, "Title")), title);
                sawtitle = true;
            } else if (stm != std::string::npos) {
                int len = numberafter(text, "/Length ");
                ASSERT_EQ(len, static_cast<int>(content.size()));
                std::string data = text.substr(stm + 7, static_cast<size_t>(len));
                Gf_Filter *f = nullptr;
                ASSERT_EQ(message(newcryptfilter(&f, crypt.get(), num, 0)), "");
                Gf_Buffer *in = nullptr, *out = nullptr;
                ASSERT_EQ(newbufferfrom(&in, data.data(), len), nullptr);
                ASSERT_EQ(newbuffer(&out, 64), nullptr);
                EXPECT_EQ(processfilter(f, in, out), gf_iodone);
                EXPECT_EQ(std::string(reinterpret_cast<char *>(out->rp),
                                      static_cast<size_t>(out->wp - out->rp)),
                          content);
                dropbuffer(in);
                dropbuffer(out);
                dropfilter(f);
                sawstream = true;
            }
        }
        EXPECT_TRUE(sawtitle);
        EXPECT_TRUE(sawstream);
    }
}

// Files our handler encrypts, for each revision and key length it can make.
TEST(PeerInterop, OurEncryptedFilesOpenInPeer) {
    REQUIRE_TOOL("qpdf");
    testutil::TempDir dir;
    const std::string idbytes = unhex("8c1f00e47a5b93d2610fa3c4b2d5e6f7");

    const struct {
        const char *name;
        int bits; // 0: revision 3 with 40 bits, made by hand
    } cases[] = {{"revision 2, 40 bits", 40},
                 {"revision 3, 56 bits", 56},
                 {"revision 3, 128 bits", 128},
                 {"revision 3, 40 bits", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Ref id;
        ASSERT_EQ(message(packobj(&id.o, "[%# %#]", idbytes.data(), 16, idbytes.data(), 16)), "");
        Gf_Crypt *made = nullptr;
        if (c.bits) {
            ASSERT_EQ(message(newcrypt(&made, nullptr, "user", "owner", -3904, c.bits, id)), "");
        } else {
            // newcrypt never makes this combination; readers must still accept it.
            // Take a 40-bit crypt and redo its entries for revision 3.
            ASSERT_EQ(message(newcrypt(&made, nullptr, "user", "owner", -3904, 40, id)), "");
            made->R = 3;
            computeowner(made, "owner", "user");
            computeuser(made, 4, "user");
            dropobj(made->encrypt);
            made->encrypt = nullptr;
            ASSERT_EQ(
                message(packobj(&made->encrypt,
                                "<< /Filter /Standard /V 2 /R 3 /Length 40 /O %# /U %# /P %i >>",
                                reinterpret_cast<const char *>(made->O), 32,
                                reinterpret_cast<const char *>(made->U), 32, made->P)),
                "");
        }
        CryptPtr crypt(made);

        // Encipher the stream of object 4 and the title in object 5.
        std::string stream = content;
        Gf_Filter *f = nullptr;
        ASSERT_EQ(message(newcryptfilter(&f, crypt.get(), 4, 0)), "");
        Gf_Buffer *in = nullptr, *out = nullptr;
        ASSERT_EQ(newbufferfrom(&in, content.data(), static_cast<int>(content.size())), nullptr);
        ASSERT_EQ(newbuffer(&out, 64), nullptr);
        EXPECT_EQ(processfilter(f, in, out), gf_iodone);
        stream.assign(reinterpret_cast<char *>(out->rp), static_cast<size_t>(out->wp - out->rp));
        dropbuffer(in);
        dropbuffer(out);
        dropfilter(f);

        Ref titlestr(new Gf_String(title.data(), static_cast<int>(title.size())));
        cryptobject(crypt.get(), titlestr, 5, 0);

        std::string enctitle = bytes(titlestr);
        std::vector<std::string> objects =
            plainobjects(stream, "<" + hex(enctitle.data(), enctitle.size()) + ">");
        objects.push_back(printobj(crypt->encrypt));
        std::string path = dir.file("ours.pdf");
        testutil::writefile(path,
                            buildpdf(objects, "/Info 5 0 R /Encrypt 6 0 R /ID " + printobj(id)));

        std::string key = hex(crypt->key, static_cast<size_t>(crypt->n));
        for (const char *pw : {"user", "owner"}) {
            testutil::RunResult report = qpdf({"--show-encryption", "--show-encryption-key",
                                               std::string("--password=") + pw, path});
            ASSERT_EQ(report.status, 0) << report.err;
            EXPECT_NE(report.out.find(std::string("Supplied password is ") + pw + " password"),
                      std::string::npos)
                << report.out;
            EXPECT_EQ(peerkey(report.out), key) << pw;
            EXPECT_NE(report.out.find("P = -3904"), std::string::npos) << report.out;
        }
        testutil::RunResult info = qpdf({"--show-object=5", "--password=user", path});
        EXPECT_NE(info.out.find("(" + title + ")"), std::string::npos) << info.out << info.err;
        testutil::RunResult data =
            qpdf({"--show-object=4", "--filtered-stream-data", "--password=owner", path});
        EXPECT_EQ(data.out, content) << data.err;
        testutil::RunResult wrong = qpdf({"--show-object=5", "--password=wrong", path});
        EXPECT_NE(wrong.status, 0);
    }
}

} // namespace
