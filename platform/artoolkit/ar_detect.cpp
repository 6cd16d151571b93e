// The search of one frame: grey, threshold, dark-region labelling, square fitting, code reading.
//
// Coordinates are pixel-centred: pixel (x, y) covers [x - 0.5, x + 0.5] x [y - 0.5, y + 0.5].
// Every buffer lives in the handle's ARDetector and is reused, so a settled frame allocates nothing.
#include "ar_detector.h"
#include "ar_matrix_code.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ar::detail {

namespace {

using D = ARDetector;

constexpr int kMinArea = 70;
constexpr int kMaxArea = 1000000;
constexpr double kMinContrast = 30.0;

// [SECTION] grey

inline uint8_t luma(int r, int g, int b) {
    return uint8_t((77 * r + 150 * g + 29 * b) >> 8);
}

// The frame as one byte of grey a pixel; mono and the luma-first YUV formats are read in place.
const uint8_t* greyOf(D& d, const ARUint8* data) {
    const size_t n = size_t(d.width) * size_t(d.height);
    switch (d.pixelFormat) {
    case AR_PIXEL_FORMAT_MONO:
    case AR_PIXEL_FORMAT_420v:
    case AR_PIXEL_FORMAT_420f:
    case AR_PIXEL_FORMAT_NV21:
        return data;
    default:
        break;
    }
    d.grey.resize(n);
    uint8_t* out = d.grey.data();
    auto each16 = [&](auto&& fn) {
        for (size_t i = 0; i < n; ++i)
            out[i] = fn(uint16_t(data[2 * i] | (data[2 * i + 1] << 8)));
    };
    switch (d.pixelFormat) {
    case AR_PIXEL_FORMAT_RGB:
        for (size_t i = 0; i < n; ++i)
            out[i] = luma(data[3 * i], data[3 * i + 1], data[3 * i + 2]);
        break;
    case AR_PIXEL_FORMAT_BGR:
        for (size_t i = 0; i < n; ++i)
            out[i] = luma(data[3 * i + 2], data[3 * i + 1], data[3 * i]);
        break;
    case AR_PIXEL_FORMAT_RGBA:
        for (size_t i = 0; i < n; ++i)
            out[i] = luma(data[4 * i], data[4 * i + 1], data[4 * i + 2]);
        break;
    case AR_PIXEL_FORMAT_BGRA:
        for (size_t i = 0; i < n; ++i)
            out[i] = luma(data[4 * i + 2], data[4 * i + 1], data[4 * i]);
        break;
    case AR_PIXEL_FORMAT_ABGR:
        for (size_t i = 0; i < n; ++i)
            out[i] = luma(data[4 * i + 3], data[4 * i + 2], data[4 * i + 1]);
        break;
    case AR_PIXEL_FORMAT_ARGB:
        for (size_t i = 0; i < n; ++i)
            out[i] = luma(data[4 * i + 1], data[4 * i + 2], data[4 * i + 3]);
        break;
    case AR_PIXEL_FORMAT_2vuy: // U Y0 V Y1
        for (size_t i = 0; i < n; ++i)
            out[i] = data[2 * i + 1];
        break;
    case AR_PIXEL_FORMAT_yuvs: // Y0 U Y1 V
        for (size_t i = 0; i < n; ++i)
            out[i] = data[2 * i];
        break;
    case AR_PIXEL_FORMAT_RGB_565:
        each16([](uint16_t v) {
            return luma(((v >> 11) & 31) * 255 / 31, ((v >> 5) & 63) * 255 / 63, (v & 31) * 255 / 31);
        });
        break;
    case AR_PIXEL_FORMAT_RGBA_5551:
        each16([](uint16_t v) {
            return luma(((v >> 11) & 31) * 255 / 31, ((v >> 6) & 31) * 255 / 31, ((v >> 1) & 31) * 255 / 31);
        });
        break;
    case AR_PIXEL_FORMAT_RGBA_4444:
        each16([](uint16_t v) {
            return luma(((v >> 12) & 15) * 17, ((v >> 8) & 15) * 17, ((v >> 4) & 15) * 17);
        });
        break;
    default:
        return nullptr;
    }
    return out;
}

// [SECTION] threshold

void histogramOf(const D& d, const uint8_t* g, uint32_t hist[256]) {
    std::fill(hist, hist + 256, 0u);
    const size_t n = size_t(d.width) * size_t(d.height);
    for (size_t i = 0; i < n; ++i)
        ++hist[g[i]];
}

int medianOf(const uint32_t hist[256], uint64_t total) {
    uint64_t sum = 0;
    for (int v = 0; v < 256; ++v) {
        sum += hist[v];
        if (2 * sum >= total) return v;
    }
    return 255;
}

// The level t that best splits [0, t] from [t + 1, 255] (largest between-class variance).
int otsuOf(const uint32_t hist[256], uint64_t total) {
    double sumAll = 0;
    for (int v = 0; v < 256; ++v)
        sumAll += double(v) * hist[v];
    double sum0 = 0, w0 = 0, best = -1;
    int bestT = 0;
    for (int t = 0; t < 255; ++t) {
        w0 += hist[t];
        sum0 += double(t) * hist[t];
        const double w1 = double(total) - w0;
        if (w0 == 0 || w1 == 0) continue;
        const double m0 = sum0 / w0, m1 = (sumAll - sum0) / w1;
        const double between = w0 * w1 * (m0 - m1) * (m0 - m1);
        if (between > best) {
            best = between;
            bestT = t;
        }
    }
    return bestT;
}

// OpenCV's threshold (vectorised) over our buffers: wrapping them allocates nothing.
void binarize(D& d, const uint8_t* g, int t) {
    const cv::Mat src(d.height, d.width, CV_8UC1, const_cast<uint8_t*>(g));
    cv::Mat dst(d.height, d.width, CV_8UC1, d.bin.data());
    cv::threshold(src, dst, std::clamp(t, 0, 255), 255, cv::THRESH_BINARY_INV);
}

// Dark where the pixel is at or below the mean of the 9 x 9 box around it (cut at the border) minus 7.
void binarizeAdaptive(D& d, const uint8_t* g) {
    constexpr int r = 4, c = 7;
    const int w = d.width, h = d.height;
    uint32_t* col = d.columnSums.data();
    std::fill(col, col + w, 0u);
    for (int y = 0; y < std::min(r, h); ++y)
        for (int x = 0; x < w; ++x)
            col[x] += g[size_t(y) * w + x];
    for (int y = 0; y < h; ++y) {
        if (y + r < h)
            for (int x = 0; x < w; ++x)
                col[x] += g[size_t(y + r) * w + x];
        if (y - r - 1 >= 0)
            for (int x = 0; x < w; ++x)
                col[x] -= g[size_t(y - r - 1) * w + x];
        const int rows = std::min(h - 1, y + r) - std::max(0, y - r) + 1;
        uint32_t sum = 0;
        for (int x = 0; x < std::min(r, w); ++x)
            sum += col[x];
        const uint8_t* src = g + size_t(y) * w;
        uint8_t* dst = d.bin.data() + size_t(y) * w;
        for (int x = 0; x < w; ++x) {
            if (x + r < w) sum += col[x + r];
            if (x - r - 1 >= 0) sum -= col[x - r - 1];
            const int count = rows * (std::min(w - 1, x + r) - std::max(0, x - r) + 1);
            // src <= sum / count - c, in integers
            dst[x] = int64_t(src[x] + c) * count <= int64_t(sum) ? 255 : 0;
        }
    }
}

// [SECTION] labelling: runs of dark pixels joined 8-connected across rows

int findRoot(std::vector<int>& parent, int x) {
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

void unite(std::vector<int>& parent, int a, int b) {
    a = findRoot(parent, a);
    b = findRoot(parent, b);
    // The smaller index stays root, so a region's root is its first run in scan order.
    if (a < b)
        parent[b] = a;
    else if (b < a)
        parent[a] = b;
}

void label(D& d) {
    const int w = d.width, h = d.height;
    d.runs.clear();
    d.parent.clear();
    size_t prevBegin = 0, prevEnd = 0;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = d.bin.data() + size_t(y) * w;
        const size_t curBegin = d.runs.size();
        int x = 0;
        while (x < w) {
            uint64_t v;
            while (x + 8 <= w && (std::memcpy(&v, row + x, 8), v == 0))
                x += 8;
            while (x < w && !row[x])
                ++x;
            if (x >= w) break;
            const int x0 = x;
            while (x + 8 <= w && (std::memcpy(&v, row + x, 8), v == ~uint64_t(0)))
                x += 8;
            while (x < w && row[x])
                ++x;
            d.runs.push_back({x0, x - 1, y});
            d.parent.push_back(int(d.parent.size()));
        }
        const size_t curEnd = d.runs.size();
        size_t j = prevBegin;
        for (size_t i = curBegin; i < curEnd; ++i) {
            const D::Run& r = d.runs[i];
            while (j < prevEnd && d.runs[j].x1 < r.x0 - 1)
                ++j;
            for (size_t k = j; k < prevEnd && d.runs[k].x0 <= r.x1 + 1; ++k)
                unite(d.parent, int(i), int(k));
        }
        prevBegin = curBegin;
        prevEnd = curEnd;
    }

    d.regions.clear();
    d.label.resize(d.runs.size());
    for (size_t i = 0; i < d.runs.size(); ++i) {
        const D::Run& r = d.runs[i];
        const int root = findRoot(d.parent, int(i));
        int reg;
        if (root == int(i)) {
            reg = int(d.regions.size());
            d.regions.push_back({0, 0.0, 0.0, r.x0, r.x1, r.y, r.y, r.x0, r.y});
        } else {
            reg = d.label[size_t(root)];
        }
        d.label[i] = reg;
        D::Region& g = d.regions[size_t(reg)];
        const int len = r.x1 - r.x0 + 1;
        g.area += len;
        g.sumX += 0.5 * double(r.x0 + r.x1) * len;
        g.sumY += double(r.y) * len;
        g.minX = std::min(g.minX, r.x0);
        g.maxX = std::max(g.maxX, r.x1);
        g.maxY = std::max(g.maxY, r.y);
    }
}

// [SECTION] squares

constexpr int kDX[8] = {1, 1, 0, -1, -1, -1, 0, 1}; // E SE S SW W NW N NE: clockwise on screen
constexpr int kDY[8] = {0, 1, 1, 1, 0, -1, -1, -1};

// Outer contour of the region starting at its topmost, leftmost pixel, clockwise on screen. The region
// does not touch the frame's edge, so every neighbour looked at lies inside the frame.
bool traceContour(D& d, int sx, int sy, size_t maxLen) {
    const int w = d.width;
    const uint8_t* bin = d.bin.data();
    d.contour.clear();
    d.contour.push_back({sx, sy});
    int x = sx, y = sy, dir = 0, firstDir = -1;
    for (;;) {
        const int start = (dir & 1) ? (dir + 6) & 7 : (dir + 7) & 7;
        int next = -1;
        for (int k = 0; k < 8; ++k) {
            const int nd = (start + k) & 7;
            if (bin[size_t(y + kDY[nd]) * w + (x + kDX[nd])]) {
                next = nd;
                break;
            }
        }
        if (next < 0) break; // a single pixel
        if (x == sx && y == sy) {
            if (firstDir < 0)
                firstDir = next;
            else if (next == firstDir)
                break;
        }
        x += kDX[next];
        y += kDY[next];
        dir = next;
        d.contour.push_back({x, y});
        if (d.contour.size() > maxLen) return false;
    }
    if (d.contour.size() > 1 && d.contour.back().x == sx && d.contour.back().y == sy) d.contour.pop_back();
    return true;
}

double distanceToChord(const D::Point& a, const D::Point& b, const D::Point& p) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len = std::sqrt(dx * dx + dy * dy);
    const double cross = dx * (p.y - a.y) - dy * (p.x - a.x);
    return len > 0 ? std::abs(cross) / len : std::hypot(p.x - a.x, p.y - a.y);
}

