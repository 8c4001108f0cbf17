#include "crypt/crypt.h"

#include "crypt/md5.h"
#include "crypt/rc4.h"
#include "crypt/rc4filter.h"
#include "syntax/packobj.h"

#include <cstdlib>
#include <cstring>

namespace {

// The padding string of the PDF standard's Algorithm 3.2.
const unsigned char padding[32] = {
    0x28, 0xbf, 0x4e, 0x5e, 0x4e, 0x75, 0x8a, 0x41, 0x64, 0x00, 0x4e, 0x56, 0xff, 0xfa, 0x01, 0x08,
    0x2e, 0x2e, 0x00, 0xb6, 0xd0, 0x68, 0x3e, 0x80, 0x2f, 0x0c, 0xa9, 0xfe, 0x64, 0x53, 0x69, 0x7a,
};

void wipe(void *p, size_t len) {
    explicit_bzero(p, len);
}

int textlen(const char *text) {
    if (!text) return 0;
    size_t len = strnlen(text, 32);
    return static_cast<int>(len);
}

// The first 32 bytes of the password, completed with the padding string.
void padpassword(unsigned char out[32], const char *password, int len) {
    if (!password || len < 0) len = 0;
    if (len > 32) len = 32;
    if (len > 0) memcpy(out, password, static_cast<size_t>(len));
    memcpy(out + len, padding, static_cast<size_t>(32 - len));
}

void rc4once(const unsigned char *key, int keylen, unsigned char *buf, int len) {
    Gf_RC4 rc4;
    rc4init(&rc4, key, static_cast<size_t>(keylen));
    rc4crypt(&rc4, buf, buf, static_cast<size_t>(len));
    wipe(&rc4, sizeof rc4);
}

// MD5 of the padded password, rehashed in revision 3: the key of /O.
void ownerdigest(Gf_Crypt *crypt, const char *password, int len, unsigned char digest[16]) {
    unsigned char pad[32];
    padpassword(pad, password, len);
    Gf_MD5 md5;
    md5init(&md5);
    md5update(&md5, pad, 32);
    md5final(&md5, digest);
    wipe(pad, sizeof pad);
    if (crypt->R == 3) rehashkey(digest, crypt->n);
}

Gf_Crypt *alloccrypt() {
    return static_cast<Gf_Crypt *>(calloc(1, sizeof(Gf_Crypt)));
}

void freecrypt(Gf_Crypt *crypt) {
    wipe(crypt, sizeof *crypt);
    free(crypt);
}

Gf_Error *corrupt(Gf_Crypt *crypt) {
    if (crypt->encrypt) dropobj(crypt->encrypt);
    if (crypt->id) dropobj(crypt->id);
    freecrypt(crypt);
    return newerror("corrupt encryption dictionary");
}

} // namespace

void rehashkey(unsigned char key[16], int n) {
    if (n < 0) n = 0;
    if (n > 16) n = 16;
    for (int i = 0; i < 50; i++) {
        Gf_MD5 md5;
        md5init(&md5);
        md5update(&md5, key, static_cast<size_t>(n));
        md5final(&md5, key);
    }
}

void rc4rounds(const unsigned char *key, int n, unsigned char *buf, int len) {
    if (n > 16) n = 16;
    unsigned char tmp[16];
    for (int i = 1; i <= 19; i++) {
        for (int k = 0; k < n; k++)
            tmp[k] = static_cast<unsigned char>(key[k] ^ i);
        rc4once(tmp, n, buf, len);
    }
    wipe(tmp, sizeof tmp);
}

void computekey(Gf_Crypt *crypt, const char *password, int len) {
    unsigned char pad[32];
    padpassword(pad, password, len);
    unsigned char p[4] = {
        static_cast<unsigned char>(crypt->P),
        static_cast<unsigned char>(crypt->P >> 8),
        static_cast<unsigned char>(crypt->P >> 16),
        static_cast<unsigned char>(crypt->P >> 24),
    };

    Gf_MD5 md5;
    md5init(&md5);
    md5update(&md5, pad, 32);
    md5update(&md5, crypt->O, 32);
    md5update(&md5, p, 4);
    if (crypt->id && crypt->id->len > 0)
        md5update(&md5, crypt->id->buf, static_cast<size_t>(crypt->id->len));
    md5final(&md5, crypt->key);
    wipe(pad, sizeof pad);

    if (crypt->R == 3) rehashkey(crypt->key, crypt->n);
}

