#include "file/write.h"

#include "crypt/crypt.h"
#include "crypt/rc4.h"
#include "file/streamobj.h"
#include "win/newfile.h"
#include "win/winerror.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The error behind a failed write: the stream's pending error, else (a write
// or print that could not get memory) out of memory.
Gf_Error *writefailure(Gf_Stream *out) {
    return out->error ? streamerror(out) : gf_outofmem;
}

// A write result: the stream must still be usable and the call must not have
// reported a failure.
bool written(int r, Gf_Stream *out) {
    return r >= 0 && out->dead == GF_STREAM_OK;
}

// The first pending error of a chain of streams, so that a failure deep in a
// chain (a filter stream whose target failed) is reported with its cause.
Gf_Error *chainfailure(Gf_Stream *a, Gf_Stream *b) {
    if (a && a->error) return streamerror(a);
    if (b && b->error) return streamerror(b);
    return a ? streamerror(a) : gf_outofmem;
}

// ---------------------------------------------------------------------------
// Output file.
//
// The file is built under a temporary name beside the target and renamed over
// it once complete. The table may be reading from the very file being
// replaced: its descriptor keeps the old contents readable after the rename.

// A signal that ends the program while the temporary file is being written
// removes it: SIGINT and SIGTERM are caught for the time of the save, the
// file unlinked, and the signal passed on to what handled it before. One save
// at a time holds the slot; unlink is safe to call from a handler.
char pendingtemp[4096];
std::atomic<bool> tempslot{false};
volatile sig_atomic_t temparmed = 0;
struct sigaction oldint, oldterm;
bool ownint = false, ownterm = false;

void removetemp(int sig) {
    if (temparmed) unlink(pendingtemp);
    temparmed = 0;
    sigaction(sig, sig == SIGINT ? &oldint : &oldterm, nullptr);
    raise(sig);
}

class TempGuard {
  public:
    void arm(const std::string &path) {
        if (path.size() >= sizeof pendingtemp || tempslot.exchange(true)) return;
        held_ = true;
        memcpy(pendingtemp, path.c_str(), path.size() + 1);
        temparmed = 1;
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = removetemp;
        sigemptyset(&sa.sa_mask);
        // A signal the program ignores stays ignored.
        ownint = sigaction(SIGINT, nullptr, &oldint) == 0 && oldint.sa_handler != SIG_IGN &&
                 sigaction(SIGINT, &sa, nullptr) == 0;
        ownterm = sigaction(SIGTERM, nullptr, &oldterm) == 0 && oldterm.sa_handler != SIG_IGN &&
                  sigaction(SIGTERM, &sa, nullptr) == 0;
    }
    void disarm() {
        if (!held_) return;
        if (ownint) sigaction(SIGINT, &oldint, nullptr);
        if (ownterm) sigaction(SIGTERM, &oldterm, nullptr);
        ownint = ownterm = false;
        temparmed = 0;
        held_ = false;
        tempslot = false;
    }
    ~TempGuard() { disarm(); }

  private:
    bool held_ = false;
};

struct Output {
    Gf_Stream *stm = nullptr;
    std::string target;    // the file replaced on success
    std::string temp;      // empty when writing the target directly
    bool replaces = false; // the target held data that the rename replaces
    bool created = false;  // the target is a new file written directly
    TempGuard guard;
};

bool sameasinput(Gf_Xref *xref, const struct stat &target) {
    Gf_Stream *in = xref->file;
    if (!in || in->kind != GF_STREAM_FILE || in->file < 0) return false;
    struct stat st;
    if (fstat(in->file, &st) != 0) return false;
    return st.st_dev == target.st_dev && st.st_ino == target.st_ino;
}

mode_t newfilemode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

