// Gf_Crypt: the state of the PDF standard security handler, revisions 2 and 3
// (RC4 with MD5-derived keys).
//
// Reading: readcrypt builds a crypt from a file's /Encrypt dictionary and /ID
// array with a zero key; authenticatepassword checks a password and, on
// success, leaves the document key in the crypt. Nothing may be deciphered
// before a successful check: a failed check leaves the last candidate's key.
// Writing: newcrypt builds a crypt, its /O and /U entries, its key and its
// encryption dictionary from the passwords and the permission value.
//
// Ownership: the creator owns the crypt and releases it with dropcrypt. The
// crypt owns one reference to its encryption dictionary and one to the first
// file ID string. Passwords are NUL-terminated texts (null counts as empty);
// only their first 32 bytes count. The key never leaves the crypt except
// through computeobjectkey, and nothing here logs or prints it.
//
// Errors: "unsupported encryption: %d", "corrupt encryption dictionary",
// "invalid password", the static out-of-memory error, and newcrypt's file-ID
// and object-expression errors.
#pragma once

#include "crypt/rc4.h"
#include "object/object.h"
#include "stream/filter.h"

#include <cstdint>

struct Gf_Xref;

struct Gf_Crypt {
    unsigned char O[32];   // /O: read, or made by computeowner
    unsigned char U[32];   // /U: read, or made by computeuser
    int32_t P;             // permission value, kept as given
    int32_t R;             // revision: 2 or 3
    int32_t n;             // document key length in bytes, 5..16
    Gf_Object *encrypt;    // the encryption dictionary (owned)
    Gf_String *id;         // first element of the file's /ID (owned)
    unsigned char key[16]; // its first n bytes are the document key
    int32_t objkeylen;     // bytes of an object digest that key RC4: min(n + 5, 16)
};

// Makes a crypt for reading from the resolved /Encrypt dictionary and the
// resolved trailer /ID. /V must be 1 or 2 ("unsupported encryption: %d", 0
// when /V is missing); /O and /U must be 32-byte strings, /P and /R numbers,
// /Length (default 40) give 5..16 bytes, revision 2 only with 40 bits, and
// the ID an array of two elements whose first is a string; otherwise
// "corrupt encryption dictionary". On failure *out is left alone.
Gf_Error *readcrypt(Gf_Crypt **out, Gf_Object *dict, Gf_Object *id);

// Checks the password as user password, then as owner password. *owner is 0
// when the user check passed and 1 otherwise (whatever the owner check gave).
// Failure: "invalid password".
Gf_Error *authenticatepassword(Gf_Crypt *crypt, const char *password, int *owner);

// Makes a crypt for writing: bits / 8 bytes of key, clamped to 5..16;
// revision 2 for 5 bytes, else 3. The table is only passed on to the object
// builder and may be null. id must be an array whose first element is a
// string; that string keys the encryption and must be written as the file's
// /ID. On failure *out is left alone.
Gf_Error *newcrypt(Gf_Crypt **out, Gf_Xref *xref, const char *user, const char *owner, int p,
                   int bits, Gf_Object *id);

// Releases the crypt and its references; null is allowed.
void dropcrypt(Gf_Crypt *crypt);

// The MD5 digest that keys an object's strings and stream; its first
// crypt->objkeylen bytes are the RC4 key.
void computeobjectkey(Gf_Crypt *crypt, int num, int gen, unsigned char digest[16]);

// Applies RC4 under the object's key to every string inside obj (array
// elements and dictionary values, recursively; not dictionary keys), in
// place. Applying it twice restores the object.
void cryptobject(Gf_Crypt *crypt, Gf_Object *obj, int num, int gen);

// An RC4 filter (count 1) for the stream data of object num gen.
Gf_Error *newcryptfilter(Gf_Filter **fp, Gf_Crypt *crypt, int num, int gen);
// The same key stream as a plain RC4 state, for callers that cipher whole
// blocks themselves.
void initstreamcipher(Gf_RC4 *rc4, Gf_Crypt *crypt, int num, int gen);

// Lower-level steps of the handler, used by the functions above. Password
// arguments here are byte runs with a length (a deciphered user password may
// hold zero bytes).

// The document key for a password, into crypt->key.
void computekey(Gf_Crypt *crypt, const char *password, int len);
// crypt->O from the owner password (the user password when that is empty).
void computeowner(Gf_Crypt *crypt, const char *owner, const char *user);
// crypt->U for the user password; also leaves its document key in crypt->key.
void computeuser(Gf_Crypt *crypt, int len, const char *user);
// Compares the U that the candidate gives with the stored one (16 bytes in
// revision 3, 32 in revision 2); crypt->U is kept. "invalid password".
Gf_Error *checkuserpassword(Gf_Crypt *crypt, const char *password, int len);
// Deciphers the user password out of O with the candidate and checks that.
Gf_Error *checkownerpassword(Gf_Crypt *crypt, const char *password, int len);
// 50 times: key = MD5(first n bytes of key).
void rehashkey(unsigned char key[16], int n);
// For i = 1..19: RC4 with the first n key bytes XORed with i over buf.
void rc4rounds(const unsigned char *key, int n, unsigned char *buf, int len);