// Splits the contour at its farthest points until every arc lies within `tol` of its chord; true when
// that takes exactly four corners. idx gets them in contour order.
bool fitQuad(const std::vector<D::Point>& c, double cx, double cy, int idx[4]) {
    const int n = int(c.size());
    if (n < 8) return false;
    int i0 = 0;
    double best = -1;
    for (int i = 0; i < n; ++i) {
        const double dd = (c[i].x - cx) * (c[i].x - cx) + (c[i].y - cy) * (c[i].y - cy);
        if (dd > best) best = dd, i0 = i;
    }
    int i2 = 0;
    best = -1;
    for (int i = 0; i < n; ++i) {
        const double dd =
            double(c[i].x - c[i0].x) * (c[i].x - c[i0].x) + double(c[i].y - c[i0].y) * (c[i].y - c[i0].y);
        if (dd > best) best = dd, i2 = i;
    }
    const double tol = std::max(2.0, 0.025 * n);
    int found[5];
    int count = 0;
    found[count++] = i0;
    found[count++] = i2;
    // Arcs still to split, as (from, to) contour indices walking forward.
    int stack[16][2];
    int top = 0;
    stack[top][0] = i0, stack[top++][1] = i2;
    stack[top][0] = i2, stack[top++][1] = i0;
    while (top > 0) {
        const int a = stack[--top][0], b = stack[top][1];
        const int len = (b - a + n) % n;
        double far = 0;
        int at = -1;
        for (int k = 1; k < len; ++k) {
            const int i = (a + k) % n;
            const double dist = distanceToChord(c[a], c[b], c[i]);
            if (dist > far) far = dist, at = i;
        }
        if (at < 0 || far <= tol) continue;
        if (count == 4) return false;
        found[count++] = at;
        if (top + 2 > 16) return false;
        stack[top][0] = a, stack[top++][1] = at;
        stack[top][0] = at, stack[top++][1] = b;
    }
    if (count != 4) return false;
    std::sort(found, found + 4, [&](int p, int q) { return (p - i0 + n) % n < (q - i0 + n) % n; });
    std::copy(found, found + 4, idx);
    return true;
}