Gf_Error *openoutput(Output *o, const char *path, Gf_Xref *xref) {
    if (!*path) return openwritefile(&o->stm, path);
    struct stat st;
    bool exists = stat(path, &st) == 0;
    o->target = path;
    // Devices, pipes and the like are written in place, as a stream;
    // renaming over them would replace the node itself.
    if (exists && !S_ISREG(st.st_mode)) {
        // Writing would truncate what the objects are read from.
        if (sameasinput(xref, st)) return newerror("ioerror: open '%s' failed: %s", path, strerror(EBUSY));
        return openwritefile(&o->stm, path);
    }
    if (exists) {
        struct stat lst;
        if (lstat(path, &lst) == 0 && S_ISLNK(lst.st_mode)) {
            // Replace the file the link names, not the link.
            char *real = realpath(path, nullptr);
            if (!real) return newerror("ioerror: open '%s' failed: %s", path, strerror(errno));
            o->target = real;
            free(real);
        }
    }
    // The temporary file is "<target>.XXXXXX", made so that a program that records
    // what it makes knows it by name before it exists (win/newfile.h). The
    // signals wait while the file is made and the guard armed, so that none can
    // leave the file behind in between.
    std::string name;
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    int fd = -1;
    int err = tessary::create_beside(o->target, 0600, name, fd) == ERROR_SUCCESS ? 0 : errno;
    if (fd >= 0) o->guard.arm(name);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (fd < 0) {
        // Writing an existing file in place would leave it half written when
        // the save fails; a new file has nothing to lose.
        if (exists)
            return newerror("ioerror: cannot make a temporary file beside '%s': %s", path, strerror(err));
        Gf_Error *e = openwritefile(&o->stm, path);
        if (!e) o->created = true;
        return e;
    }
    // Keep the owner and the permissions of the file replaced.
    if (exists && fchown(fd, st.st_uid, st.st_gid) != 0) {
        // Not permitted: the new file keeps our own ownership.
    }
    fchmod(fd, exists ? (st.st_mode & 07777) : newfilemode());
    Gf_Error *e = openwritefile(&o->stm, name.c_str());
    close(fd);
    if (e) {
        unlink(name.c_str());
        o->guard.disarm();
        return e;
    }
    o->temp = name;
    o->replaces = exists && st.st_size > 0;
    return nullptr;
}

// Ends the output: on success flushes, syncs when an earlier file is being
// replaced, and moves the file into place; on failure removes the temporary
// file (or the new file written directly). Returns the first error.
Gf_Error *closeoutput(Output *o, Gf_Error *e) {
    if (!e && flushstream(o->stm) < 0) e = writefailure(o->stm);
    // A new file has no earlier content to lose: only a replacement waits for
    // the disk, so that a crash cannot leave the old name on an empty file.
    if (!e && o->replaces && fsync(o->stm->file) != 0) e = newerror("ioerror: write: %s", strerror(errno));
    dropstream(o->stm);
    o->stm = nullptr;
    if (o->temp.empty()) {
        if (e && o->created) unlink(o->target.c_str());
        return e;
    }
    if (!e && rename(o->temp.c_str(), o->target.c_str()) != 0)
        e = newerror("ioerror: rename '%s' failed: %s", o->target.c_str(), strerror(errno));
    if (e) unlink(o->temp.c_str());
    o->guard.disarm();
    return e;
}

// ---------------------------------------------------------------------------
// Marking.
//
// A depth-first walk over an explicit work list. Every object on the list
// holds a reference of its own: loading an object stream may replace cached
// objects while the walk still has to visit their insides.
//
// Room on the list is made before a reference is taken, so that a failed
// allocation leaves no reference behind. The list grows to at least twice its
// size each time, so a container of n values costs O(n) in all, however wide.

class MarkWalk {
  public:
    MarkWalk(Gf_Xref *xref, Gf_MarkWork *work) : xref_(xref), work_(work ? work : &own_) {}
    ~MarkWalk() {
        for (Gf_Object *o : todo_)
            dropobj(o);
    }
    MarkWalk(const MarkWalk &) = delete;
    MarkWalk &operator=(const MarkWalk &) = delete;

    Gf_Error *run(Gf_Object *start) {
        try {
            if (!start) return nullptr;
            push(start);
            while (!todo_.empty()) {
                Gf_Object *o = todo_.back();
                todo_.pop_back();
                Gf_Error *e = visit(o);
                dropobj(o);
                if (e) return e;
            }
            return nullptr;
        } catch (const std::bad_alloc &) {
            return gf_outofmem;
        }
    }

