#include "winsock/winsock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

TEST(Winsock, ErrorCodesFromErrno) {
    struct Case {
        int err, code;
    } cases[] = {{0, 0},
                 {EAGAIN, WSAEWOULDBLOCK},
                 {EWOULDBLOCK, WSAEWOULDBLOCK},
                 {EINTR, WSAEINTR},
                 {ECONNRESET, WSAECONNRESET},
                 {EPIPE, WSAECONNRESET},
                 {ENOTCONN, WSAENOTCONN},
                 {ETIMEDOUT, WSAETIMEDOUT},
                 {ENOTSOCK, WSAENOTSOCK},
                 {EBADF, WSAEBADF}};
    for (auto c : cases) EXPECT_EQ(tessary::wsa_error_from_errno(c.err), c.code) << c.err;
}

TEST(Winsock, WouldBlockAndWaits) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    fcntl(sv[0], F_SETFL, O_NONBLOCK);
    char c;
    EXPECT_EQ(recv(sv[0], &c, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    // Nothing to read: the wait ends after its time-out with 10060.
    EXPECT_EQ(tessary::wait_socket(sv[0], POLLIN, 50), 0);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
    // Something to read: the wait ends at once and the last error is errno's again.
    ASSERT_EQ(send(sv[1], "x", 1, 0), 1);
    EXPECT_EQ(tessary::wait_socket(sv[0], POLLIN, 5000), 1);
    EXPECT_EQ(recv(sv[0], &c, 1, 0), 1);
    EXPECT_EQ(recv(sv[0], &c, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    EXPECT_EQ(closesocket(sv[0]), 0);
    EXPECT_EQ(closesocket(sv[1]), 0);
    EXPECT_EQ(closesocket(sv[1]), SOCKET_ERROR);
}

} // namespace
