#include "glyphoutline.h"

#include <cstdint>
#include <cstring>

namespace {

// The outline buffer's first size; a glyph that needs more gets a larger one, up to the limit.
constexpr size_t kBufferSize = 16352;
constexpr size_t kBufferLimit = 16u << 20;

int32_t rawfixed(const unsigned char *p) {
    uint32_t v;
    memcpy(&v, p, 4); // FIXED: fract (low word), then value (high word)
    return static_cast<int32_t>(v);
}

double fromraw(int32_t v) { return v / 65536.0; }

// Walks the native records; with emit false only counts the points, with emit true writes
// them. Malformed lengths end the walk where they stand.
template <class Emit>
size_t walk(const unsigned char *buf, size_t len, Emit emit) {
    size_t count = 0;
    size_t p = 0;
    while (p + sizeof(TTPOLYGONHEADER) <= len) {
        DWORD cb;
        memcpy(&cb, buf + p, 4);
        if (cb < sizeof(TTPOLYGONHEADER) || cb > len - p) break;
        const size_t end = p + cb;
        emit(GO_MOVE, rawfixed(buf + p + 8), rawfixed(buf + p + 12));
        count++;
        size_t q = p + sizeof(TTPOLYGONHEADER);
        while (q + 4 <= end) {
            WORD type, n;
            memcpy(&type, buf + q, 2);
            memcpy(&n, buf + q + 2, 2);
            const unsigned char *pts = buf + q + 4;
            if (static_cast<size_t>(n) * 8 > end - q - 4) break;
            if (type == TT_PRIM_LINE) {
                for (int i = 0; i < n; i++) emit(GO_LINE, rawfixed(pts + 8 * i), rawfixed(pts + 8 * i + 4));
                count += n;
            } else if (type == TT_PRIM_QSPLINE) {
                for (int i = 0; i + 1 < n; i++) {
                    int32_t ax = rawfixed(pts + 8 * i), ay = rawfixed(pts + 8 * i + 4);
                    int32_t bx = rawfixed(pts + 8 * (i + 1)), by = rawfixed(pts + 8 * (i + 1) + 4);
                    emit(GO_QUAD, ax, ay);
                    if (i == n - 2) {
                        emit(GO_QUAD, bx, by);
                    } else {
                        // Implied on-curve point: the signed sum halved, toward zero.
                        emit(GO_QUAD, static_cast<int32_t>((static_cast<int64_t>(ax) + bx) / 2),
                             static_cast<int32_t>((static_cast<int64_t>(ay) + by) / 2));
                    }
                    count += 2;
                }
            }
            q += 4 + static_cast<size_t>(n) * 8;
        }
        emit(GO_CLOSE, 0, 0);
        count++;
        p = end;
    }
    emit(GO_END, 0, 0);
    return count + 1;
}

} // namespace

CGlyphOutline::CGlyphOutline() : buffer(kBufferSize), tags(256), points(256) {
    matrix.eM11 = FIXED{0, 1};
    matrix.eM12 = FIXED{0, 0};
    matrix.eM21 = FIXED{0, 0};
    matrix.eM22 = FIXED{0, 1};
    points[0] = GO_Point{0, 0};
    tags[0] = GO_END;
    tagcursor = tags.data();
    pointcursor = points.data();
}

bool CGlyphOutline::LoadGlyph(unsigned code, int byCode) {
    points[0] = GO_Point{0, 0};
    tags[0] = GO_END;
    tagcursor = tags.data();
    pointcursor = points.data();
    if (!hfont) return false;
    const UINT format = byCode ? GGO_NATIVE : (GGO_NATIVE | GGO_GLYPH_INDEX);
    GLYPHMETRICS gm;
    DWORD r = GetGlyphOutlineA(hdc, code, format, &gm, static_cast<DWORD>(buffer.size()), buffer.data(), &matrix);
    if (r == GDI_ERROR) {
        // Too large for the buffer, or no outline at all: ask for the size once.
        GLYPHMETRICS probe;
        DWORD need = GetGlyphOutlineA(hdc, code, format, &probe, 0, nullptr, &matrix);
        if (need == GDI_ERROR || need <= buffer.size() || need > kBufferLimit) return false;
        buffer.resize(need);
        r = GetGlyphOutlineA(hdc, code, format, &gm, static_cast<DWORD>(buffer.size()), buffer.data(), &matrix);
        if (r == GDI_ERROR) return false;
    }
    glyphoriginx = gm.gmptGlyphOrigin.x;
    glyphoriginy = gm.gmptGlyphOrigin.y;
    blackboxx = gm.gmBlackBoxX;
    blackboxy = gm.gmBlackBoxY;
    cellincx = gm.gmCellIncX;
    cellincy = gm.gmCellIncY;

    ReadNative(buffer.data(), r < buffer.size() ? r : buffer.size());
    return true;
}

void CGlyphOutline::ReadNative(const unsigned char *native, size_t len) {
    size_t need = walk(native, len, [](int, int32_t, int32_t) {});
    if (need > static_cast<size_t>(capacity)) {
        capacity = static_cast<int>(need + 256);
        tags.assign(capacity, 0);
        points.assign(capacity, GO_Point{0, 0});
    }
    size_t k = 0;
    const double sign = yflip ? -1.0 : 1.0;
    walk(native, len, [&](int tag, int32_t x, int32_t y) {
        tags[k] = static_cast<unsigned char>(tag);
        points[k] = GO_Point{fromraw(x), sign * fromraw(y)};
        k++;
    });
    tagcursor = tags.data();
    pointcursor = points.data();
}