  private:
    // Children go on the list last first, so they are visited in order.
    Gf_Error *visit(Gf_Object *o) {
        if (isindirect(o)) return markref(static_cast<Gf_Indirect *>(o));
        if (isdict(o)) {
            int n = dictlen(o);
            room(n);
            for (int i = n - 1; i >= 0; i--)
                push(dictgetval(o, i));
        } else if (isarray(o)) {
            int n = arraylen(o);
            room(n);
            for (int i = n - 1; i >= 0; i--)
                push(arrayget(o, i));
        }
        return nullptr;
    }

    // Makes room for n more entries; may throw.
    void room(int n) {
        size_t need = todo_.size() + static_cast<size_t>(n > 0 ? n : 0);
        if (need <= todo_.capacity()) return;
        // reserve() takes exactly what it is asked for: the doubling is asked for here.
        size_t cap = std::max(need, 2 * todo_.capacity());
        work_->growths++;
        work_->moved += static_cast<long>(todo_.size());
        todo_.reserve(cap);
    }

    void push(Gf_Object *o) {
        if (isindirect(o) || isdict(o) || isarray(o)) {
            room(1); // may throw before the reference is taken
            todo_.push_back(keepobj(o));
            work_->pushed++;
        }
    }

    Gf_Error *markref(Gf_Indirect *ref) {
        int num = tonum(ref);
        // A number the table does not hold is the null object: nothing to keep.
        if (num < 0 || num >= xref_->len) return nullptr;
        Gf_XrefEntry *x = &xref_->table[num];
        if (x->mark) return nullptr;
        x->mark = 1;
        Gf_Object *obj = nullptr;
        Gf_Error *e = fetchindirect(&obj, xref_, ref);
        if (e) return e;
        if (!obj) return nullptr;
        if (isdict(obj) || isarray(obj)) {
            try {
                room(1);
            } catch (...) {
                dropobj(obj);
                throw;
            }
            todo_.push_back(obj);
            work_->pushed++;
        } else {
            dropobj(obj);
        }
        return nullptr;
    }

    Gf_Xref *xref_;
    Gf_MarkWork own_;
    Gf_MarkWork *work_;
    std::vector<Gf_Object *> todo_;
};

} // namespace

Gf_Error *gcmarkobject(Gf_Xref *xref, Gf_Object *obj, Gf_MarkWork *work) {
    return MarkWalk(xref, work).run(obj);
}

Gf_Error *gcmarkref(Gf_Xref *xref, Gf_Indirect *ref, Gf_MarkWork *work) {
    return MarkWalk(xref, work).run(ref);
}

Gf_Error *garbagecollect(Gf_Xref *xref, Gf_MarkWork *work) {
    debuglogxref("garbage collect {\n");
    for (int i = 0; i < xref->len; i++)
        xref->table[i].mark = 0;
    Gf_Error *e = gcmarkobject(xref, xref->trailer, work);
    if (e) return e;
    for (int i = 0; i < xref->len; i++) {
        Gf_XrefEntry *x = &xref->table[i];
        if (x->mark || x->type == 'f' || x->type == 'd') continue;
        e = deleteobj(xref, i, x->type == 'o' ? 0 : x->gen);
        if (e) return e;
    }
    debuglogxref("}\n");
    return nullptr;
}

// ---------------------------------------------------------------------------
// Writing.

