// The search of one frame: grey, threshold, dark-region borders, square fitting, code reading.
//
// Coordinates are pixel-centred: pixel (x, y) covers [x - 0.5, x + 0.5] x [y - 0.5, y + 0.5].
// Every buffer lives in the handle's ARDetector and is reused from frame to frame.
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

// The caller's bytes, or one of our buffers, seen as a frame-sized image; wrapping copies nothing.
cv::Mat frameOf(const D& d, const void* data, int type) {
    return cv::Mat(d.height, d.width, type, const_cast<void*>(data));
}

// [SECTION] grey

// cvtColor's luma weights in its own fixed point, for the formats it does not read.
inline uint8_t luma(unsigned r, unsigned g, unsigned b) {
    return uint8_t((4899 * r + 9617 * g + 1868 * b + 8192) >> 14);
}

// OpenCV reads no 4444 and puts 555's spare bit on top, where 5551 has its alpha at the bottom.
template <class ToGrey> void grey16(D& d, const ARUint8* data, ToGrey toGrey) {
    d.grey.create(d.height, d.width, CV_8UC1);
    const size_t n = d.grey.total();
    for (size_t i = 0; i < n; ++i)
        d.grey.data[i] = toGrey(unsigned(data[2 * i] | (data[2 * i + 1] << 8)));
}

// The frame as one byte of grey a pixel; mono and the luma-first YUV formats are read in place.
const uint8_t* greyOf(D& d, const ARUint8* data) {
    switch (d.pixelFormat) {
    case AR_PIXEL_FORMAT_MONO:
    case AR_PIXEL_FORMAT_420v:
    case AR_PIXEL_FORMAT_420f:
    case AR_PIXEL_FORMAT_NV21:
        return data;
    case AR_PIXEL_FORMAT_RGB:
        cv::cvtColor(frameOf(d, data, CV_8UC3), d.grey, cv::COLOR_RGB2GRAY);
        break;
    case AR_PIXEL_FORMAT_BGR:
        cv::cvtColor(frameOf(d, data, CV_8UC3), d.grey, cv::COLOR_BGR2GRAY);
        break;
    case AR_PIXEL_FORMAT_RGBA:
        cv::cvtColor(frameOf(d, data, CV_8UC4), d.grey, cv::COLOR_RGBA2GRAY);
        break;
    case AR_PIXEL_FORMAT_BGRA:
        cv::cvtColor(frameOf(d, data, CV_8UC4), d.grey, cv::COLOR_BGRA2GRAY);
        break;
    // cvtColor has no alpha-first orders: the same luma weights, applied by transform.
    case AR_PIXEL_FORMAT_ABGR:
        cv::transform(frameOf(d, data, CV_8UC4), d.grey, cv::Matx14f(0, 0.114f, 0.587f, 0.299f));
        break;
    case AR_PIXEL_FORMAT_ARGB:
        cv::transform(frameOf(d, data, CV_8UC4), d.grey, cv::Matx14f(0, 0.299f, 0.587f, 0.114f));
        break;
    case AR_PIXEL_FORMAT_2vuy:
        cv::cvtColor(frameOf(d, data, CV_8UC2), d.grey, cv::COLOR_YUV2GRAY_UYVY);
        break;
    case AR_PIXEL_FORMAT_yuvs:
        cv::cvtColor(frameOf(d, data, CV_8UC2), d.grey, cv::COLOR_YUV2GRAY_YUY2);
        break;
    case AR_PIXEL_FORMAT_RGB_565: // red in the top five bits, as OpenCV's BGR565 has it
        cv::cvtColor(frameOf(d, data, CV_8UC2), d.grey, cv::COLOR_BGR5652GRAY);
        break;
    case AR_PIXEL_FORMAT_RGBA_5551:
        grey16(d, data, [](unsigned v) {
            return luma(((v >> 11) & 31) * 255 / 31, ((v >> 6) & 31) * 255 / 31, ((v >> 1) & 31) * 255 / 31);
        });
        break;
    case AR_PIXEL_FORMAT_RGBA_4444:
        grey16(d, data, [](unsigned v) {
            return luma(((v >> 12) & 15) * 17, ((v >> 8) & 15) * 17, ((v >> 4) & 15) * 17);
        });
        break;
    default:
        return nullptr;
    }
    return d.grey.data;
}

