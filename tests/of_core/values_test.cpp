// Vectors, rectangles, colours, text conversion and math helpers.
#include "ofColor.h"
#include "ofRectangle.h"
#include "ofUtils.h"
#include "ofVectorMath.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <sstream>

TEST(Values, VectorArithmeticAndTextForm) {
    ofVec2f a(3, 4), b(1, 1);
    EXPECT_FLOAT_EQ(a.length(), 5);
    // The distance from (3,4) to (1,1) is sqrt(2² + 3²), which is sqrt(13).
    EXPECT_FLOAT_EQ(a.distance(b), std::sqrt(13.0f));
    EXPECT_EQ(a + b, ofVec2f(4, 5));
    EXPECT_EQ(a * 2, ofVec2f(6, 8));
    EXPECT_EQ(ofVec3f(1, 0, 0).getCrossed(ofVec3f(0, 1, 0)), ofVec3f(0, 0, 1));
    // Vectors print as components separated by ", ", and stream extraction reads that same form
    // back.
    EXPECT_EQ(ofToString(ofVec3f(1, 2.5f, -3)), "1, 2.5, -3");
    std::istringstream in("7, 8, 9, 10");
    ofVec4f v;
    in >> v;
    EXPECT_EQ(v, ofVec4f(7, 8, 9, 10));
    EXPECT_EQ(ofFromString<ofVec2f>("0.5, 1"), ofVec2f(0.5f, 1));
}

TEST(Values, RectangleEdgesInsideAndFit) {
    // With x 10 and width -4 the rectangle spans x from 6 to 10, so the min and max come from the
    // ordered edges. Points on an edge, such as (10, 26), count as inside.
    ofRectangle r(10, 20, -4, 6); // negative width still has proper edges
    EXPECT_EQ(r.getMinX(), 6);
    EXPECT_EQ(r.getMaxX(), 10);
    EXPECT_TRUE(r.inside(8, 25));
    EXPECT_TRUE(r.inside(10, 26)); // edges count
    EXPECT_FALSE(r.inside(11, 25));
    ofRectangle img(0, 0, 640, 480);
    // scaleTo keeps the 4:3 ratio. For the 343 by 320 target the width limits the size: the scale
    // is 343/640, about 0.536, so the height becomes about 257. The result must also sit on the
    // target's centre y of 160.
    img.scaleTo(ofRectangle(250, 0, 343, 320));
    EXPECT_FLOAT_EQ(img.getAspectRatio(), 640.0f / 480.0f);
    EXPECT_FLOAT_EQ(img.width, 343);
    EXPECT_FLOAT_EQ(img.getCenter().y, 160);
    EXPECT_EQ(ofToString(ofRectangle(10, 10, 320, 640)), "10, 10, 320, 640");
}

TEST(Values, ColourConversionClampHexAndText) {
    ofColor c(255, 128, 0);
    ofFloatColor f(c);
    EXPECT_FLOAT_EQ(f.r, 1);
    EXPECT_NEAR(f.g, 128 / 255.0f, 1e-6);
    // Float components outside 0..1 are clamped before scaling to 0..255. 0.5 gives 127 rather
    // than 128 (0.5 × 255 = 127.5), so the fraction is dropped.
    EXPECT_EQ(ofColor(ofFloatColor(2, -1, 0.5f)), ofColor(255, 0, 127));
    // The integer constructor clamps too: 300 becomes 255 and -5 becomes 0.
    EXPECT_EQ(ofColor(300, -5, 10), ofColor(255, 0, 10));
    EXPECT_EQ(c.getHex(), 0xff8000);
    EXPECT_EQ(ofColor::fromHex(0x102030), ofColor(16, 32, 48));
    // A full 255 channel maps to the short maximum of 65535.
    EXPECT_EQ(ofShortColor(ofColor(255, 0, 0)).r, 65535);
    EXPECT_EQ(ofToString(ofColor(1, 2, 3, 4)), "1, 2, 3, 4");
    EXPECT_EQ(ofFromString<ofColor>("5, 6, 7, 8"), ofColor(5, 6, 7, 8));
    EXPECT_EQ(ofColor().a, 255);
}

