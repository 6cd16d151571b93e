// ofMatrix4x4: a 4 x 4 float matrix stored column-major, the layout GL uniforms take.
//
// Transforms act on column vectors: (a * b) * v == a * (b * v). The post-multiplying helpers
// (translate, scale, rotate) are what the matrix stack uses: m.translate(t) == m * T, so a translation
// pushed after a scale is measured in scaled units, as with the framework's ofTranslate.
#pragma once

#include <array>
#include <cmath>

class ofMatrix4x4 {
public:
    ofMatrix4x4() { makeIdentityMatrix(); }
    static ofMatrix4x4 newIdentityMatrix() { return ofMatrix4x4(); }
    static ofMatrix4x4 newOrthoMatrix(float left, float right, float bottom, float top, float zNear,
                                      float zFar) {
        ofMatrix4x4 m;
        m.at(0, 0) = 2.f / (right - left);
        m.at(1, 1) = 2.f / (top - bottom);
        m.at(2, 2) = -2.f / (zFar - zNear);
        m.at(0, 3) = -(right + left) / (right - left);
        m.at(1, 3) = -(top + bottom) / (top - bottom);
        m.at(2, 3) = -(zFar + zNear) / (zFar - zNear);
        return m;
    }
    static ofMatrix4x4 newTranslationMatrix(float x, float y, float z) {
        ofMatrix4x4 m;
        m.at(0, 3) = x;
        m.at(1, 3) = y;
        m.at(2, 3) = z;
        return m;
    }
    static ofMatrix4x4 newScaleMatrix(float x, float y, float z) {
        ofMatrix4x4 m;
        m.at(0, 0) = x;
        m.at(1, 1) = y;
        m.at(2, 2) = z;
        return m;
    }
    // Rotation by `radians` about the axis (x, y, z), right-handed; about z it turns +x towards +y.
    static ofMatrix4x4 newRotationMatrixRad(float radians, float x, float y, float z) {
        ofMatrix4x4 m;
        const float len = std::sqrt(x * x + y * y + z * z);
        if (len <= 0.f) return m;
        x /= len;
        y /= len;
        z /= len;
        const float c = std::cos(radians), s = std::sin(radians), t = 1.f - c;
        m.at(0, 0) = t * x * x + c;
        m.at(0, 1) = t * x * y - s * z;
        m.at(0, 2) = t * x * z + s * y;
        m.at(1, 0) = t * x * y + s * z;
        m.at(1, 1) = t * y * y + c;
        m.at(1, 2) = t * y * z - s * x;
        m.at(2, 0) = t * x * z - s * y;
        m.at(2, 1) = t * y * z + s * x;
        m.at(2, 2) = t * z * z + c;
        return m;
    }

    void makeIdentityMatrix() {
        v.fill(0.f);
        v[0] = v[5] = v[10] = v[15] = 1.f;
    }

    float& at(int row, int col) { return v[size_t(col * 4 + row)]; }
    float at(int row, int col) const { return v[size_t(col * 4 + row)]; }
    const float* getPtr() const { return v.data(); }
    float* getPtr() { return v.data(); }

    ofMatrix4x4 operator*(const ofMatrix4x4& b) const {
        ofMatrix4x4 r;
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col) {
                float s = 0.f;
                for (int k = 0; k < 4; ++k)
                    s += at(row, k) * b.at(k, col);
                r.at(row, col) = s;
            }
        return r;
    }
    bool operator==(const ofMatrix4x4& b) const { return v == b.v; }

    void translate(float x, float y, float z) { *this = *this * newTranslationMatrix(x, y, z); }
    void scale(float x, float y, float z) { *this = *this * newScaleMatrix(x, y, z); }
    void rotateRad(float radians, float x, float y, float z) {
        *this = *this * newRotationMatrixRad(radians, x, y, z);
    }

    // The matrix applied to the point (x, y, z, 1); writes the resulting x, y, z, w.
    void transformPoint(float x, float y, float z, float out[4]) const {
        for (int row = 0; row < 4; ++row)
            out[row] = at(row, 0) * x + at(row, 1) * y + at(row, 2) * z + at(row, 3);
    }

private:
    std::array<float, 16> v{};
};
