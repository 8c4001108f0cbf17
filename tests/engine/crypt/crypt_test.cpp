#include "crypt/crypt.h"

#include "crypt/md5.h"
#include "crypt/rc4.h"
#include "syntax/packobj.h"
#include "cryptutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace crypttest;

namespace {

const char *const idtext =
    "[<000102030405060708090a0b0c0d0e0f> <0f0e0d0c0b0a09080706050403020100>]";

Gf_Object *pack(const char *text) {
    Gf_Object *o = nullptr;
    Gf_Error *e = packobj(&o, text);
    EXPECT_EQ(message(e), "") << text;
    return o;
}

// A crypt for writing and the /ID it was keyed with.
struct Written {
    Ref id;
    CryptPtr crypt;
    Written(const char *user, const char *owner, int bits, int p = -4) : id(pack(idtext)) {
        Gf_Crypt *c = nullptr;
        EXPECT_EQ(message(newcrypt(&c, nullptr, user, owner, p, bits, id)), "");
        crypt.reset(c);
    }
};

// Reads back what newcrypt wrote, as a file's reader would.
CryptPtr readback(const Written &w) {
    Gf_Crypt *c = nullptr;
    EXPECT_EQ(message(readcrypt(&c, w.crypt->encrypt, w.id)), "");
    return CryptPtr(c);
}

// ---------------------------------------------------------------------------
// readcrypt: which dictionaries and IDs are accepted, with what messages.

struct ReadCase {
    const char *name;
    const char *dict; // object expression, %# %# take O and U; null: no dictionary
    const char *id;   // object expression; null: no /ID
    const char *error;
    int n, R;
};

const ReadCase readcases[] = {
    {"revision 3, 128 bits", "<< /Filter /Standard /V 2 /R 3 /Length 128 /O %# /U %# /P -4 >>",
     idtext, nullptr, 16, 3},
    {"revision 2, no /Length", "<< /Filter /Standard /V 1 /R 2 /O %# /U %# /P -4 >>", idtext,
     nullptr, 5, 2},
    {"revision 3 with 40 bits", "<< /V 2 /R 3 /Length 40 /O %# /U %# /P -4 >>", idtext, nullptr, 5,
     3},
    {"revision 3 with 56 bits", "<< /V 2 /R 3 /Length 56 /O %# /U %# /P -4 >>", idtext, nullptr, 7,
     3},
    {"length truncated to whole bytes", "<< /V 1 /R 2 /Length 47 /O %# /U %# /P -4 >>", idtext,
     nullptr, 5, 2},
    {"real numbers rounded", "<< /V 1.6 /R 2.6 /Length 127.9 /O %# /U %# /P 4.0 >>", idtext,
     nullptr, 16, 3},
    {"another handler's name is not looked at", "<< /Filter /Other /V 2 /R 3 /O %# /U %# /P 0 >>",
     idtext, nullptr, 5, 3},
    {"second ID element of any kind", "<< /V 2 /R 3 /O %# /U %# /P 0 >>", "[(abc) 5]", nullptr, 5,
     3},

    {"no dictionary", nullptr, idtext, "unsupported encryption: 0", 0, 0},
    {"no /V", "<< /R 3 /O %# /U %# /P -4 >>", idtext, "unsupported encryption: 0", 0, 0},
    {"/V not a number", "<< /V /Two /R 3 /O %# /U %# /P -4 >>", idtext, "unsupported encryption: 0",
     0, 0},
    {"/V 4", "<< /V 4 /R 4 /Length 128 /O %# /U %# /P -4 >>", idtext, "unsupported encryption: 4",
     0, 0},
    {"/V 0", "<< /V 0 /R 2 /O %# /U %# /P -4 >>", idtext, "unsupported encryption: 0", 0, 0},
    {"/V checked before anything else", "<< /V 5 >>", nullptr, "unsupported encryption: 5", 0, 0},

    {"revision 2 with 128 bits", "<< /V 2 /R 2 /Length 128 /O %# /U %# /P -4 >>", idtext,
     "corrupt encryption dictionary", 0, 0},
    {"revision 4", "<< /V 2 /R 4 /Length 128 /O %# /U %# /P -4 >>", idtext,
     "corrupt encryption dictionary", 0, 0},
    {"no /R", "<< /V 2 /Length 128 /O %# /U %# /P -4 >>", idtext, "corrupt encryption dictionary",
     0, 0},
    {"/R a string", "<< /V 2 /R (3) /O %# /U %# /P -4 >>", idtext, "corrupt encryption dictionary",
     0, 0},
    {"key of 4 bytes", "<< /V 2 /R 3 /Length 39 /O %# /U %# /P -4 >>", idtext,
     "corrupt encryption dictionary", 0, 0},
    {"key of 17 bytes", "<< /V 2 /R 3 /Length 136 /O %# /U %# /P -4 >>", idtext,
     "corrupt encryption dictionary", 0, 0},
    {"negative length", "<< /V 2 /R 3 /Length -128 /O %# /U %# /P -4 >>", idtext,
     "corrupt encryption dictionary", 0, 0},
    {"/O of 31 bytes", "<< /V 2 /R 3 /O (0123456789abcdef0123456789abcde) /U %# /P -4 >>", idtext,
     "corrupt encryption dictionary", 0, 0},
    {"/O of 33 bytes", "<< /V 2 /R 3 /O (0123456789abcdef0123456789abcdef0) /U %# /P -4 >>", idtext,
     "corrupt encryption dictionary", 0, 0},
    {"/O a name", "<< /V 2 /R 3 /O /Owner /U %# /P -4 >>", idtext, "corrupt encryption dictionary",
     0, 0},
    {"no /O", "<< /V 2 /R 3 /U %# /P -4 >>", idtext, "corrupt encryption dictionary", 0, 0},
    {"/U of 31 bytes", "<< /V 2 /R 3 /O %# /U (0123456789abcdef0123456789abcde) /P -4 >>", idtext,
     "corrupt encryption dictionary", 0, 0},
    {"no /U", "<< /V 2 /R 3 /O %# /P -4 >>", idtext, "corrupt encryption dictionary", 0, 0},
    {"no /P", "<< /V 2 /R 3 /O %# /U %# >>", idtext, "corrupt encryption dictionary", 0, 0},
    {"/P a string", "<< /V 2 /R 3 /O %# /U %# /P (-4) >>", idtext, "corrupt encryption dictionary",
     0, 0},
    {"ID of one element", "<< /V 2 /R 3 /O %# /U %# /P -4 >>",
     "[<000102030405060708090a0b0c0d0e0f>]", "corrupt encryption dictionary", 0, 0},
    {"ID of three elements", "<< /V 2 /R 3 /O %# /U %# /P -4 >>", "[(a) (b) (c)]",
     "corrupt encryption dictionary", 0, 0},
    {"ID starting with a number", "<< /V 2 /R 3 /O %# /U %# /P -4 >>", "[1 (b)]",
     "corrupt encryption dictionary", 0, 0},
    {"ID a string", "<< /V 2 /R 3 /O %# /U %# /P -4 >>", "(abc)", "corrupt encryption dictionary",
     0, 0},
    {"no ID", "<< /V 2 /R 3 /O %# /U %# /P -4 >>", nullptr, "corrupt encryption dictionary", 0, 0},
};

TEST(ReadCrypt, AcceptanceRulesAndMessages) {
    unsigned char o[32], u[32];
    for (int i = 0; i < 32; i++) {
        o[i] = static_cast<unsigned char>(i * 5 + 1);
        u[i] = static_cast<unsigned char>(200 - i);
    }
    for (const ReadCase &c : readcases) {
        SCOPED_TRACE(c.name);
        Ref dict;
        if (c.dict) {
            ASSERT_EQ(message(packobj(&dict.o, c.dict, reinterpret_cast<const char *>(o), 32,
                                      reinterpret_cast<const char *>(u), 32)),
                      "");
        }
        Ref id(c.id ? pack(c.id) : nullptr);
        Gf_Object *first = arrayget(id, 0);
        int firstrefs = first ? first->refs : 0;

        Gf_Crypt *sentinel = reinterpret_cast<Gf_Crypt *>(&o);
        Gf_Crypt *crypt = sentinel;
        std::string got = message(readcrypt(&crypt, dict, id));
        if (c.error) {
            EXPECT_EQ(got, c.error);
            EXPECT_EQ(crypt, sentinel) << "nothing is handed out on failure";
            // Whatever was kept before the failure has been released.
            if (dict.o) {
                EXPECT_EQ(dict.o->refs, 1);
            }
            if (first) {
                EXPECT_EQ(first->refs, firstrefs);
            }
            continue;
        }
        ASSERT_EQ(got, "");
        CryptPtr hold(crypt);
        EXPECT_EQ(crypt->n, c.n);
        EXPECT_EQ(crypt->R, c.R);
        EXPECT_EQ(crypt->objkeylen, std::min(c.n + 5, 16));
        EXPECT_EQ(crypt->encrypt, dict.o);
        EXPECT_EQ(dict.o->refs, 2);
        EXPECT_EQ(static_cast<Gf_Object *>(crypt->id), first);
        EXPECT_EQ(first->refs, firstrefs + 1);
        EXPECT_EQ(hex(crypt->key, 16), std::string(32, '0')) << "key is zero until authenticated";
        if (strstr(c.dict, "/O %#")) {
            EXPECT_EQ(memcmp(crypt->O, o, 32), 0);
        }
        EXPECT_EQ(memcmp(crypt->U, u, 32), 0);
        EXPECT_EQ(crypt->P, toint(dictget(dict, "P")));
        hold.reset();
        EXPECT_EQ(dict.o->refs, 1);
        EXPECT_EQ(first->refs, firstrefs);
    }
}

// ---------------------------------------------------------------------------
// Password checks on what newcrypt writes, read back as a reader would.

const std::string long40 = "0123456789abcdefghijklmnopqrstuvwxyzABCD"; // 40 bytes
const std::string longowner = "OWNER-PASSWORD-OF-MORE-THAN-32-BYTES-XYZ";

struct AuthCase {
    const char *name;
    int bits;
    std::string user, owner, tried;
    bool ok;
    int flag;
};

const AuthCase authcases[] = {
    {"user password, 128 bits", 128, "user", "owner", "user", true, 0},
    {"owner password, 128 bits", 128, "user", "owner", "owner", true, 1},
    {"wrong password, 128 bits", 128, "user", "owner", "wrong", false, 1},
    {"empty password, 128 bits", 128, "user", "owner", "", false, 1},
    {"user password, 40 bits", 40, "user", "owner", "user", true, 0},
    {"owner password, 40 bits", 40, "user", "owner", "owner", true, 1},
    {"wrong password, 40 bits", 40, "user", "owner", "wrong", false, 1},
    {"user password, 56 bits", 56, "user", "owner", "user", true, 0},
    {"owner password, 56 bits", 56, "user", "owner", "owner", true, 1},
    {"owner-only file opens with the empty password", 128, "", "secret", "", true, 0},
    {"owner-only file, owner password", 128, "", "secret", "secret", true, 1},
    {"owner-only file, 40 bits", 40, "", "secret", "", true, 0},
    {"empty owner password: the user password stands in", 128, "user", "", "user", true, 0},
    {"long user password", 128, long40, "owner", long40, true, 0},
    {"long user password by its first 32 bytes", 128, long40, "owner", long40.substr(0, 32), true,
     0},
    {"long user password, 33rd byte differs", 128, long40, "owner", long40.substr(0, 32) + "!",
     true, 0},
    {"long user password cut to 31 bytes", 128, long40, "owner", long40.substr(0, 31), false, 1},
    {"long owner password by its first 32 bytes", 128, "user", longowner,
     longowner.substr(0, 32) + "zzz", true, 1},
    {"long owner password cut to 31 bytes", 128, "user", longowner, longowner.substr(0, 31), false,
     1},
    {"long user password, 40 bits", 40, long40, "owner", long40.substr(0, 32), true, 0},
};

TEST(AuthenticatePassword, UserOwnerAndWrongPasswords) {
    for (const AuthCase &c : authcases) {
        SCOPED_TRACE(c.name);
        Written w(c.user.c_str(), c.owner.c_str(), c.bits);
        ASSERT_TRUE(w.crypt);
        CryptPtr r = readback(w);
        ASSERT_TRUE(r);
        int flag = -1;
        std::string got = message(authenticatepassword(r.get(), c.tried.c_str(), &flag));
        EXPECT_EQ(got, c.ok ? "" : "invalid password");
        EXPECT_EQ(flag, c.flag);
        if (c.ok) {
            EXPECT_EQ(hex(r->key, static_cast<size_t>(r->n)),
                      hex(w.crypt->key, static_cast<size_t>(w.crypt->n)))
                << "the document key is derived on either path";
        }
        EXPECT_EQ(memcmp(r->U, w.crypt->U, 32), 0) << "the stored U survives the check";
    }
}

// Revision 3 compares only the first 16 bytes of U; revision 2 all 32.
TEST(AuthenticatePassword, RevisionThreeComparesSixteenBytesOfU) {
    const struct {
        int bits, byte;
        bool ok;
    } cases[] = {
        {128, 16, true}, {128, 31, true}, {128, 15, false}, {128, 0, false},
        {40, 31, false}, {40, 16, false}, {40, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, byte " << c.byte);
        Written w("user", "owner", c.bits);
        CryptPtr r = readback(w);
        r->U[c.byte] ^= 0x5a;
        int flag = -1;
        EXPECT_EQ(message(authenticatepassword(r.get(), "user", &flag)),
                  c.ok ? "" : "invalid password");
        EXPECT_EQ(flag, c.ok ? 0 : 1);
    }
}

// Revision 3 with a 40-bit key: all 50 rehash rounds and the 19 extra RC4
// passes still apply, with 5-byte keys.
TEST(AuthenticatePassword, RevisionThreeWithFortyBits) {
    Ref id(pack(idtext));
    Gf_Crypt made{};
    made.R = 3;
    made.n = 5;
    made.P = -1340;
    made.id = asstring(arrayget(id, 0));
    computeowner(&made, "owner", "user");
    computeuser(&made, 4, "user");

    Ref dict;
    ASSERT_EQ(
        message(packobj(&dict.o, "<< /Filter /Standard /V 2 /R 3 /Length 40 /O %# /U %# /P %i >>",
                        reinterpret_cast<const char *>(made.O), 32,
                        reinterpret_cast<const char *>(made.U), 32, made.P)),
        "");
    Gf_Crypt *c = nullptr;
    ASSERT_EQ(message(readcrypt(&c, dict, id)), "");
    CryptPtr r(c);
    EXPECT_EQ(r->objkeylen, 10);

    for (const char *pw : {"user", "owner"}) {
        int flag = -1;
        EXPECT_EQ(message(authenticatepassword(r.get(), pw, &flag)), "") << pw;
        EXPECT_EQ(flag, strcmp(pw, "owner") == 0);
        EXPECT_EQ(hex(r->key, 5), hex(made.key, 5)) << pw;
    }
    int flag = -1;
    EXPECT_EQ(message(authenticatepassword(r.get(), "other", &flag)), "invalid password");

    // Revision 2 with the same key length gives other entries: the revision
    // really changes the derivation.
    Gf_Crypt two = made;
    two.R = 2;
    computeowner(&two, "owner", "user");
    EXPECT_NE(hex(two.O, 32), hex(made.O, 32));
}

// Entries and keys that another writer (a peer tool) made for the file IDs
// below, with user password "user" and owner password "owner". Our reader
// must accept them and derive the same key; our writer must make the same
// /O and the same significant bytes of /U.
TEST(AuthenticatePassword, PeerWrittenEntries) {
    const struct {
        const char *name;
        int bits, V, R;
        const char *id, *O, *U, *key;
    } cases[] = {
        {"40 bits", 40, 1, 2, "5d8030278f63b799c60bc65f31d1b32f",
         "94e8094419662a774442fb072e3d9f19e9d130ec09a4d0061e78fe920f7ab62f",
         "64359fec062e96c50a73ddc93d0ba0b30c72f21444395c3e43880c027ab770f7", "c2cbd4c81d"},
        {"128 bits", 128, 2, 3, "e5dbe740c3a270f64509085718ee3fc8",
         "0ba3835f88f90388e74e54584125ce142be0de24c6b0d37746e075b891756671",
         "2c3929e73721c36bfb4ac947f7f5ab2e0122456a91bae5134273a6db134c87c4",
         "ecb9fa68e202f3c2b561be05136d9f2c"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string id = unhex(c.id), o = unhex(c.O), u = unhex(c.U);
        Ref ids, dict;
        ASSERT_EQ(message(packobj(&ids.o, "[%# %#]", id.data(), 16, id.data(), 16)), "");
        ASSERT_EQ(message(packobj(
                      &dict.o, "<< /Filter /Standard /Length %i /O %# /P -4 /R %i /U %# /V %i >>",
                      c.bits, o.data(), 32, c.R, u.data(), 32, c.V)),
                  "");
        Gf_Crypt *rc = nullptr;
        ASSERT_EQ(message(readcrypt(&rc, dict, ids)), "");
        CryptPtr r(rc);
        for (const char *pw : {"user", "owner"}) {
            int flag = -1;
            memset(r->key, 0, 16);
            EXPECT_EQ(message(authenticatepassword(r.get(), pw, &flag)), "") << pw;
            EXPECT_EQ(flag, strcmp(pw, "owner") == 0) << pw;
            EXPECT_EQ(hex(r->key, static_cast<size_t>(r->n)), c.key) << pw;
        }

        Gf_Crypt *wc = nullptr;
        ASSERT_EQ(message(newcrypt(&wc, nullptr, "user", "owner", -4, c.bits, ids)), "");
        CryptPtr w(wc);
        EXPECT_EQ(hex(w->O, 32), c.O);
        size_t significant = c.R == 3 ? 16 : 32;
        EXPECT_EQ(hex(w->U, significant), std::string(c.U, 2 * significant));
        EXPECT_EQ(hex(w->key, static_cast<size_t>(w->n)), c.key);
    }
}

// ---------------------------------------------------------------------------
// newcrypt: revision, version and length chosen from the bits asked for.

TEST(NewCrypt, RevisionVersionAndLengthFromBits) {
    const struct {
        int bits, n, R, V, length;
    } cases[] = {
        {128, 16, 3, 2, 128}, {40, 5, 2, 1, 40}, {200, 16, 3, 2, 128}, {0, 5, 2, 1, 40},
        {-64, 5, 2, 1, 40},   {56, 7, 3, 2, 56}, {47, 5, 2, 1, 40},    {120, 15, 3, 2, 120},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits");
        Written w("u", "o", c.bits, -3904);
        ASSERT_TRUE(w.crypt);
        Gf_Crypt *k = w.crypt.get();
        EXPECT_EQ(k->n, c.n);
        EXPECT_EQ(k->R, c.R);
        EXPECT_EQ(k->objkeylen, std::min(c.n + 5, 16));
        EXPECT_EQ(k->P, -3904);

        Gf_Object *d = k->encrypt;
        ASSERT_TRUE(isdict(d));
        EXPECT_EQ(dictlen(d), 7);
        EXPECT_STREQ(toname(dictget(d, "Filter")), "Standard");
        EXPECT_EQ(toint(dictget(d, "V")), c.V);
        EXPECT_EQ(toint(dictget(d, "R")), c.R);
        EXPECT_EQ(toint(dictget(d, "Length")), c.length);
        EXPECT_EQ(toint(dictget(d, "P")), -3904);
        EXPECT_EQ(bytes(dictget(d, "O")), std::string(reinterpret_cast<char *>(k->O), 32));
        EXPECT_EQ(bytes(dictget(d, "U")), std::string(reinterpret_cast<char *>(k->U), 32));
        EXPECT_EQ(static_cast<Gf_Object *>(k->id), arrayget(w.id, 0));
        if (c.R == 3) {
            EXPECT_EQ(hex(k->U + 16, 16), std::string(32, '0'));
        }
    }
}

// The ID array the document hands over may be anything a file holds; without
// a first string there is nothing to key the file with.
TEST(NewCrypt, RefusesAnIdWithoutFirstString) {
    for (const char *text : {"[]", "[5 (x)]", "(abc)", "<< /A 1 >>"}) {
        SCOPED_TRACE(text);
        Ref id(pack(text));
        Gf_Crypt *sentinel = reinterpret_cast<Gf_Crypt *>(&id);
        Gf_Crypt *c = sentinel;
        EXPECT_NE(message(newcrypt(&c, nullptr, "u", "o", -4, 128, id)), "");
        EXPECT_EQ(c, sentinel);
    }
    Gf_Crypt *c = nullptr;
    EXPECT_NE(message(newcrypt(&c, nullptr, "u", "o", -4, 128, nullptr)), "");
    EXPECT_EQ(c, nullptr);

    // One element is enough.
    Ref one(pack("[(0123456789abcdef)]"));
    EXPECT_EQ(message(newcrypt(&c, nullptr, "u", "o", -4, 128, one)), "");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(arrayget(one, 0)->refs, 2);
    dropcrypt(c);
    EXPECT_EQ(arrayget(one, 0)->refs, 1);
}

// ---------------------------------------------------------------------------
// Object keys, cryptobject and the stream filter.

std::string rc4under(Gf_Crypt *crypt, int num, int gen, const std::string &text) {
    unsigned char key[16];
    computeobjectkey(crypt, num, gen, key);
    Gf_RC4 rc4;
    rc4init(&rc4, key, static_cast<size_t>(crypt->objkeylen));
    std::string out = text;
    rc4crypt(&rc4, reinterpret_cast<unsigned char *>(out.data()),
             reinterpret_cast<const unsigned char *>(text.data()), text.size());
    return out;
}

// The object key is MD5 over the document key, three bytes of the number
// and two of the generation, low bytes first.
TEST(CryptObject, ObjectKeyDigest) {
    Written w("u", "o", 40);
    Gf_Crypt *k = w.crypt.get();
    unsigned char expect[16], got[16];
    unsigned char tail[5] = {0x56, 0x34, 0x12, 0x02, 0x01};
    Gf_MD5 md5;
    md5init(&md5);
    md5update(&md5, k->key, 5);
    md5update(&md5, tail, 5);
    md5final(&md5, expect);
    computeobjectkey(k, 0x7f123456, 0x30102, got);
    EXPECT_EQ(hex(got, 16), hex(expect, 16));

    unsigned char a[16], b[16], c[16];
    computeobjectkey(k, 12, 0, a);
    computeobjectkey(k, 12, 1, b);
    computeobjectkey(k, 13, 0, c);
    EXPECT_NE(hex(a, 16), hex(b, 16));
    EXPECT_NE(hex(a, 16), hex(c, 16));
}

TEST(CryptObject, StringsInPlaceKeysAndOtherKindsUntouched) {
    Written w("u", "o", 128);
    Gf_Crypt *k = w.crypt.get();
    Ref obj(pack("<< /A (first string) /B [ (x) ! 4 0 /Name 7 << /C (nested) >> ] /D () >>"));
    // A dictionary key may be a string object; keys are never enciphered.
    Ref key(new Gf_String("keystr", 6));
    Ref val(new Gf_String("value", 5));
    ASSERT_EQ(dictput(obj, key, val), nullptr);

    Gf_Object *a = dictget(obj, "A");
    Gf_Object *x = arrayget(dictget(obj, "B"), 0);
    Gf_Object *nested = dictget(arrayget(dictget(obj, "B"), 4), "C");

    cryptobject(k, obj, 12, 0);
    EXPECT_EQ(bytes(a), rc4under(k, 12, 0, "first string"));
    EXPECT_EQ(bytes(x), rc4under(k, 12, 0, "x"));
    EXPECT_EQ(bytes(nested), rc4under(k, 12, 0, "nested"));
    EXPECT_EQ(bytes(val), rc4under(k, 12, 0, "value"));
    EXPECT_EQ(bytes(key), "keystr");
    EXPECT_EQ(bytes(dictget(obj, "D")), "");
    Gf_Object *ref = arrayget(dictget(obj, "B"), 1);
    EXPECT_EQ(tonum(ref), 4);
    EXPECT_EQ(toint(arrayget(dictget(obj, "B"), 3)), 7);

    cryptobject(k, obj, 12, 0);
    EXPECT_EQ(bytes(a), "first string");
    EXPECT_EQ(bytes(x), "x");
    EXPECT_EQ(bytes(nested), "nested");
    EXPECT_EQ(bytes(val), "value");

    // Another generation of the same number is another key.
    cryptobject(k, a, 12, 1);
    EXPECT_EQ(bytes(a), rc4under(k, 12, 1, "first string"));
    EXPECT_NE(bytes(a), rc4under(k, 12, 0, "first string"));
}

// Strings and stream data of one object share the object's key.
TEST(CryptObject, FilterMatchesStringCipher) {
    Written w("u", "o", 128);
    std::string text = "BT /F1 12 Tf (Hello) Tj ET";
    Gf_Filter *f = nullptr;
    ASSERT_EQ(message(newcryptfilter(&f, w.crypt.get(), 12, 0)), "");
    Gf_Buffer *in = nullptr, *out = nullptr;
    ASSERT_EQ(newbufferfrom(&in, text.data(), static_cast<int>(text.size())), nullptr);
    ASSERT_EQ(newbuffer(&out, 64), nullptr);
    EXPECT_EQ(processfilter(f, in, out), gf_iodone);
    std::string got(reinterpret_cast<char *>(out->rp), static_cast<size_t>(out->wp - out->rp));
    EXPECT_EQ(got, rc4under(w.crypt.get(), 12, 0, text));
    dropbuffer(in);
    dropbuffer(out);
    dropfilter(f);
}

} // namespace
