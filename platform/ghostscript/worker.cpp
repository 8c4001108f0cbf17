#include "ghostscript/gsworker.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ghostscript/iapi.h>
#include <ghostscript/ierrors.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define TESSARY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSARY_SANITIZED 1
#endif
#endif

namespace tessary::gsworker {

std::string frame(char type, const void *data, size_t len) {
    std::string f(kHeader + len, '\0');
    f[0] = type;
    uint32_t n = (uint32_t)len;
    memcpy(&f[1], &n, 4);
    if (len) memcpy(&f[kHeader], data, len);
    return f;
}

namespace {

int g_socket = -1;

bool send_all(const void *data, size_t len) {
    const char *p = static_cast<const char *>(data);
    while (len > 0) {
        ssize_t k = send(g_socket, p, len, MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        len -= (size_t)k;
    }
    return true;
}

bool recv_all(void *data, size_t len) {
    char *p = static_cast<char *>(data);
    while (len > 0) {
        ssize_t k = recv(g_socket, p, len, 0);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        len -= (size_t)k;
    }
    return true;
}

// The session is gone: nothing is left to do for anyone.
[[noreturn]] void lost() {
    _exit(0);
}

void send_frame(char type, const void *data, size_t len) {
    std::string f = frame(type, data, len);
    if (!send_all(f.data(), f.size())) lost();
}

void send_result(int code, int exit_code) {
    int32_t v[2] = {code, exit_code};
    send_frame(kResult, v, sizeof v);
}

bool read_frame(char &type, std::string &payload) {
    char head[kHeader];
    if (!recv_all(head, kHeader)) return false;
    type = head[0];
    uint32_t n;
    memcpy(&n, head + 1, 4);
    if (n > (1u << 24)) return false;
    payload.resize(n);
    return n == 0 || recv_all(payload.data(), n);
}

int worker_in(void *, char *buf, int len) {
    if (len <= 0) return 0;
    int32_t want = len;
    send_frame(kWantInput, &want, sizeof want);
    char type;
    std::string data;
    if (!read_frame(type, data) || type != kInput) lost();
    size_t n = data.size() < (size_t)len ? data.size() : (size_t)len;
    memcpy(buf, data.data(), n);
    return (int)n;
}

int worker_out(void *, const char *text, int len) {
    if (len > 0) send_frame(kOut, text, (size_t)len);
    return len > 0 ? len : 0;
}

int worker_err(void *, const char *text, int len) {
    if (len > 0) send_frame(kErr, text, (size_t)len);
    return len > 0 ? len : 0;
}

// The session polls on its side, where the user's requests arrive.
int worker_poll(void *) {
    return 0;
}

void contain(const Setup &s) {
    // Its own process group, so that it and anything it could start end together; killed
    // when the program that started it dies, whatever way it dies.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != s.parent) _exit(0);
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD})
        signal(sig, SIG_DFL);

    // Nothing of the program's is open in it but the socket: standard input is empty,
    // standard output and error stay for a crash report.
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0 && null != 0) {
        dup2(null, 0);
        close(null);
    }
    int sock = s.socket;
    if (sock != 3) {
        dup2(sock, 3);
        sock = 3;
    }
    close_range(4, ~0u, 0);
    g_socket = sock;

    struct rlimit none_core = {0, 0};
    setrlimit(RLIMIT_CORE, &none_core);
#ifndef TESSARY_SANITIZED
    // A backstop under the interpreter's own limit; sanitizers reserve far more address space.
    if (s.memory_limit > 0) {
        struct rlimit as = {s.memory_limit, s.memory_limit};
        setrlimit(RLIMIT_AS, &as);
    }
#endif
    // The interpreter's safe mode permits its temporary folder: only this run's own.
    setenv("TMPDIR", s.temp.c_str(), 1);
    setenv("TEMP", s.temp.c_str(), 1);
    if (chdir(s.temp.c_str()) != 0) _exit(0);
}

} // namespace

void run(const Setup &setup) {
    contain(setup);
    void *inst = nullptr;
    int code = gsapi_new_instance(&inst, nullptr);
    if (code < 0 || !inst) {
        send_result(code < 0 ? code : gs_error_Fatal, 0);
        lost();
    }
    gsapi_set_stdio(inst, worker_in, worker_out, worker_err);
    gsapi_set_poll(inst, worker_poll);
    gsapi_set_arg_encoding(inst, GS_ARG_ENCODING_UTF8);
    send_result(0, 0);

    bool initialised = false;
    int exit_code = 0;
    char type;
    std::string payload;
    while (read_frame(type, payload)) {
        switch (type) {
        case kInit: {
            std::vector<char *> argv;
            for (size_t at = 0; at < payload.size();) {
                argv.push_back(&payload[at]);
                at += strlen(&payload[at]) + 1;
            }
            argv.push_back(nullptr);
            code = gsapi_init_with_args(inst, (int)argv.size() - 1, argv.data());
            initialised = true;
            send_result(code, exit_code);
            break;
        }
        case kBegin:
            send_result(gsapi_run_string_begin(inst, 0, &exit_code), exit_code);
            break;
        case kContinue:
            code = gsapi_run_string_continue(inst, payload.data(), (unsigned)payload.size(), 0,
                                             &exit_code);
            send_result(code, exit_code);
            break;
        case kEnd:
            send_result(gsapi_run_string_end(inst, 0, &exit_code), exit_code);
            break;
        case kExit:
            code = initialised ? gsapi_exit(inst) : 0;
            gsapi_delete_instance(inst);
            send_result(code, exit_code);
            _exit(0);
        default:
            lost();
        }
    }
    lost();
}

} // namespace tessary::gsworker