// Total-least-squares line through contour points [from, from + count), normal pointing away from
// (cx, cy) and moved half a pixel outward: contour pixels are the outermost dark ones, the edge lies
// between them and the light pixels beside them.
bool fitLine(const std::vector<D::Point>& c, int from, int count, double cx, double cy, double line[3]) {
    if (count < 2) return false;
    const int n = int(c.size());
    double mx = 0, my = 0;
    for (int k = 0; k < count; ++k) {
        const D::Point& p = c[size_t((from + k) % n)];
        mx += p.x;
        my += p.y;
    }
    mx /= count;
    my /= count;
    double sxx = 0, sxy = 0, syy = 0;
    for (int k = 0; k < count; ++k) {
        const D::Point& p = c[size_t((from + k) % n)];
        const double dx = p.x - mx, dy = p.y - my;
        sxx += dx * dx;
        sxy += dx * dy;
        syy += dy * dy;
    }
    const double theta = 0.5 * std::atan2(2 * sxy, sxx - syy);
    double a = -std::sin(theta), b = std::cos(theta);
    double cc = -(a * mx + b * my);
    if (a * cx + b * cy + cc > 0) a = -a, b = -b, cc = -cc;
    line[0] = a;
    line[1] = b;
    line[2] = cc - 0.5;
    return true;
}