void computeowner(Gf_Crypt *crypt, const char *owner, const char *user) {
    const char *password = textlen(owner) > 0 ? owner : user;
    unsigned char digest[16];
    ownerdigest(crypt, password, textlen(password), digest);

    unsigned char buf[32];
    padpassword(buf, user, textlen(user));
    rc4once(digest, crypt->n, buf, 32);
    if (crypt->R == 3) rc4rounds(digest, crypt->n, buf, 32);

    memcpy(crypt->O, buf, 32);
    wipe(digest, sizeof digest);
    wipe(buf, sizeof buf);
}

void computeuser(Gf_Crypt *crypt, int len, const char *user) {
    computekey(crypt, user, len);
    if (crypt->R == 3) {
        unsigned char h[16];
        Gf_MD5 md5;
        md5init(&md5);
        md5update(&md5, padding, 32);
        if (crypt->id && crypt->id->len > 0)
            md5update(&md5, crypt->id->buf, static_cast<size_t>(crypt->id->len));
        md5final(&md5, h);
        rc4once(crypt->key, crypt->n, h, 16);
        rc4rounds(crypt->key, crypt->n, h, 16);
        memcpy(crypt->U, h, 16);
        memset(crypt->U + 16, 0, 16);
    } else {
        memcpy(crypt->U, padding, 32);
        rc4once(crypt->key, crypt->n, crypt->U, 32);
    }
}

Gf_Error *checkuserpassword(Gf_Crypt *crypt, const char *password, int len) {
    unsigned char stored[32];
    memcpy(stored, crypt->U, 32);
    computeuser(crypt, len, password);
    size_t span = crypt->R == 3 ? 16 : 32;
    bool same = memcmp(stored, crypt->U, span) == 0;
    memcpy(crypt->U, stored, 32);
    if (!same) return newerror("invalid password");
    return nullptr;
}

Gf_Error *checkownerpassword(Gf_Crypt *crypt, const char *password, int len) {
    unsigned char digest[16];
    ownerdigest(crypt, password, len, digest);

    unsigned char user[32];
    memcpy(user, crypt->O, 32);
    if (crypt->R == 3) {
        unsigned char tmp[16];
        for (int i = 19; i >= 0; i--) {
            for (int k = 0; k < crypt->n; k++)
                tmp[k] = static_cast<unsigned char>(digest[k] ^ i);
            rc4once(tmp, crypt->n, user, 32);
        }
        wipe(tmp, sizeof tmp);
    } else {
        rc4once(digest, crypt->n, user, 32);
    }

    Gf_Error *err = checkuserpassword(crypt, reinterpret_cast<const char *>(user), 32);
    wipe(digest, sizeof digest);
    wipe(user, sizeof user);
    return err;
}

Gf_Error *authenticatepassword(Gf_Crypt *crypt, const char *password, int *owner) {
    int len = textlen(password);
    Gf_Error *err = checkuserpassword(crypt, password, len);
    if (!err) {
        *owner = 0;
        return nullptr;
    }
    droperror(err);
    *owner = 1;
    return checkownerpassword(crypt, password, len);
}

void computeobjectkey(Gf_Crypt *crypt, int num, int gen, unsigned char digest[16]) {
    unsigned char tail[5] = {
        static_cast<unsigned char>(num),       static_cast<unsigned char>(num >> 8),
        static_cast<unsigned char>(num >> 16), static_cast<unsigned char>(gen),
        static_cast<unsigned char>(gen >> 8),
    };
    Gf_MD5 md5;
    md5init(&md5);
    md5update(&md5, crypt->key, static_cast<size_t>(crypt->n));
    md5update(&md5, tail, 5);
    md5final(&md5, digest);
}

void cryptobject(Gf_Crypt *crypt, Gf_Object *obj, int num, int gen) {
    if (!crypt || !obj) return;
    if (Gf_String *s = asstring(obj)) {
        if (s->len <= 0) return;
        unsigned char key[16];
        computeobjectkey(crypt, num, gen, key);
        Gf_RC4 rc4;
        rc4init(&rc4, key, static_cast<size_t>(crypt->objkeylen));
        unsigned char *buf = reinterpret_cast<unsigned char *>(s->buf);
        rc4crypt(&rc4, buf, buf, static_cast<size_t>(s->len));
        wipe(key, sizeof key);
        wipe(&rc4, sizeof rc4);
    } else if (isarray(obj)) {
        int len = arraylen(obj);
        for (int i = 0; i < len; i++)
            cryptobject(crypt, arrayget(obj, i), num, gen);
    } else if (isdict(obj)) {
        int len = dictlen(obj);
        for (int i = 0; i < len; i++)
            cryptobject(crypt, dictgetval(obj, i), num, gen);
    }
}