namespace {

// Where the raw bytes of a stream object lie: in memory (data replaced by
// updatestm, or a table read from memory) or in the table's file, and whether
// they are enciphered with the table's crypt. The bytes are those that
// openrawstream reads: replaced data whole; from the file /Length bytes from
// the stream's start, or fewer where the data end first.
struct RawSpan {
    const unsigned char *mem = nullptr;
    int fd = -1;
    long long ofs = 0;
    int len = 0;
    bool enciphered = false;
};

// False (with no error) when the bytes cannot be located this way.
bool findrawspan(Gf_Xref *xref, int num, RawSpan *span, Gf_Error **err) {
    *err = nullptr;
    Gf_XrefEntry *x = &xref->table[num];
    if (x->stm) {
        span->mem = x->stm->bp;
        span->len = static_cast<int>(x->stm->wp - x->stm->bp);
        return true;
    }
    Gf_Stream *file = xref->file;
    if (!x->stmofs || !file || file->mode != GF_STREAM_READ) return false;
    Gf_Object *lenobj = dictget(x->obj, "Length");
    if ((*err = resolveinplace(&lenobj, xref))) return false;
    long long len = toint(lenobj);
    if (lenobj) dropobj(lenobj);
    if (len < 0) len = 0;
    long long size;
    if (file->kind == GF_STREAM_FILE) {
        struct stat st;
        if (fstat(file->file, &st) != 0 || !S_ISREG(st.st_mode)) return false;
        size = st.st_size;
        span->fd = file->file;
    } else if (file->kind == GF_STREAM_BUFFER) {
        size = file->buffer->wp - file->buffer->bp;
        span->mem = file->buffer->bp + (x->stmofs < size ? x->stmofs : size);
    } else {
        return false;
    }
    long long left = size > x->stmofs ? size - x->stmofs : 0;
    span->ofs = x->stmofs;
    span->len = static_cast<int>(len < left ? len : left);
    span->enciphered = xref->crypt != nullptr;
    return true;
}

constexpr int CIPHERCHUNK = 1 << 20;

// The next piece of the span, from `done` on, at most n bytes, into chunk;
// *got is 0 where the file ends before the span does.
Gf_Error *readpiece(const RawSpan &s, int done, int n, unsigned char *chunk, int *got) {
    if (s.fd < 0) {
        memcpy(chunk, s.mem + done, static_cast<size_t>(n));
        *got = n;
        return nullptr;
    }
    for (;;) {
        ssize_t k = pread(s.fd, chunk, static_cast<size_t>(n), s.ofs + done);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) return newerror("ioerror: read: %s", strerror(errno));
        *got = static_cast<int>(k);
        return nullptr;
    }
}

// The span's bytes into out: deciphered with the table's crypt when they are
// enciphered, enciphered with `crypt` when one is given; in blocks of a
// megabyte, or between the files in the kernel when neither cipher applies.
Gf_Error *copyspan(const RawSpan &s, Gf_Crypt *crypt, int num, int gen, Gf_Stream *out, Gf_Xref *xref) {
    if (!crypt && !s.enciphered) {
        int n = s.fd >= 0 ? writefromfile(out, s.fd, s.ofs, s.len) : writebytes(out, s.mem, s.len);
        if (n != s.len || out->dead != GF_STREAM_OK) return writefailure(out);
        return nullptr;
    }
    Gf_RC4 from, to;
    if (s.enciphered) initstreamcipher(&from, xref->crypt, num, gen);
    if (crypt) initstreamcipher(&to, crypt, num, gen);
    const int size = s.len < CIPHERCHUNK ? (s.len > 0 ? s.len : 1) : CIPHERCHUNK;
    std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[size]);
    Gf_Error *e = chunk ? nullptr : gf_outofmem;
    for (int done = 0; !e && done < s.len;) {
        int n = 0;
        e = readpiece(s, done, s.len - done < size ? s.len - done : size, chunk.get(), &n);
        if (e || n == 0) break; // a file that ends early is copied as far as it goes
        if (s.enciphered) rc4crypt(&from, chunk.get(), chunk.get(), static_cast<size_t>(n));
        if (crypt) rc4crypt(&to, chunk.get(), chunk.get(), static_cast<size_t>(n));
        if (writebytes(out, chunk.get(), n) != n || out->dead != GF_STREAM_OK) e = writefailure(out);
        done += n;
    }
    if (chunk) explicit_bzero(chunk.get(), static_cast<size_t>(size));
    explicit_bzero(&from, sizeof from);
    explicit_bzero(&to, sizeof to);
    return e;
}

