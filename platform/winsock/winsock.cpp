#include "winsock/winsock.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {
// Set by this layer's own waits; errno carries the rest.
thread_local int wsa_override = 0;
} // namespace

namespace tessary {

int wsa_error_from_errno(int err) {
    switch (err) {
    case 0:
        return 0;
    case EINTR:
        return WSAEINTR;
    case EBADF:
        return WSAEBADF;
    case EACCES:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EINVAL:
        return WSAEINVAL;
    case EMFILE:
        return WSAEMFILE;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
        return WSAEWOULDBLOCK;
    case EINPROGRESS:
        return WSAEINPROGRESS;
    case ENOTSOCK:
        return WSAENOTSOCK;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETRESET:
        return WSAENETRESET;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE:
        return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case ENOTCONN:
        return WSAENOTCONN;
    case ESHUTDOWN:
        return WSAESHUTDOWN;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    default:
        return WSAENETDOWN;
    }
}

int wait_socket(SOCKET s, short events, int timeout_ms) {
    struct pollfd p = {s, events, 0};
    for (;;) {
        int r = poll(&p, 1, timeout_ms);
        if (r > 0) {
            if (p.revents & POLLNVAL) {
                WSASetLastError(WSAENOTSOCK);
                return -1;
            }
            WSASetLastError(0); // the socket call that follows reports through errno
            return 1;           // readable, writable, or closed or failed: that call tells which
        }
        if (r == 0) {
            WSASetLastError(WSAETIMEDOUT);
            return 0;
        }
        if (errno != EINTR) {
            WSASetLastError(wsa_error_from_errno(errno));
            return -1;
        }
    }
}

} // namespace tessary

extern "C" int WSAGetLastError(void) {
    if (wsa_override) return wsa_override;
    return tessary::wsa_error_from_errno(errno);
}

extern "C" void WSASetLastError(int iError) {
    wsa_override = iError;
}

extern "C" int closesocket(SOCKET s) {
    return close(s) == 0 ? 0 : SOCKET_ERROR;
}
