#include "ghostscript/gsession.h"

#include "ghostscript/gsargs.h"

#include <atomic>
#include <climits>
#include <ghostscript/iapi.h>
#include <ghostscript/ierrors.h>

namespace tessary {

namespace {

// Set while any session of the process holds an instance.
std::atomic<bool> g_instance_held{false};

int no_input(void *, char *, int) {
    return 0;
}

int discard(void *, const char *, int len) {
    return len > 0 ? len : 0;
}

int go_on(void *) {
    return 0;
}

constexpr size_t kPiece = 65535;

} // namespace

GsSession::~GsSession() {
    finish();
}

void GsSession::fail(int code) {
    if (code < 0 && status_ == 0) status_ = code;
}

int GsSession::create(const GsCallbacks &cb) {
    if (instance_) return kGsBusy;
    bool expected = false;
    if (!g_instance_held.compare_exchange_strong(expected, true)) return kGsBusy;
    void *inst = nullptr;
    int code = gsapi_new_instance(&inst, cb.handle);
    if (code < 0 || !inst) {
        g_instance_held = false;
        return code < 0 ? code : gs_error_Fatal;
    }
    instance_ = inst;
    initialised_ = begun_ = quit_ = false;
    status_ = exit_code_ = 0;
    gsapi_set_stdio(inst, cb.in ? cb.in : no_input, cb.out ? cb.out : discard,
                    cb.err ? cb.err : discard);
    gsapi_set_poll(inst, cb.poll ? cb.poll : go_on);
    // Arguments are handed over as UTF-8, the encoding of native file names here.
    gsapi_set_arg_encoding(inst, GS_ARG_ENCODING_UTF8);
    return 0;
}

int GsSession::init(const std::vector<std::string> &args) {
    if (!instance_) return kGsNoInstance;
    std::vector<std::string> native;
    if (!gs_native_args(args, native)) {
        fail(kGsBadPath);
        return kGsBadPath;
    }
    std::vector<char *> argv;
    argv.reserve(native.size() + 1);
    for (auto &a : native)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int code = gsapi_init_with_args(instance_, (int)native.size(), argv.data());
    // init answers Quit when the arguments ran a job that quit (for example -h): a normal end.
    initialised_ = true;
    if (code == gs_error_Quit) {
        quit_ = true;
        return 0;
    }
    if (code < 0) fail(code);
    return code < 0 ? code : 0;
}

int GsSession::begin() {
    if (!instance_) return kGsNoInstance;
    if (status_ < 0) return status_;
    if (quit_) return 0;
    int code = gsapi_run_string_begin(instance_, 0, &exit_code_);
    if (code < 0 && code != kGsNeedInput) {
        fail(code);
        return code;
    }
    begun_ = true;
    return 0;
}

int GsSession::feed(const char *data, size_t len) {
    if (!instance_) return kGsNoInstance;
    if (status_ < 0) return status_;
    if (quit_ || !begun_) return quit_ ? 0 : kGsNoInstance;
    while (len > 0) {
        unsigned int n = (unsigned int)(len < kPiece ? len : kPiece);
        int code = gsapi_run_string_continue(instance_, data, n, 0, &exit_code_);
        if (code == gs_error_Quit) {
            quit_ = true;
            return 0;
        }
        if (code < 0 && code != kGsNeedInput) {
            fail(code);
            return code;
        }
        data += n;
        len -= n;
    }
    return 0;
}

int GsSession::finish() {
    if (!instance_) return 0;
    if (begun_ && !quit_ && status_ == 0) {
        int code = gsapi_run_string_end(instance_, 0, &exit_code_);
        if (code == gs_error_Quit)
            quit_ = true;
        else if (code < 0)
            fail(code);
    }
    return release();
}

int GsSession::cancel() {
    if (!instance_) return 0;
    return release();
}

int GsSession::release() {
    if (initialised_) {
        int code = gsapi_exit(instance_);
        if (code < 0 && code != gs_error_Quit) fail(code);
    }
    gsapi_delete_instance(instance_);
    instance_ = nullptr;
    initialised_ = begun_ = false;
    g_instance_held = false;
    return status_;
}

} // namespace tessary
