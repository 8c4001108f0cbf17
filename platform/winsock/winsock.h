// Winsock over POSIX sockets: a SOCKET is a file descriptor, and send and recv are the POSIX
// calls of the same names and arguments. What differs is how failures are told: Winsock keeps
// its own error codes (10035 for a call that would block, ...), which WSAGetLastError gives
// from errno, and which this layer adds for the waits it does itself (10060 for a time-out).
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

typedef int SOCKET;
#define INVALID_SOCKET (-1)
#define SOCKET_ERROR (-1)

#define WSAEINTR 10004L
#define WSAEBADF 10009L
#define WSAEACCES 10013L
#define WSAEFAULT 10014L
#define WSAEINVAL 10022L
#define WSAEMFILE 10024L
#define WSAEWOULDBLOCK 10035L
#define WSAEINPROGRESS 10036L
#define WSAENOTSOCK 10038L
#define WSAEMSGSIZE 10040L
#define WSAENETDOWN 10050L
#define WSAENETRESET 10052L
#define WSAECONNABORTED 10053L
#define WSAECONNRESET 10054L
#define WSAENOBUFS 10055L
#define WSAENOTCONN 10057L
#define WSAESHUTDOWN 10058L
#define WSAETIMEDOUT 10060L
#define WSAECONNREFUSED 10061L

extern "C" {
// The Winsock code of the last failed socket call of this thread: the code this layer set
// itself (WSASetLastError, a wait that timed out), else errno's.
int WSAGetLastError(void);
void WSASetLastError(int iError);
int closesocket(SOCKET s);
}

namespace tessary {
// The Winsock code for an errno value of a socket call.
int wsa_error_from_errno(int err);
// Waits until the socket can be read (events POLLIN) or written (POLLOUT), at most timeout_ms
// milliseconds (negative: no limit). 1 when it can (the last error is cleared, so that a failure
// of the call that follows is read from errno), 0 after the time-out (the last error is then
// WSAETIMEDOUT), -1 on a failure (the last error is set).
int wait_socket(SOCKET s, short events, int timeout_ms);
} // namespace tessary
