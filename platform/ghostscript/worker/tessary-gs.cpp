// tessary-gs: the Ghostscript interpreter's own process, started by GsSession (gsession.h) for
// every instance. The session starts it as a program of its own (spawned, then exec'd), so that
// it holds nothing of the program that started it: no lock, no descriptor but its socket, none
// of the program's memory (the passwords of a job among it).
//
//     tessary-gs PARENT TEMP MEMORY
//
// PARENT is the pid of the program whose session started it: it ends when that program ends,
// and at once when that is no longer its parent. TEMP is the run's private temporary folder
// (TMPDIR, TEMP and working folder), MEMORY the address space it may use in bytes (0: no
// limit). Descriptor 3 is its end of the session's socket, 4 the feed area; standard input and
// output are empty, standard error stays for a crash report. It speaks the frames of worker.h.
#include "ghostscript/worker.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ghostscript/iapi.h>
#include <ghostscript/ierrors.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define TESSARY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSARY_SANITIZED 1
#endif
#endif

namespace {

using namespace tessary::gsworker;

constexpr int kSocket = kSocketFd;

bool send_all(const void *data, size_t len) {
    const char *p = static_cast<const char *>(data);
    while (len > 0) {
        ssize_t k = send(kSocket, p, len, MSG_NOSIGNAL);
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
        ssize_t k = recv(kSocket, p, len, 0);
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
    if (n > kMaxPayload) return false;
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

bool number(const char *text, unsigned long long &value) {
    if (!text || !*text) return false;
    char *end = nullptr;
    errno = 0;
    value = strtoull(text, &end, 10);
    return errno == 0 && *end == 0 && *text != '-';
}

[[noreturn]] void usage() {
    fprintf(stderr, "tessary-gs: the Ghostscript process of the converters' sessions; it is not "
                    "run by hand\n");
    exit(2);
}

void contain(pid_t parent, const char *temp, unsigned long long memory) {
    // Killed when the program that started it dies, whatever way it dies; a parent that died
    // before this took effect has left it to another.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    struct rlimit none_core = {0, 0};
    setrlimit(RLIMIT_CORE, &none_core);
#ifndef TESSARY_SANITIZED
    // A backstop under the interpreter's own limit; sanitizers reserve far more address space.
    if (memory > 0) {
        struct rlimit as = {(rlim_t)memory, (rlim_t)memory};
        setrlimit(RLIMIT_AS, &as);
    }
#else
    (void)memory;
#endif
    // The interpreter's safe mode permits its temporary folder: only this run's own.
    setenv("TMPDIR", temp, 1);
    setenv("TEMP", temp, 1);
    if (chdir(temp) != 0) _exit(0);
}

} // namespace

int main(int argc, char **argv) {
    unsigned long long parent = 0, memory = 0;
    struct stat st;
    if (argc != 4 || !number(argv[1], parent) || parent == 0 || parent > 0x7FFFFFFF ||
        argv[2][0] != '/' || !number(argv[3], memory) || fstat(kSocket, &st) != 0 ||
        !S_ISSOCK(st.st_mode) || fstat(kFeedAreaFd, &st) != 0 || (size_t)st.st_size < kFeedArea)
        usage();
    void *mapped = mmap(nullptr, kFeedArea, PROT_READ, MAP_SHARED, kFeedAreaFd, 0);
    close(kFeedAreaFd);
    if (mapped == MAP_FAILED) usage();
    const char *area = static_cast<const char *>(mapped);
    contain((pid_t)parent, argv[2], memory);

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
    int stopped = 0; // the failure or quit after which nothing more is passed
    char type;
    std::string payload;
    while (read_frame(type, payload)) {
        switch (type) {
        case kInit: {
            std::vector<char *> args;
            for (size_t at = 0; at < payload.size();) {
                args.push_back(&payload[at]);
                at += strlen(&payload[at]) + 1;
            }
            args.push_back(nullptr);
            code = gsapi_init_with_args(inst, (int)args.size() - 1, args.data());
            initialised = true;
            send_result(code, exit_code);
            break;
        }
        case kBegin:
            send_result(gsapi_run_string_begin(inst, 0, &exit_code), exit_code);
            break;
        case kContinue: {
            // The first len bytes of a half of the feed area, piece by piece as the library
            // takes them; the first failure (or quit) ends the request and is its result.
            uint32_t v[2] = {0, 0};
            if (payload.size() != sizeof v) lost();
            memcpy(v, payload.data(), sizeof v);
            if (v[0] > 1 || v[1] > kFeedFrame) lost();
            const char *from = area + v[0] * kFeedFrame;
            code = stopped;
            for (size_t at = 0; !stopped && at < v[1]; at += kPiece) {
                size_t n = v[1] - at < kPiece ? v[1] - at : kPiece;
                code = gsapi_run_string_continue(inst, from + at, (unsigned)n, 0, &exit_code);
                if (code < 0 && code != gs_error_NeedInput) stopped = code;
            }
            send_result(code, exit_code);
            break;
        }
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