// The raw bytes through openrawstream and, with a crypt, a cipher stream.
Gf_Error *copyraw(Gf_Crypt *crypt, int num, int gen, Gf_Stream *out, Gf_Xref *xref) {
    Gf_Stream *dst = nullptr;
    if (crypt) {
        Gf_Filter *f = nullptr;
        Gf_Error *e = newcryptfilter(&f, crypt, num, gen);
        if (e) return e;
        e = openwritefilter(&dst, f, out);
        dropfilter(f);
        if (e) return e;
    } else {
        dst = keepstream(out);
    }

    Gf_Stream *src = nullptr;
    Gf_Error *e = openrawstream(&src, xref, num, gen);
    if (e) {
        dropstream(dst);
        return e;
    }
    unsigned char chunk[4096];
    for (;;) {
        int n = readbytes(src, chunk, sizeof chunk);
        if (n < 0) {
            // A failed refill of the file below leaves its error there.
            e = chainfailure(src, xref->file);
            break;
        }
        if (n == 0) break;
        if (writebytes(dst, chunk, n) != n || out->dead == GF_STREAM_FAILED) {
            e = chainfailure(dst, out);
            break;
        }
    }
    dropstream(src);
    if (!e && dst != out) {
        // Push the cipher's last bytes into the output now, where a failure
        // can still be reported (the flush at drop is not checked).
        dst->buffer->eof = 1;
        if (flushstream(dst) < 0 || out->dead == GF_STREAM_FAILED) e = chainfailure(dst, out);
    }
    dropstream(dst);
    // The end of the filter stream marked the output ended; more follows.
    out->buffer->eof = 0;
    return e;
}

// Writes the data of large streams on worker threads while the writer goes
// on: each job copies its span a megabyte at a time (deciphering and
// enciphering it where ciphers apply) to the place the writer left for it in
// the output file, a regular file whose own offset the writer keeps (pwrite
// leaves it alone). Stream keys differ per object, so the jobs are
// independent. The first failure is kept; later jobs are then skipped.
class CopyPool {
  public:
    struct Job {
        RawSpan span;
        long long at = 0; // where the bytes go in the output
        Gf_RC4 from{}, to{};
        bool decipher = false, encipher = false;
    };

    CopyPool(int fd, unsigned threads) : fd_(fd), most_(threads) {}
    ~CopyPool() {
        Gf_Error *e = finish();
        droperror(e);
    }
    CopyPool(const CopyPool &) = delete;
    CopyPool &operator=(const CopyPool &) = delete;

    void add(Job &&job) {
        try {
            std::lock_guard<std::mutex> lock(m_);
            jobs_.push_back(std::move(job));
        } catch (...) {
            // No memory for the queue: this thread copies the stream now.
            bool skip;
            {
                std::lock_guard<std::mutex> lock(m_);
                skip = error_ != nullptr;
            }
            Gf_Error *e = skip ? nullptr : run(job);
            std::lock_guard<std::mutex> lock(m_);
            if (e && !error_) error_ = e;
            else if (e) droperror(e);
            return;
        }
        if (threads_.size() < most_) {
            try {
                threads_.emplace_back([this] { work(); });
            } catch (...) {
                // No thread to be had: the jobs are done by those there are,
                // or below by this one.
            }
        }
        if (threads_.empty()) drain();
        cv_.notify_one();
    }

    // Waits for every job; the first failure, for the caller to own.
    Gf_Error *finish() {
        {
            std::lock_guard<std::mutex> lock(m_);
            closing_ = true;
        }
        cv_.notify_all();
        for (std::thread &t : threads_) t.join();
        threads_.clear();
        drain();
        Gf_Error *e = error_;
        error_ = nullptr;
        return e;
    }

