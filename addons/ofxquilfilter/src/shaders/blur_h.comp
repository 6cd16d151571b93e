#version 430 core
// Compute form of blur_h.frag: each invocation forms the sums of a run of RUN (16) outputs of a
// row at once, four quads of sums fed from a window of five input quads that moves by one quad every
// four taps. Each sum adds its texels in the fragment program's order, texels outside the image
// as 0; a tap outside an output's window adds 0 too, which leaves a sum of non-negative texels
// unchanged, so the float result is the same; divided by the texels inside. There are no
// branches in the loop: llvmpipe runs both sides of every branch it cannot prove uniform.
// tex: the one-channel image; half_kernel: half window; stride: quads of four texels per row; values: the float
// result, four texels to a quad.
layout(local_size_x = GROUP_X, local_size_y = GROUP_Y) in;
#pragma include "inputs.glsl"
uniform int half_kernel;
uniform int stride;
layout(std430, binding = 0) writeonly buffer Result {
    vec4 values[];
};

// Quad qx of row y with the texels outside the image as 0 (selected, not multiplied: the padding
// of a row's last quad may hold anything, NaN included).
vec4 inside(int qx, int y, int width) {
    int last = (width - 1) >> 2;
    bvec4 inImage = lessThan(ivec4(4 * qx) + ivec4(0, 1, 2, 3), ivec4(width));
    return mix(vec4(0.0), quad(clamp(qx, 0, last), y), qx >= 0 ? inImage : bvec4(false));
}

void main() {
    ivec2 size = texSize();
    int h = clamp(half_kernel, 0, size.x);
    int x0 = int(gl_GlobalInvocationID.x) * RUN;
    int y = int(gl_GlobalInvocationID.y);
    if (x0 >= size.x || y >= size.y) return;
    // Taps u = phase .. phase + 2h counted from texel x0 - h - phase, which starts a quad.
    int phase = (-h) & 3;
    int last = phase + 2 * h;
    int qa = (x0 - h - phase) >> 2;
    vec4 w0 = inside(qa, y, size.x), w1 = inside(qa + 1, y, size.x), w2 = inside(qa + 2, y, size.x),
         w3 = inside(qa + 3, y, size.x), w4;
    vec4 s0 = vec4(0.0), s1 = vec4(0.0), s2 = vec4(0.0), s3 = vec4(0.0);
    for (int u = 0; u <= last; u += 4) {
        w4 = inside(qa + 4, y, size.x);
        float m = float(u >= phase);
        s0 += w0 * m;
        s1 += w1 * m;
        s2 += w2 * m;
        s3 += w3 * m;
        m = float(u + 1 >= phase && u + 1 <= last);
        s0 += vec4(w0.yzw, w1.x) * m;
        s1 += vec4(w1.yzw, w2.x) * m;
        s2 += vec4(w2.yzw, w3.x) * m;
        s3 += vec4(w3.yzw, w4.x) * m;
        m = float(u + 2 >= phase && u + 2 <= last);
        s0 += vec4(w0.zw, w1.xy) * m;
        s1 += vec4(w1.zw, w2.xy) * m;
        s2 += vec4(w2.zw, w3.xy) * m;
        s3 += vec4(w3.zw, w4.xy) * m;
        m = float(u + 3 <= last);
        s0 += vec4(w0.w, w1.xyz) * m;
        s1 += vec4(w1.w, w2.xyz) * m;
        s2 += vec4(w2.w, w3.xyz) * m;
        s3 += vec4(w3.w, w4.xyz) * m;
        w0 = w1;
        w1 = w2;
        w2 = w3;
        w3 = w4;
        ++qa;
    }
    vec4 sums[4] = vec4[4](s0, s1, s2, s3);
    for (int q = 0; q < RUN / 4; ++q) {
        ivec4 x = ivec4(x0 + 4 * q) + ivec4(0, 1, 2, 3);
        vec4 count = vec4(min(ivec4(h), ivec4(size.x - 1) - x) - max(ivec4(-h), -x) + 1);
        if (x0 + 4 * q < size.x) values[y * stride + x0 / 4 + q] = sums[q] / count;
    }
}