bool intersect(const double l1[3], const double l2[3], double out[2]) {
    const double det = l1[0] * l2[1] - l2[0] * l1[1];
    if (std::abs(det) < 1e-6) return false;
    out[0] = (l1[1] * l2[2] - l2[1] * l1[2]) / det;
    out[1] = (l2[0] * l1[2] - l1[0] * l2[2]) / det;
    return true;
}

// The square of one region from its contour, or false when it is no quadrilateral.
bool squareOf(D& d, const D::Region& r, D::Square& sq) {
    if (!traceContour(d, r.startX, r.startY, size_t(4) * size_t(r.area) + 8)) return false;
    const std::vector<D::Point>& c = d.contour;
    const int n = int(c.size());
    int idx[4];
    if (!fitQuad(c, r.sumX / r.area, r.sumY / r.area, idx)) return false;
    double cx = 0, cy = 0;
    for (int k = 0; k < 4; ++k)
        cx += c[idx[k]].x * 0.25, cy += c[idx[k]].y * 0.25;
    for (int k = 0; k < 4; ++k) {
        const int a = idx[k], b = idx[(k + 1) & 3];
        const int len = (b - a + n) % n;
        const int margin = 1 + len / 10;
        if (!fitLine(c, a + margin, len - 2 * margin + 1, cx, cy, sq.line[k])) return false;
    }
    double side = 0;
    for (int k = 0; k < 4; ++k) {
        const D::Point& p = c[idx[k]];
        const D::Point& q = c[idx[(k + 1) & 3]];
        side += 0.25 * std::hypot(q.x - p.x, q.y - p.y);
    }
    for (int k = 0; k < 4; ++k) {
        if (!intersect(sq.line[(k + 3) & 3], sq.line[k], sq.vertex[k])) return false;
        const D::Point& p = c[idx[k]];
        if (std::hypot(sq.vertex[k][0] - p.x, sq.vertex[k][1] - p.y) > 0.15 * side + 2.0) return false;
    }
    // Convex and clockwise on screen (y down): every turn has a positive cross product.
    for (int k = 0; k < 4; ++k) {
        const double* p = sq.vertex[k];
        const double* q = sq.vertex[(k + 1) & 3];
        const double* s = sq.vertex[(k + 2) & 3];
        const double cross = (q[0] - p[0]) * (s[1] - q[1]) - (q[1] - p[1]) * (s[0] - q[0]);
        if (cross <= 0) return false;
    }
    double diag[2];
    const double l02[3] = {sq.vertex[2][1] - sq.vertex[0][1], sq.vertex[0][0] - sq.vertex[2][0],
                           sq.vertex[2][0] * sq.vertex[0][1] - sq.vertex[0][0] * sq.vertex[2][1]};
    const double l13[3] = {sq.vertex[3][1] - sq.vertex[1][1], sq.vertex[1][0] - sq.vertex[3][0],
                           sq.vertex[3][0] * sq.vertex[1][1] - sq.vertex[1][0] * sq.vertex[3][1]};
    if (!intersect(l02, l13, diag)) return false;
    sq.pos[0] = diag[0];
    sq.pos[1] = diag[1];
    sq.area = r.area;
    return true;
}

