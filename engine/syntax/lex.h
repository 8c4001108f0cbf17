// The PDF lexer: turns the bytes of a stream into tokens (delimiters, names,
// numbers, strings, keywords). Used by the object parser, the cross-reference
// loader and the repair scanner.
//
// The lexer keeps no state; its position is the stream's. It reads through
// peekbyte/readbyte only and allocates nothing: a token's text or bytes go into
// the caller's buffer. Read failures of the stream look like end of data; the
// stream keeps its own error.
#pragma once

#include "stream/stream.h"

// Token kinds returned by lex. The values are fixed: callers compare them.
enum Gf_Token {
    TOK_ERROR = 0,       // a byte that cannot start a token (")", or ">" not doubled)
    TOK_EOF = 1,         // end of data
    TOK_OPEN_ARRAY = 2,  // [
    TOK_CLOSE_ARRAY = 3, // ]
    TOK_OPEN_DICT = 4,   // <<
    TOK_CLOSE_DICT = 5,  // >>
    TOK_OPEN_BRACE = 6,  // {
    TOK_CLOSE_BRACE = 7, // }
    TOK_NAME = 8,        // decoded name text without the slash
    TOK_INT = 9,         // number text without "."
    TOK_REAL = 10,       // number text with at least one "."
    TOK_STRING = 11,     // decoded bytes of a literal or hexadecimal string
    TOK_KEYWORD = 12,    // any other regular word
    TOK_R = 13,
    TOK_TRUE = 14,
    TOK_FALSE = 15,
    TOK_NULL = 16,
    TOK_OBJ = 17,
    TOK_ENDOBJ = 18,
    TOK_STREAM = 19,
    TOK_ENDSTREAM = 20,
    TOK_XREF = 21,
    TOK_TRAILER = 22,
    TOK_STARTXREF = 23,
};

// The token buffer size every engine caller passes.
constexpr int GF_LEXBUF_SIZE = 65536;

// Reads one token. cap is the capacity of buf and must be at least 2 (a
// smaller one gives TOK_ERROR and reads nothing).
//   - TOK_NAME, TOK_INT, TOK_REAL, TOK_KEYWORD and TOK_R..TOK_STARTXREF: buf
//     holds the NUL-terminated text (at most cap - 1 bytes, "#xx" decoded in
//     names and keywords), *len its length.
//   - TOK_STRING: buf holds the decoded bytes (at most cap), not terminated,
//     *len their count.
//   - other kinds leave buf and *len untouched.
// Over-long words and strings are cut at the capacity without report; the
// rest stays in the stream and is lexed as further tokens. After TOK_ERROR
// for ")" nothing has been consumed (a caller that scans on must consume it);
// after a lone ">" two bytes have been consumed.
int lex(Gf_Stream *stream, char *buf, int cap, int *len);

// The byte that a backslash followed by c stands for in a literal string,
// for the letter escapes n r t b f; -1 for any other c. The object
// expressions read their strings with the same escapes.
int letterescape(int c);

// Byte classes; end of data (-1) belongs to none of them.
bool iswhite(int c);       // NUL, TAB, LF, FF, CR, space
bool isdelimiter(int c);   // ( ) < > [ ] { } / %
bool isregular(int c);     // every other byte 1..255
bool isnumberstart(int c); // + - . 0..9 (a subset of the regular bytes)
