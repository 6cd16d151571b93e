// ContourFinder: turns a thresholded one-channel image into one koBlob per bright region whose area
// lies strictly between "Min Size" squared and "Max Size" squared; a negative "Min Size" counts as 0.
//
// Requires: a current GL context for update() (the texture is read back). Main thread only: the
// read-back buffer is shared by every finder, so update() is not reentrant.
#pragma once

#include "koBlob.h"
#include "ofParameter.h"
#include "ofPixels.h"
#include "ofTexture.h"

#include <opencv2/core.hpp>

#include <vector>

// cv::minAreaRect reports angles in (0, 90] since OpenCV 4.5.1, in [-90, 0) before. The same box in the
// older form, which is what records and TUIO clients expect: 90 becomes -90 with the size kept, any
// other angle a loses 90 and width and height swap (a side along a is the height at a - 90).
cv::RotatedRect rotatedRectBefore451(const cv::RotatedRect& box);

class ContourFinder {
public:
    ContourFinder();

    // Reads the texture back and finds its regions; returns the number of records.
    int update(const ofTexture& texture);
    // image: 8-bit, one channel, non-zero pixels are foreground. Rebuilds blobs; returns their number.
    int find(cv::Mat& image);

    ofParameterGroup& getParameterGroup() { return parameters; }

    std::vector<koBlob> blobs; // records of the last find, in contour order

    ofParameterGroup parameters; // "Contour Finder"
    ofParameter<int> minSize;    // = 5     // 0..300, side in pixels of the smallest square area accepted
    ofParameter<int> maxSize;    // = 50    // 0..300, side in pixels of the largest square area accepted
    ofParameter<bool> findHoles; // = false // true: inner borders too; false: outer borders only

    std::vector<std::vector<cv::Point>> contours; // OpenCV's output, reused every frame
    std::vector<cv::Vec4i> hierarchy;

private:
    koBlob& nextRecord();

    // Records beyond the current count, kept with their point buffers for a later frame with more
    // regions, so a settled stream of frames allocates no records.
    std::vector<koBlob> spare;
};