Gf_Error *newcryptfilter(Gf_Filter **fp, Gf_Crypt *crypt, int num, int gen) {
    unsigned char key[16];
    computeobjectkey(crypt, num, gen, key);
    Gf_Error *err = newrc4filter(fp, key, crypt->objkeylen);
    wipe(key, sizeof key);
    return err;
}

void initstreamcipher(Gf_RC4 *rc4, Gf_Crypt *crypt, int num, int gen) {
    unsigned char key[16];
    computeobjectkey(crypt, num, gen, key);
    rc4init(rc4, key, static_cast<size_t>(crypt->objkeylen));
    wipe(key, sizeof key);
}

Gf_Error *readcrypt(Gf_Crypt **out, Gf_Object *dict, Gf_Object *id) {
    Gf_Object *v = dictget(dict, "V");
    int version = isnumeric(v) ? toint(v) : 0;
    if (version != 1 && version != 2) return newerror("unsupported encryption: %d", version);

    Gf_Crypt *crypt = alloccrypt();
    if (!crypt) return gf_outofmem;
    crypt->encrypt = keepobj(dict);

    Gf_String *o = asstring(dictget(dict, "O"));
    if (!o || o->len != 32) return corrupt(crypt);
    memcpy(crypt->O, o->buf, 32);
    Gf_String *u = asstring(dictget(dict, "U"));
    if (!u || u->len != 32) return corrupt(crypt);
    memcpy(crypt->U, u->buf, 32);

    Gf_Object *p = dictget(dict, "P");
    if (!isnumeric(p)) return corrupt(crypt);
    crypt->P = toint(p);

    Gf_Object *length = dictget(dict, "Length");
    crypt->n = isnumeric(length) ? toint(length) / 8 : 5;
    if (crypt->n < 5 || crypt->n > 16) return corrupt(crypt);

    Gf_Object *r = dictget(dict, "R");
    if (!isnumeric(r)) return corrupt(crypt);
    crypt->R = toint(r);
    if (!(crypt->R == 2 && crypt->n == 5) && crypt->R != 3) return corrupt(crypt);

    if (!isarray(id) || arraylen(id) != 2) return corrupt(crypt);
    Gf_String *first = asstring(arrayget(id, 0));
    if (!first) return corrupt(crypt);
    keepobj(first);
    crypt->id = first;

    crypt->objkeylen = crypt->n + 5 < 16 ? crypt->n + 5 : 16;
    memset(crypt->key, 0, sizeof crypt->key);
    *out = crypt;
    return nullptr;
}

Gf_Error *newcrypt(Gf_Crypt **out, Gf_Xref *xref, const char *user, const char *owner, int p,
                   int bits, Gf_Object *id) {
    // The first file ID keys the encryption; without one there is nothing to
    // key it with.
    Gf_String *first = asstring(arrayget(id, 0));
    if (!first) return newerror("typecheck in newcrypt: file ID does not start with a string");

    Gf_Crypt *crypt = alloccrypt();
    if (!crypt) return gf_outofmem;
    keepobj(first);
    crypt->id = first;

    int n = bits / 8;
    if (n < 5) n = 5;
    if (n > 16) n = 16;
    crypt->n = n;
    crypt->R = n == 5 ? 2 : 3;
    crypt->objkeylen = n + 5 < 16 ? n + 5 : 16;
    crypt->P = p;

    if (!user) user = "";
    if (!owner) owner = "";
    computeowner(crypt, owner, user);
    computeuser(crypt, textlen(user), user);

    Gf_Object *dict = nullptr;
    Gf_Error *err =
        packobjx(&dict, xref, "<< /Filter /Standard /V %i /R %i /O %# /U %# /P %i /Length %i >>",
                 crypt->R == 2 ? 1 : 2, crypt->R, reinterpret_cast<const char *>(crypt->O), 32,
                 reinterpret_cast<const char *>(crypt->U), 32, crypt->P, n * 8);
    if (err) {
        if (dict) dropobj(dict);
        dropobj(crypt->id);
        freecrypt(crypt);
        return err;
    }
    crypt->encrypt = dict;
    *out = crypt;
    return nullptr;
}

void dropcrypt(Gf_Crypt *crypt) {
    if (!crypt) return;
    if (crypt->encrypt) dropobj(crypt->encrypt);
    if (crypt->id) dropobj(crypt->id);
    freecrypt(crypt);
}