// Squares of the current binarised image, at most AR_SQUARE_MAX, in scan order of their regions.
int findSquares(D& d) {
    label(d);
    d.squares.clear();
    const int w = d.width, h = d.height;
    for (const D::Region& r : d.regions) {
        if (r.area < kMinArea || r.area > kMaxArea) continue;
        if (r.minX <= 0 || r.minY <= 0 || r.maxX >= w - 1 || r.maxY >= h - 1) continue;
        D::Square sq;
        if (squareOf(d, r, sq)) d.squares.push_back(sq);
    }
    // A square inside another (a marker's own dark cells) has its centre near the bigger one's.
    for (size_t i = 0; i < d.squares.size(); ++i)
        for (size_t j = i + 1; j < d.squares.size(); ++j) {
            D::Square& a = d.squares[i];
            D::Square& b = d.squares[j];
            if (a.area < 0 || b.area < 0) continue;
            const double dx = a.pos[0] - b.pos[0], dy = a.pos[1] - b.pos[1];
            const double larger = std::max(a.area, b.area);
            if (dx * dx + dy * dy < larger / 4) (a.area < b.area ? a : b).area = -1;
        }
    d.squares.erase(
        std::remove_if(d.squares.begin(), d.squares.end(), [](const D::Square& s) { return s.area < 0; }),
        d.squares.end());
    if (d.squares.size() > AR_SQUARE_MAX) d.squares.resize(AR_SQUARE_MAX);
    return int(d.squares.size());
}