// [SECTION] threshold

// The lowest level at or below which half the pixels lie.
int medianOf(D& d, const cv::Mat& grey) {
    const int channel = 0, bins = 256;
    const float range[] = {0, 256};
    const float* ranges[] = {range};
    // calcHist allocates its lookup tables on every call, whatever we pass.
    cv::calcHist(&grey, 1, &channel, cv::noArray(), d.hist, 1, &bins, ranges);
    const double half = 0.5 * double(grey.total());
    double sum = 0;
    for (int v = 0; v < 256; ++v)
        if ((sum += d.hist.at<float>(v)) >= half) return v;
    return 255;
}

// Otsu's level t splits [0, t] from [t + 1, 255]; binarising at it is a by-product.
int otsuOf(D& d, const cv::Mat& grey) {
    cv::Mat bin = frameOf(d, d.bin.data(), CV_8UC1);
    return int(cv::threshold(grey, bin, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU));
}

void binarize(D& d, const cv::Mat& grey, int t) {
    cv::Mat bin = frameOf(d, d.bin.data(), CV_8UC1);
    cv::threshold(grey, bin, std::clamp(t, 0, 255), 255, cv::THRESH_BINARY_INV);
}

// Dark where the pixel is at or below the mean of the 9 x 9 box around it (cut at the border) minus 7.
// adaptiveThreshold replicates the border and rounds the mean, so the comparison is made exactly here:
// (pixel + 7) * count <= sum.
void binarizeAdaptive(D& d, const cv::Mat& grey) {
    const cv::Size box(9, 9);
    if (d.boxCounts.size() != grey.size())
        cv::boxFilter(cv::Mat::ones(grey.size(), CV_8UC1), d.boxCounts, CV_32S, box, cv::Point(-1, -1), false,
                      cv::BORDER_CONSTANT);
    // boxFilter builds its filter engine on every call, whatever we pass.
    cv::boxFilter(grey, d.boxSums, CV_32S, box, cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
    grey.convertTo(d.boxScaled, CV_32S, 1.0, 7.0); // add with a scalar allocates on every call
    cv::multiply(d.boxScaled, d.boxCounts, d.boxScaled);
    cv::Mat bin = frameOf(d, d.bin.data(), CV_8UC1);
    cv::compare(d.boxScaled, d.boxSums, bin, cv::CMP_LE);
}

// [SECTION] squares

// Pixels that a border through pixel centres encloses (Pick: area A and B steps give A + B/2 + 1
// on or inside it, A - B/2 + 1 strictly inside): a region's own pixels are those of its outer border
// less those strictly inside its holes' borders.
int regionArea(const D& d, int outer) {
    auto enclosed = [&](int k, double sign) {
        const std::vector<cv::Point>& b = d.borders[size_t(k)];
        const double steps = b.size() > 1 ? double(b.size()) : 0.0;
        return cv::contourArea(b) + sign * steps / 2 + 1;
    };
    double area = enclosed(outer, 1);
    for (int hole = d.hierarchy[size_t(outer)][2]; hole >= 0; hole = d.hierarchy[size_t(hole)][0])
        area -= enclosed(hole, -1);
    return int(std::lround(area));
}

// The four corners of a clockwise border as border indices in border order, or false when its polygon
// at the tolerance has another number of corners.
bool cornersOf(D& d, const std::vector<cv::Point>& c, int idx[4]) {
    const int n = int(c.size());
    if (n < 8) return false;
    // approxPolyDP allocates its work buffers on every call for borders over 136 points, whatever we pass.
    cv::approxPolyDP(c, d.polygon, std::max(2.0, 0.025 * n), true);
    if (d.polygon.size() != 4) return false;
    for (int k = 0; k < 4; ++k)
        idx[k] = int(std::find(c.begin(), c.end(), d.polygon[size_t(k)]) - c.begin());
    const int first = idx[0];
    std::sort(idx, idx + 4, [&](int p, int q) { return (p - first + n) % n < (q - first + n) % n; });
    return true;
}

// Least-squares line through border points [from, from + count), normal pointing away from (cx, cy)
// and moved half a pixel outward: border pixels are the outermost dark ones, the edge lies between them
// and the light pixels beside them.
bool sideLine(D& d, const std::vector<cv::Point>& c, int from, int count, double cx, double cy,
              double line[3]) {
    if (count < 2) return false;
    d.side.clear();
    for (int k = 0; k < count; ++k)
        d.side.push_back(cv::Point2f(c[size_t((from + k) % int(c.size()))]));
    cv::Vec4f fit; // direction (vx, vy), a point (x0, y0)
    cv::fitLine(d.side, fit, cv::DIST_L2, 0, 0.01, 0.01);
    const double len = std::hypot(double(fit[0]), double(fit[1]));
    double a = -fit[1] / len, b = fit[0] / len;
    double cc = -(a * fit[2] + b * fit[3]);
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

// Convex and clockwise on screen (y down): every turn has a positive cross product.
bool convexClockwise(const double v[4][2]) {
    for (int k = 0; k < 4; ++k) {
        const double* p = v[k];
        const double* q = v[(k + 1) & 3];
        const double* s = v[(k + 2) & 3];
        if ((q[0] - p[0]) * (s[1] - q[1]) - (q[1] - p[1]) * (s[0] - q[0]) <= 0) return false;
    }
    return true;
}

// The square of one region from its clockwise outer border, or false when it is no quadrilateral.
bool squareOf(D& d, const std::vector<cv::Point>& c, D::Square& sq) {
    const int n = int(c.size());
    int idx[4];
    if (!cornersOf(d, c, idx)) return false;
    double cx = 0, cy = 0;
    for (int k = 0; k < 4; ++k)
        cx += c[idx[k]].x * 0.25, cy += c[idx[k]].y * 0.25;
    for (int k = 0; k < 4; ++k) {
        const int a = idx[k], b = idx[(k + 1) & 3];
        const int len = (b - a + n) % n;
        const int margin = 1 + len / 10;
        if (!sideLine(d, c, a + margin, len - 2 * margin + 1, cx, cy, sq.line[k])) return false;
    }
    double side = 0;
    for (int k = 0; k < 4; ++k)
        side += 0.25 * cv::norm(c[idx[(k + 1) & 3]] - c[idx[k]]);
    for (int k = 0; k < 4; ++k) {
        if (!intersect(sq.line[(k + 3) & 3], sq.line[k], sq.vertex[k])) return false;
        const cv::Point& p = c[idx[k]];
        if (std::hypot(sq.vertex[k][0] - p.x, sq.vertex[k][1] - p.y) > 0.15 * side + 2.0) return false;
    }
    if (!convexClockwise(sq.vertex)) return false;
    double diag[2];
    const double l02[3] = {sq.vertex[2][1] - sq.vertex[0][1], sq.vertex[0][0] - sq.vertex[2][0],
                           sq.vertex[2][0] * sq.vertex[0][1] - sq.vertex[0][0] * sq.vertex[2][1]};
    const double l13[3] = {sq.vertex[3][1] - sq.vertex[1][1], sq.vertex[1][0] - sq.vertex[3][0],
                           sq.vertex[3][0] * sq.vertex[1][1] - sq.vertex[1][0] * sq.vertex[3][1]};
    if (!intersect(l02, l13, diag)) return false;
    sq.pos[0] = diag[0];
    sq.pos[1] = diag[1];
    return true;
}

// A square inside another (a marker's own dark cells) has its centre near the bigger one's.
void dropNested(std::vector<D::Square>& squares) {
    for (size_t i = 0; i < squares.size(); ++i)
        for (size_t j = i + 1; j < squares.size(); ++j) {
            D::Square& a = squares[i];
            D::Square& b = squares[j];
            if (a.area < 0 || b.area < 0) continue;
            const double dx = a.pos[0] - b.pos[0], dy = a.pos[1] - b.pos[1];
            const double larger = std::max(a.area, b.area);
            if (dx * dx + dy * dy < larger / 4) (a.area < b.area ? a : b).area = -1;
        }
    squares.erase(
        std::remove_if(squares.begin(), squares.end(), [](const D::Square& s) { return s.area < 0; }),
        squares.end());
}

// Squares of the current binarised image, at most AR_SQUARE_MAX, in scan order of their regions.
int findSquares(D& d) {
    // findContours copies the image and makes its storage on every call, and allocates a border's points
    // whenever there are more borders than last time, whatever we pass.
    cv::findContours(frameOf(d, d.bin.data(), CV_8UC1), d.borders, d.hierarchy, cv::RETR_CCOMP,
                     cv::CHAIN_APPROX_NONE);
    d.squares.clear();
    for (size_t i = 0; i < d.borders.size(); ++i) {
        if (d.hierarchy[i][3] >= 0) continue; // a hole's border
        std::vector<cv::Point>& c = d.borders[i];
        const cv::Rect box = cv::boundingRect(c);
        if (box.x <= 0 || box.y <= 0 || box.x + box.width >= d.width || box.y + box.height >= d.height)
            continue;
        if (box.area() < kMinArea) continue; // a region's pixels lie inside its box
        const int area = regionArea(d, int(i));
        if (area < kMinArea || area > kMaxArea) continue;
        // Outer borders come counter-clockwise from the region's topmost, leftmost pixel.
        std::reverse(c.begin() + 1, c.end());
        D::Square sq;
        sq.area = area;
        sq.start = c[0];
        if (squareOf(d, c, sq)) d.squares.push_back(sq);
    }
    std::sort(d.squares.begin(), d.squares.end(), [](const D::Square& a, const D::Square& b) {
        return a.start.y != b.start.y ? a.start.y < b.start.y : a.start.x < b.start.x;
    });
    dropNested(d.squares);
    if (d.squares.size() > AR_SQUARE_MAX) d.squares.resize(AR_SQUARE_MAX);
    return int(d.squares.size());
}

// [SECTION] reading the code

// The cell buffers for AR_SQUARE_MAX squares of an n x n grid, made when the grid size changes: a frame
// samples into their top rows, so a change in the number of squares reallocates nothing.
void sizeCells(D& d, int n) {
    const int side = 3 * n, rows = side * AR_SQUARE_MAX;
    if (d.cells.rows == rows && d.cells.cols == side) return;
    d.mapped.resize(size_t(rows) * size_t(side));
    d.cells.create(rows, side, CV_8UC1);
    d.cellsF.create(rows, side, CV_32F);
    d.cellMeans.create(n * AR_SQUARE_MAX, n, CV_32F);
}

// The mean grey of each cell of every square's n x n grid inside the pattern ratio, from 3 x 3 samples
// at 0.3, 0.5 and 0.7 of the cell each way, taken through the homography of the unit square onto the
// square's vertices 0..3. The squares' grids are stacked into one map, so that the frame is sampled and
// the cells averaged in one call each: per square, those calls' overhead would outweigh their work.
// Square q's cell (r, c) ends up at row q * n + r, column c of cellMeans.
void sampleCells(D& d, const cv::Mat& grey, int n) {
    constexpr float kAt[3] = {0.3f, 0.5f, 0.7f};
    const float lo = float(0.5 - d.pattRatio / 2), cell = float(d.pattRatio / n);
    d.samples.clear();
    for (int r = 0; r < n; ++r)
        for (float sv : kAt)
            for (int c = 0; c < n; ++c)
                for (float su : kAt)
                    d.samples.emplace_back(lo + (float(c) + su) * cell, lo + (float(r) + sv) * cell);
    sizeCells(d, n);
    const int side = 3 * n, squares = int(d.squares.size());
    const cv::Point2f unit[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int q = 0; q < squares; ++q) {
        cv::Point2f frame[4];
        for (int k = 0; k < 4; ++k)
            frame[k] = cv::Point2f(float(d.squares[size_t(q)].vertex[k][0]),
                                   float(d.squares[size_t(q)].vertex[k][1]));
        // A fixed-size view (the shape OpenCV gives a vector), so the points land in d.mapped.
        const cv::Mat mapped(1, int(d.samples.size()), CV_32FC2,
                             d.mapped.data() + size_t(q) * d.samples.size());
        // getPerspectiveTransform returns a newly allocated matrix on every call.
        cv::perspectiveTransform(d.samples, mapped, cv::getPerspectiveTransform(unit, frame));
    }
    // Views of the buffers' top rows: fixed in size, so OpenCV writes into them and reallocates nothing.
    const cv::Mat map(side * squares, side, CV_32FC2, d.mapped.data());
    const cv::Mat cells = d.cells.rowRange(0, side * squares), cellsF = d.cellsF.rowRange(0, side * squares),
                  means = d.cellMeans.rowRange(0, n * squares);
    // remap allocates its block buffers on every call, whatever we pass.
    cv::remap(grey, cells, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cells.convertTo(cellsF, CV_32F);
    cv::resize(cellsF, means, means.size(), 0, 0, cv::INTER_AREA);
}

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

// The code of square q, whose cells sampleCells has averaged.
void readCode(const D& d, int q, ARMarkerInfo& m) {
    m.id = m.idMatrix = -1;
    m.dir = m.dirMatrix = 0;
    m.cf = m.cfMatrix = 0.0;
    m.errorCorrected = 0;
    if (d.pattDetectionMode == AR_TEMPLATE_MATCHING_COLOR || d.pattDetectionMode == AR_TEMPLATE_MATCHING_MONO)
        return;
    const int n = code::gridSize(d.matrixCodeType);
    double value[36];
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            value[r * n + c] = d.cellMeans.at<float>(q * n + r, c);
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

// [SECTION] the frame

// Threshold of the modes that compute one, then the binarised frame.
void threshold(D& d, const cv::Mat& grey) {
    switch (d.threshMode) {
    case AR_LABELING_THRESH_MODE_AUTO_MEDIAN:
        d.thresh = medianOf(d, grey);
        break;
    case AR_LABELING_THRESH_MODE_AUTO_OTSU:
        d.thresh = otsuOf(d, grey);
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
}

} // namespace

int detect(ARHandle* handle, const ARUint8* data) {
    D& d = *handle->detector;
    const uint8_t* bytes = greyOf(d, data);
    if (!bytes) return -1;
    handle->labelInfo.bwImage = nullptr;
    const cv::Mat grey = frameOf(d, bytes, CV_8UC1);
    threshold(d, grey);
    findSquares(d);
    const bool readsCodes =
        d.pattDetectionMode != AR_TEMPLATE_MATCHING_COLOR && d.pattDetectionMode != AR_TEMPLATE_MATCHING_MONO;
    if (readsCodes && !d.squares.empty()) sampleCells(d, grey, code::gridSize(d.matrixCodeType));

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
        readCode(d, int(k), m);
    }
    if (d.debugMode == AR_DEBUG_ENABLE) handle->labelInfo.bwImage = d.bin.data();
    return 0;
}

} // namespace ar::detail