  private:
    void work() {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            cv_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            bool skip = error_ != nullptr;
            lock.unlock();
            Gf_Error *e = skip ? nullptr : run(job);
            explicit_bzero(&job, sizeof job);
            lock.lock();
            if (e && !error_) error_ = e;
            else if (e) droperror(e);
        }
    }

    // The jobs still queued, on the calling thread.
    void drain() {
        for (;;) {
            Job job;
            {
                std::lock_guard<std::mutex> lock(m_);
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            Gf_Error *e = error_ ? nullptr : run(job);
            explicit_bzero(&job, sizeof job);
            if (e && !error_) error_ = e;
            else if (e) droperror(e);
        }
    }

    Gf_Error *run(Job &job) {
        const RawSpan &s = job.span;
        int done = 0;
        std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[CIPHERCHUNK]);
        if (!chunk) return gf_outofmem;
        Gf_Error *e = nullptr;
        while (!e && done < s.len) {
            int n = 0;
            e = readpiece(s, done, s.len - done < CIPHERCHUNK ? s.len - done : CIPHERCHUNK,
                          chunk.get(), &n);
            if (e) break;
            // The place left for the data has their measured length.
            if (n == 0) {
                e = newerror("ioerror: read: the file became shorter while it was saved");
                break;
            }
            if (job.decipher) rc4crypt(&job.from, chunk.get(), chunk.get(), static_cast<size_t>(n));
            if (job.encipher) rc4crypt(&job.to, chunk.get(), chunk.get(), static_cast<size_t>(n));
            for (int w = 0; w < n;) {
                ssize_t k = pwrite(fd_, chunk.get() + w, static_cast<size_t>(n - w), job.at + done + w);
                if (k < 0 && errno == EINTR) continue;
                if (k <= 0) {
                    e = newerror("ioerror: write: %s", strerror(k < 0 ? errno : ENOSPC));
                    break;
                }
                w += static_cast<int>(k);
            }
            done += n;
        }
        explicit_bzero(chunk.get(), CIPHERCHUNK);
        return e;
    }

    int fd_;
    unsigned most_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Job> jobs_;
    std::vector<std::thread> threads_;
    bool closing_ = false;
    Gf_Error *error_ = nullptr;
};

// Streams smaller than this are copied by the writer itself.
constexpr int POOLMIN = 1 << 20;