// [SECTION] reading the code

double sampleAt(const uint8_t* g, int w, int h, double x, double y) {
    x = std::clamp(x, 0.0, double(w - 1));
    y = std::clamp(y, 0.0, double(h - 1));
    const int x0 = int(x), y0 = int(y);
    const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    const double fx = x - x0, fy = y - y0;
    const double top = g[size_t(y0) * w + x0] * (1 - fx) + g[size_t(y0) * w + x1] * fx;
    const double bottom = g[size_t(y1) * w + x0] * (1 - fx) + g[size_t(y1) * w + x1] * fx;
    return top * (1 - fy) + bottom * fy;
}

// Unit square (0,0) (1,0) (1,1) (0,1) onto vertices 0..3.
struct Homography {
    double a, b, c, d, e, f, g, h;
    explicit Homography(const double v[4][2]) {
        const double x0 = v[0][0], y0 = v[0][1], x1 = v[1][0], y1 = v[1][1];
        const double x2 = v[2][0], y2 = v[2][1], x3 = v[3][0], y3 = v[3][1];
        const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
        const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
        const double den = dx1 * dy2 - dx2 * dy1;
        g = std::abs(den) > 1e-12 ? (sx * dy2 - dx2 * sy) / den : 0.0;
        h = std::abs(den) > 1e-12 ? (dx1 * sy - sx * dy1) / den : 0.0;
        a = x1 - x0 + g * x1;
        b = x3 - x0 + h * x3;
        c = x0;
        d = y1 - y0 + g * y1;
        e = y3 - y0 + h * y3;
        f = y0;
    }
    void map(double u, double v, double* x, double* y) const {
        const double w = g * u + h * v + 1.0;
        *x = (a * u + b * v + c) / w;
        *y = (d * u + e * v + f) / w;
    }
};

// Cell (r, c) of the printed grid when the printed top-left corner is vertex t, as a cell of the grid
// sampled from vertex 0 (rows towards vertex 3, columns towards vertex 1).
inline int cellIndex(int n, int t, int r, int c) {
    switch (t) {
    case 0:
        return r * n + c;
    case 1:
        return c * n + (n - 1 - r);
    case 2:
        return (n - 1 - r) * n + (n - 1 - c);
    default:
        return (n - 1 - c) * n + r;
    }
}

