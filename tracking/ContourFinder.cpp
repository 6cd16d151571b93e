#include "ContourFinder.h"

#include "ofGLUtils.h"

#include "ofMath.h"
#include <epoxy/gl.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace {

// The read-back of the last texture, shared by every finder; reallocated only on a size change.
ofPixels contourPixels;

} // namespace

cv::RotatedRect rotatedRectBefore451(const cv::RotatedRect& box) {
    if (box.angle >= 90.0f) return cv::RotatedRect(box.center, box.size, box.angle - 180.0f);
    if (box.angle > 0.0f) {
        return cv::RotatedRect(box.center, cv::Size2f(box.size.height, box.size.width), box.angle - 90.0f);
    }
    return box; // already in [-90, 0)
}

ContourFinder::ContourFinder() {
    parameters.setName("Contour Finder");
    parameters.add(minSize.set("Min Size", 5, 0, 300));
    parameters.add(maxSize.set("Max Size", 50, 0, 300));
    parameters.add(findHoles.set("Hole", false));
}

int ContourFinder::update(const ofTexture& texture) {
    if (!contourPixels.isAllocated() || static_cast<float>(contourPixels.getWidth()) != texture.getWidth() ||
        static_cast<float>(contourPixels.getHeight()) != texture.getHeight()) {
        contourPixels.allocate(static_cast<std::size_t>(texture.getWidth()),
                               static_cast<std::size_t>(texture.getHeight()), 1);
    }
    read_texture_to_pixels(texture, contourPixels);
    cv::Mat image(static_cast<int>(contourPixels.getHeight()), static_cast<int>(contourPixels.getWidth()),
                  CV_8UC1, contourPixels.getData());
    return find(image);
}

koBlob& ContourFinder::nextRecord() {
    if (spare.empty()) return blobs.emplace_back();
    blobs.push_back(std::move(spare.back()));
    spare.pop_back();
    koBlob& blob = blobs.back();
    // Creation defaults and a fresh time stamp, keeping the point buffer's storage.
    std::vector<ofVec3f> points = std::move(blob.points);
    points.clear();
    blob = koBlob();
    blob.points = std::move(points);
    return blob;
}

int ContourFinder::find(cv::Mat& image) {
    // Last frame's records become spares (in reverse, so they come back in the same order).
    while (!blobs.empty()) {
        spare.push_back(std::move(blobs.back()));
        blobs.pop_back();
    }
    // findContours resizes both outputs to what it finds; not emptying them first lets it reuse every
    // contour's point storage instead of allocating it again.
    cv::findContours(image, contours, hierarchy, findHoles.get() ? cv::RETR_LIST : cv::RETR_EXTERNAL,
                     cv::CHAIN_APPROX_SIMPLE, cv::Point(0, 0));

    // Squared in 64 bits: a side above 46,340 from a hand-edited file would overflow an int. A negative
    // minimum (a hand-edited file again) is no lower limit, not the square of its size.
    const int64_t minSide = std::max(minSize.get(), 0), maxSide = maxSize.get();
    const float minArea = static_cast<float>(minSide * minSide);
    const float maxArea = static_cast<float>(maxSide * maxSide);
    for (const std::vector<cv::Point>& contour : contours) {
        const cv::RotatedRect box = rotatedRectBefore451(cv::minAreaRect(contour));
        const float area = static_cast<float>(cv::contourArea(contour, false));
        if (!(area > minArea && area < maxArea)) continue;

        koBlob& blob = nextRecord();
        blob.id = -1;
        const cv::Rect bounds = cv::boundingRect(contour);
        blob.boundingRect.set(static_cast<float>(bounds.x), static_cast<float>(bounds.y),
                              static_cast<float>(bounds.width), static_cast<float>(bounds.height));
        blob.rotatedRect.set(box.center.x, box.center.y, box.size.width, box.size.height);
        blob.angle = ofDegToRad(box.angle);
        blob.area = std::fabs(area);
        blob.isHole = area < 0;
        blob.perimeter = static_cast<float>(cv::arcLength(contour, true));

        const cv::Moments m = cv::moments(contour);
        if (m.m00 > 0) {
            blob.centroid.set(static_cast<float>(m.m10 / m.m00), static_cast<float>(m.m01 / m.m00), 0);
        } else {
            blob.centroid.set(static_cast<float>(contour[0].x), static_cast<float>(contour[0].y), 0);
        }

        const std::size_t n = std::min(contour.size(), static_cast<std::size_t>(koBlob::maxPoints));
        blob.points.reserve(n);
        for (std::size_t k = 0; k < n; ++k)
            blob.points.emplace_back(static_cast<float>(contour[k].x), static_cast<float>(contour[k].y),
                                     0.0f);
        blob.numPoints = static_cast<int32_t>(n);
    }
    return static_cast<int>(blobs.size());
}
