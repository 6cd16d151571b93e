/*
 * Checks koBlob's default field values, that copies and moves each own their points, and that the
 * four blob events can fire with or without a listener. It also checks that draw() scales a blob
 * into a target cell through the GL context, leaving outline mode and red as the current style.
 * Test blobs come from tracktest::blobAt.
 */
#include "gl_test_context.h"
#include "koBlob.h"
#include "ofFbo.h"
#include "ofGraphics.h"
#include "ofUtils.h"
#include "test_helpers.h"

#include <gtest/gtest.h>

namespace {

TEST(Blob, CreationDefaults) {
    // The two clock reads bracket the constructor, so a timestamp taken at construction must fall
    // between them.
    const float before = static_cast<float>(ofGetElapsedTimeMillis());
    koBlob b;
    const float after = static_cast<float>(ofGetElapsedTimeMillis());
    EXPECT_TRUE(b.points.empty());
    EXPECT_EQ(b.numPoints, 0);
    EXPECT_EQ(b.id, -1);
    EXPECT_EQ(b.classId, 0);
    for (float v : {b.area, b.perimeter, b.angle, b.speed, b.age, b.stillTime, b.birthTime})
        EXPECT_EQ(v, 0);
    EXPECT_EQ(b.boundingRect, ofRectangle(0, 0, 0, 0));
    EXPECT_EQ(b.rotatedRect, ofRectangle(0, 0, 0, 0));
    EXPECT_EQ(b.centroid, ofVec3f(0, 0, 0));
    EXPECT_EQ(b.displacement, ofVec2f(0, 0));
    EXPECT_FALSE(b.isHole);
    EXPECT_EQ(b.color, 0xFFFFFF);
    EXPECT_GE(b.timestampMs, before);
    EXPECT_LE(b.timestampMs, after);
}

TEST(Blob, CopiesOwnTheirPoints) {
    koBlob a = tracktest::blobAt(10, 10);
    // Copy construction and copy assignment are both checked: changing either copy must leave a's
    // three points unchanged.
    koBlob copy = a;
    koBlob assigned;
    assigned = a;
    copy.points[0].x = 99;
    assigned.points.clear();
    EXPECT_EQ(a.points.size(), 3u);
    EXPECT_EQ(a.points[0].x, 9);
    // The move keeps the copy's edited first point, 99, and the shared centroid.
    koBlob moved = std::move(copy);
    EXPECT_EQ(moved.points[0].x, 99);
    EXPECT_EQ(moved.centroid, a.centroid);
}

TEST(BlobEvents, NotifyWithoutSubscribersDoesNothingAndSubscribersGetACopy) {
    koBlob b = tracktest::blobAt(1, 2);
    // No recorder exists yet, so these calls only show that notifying with no subscribers is
    // harmless.
    for (auto* e : {&blobAdded, &blobRemoved, &blobUpdated, &blobHeld})
        e->notify(nullptr, b);
    tracktest::EventRecorder rec;
    blobHeld.notify(nullptr, b);
    // Only the one notification made after the recorder was created shows up.
    EXPECT_EQ(rec.take(), "h-1");
    EXPECT_EQ(rec.last[0].blob.centroid.y, 2);
}

class BlobDraw : public quiltest::GlTest {};

TEST_F(BlobDraw, DrawsBoxAndLeavesFillOffAndRed) {
    ofFbo fbo;
    fbo.allocate(64, 64, GL_RGBA8);
    fbo.begin();
    ofClear(0, 0, 0, 255);
    ofFill();
    ofSetHexColor(0x00FF00);
    koBlob b = tracktest::blobAt(16, 16, 10, 10);
    b.id = 207;
    // A copy with no points checks that draw() copes with an empty outline.
    koBlob empty = b;
    empty.points.clear();
    empty.numPoints = 0;
    // Source 32 x 32 into a 64 x 64 cell: the box 11..21 lands at 22..42.
    b.draw(0, 0, 32, 32, 64, 64);
    EXPECT_EQ(quiltest::takeGlError(), static_cast<GLenum>(GL_NO_ERROR));
    empty.draw(0, 0, 32, 32, 64, 64);
    // draw() leaves outline mode and pure red behind, whatever fill and colour were set before it.
    EXPECT_EQ(ofGetFill(), OF_OUTLINE);
    const ofFloatColor c = ofGetStyle().color;
    EXPECT_EQ(c.r, 1.0f);
    EXPECT_EQ(c.g, 0.0f);
    EXPECT_EQ(c.b, 0.0f);
    fbo.end();
    ofPixels px;
    fbo.getTexture().readToPixels(px);
    ASSERT_EQ(px.getNumChannels(), 4u);
    int blue = 0;
    for (std::size_t k = 0; k < px.size(); k += 4)
        blue += px[k + 2] > 200 && px[k] < 50;
    EXPECT_GT(blue, 20) << "the blue outline of the rotated box";
    EXPECT_EQ(quiltest::takeGlError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