void readCode(const D& d, const uint8_t* grey, const D::Square& sq, ARMarkerInfo& m) {
    m.id = m.idMatrix = -1;
    m.dir = m.dirMatrix = 0;
    m.cf = m.cfMatrix = 0.0;
    m.errorCorrected = 0;
    if (d.pattDetectionMode == AR_TEMPLATE_MATCHING_COLOR || d.pattDetectionMode == AR_TEMPLATE_MATCHING_MONO)
        return;
    const int n = code::gridSize(d.matrixCodeType);
    const Homography hom(sq.vertex);
    const double lo = 0.5 - d.pattRatio / 2, cell = d.pattRatio / n;
    constexpr double kAt[3] = {0.3, 0.5, 0.7};
    double value[36];
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            double sum = 0;
            for (double sv : kAt)
                for (double su : kAt) {
                    double x, y;
                    hom.map(lo + (c + su) * cell, lo + (r + sv) * cell, &x, &y);
                    sum += sampleAt(grey, d.width, d.height, x, y);
                }
            value[r * n + c] = sum / 9;
        }
    const double corners[4] = {value[0], value[n - 1], value[n * n - 1], value[(n - 1) * n]};
    const double hi = *std::max_element(corners, corners + 4), low = *std::min_element(corners, corners + 4);
    if (hi - low < kMinContrast) return;
    const double thr = (hi + low) / 2;
    int t = -1;
    for (int k = 0; k < 4 && t < 0; ++k) {
        const bool tl = value[cellIndex(n, k, 0, 0)] < thr;
        const bool bl = value[cellIndex(n, k, n - 1, 0)] < thr;
        const bool br = value[cellIndex(n, k, n - 1, n - 1)] < thr;
        if (tl && bl && !br) t = k;
    }
    if (t < 0) return;
    unsigned char cells[36];
    double nearest = 1e9;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const double v = value[cellIndex(n, t, r, c)];
            cells[r * n + c] = v < thr ? 1 : 0;
            nearest = std::min(nearest, std::abs(v - thr));
        }
    m.dir = m.dirMatrix = (4 - t) & 3;
    m.cf = m.cfMatrix = std::min(1.0, nearest / kMinContrast);
    int corrected = 0;
    const int64_t id = code::decode(d.matrixCodeType, code::cellsToWord(n, cells), &corrected);
    if (id < 0 || m.cf < 0.5) return;
    m.id = m.idMatrix = int(id);
    m.errorCorrected = corrected;
}

} // namespace

int detect(ARHandle* handle, const ARUint8* data) {
    D& d = *handle->detector;
    const uint8_t* grey = greyOf(d, data);
    if (!grey) return -1;
    handle->labelInfo.bwImage = nullptr;

    uint32_t hist[256];
    const uint64_t total = uint64_t(d.width) * uint64_t(d.height);
    switch (d.threshMode) {
    case AR_LABELING_THRESH_MODE_AUTO_MEDIAN:
        histogramOf(d, grey, hist);
        d.thresh = medianOf(hist, total);
        break;
    case AR_LABELING_THRESH_MODE_AUTO_OTSU:
        histogramOf(d, grey, hist);
        d.thresh = otsuOf(hist, total);
        break;
    case AR_LABELING_THRESH_MODE_AUTO_BRACKETING:
        if (d.frameCount % 8 == 0) {
            const int t = d.thresh;
            const int up = std::min(255, t + d.bracketStep), down = std::max(0, t - d.bracketStep);
            binarize(d, grey, t);
            const int here = findSquares(d);
            binarize(d, grey, up);
            const int above = findSquares(d);
            binarize(d, grey, down);
            const int below = findSquares(d);
            if (above > here && above >= below)
                d.thresh = up;
            else if (below > here)
                d.thresh = down;
            else
                d.bracketStep = d.bracketStep >= 64 ? 8 : d.bracketStep * 2;
        }
        break;
    default:
        break;
    }
    ++d.frameCount;

    if (d.threshMode == AR_LABELING_THRESH_MODE_AUTO_ADAPTIVE)
        binarizeAdaptive(d, grey);
    else
        binarize(d, grey, d.thresh);
    findSquares(d);

    handle->markerNum = int(d.squares.size());
    for (size_t k = 0; k < d.squares.size(); ++k) {
        const D::Square& sq = d.squares[k];
        ARMarkerInfo& m = handle->markerInfo[k];
        m = ARMarkerInfo{};
        m.area = sq.area;
        m.idPatt = -1;
        m.dirPatt = 0;
        m.cfPatt = 0.0;
        m.pos[0] = sq.pos[0];
        m.pos[1] = sq.pos[1];
        std::memcpy(m.vertex, sq.vertex, sizeof m.vertex);
        std::memcpy(m.line, sq.line, sizeof m.line);
        readCode(d, grey, sq, m);
    }
    if (d.debugMode == AR_DEBUG_ENABLE) handle->labelInfo.bwImage = d.bin.data();
    return 0;
}

} // namespace ar::detail