// The pool for a save into `out`, when the output is a regular file and
// there is more than one processor to use.
std::unique_ptr<CopyPool> makepool(Gf_Stream *out) {
    if (out->kind != GF_STREAM_FILE || out->mode != GF_STREAM_WRITE) return nullptr;
    struct stat st;
    if (fstat(out->file, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    unsigned cores = std::thread::hardware_concurrency();
    if (cores < 2) return nullptr;
    return std::unique_ptr<CopyPool>(new (std::nothrow) CopyPool(out->file, cores < 8 ? cores : 8));
}

// A stream's data written by the pool: the writer leaves their place in the
// file and goes on.
Gf_Error *pooledspan(CopyPool *pool, const RawSpan &s, Gf_Crypt *crypt, int num, int gen, Gf_Stream *out,
                     Gf_Xref *xref) {
    if (flushstream(out) < 0) return writefailure(out);
    int at = tellstream(out);
    if (at < 0 || seekstream(out, s.len, 1) < 0) return writefailure(out);
    CopyPool::Job job;
    job.span = s;
    job.at = at;
    job.decipher = s.enciphered;
    job.encipher = crypt != nullptr;
    if (job.decipher) initstreamcipher(&job.from, xref->crypt, num, gen);
    if (job.encipher) initstreamcipher(&job.to, crypt, num, gen);
    pool->add(std::move(job));
    explicit_bzero(&job, sizeof job);
    return nullptr;
}

Gf_Error *savestreamwith(Gf_Crypt *crypt, int num, int gen, Gf_Stream *out, Gf_Xref *xref, CopyPool *pool) {
    if (!written(writestring(out, "stream\n"), out)) return writefailure(out);
    if (num < 0 || num >= xref->len) return newerror("rangecheck: object id out of range");
    Gf_Error *e = fetchentry(xref, num, gen);
    if (e) return e;
    // The data are copied straight from where they lie; only what cannot be
    // located that way is read through a raw stream.
    RawSpan span;
    if (findrawspan(xref, num, &span, &e)) {
        if (pool && span.len >= POOLMIN)
            e = pooledspan(pool, span, crypt, num, gen, out, xref);
        else
            e = copyspan(span, crypt, num, gen, out, xref);
    } else if (!e) {
        e = copyraw(crypt, num, gen, out, xref);
    }
    if (e) return e;
    if (!written(writestring(out, "endstream\n"), out)) return writefailure(out);
    return nullptr;
}

Gf_Error *saveobjectwith(int num, int gen, Gf_Crypt *crypt, Gf_Stream *out, Gf_Xref *xref, CopyPool *pool);

} // namespace

Gf_Error *savestream(Gf_Crypt *crypt, int num, int gen, Gf_Stream *out, Gf_Xref *xref) {
    return savestreamwith(crypt, num, gen, out, xref, nullptr);
}

Gf_Error *saveobject(int num, int gen, Gf_Crypt *crypt, Gf_Stream *out, Gf_Xref *xref) {
    return saveobjectwith(num, gen, crypt, out, xref, nullptr);
}

namespace {

Gf_Error *saveobjectwith(int num, int gen, Gf_Crypt *crypt, Gf_Stream *out, Gf_Xref *xref, CopyPool *pool) {
    Gf_Error *e = fetchentry(xref, num, gen);
    if (e) return e;
    Gf_Object *obj = xref->table[num].obj;
    if (obj) keepobj(obj);

    if (crypt && obj) cryptobject(crypt, obj, num, gen);
    bool ok = written(writeformat(out, "%d %d obj\n", num, gen), out);
    // An in-use number without an object (allocated, never set) is PDF null.
    if (ok) ok = written(obj ? writeobject(out, obj, 1) : writestring(out, "null"), out);
    if (ok) ok = written(writestring(out, "\n"), out);
    if (crypt && obj) cryptobject(crypt, obj, num, gen);
    if (obj) dropobj(obj);
    if (!ok) return writefailure(out);

    if (isstream(xref, num, gen)) {
        e = savestreamwith(crypt, num, gen, out, xref, pool);
        if (e) return e;
    }
    if (!written(writestring(out, "endobj\n\n"), out)) return writefailure(out);
    return nullptr;
}

bool inuse(char type) {
    return type == 'n' || type == 'o' || type == 'a';
}

// The generation an entry is written with: objects of object streams have
// generation 0 (their entry holds the index inside the stream).
int writtengen(const Gf_XrefEntry &x) {
    return x.type == 'o' ? 0 : x.gen;
}

Gf_Error *writebody(Gf_Xref *xref, Gf_Crypt *crypt, int encnum, int encgen, Gf_Stream *out,
                    int *ofs, int *startxref, CopyPool *pool) {
    static const unsigned char marker[] = {'%', 0xE2, 0xE3, 0xCF, 0xD3, '\n', '\n'};
    if (!written(writeformat(out, "%%PDF-%1.1f\n", xref->version), out) ||
        !written(writebytes(out, marker, sizeof marker), out))
        return writefailure(out);

    for (int i = 0; i < xref->len; i++) {
        const Gf_XrefEntry &x = xref->table[i];
        if (!inuse(x.type)) {
            // A free entry's link; a negative one (a damaged table) would
            // not fit the ten digits of its line.
            ofs[i] = x.ofs < 0 ? 0 : x.ofs;
            continue;
        }
        ofs[i] = tellstream(out);
        if (ofs[i] < 0) return writefailure(out);
        Gf_Error *e = saveobjectwith(i, writtengen(x), crypt, out, xref, pool);
        if (e) return e;
    }

    *startxref = tellstream(out);
    if (*startxref < 0) return writefailure(out);
    if (!written(writeformat(out, "xref\n0 %d\n", xref->len), out)) return writefailure(out);
    for (int i = 0; i < xref->len; i++) {
        const Gf_XrefEntry &x = xref->table[i];
        char letter = inuse(x.type) ? 'n' : 'f';
        if (!written(writeformat(out, "%010d %05d %c \n", ofs[i], writtengen(x), letter), out))
            return writefailure(out);
    }

    Gf_Object *root = dictget(xref->trailer, "Root");
    Gf_Object *info = dictget(xref->trailer, "Info");
    bool ok = written(writeformat(out, "\ntrailer\n<<\n  /Size %d", xref->len), out);
    if (ok)
        ok = written(writeformat(out, "\n  /Root %d %d R", isindirect(root) ? tonum(root) : 0,
                                 isindirect(root) ? togen(root) : 0),
                     out);
    // Only a reference can be written here: a direct /Info would become a
    // reference to object 0.
    if (ok && isindirect(info))
        ok = written(writeformat(out, "\n  /Info %d %d R", tonum(info), togen(info)), out);
    if (ok && crypt) {
        ok = written(writeformat(out, "\n  /Encrypt %d %d R", encnum, encgen), out);
        if (ok) ok = written(writestring(out, "\n  /ID ["), out);
        for (int k = 0; k < 2 && ok; k++)
            ok = written(crypt->id ? writeobject(out, crypt->id, 1) : writestring(out, "<>"), out);
        if (ok) ok = written(writestring(out, "]"), out);
    }
    if (ok) ok = written(writestring(out, "\n>>\n\n"), out);
    if (ok) ok = written(writeformat(out, "startxref\n%d\n%%%%EOF\n", *startxref), out);
    return ok ? nullptr : writefailure(out);
}

} // namespace

namespace {

// The encryption dictionary of a save with a crypt, under a new number; its
// strings are ciphered once beforehand so that the writer's ciphering around
// printing leaves /O and /U as they are. restoreencryption undoes that.
Gf_Error *addencryption(Gf_Xref *xref, Gf_Crypt *crypt, int *encnum, int *encgen) {
    *encnum = *encgen = 0;
    if (!crypt) return nullptr;
    debuglogxref("make encryption dict\n");
    if (!crypt->encrypt) return newerror("corrupt encryption dictionary");
    Gf_Error *e = allocobj(xref, encnum, encgen);
    if (e) return e;
    cryptobject(crypt, crypt->encrypt, *encnum, *encgen);
    e = updateobj(xref, *encnum, *encgen, crypt->encrypt);
    if (e) cryptobject(crypt, crypt->encrypt, *encnum, *encgen);
    return e;
}

void restoreencryption(Gf_Crypt *crypt, int encnum, int encgen) {
    if (crypt) cryptobject(crypt, crypt->encrypt, encnum, encgen);
}

int *newoffsets(Gf_Xref *xref) {
    return static_cast<int *>(malloc(sizeof(int) * static_cast<size_t>(xref->len > 0 ? xref->len : 1)));
}

} // namespace

Gf_Error *savexref(Gf_Xref *xref, const char *path, Gf_Crypt *crypt) {
    debuglogxref("savexref '%s' %p\n", path, static_cast<void *>(xref));
    int encnum, encgen;
    Gf_Error *e = addencryption(xref, crypt, &encnum, &encgen);
    if (e) return e;
    int *ofs = newoffsets(xref);
    if (!ofs) e = gf_outofmem;

    Output o;
    if (!e) e = openoutput(&o, path, xref);
    if (!e) {
        int startxref = 0;
        std::unique_ptr<CopyPool> pool = makepool(o.stm);
        e = writebody(xref, crypt, encnum, encgen, o.stm, ofs, &startxref, pool.get());
        // Every place left in the file is written before it is closed.
        if (pool) {
            Gf_Error *pe = pool->finish();
            if (!e) e = pe;
            else droperror(pe);
        }
        e = closeoutput(&o, e);
        if (!e) xref->startxref = startxref;
    }
    free(ofs);
    restoreencryption(crypt, encnum, encgen);
    return e;
}

Gf_Error *savexrefbuffer(Gf_Xref *xref, Gf_Buffer **bufp, Gf_Crypt *crypt) {
    *bufp = nullptr;
    debuglogxref("savexref into memory %p\n", static_cast<void *>(xref));
    int encnum, encgen;
    Gf_Error *e = addencryption(xref, crypt, &encnum, &encgen);
    if (e) return e;
    int *ofs = newoffsets(xref);
    Gf_Buffer *buf = nullptr;
    Gf_Stream *out = nullptr;
    e = ofs ? newbuffer(&buf, 65536) : gf_outofmem;
    if (!e) e = openwritebuffer(&out, buf);
    if (!e) {
        int startxref = 0;
        e = writebody(xref, crypt, encnum, encgen, out, ofs, &startxref, nullptr);
        if (!e && flushstream(out) < 0) e = writefailure(out);
        if (!e) xref->startxref = startxref;
    }
    dropstream(out);
    if (!e) {
        *bufp = buf;
    } else if (buf) {
        dropbuffer(buf);
    }
    free(ofs);
    restoreencryption(crypt, encnum, encgen);
    return e;
}
