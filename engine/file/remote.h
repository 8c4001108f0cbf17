// The remote fetch mode of a cross-reference table: object bytes come over a connected socket
// on demand and are written into a local copy of the file at the offsets they have in the
// file; the table then reads each object from that local copy as usual.
//
// While the block's flag is clear nothing here runs. startremote turns the mode on for a table
// (socket, local copy, the bound below which the peer may write); stopremote turns it off and
// closes the local copy (never the socket, which belongs to whoever connected it).
//
// What the peer sends is outside input: object numbers outside 0..65535, negative lengths or
// offsets, data that would reach past the bound, record counts and lengths that do not fit the
// data, and batches that fail to inflate are rejected before anything is written. Every wait on
// the socket ends after the block's time-out, so a peer that stops answering cannot hang the
// caller.
#pragma once

#if !GF_PSBUILD

#include "winsock/winsock.h"

#include <cstdint>
#include <cstdio>

struct Gf_Error;
struct Gf_Xref;

struct Gf_RemoteBlock {
    uint8_t flag;           // non-zero: the mode is on
    SOCKET socket;          // connected stream socket, borrowed
    uint8_t *fetched;       // GF_REMOTE_MAPSIZE bytes while the mode is on: byte i is 1 once
                            // object i has been received (made by startremote, freed by
                            // stopremote and closexref)
    FILE *localcopy;        // the table's file, open for writing; owned while the mode is on
    long long limit;        // bytes: the peer may write only below this offset
    int timeout;            // milliseconds each wait on the socket may last
};

// Request codes and sizes of the wire format (32-bit little-endian integers).
enum {
    GF_REMOTE_GETOBJECT = 3,
    GF_REMOTE_GETPAGETREE = 4,
    GF_REMOTE_REQUEST = 144,
    GF_REMOTE_MAPSIZE = 65536,
};
// The largest batch, compressed or inflated, that GetPageTree accepts.
constexpr long long GF_REMOTE_MAXBATCH = 256LL << 20;
// The wait of a fresh block when startremote is given 0.
constexpr int GF_REMOTE_TIMEOUT = 30000;

// Receives exactly n bytes: n, 0 when the peer closed the connection, -1 on a receive error or
// a time-out (both print "Data Receive Error! CODE" with the Winsock code on standard output).
int recvall(Gf_RemoteBlock *block, void *buf, int n);
// 1 when object num was already received, 0 after receiving it into the local copy, -1 on a
// failure or a rejected reply (nothing is written then).
int GetObject(Gf_RemoteBlock *block, int num, int gen);
// Receives the page-tree objects in two batches into the local copy: 0 or -1.
int GetPageTree(Gf_RemoteBlock *block);

// Turns the mode on for the table: the local copy (the file the table reads) is opened for
// writing, the fetched map cleared, the flag set. limit bounds where the peer may write (the
// file's announced size; at most 2 GiB, the engine's largest file); timeout_ms 0 takes
// GF_REMOTE_TIMEOUT.
Gf_Error *startremote(Gf_Xref *xref, SOCKET s, const char *localcopy, long long limit,
                      int timeout_ms);
// Clears the flag and closes the local copy; the socket stays open.
void stopremote(Gf_Xref *xref);
// The progress log of the mode (process-wide; null for none): lines start with the tick count.
void setremotelog(FILE *log);

#endif