TEST(Values, TextToNumberIsDefinedForHostileInput) {
    struct Case {
        const char* text;
        int asInt;
        double asDouble;
    };
    // Every case has a fixed result. Text that cannot be parsed, and empty text, give 0.
    // Out-of-range doubles saturate at ±DBL_MAX and out-of-range ints at INT_MIN or INT_MAX.
    // "1e400" read as int stops after the leading 1, "3.9" as int gives 3, and "nan" gives 0
    // rather than a NaN.
    const Case cases[] = {
        {"42", 42, 42},
        {"  -7 ", -7, -7},
        {"abc", 0, 0},
        {"", 0, 0},
        {"1e400", 1, DBL_MAX},
        {"-1e400", -1, -DBL_MAX},
        {"99999999999", INT_MAX, 99999999999.0},
        {"-99999999999", INT_MIN, -99999999999.0},
        {"3.9", 3, 3.9},
        {"nan", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ofToInt(c.text), c.asInt) << c.text;
        EXPECT_EQ(ofToDouble(c.text), c.asDouble) << c.text;
    }
    EXPECT_EQ(ofToFloat("1e400"), FLT_MAX);
    EXPECT_TRUE(ofToBool("TRUE"));
    EXPECT_TRUE(ofToBool("1"));
    // "TRUE" and "1" read as true, while "yes" does not.
    EXPECT_FALSE(ofToBool("yes"));
}

TEST(Values, ToStringVariantsAndStringHelpers) {
    EXPECT_EQ(ofToString(3.14159, 2), "3.14");
    EXPECT_EQ(ofToString(7, 3, '0'), "007");
    // Precision 2 gives "1.50", which width 6 with fill ' ' pads on the left to "  1.50".
    EXPECT_EQ(ofToString(1.5, 2, 6, ' '), "  1.50");
    EXPECT_EQ(ofToString(0.1f), "0.1");
    // Without a precision argument six significant digits are used, so 1234567 switches to
    // exponent form.
    EXPECT_EQ(ofToString(1234567.0), "1.23457e+06");
    // An int prints as eight uppercase hex digits.
    EXPECT_EQ(ofToHex(255), "000000FF");
    EXPECT_EQ(ofHexToInt("ff"), 255);
    EXPECT_EQ(ofSplitString("a,,b", ","), (std::vector<std::string>{"a", "", "b"}));
    // The two flags drop empty pieces and trim each piece, so " a , ,b" gives just "a" and "b".
    EXPECT_EQ(ofSplitString(" a , ,b", ",", true, true), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ofJoinString({"a", "b"}, "/"), "a/b");
    std::string s = "aXbXc";
    ofStringReplace(s, "X", "--");
    EXPECT_EQ(s, "a--b--c");
    EXPECT_EQ(ofToLower("AbC"), "abc");
    EXPECT_EQ(ofToUpper("AbC"), "ABC");
    EXPECT_EQ(ofTrim("  x y \t\n"), "x y");
}

TEST(Values, MathHelpers) {
    EXPECT_EQ(ofClamp(5, 0, 1), 1);
    EXPECT_EQ(ofMap(5, 0, 10, 0, 100), 50);
    EXPECT_EQ(ofMap(20, 0, 10, 0, 100, true), 100);
    // When the input range 3..3 is empty, the expected result is the output minimum, 7.
    EXPECT_EQ(ofMap(1, 3, 3, 7, 9), 7); // empty input range
    EXPECT_NEAR(ofDegToRad(180), PI, 1e-6);
    EXPECT_NEAR(ofRadToDeg(HALF_PI), 90, 1e-4);
    EXPECT_EQ(ofLerp(0, 10, 0.25f), 2.5f);
    EXPECT_TRUE(ofInRange(1, 1, 2));
    EXPECT_EQ(ofSign(-3), -1);
    // Seeding first makes the thousand draws repeatable; every draw must fall in [2, 3).
    ofSeedRandom(1);
    for (int i = 0; i < 1000; ++i) {
        float r = ofRandom(2, 3);
        ASSERT_GE(r, 2);
        ASSERT_LT(r, 3);
    }
    uint64_t t0 = ofGetElapsedTimeMillis();
    // Two reads of the elapsed time taken in order must not decrease.
    EXPECT_GE(ofGetElapsedTimeMillis(), t0);
}
