#version 430 core
// Compute form of blur_h.frag: each invocation forms the sums of a run of 16 outputs of a row at
// once, walking their windows side by side through a window of 16 texels that moves by one texel a
// step (fixed register places: llvmpipe would serialise a variable index). Each sum adds its
// texels in the fragment program's order, texels outside the image as 0, so the float result is
// the same; divided by the texels inside. tex: the one-channel image; half_kernel: half window, at
// most 256 here (the stage falls back on the fragment program beyond); stride: quads of four
// texels per row; values: the float result, four texels to a quad.
#define RUN 16
#define MAX_HALF 256
layout(local_size_x = 8, local_size_y = 8) in;
// tex is read as the buffer that the stage before wrote, four texels a quad (TEX_QUADS), or as an
// image where the stage knows its format (TEX_FORMAT; llvmpipe loads images faster than it samples
// textures), else sampled; the stage defines which.
#if defined(TEX_QUADS)
layout(TEX_QUADS, binding = 1) readonly uniform imageBuffer texQuads;
uniform ivec2 texQuadsSize;
ivec2 texSize() {
    return texQuadsSize;
}
vec4 quad(int qx, int y) {
    return imageLoad(texQuads, y * ((texQuadsSize.x + 3) / 4) + qx);
}
#else
#if defined(TEX_FORMAT)
layout(TEX_FORMAT, binding = 1) readonly uniform image2D texImage;
float texel(ivec2 p) {
    return imageLoad(texImage, p).r;
}
ivec2 texSize() {
    return imageSize(texImage);
}
#else
uniform sampler2D tex;
float texel(ivec2 p) {
    return texelFetch(tex, p, 0).r;
}
ivec2 texSize() {
    return textureSize(tex, 0);
}
#endif
vec4 quad(int qx, int y) {
    int last = texSize().x - 1;
    return vec4(texel(ivec2(min(4 * qx, last), y)), texel(ivec2(min(4 * qx + 1, last), y)),
                texel(ivec2(min(4 * qx + 2, last), y)), texel(ivec2(min(4 * qx + 3, last), y)));
}
#endif
uniform int half_kernel;
uniform int stride;
layout(std430, binding = 0) writeonly buffer Result {
    vec4 values[];
};

// Texel x of row y, 0 outside the image, from the quad that holds it; `held` keeps the quad last
// loaded and `heldAt` its index, so that walking along the row loads each quad once.
float fetch(int x, int y, int width, inout vec4 held, inout int heldAt) {
    if (x < 0 || x >= width) return 0.0;
    if ((x >> 2) != heldAt) {
        heldAt = x >> 2;
        held = quad(heldAt, y);
    }
    return held[x & 3];
}

void main() {
    ivec2 size = texSize();
    int h = clamp(half_kernel, 0, min(size.x, MAX_HALF));
    int x0 = int(gl_GlobalInvocationID.x) * RUN;
    int y = int(gl_GlobalInvocationID.y);
    if (x0 >= size.x || y >= size.y) return;
    float win[RUN];
    float sum[RUN];
    vec4 held = vec4(0.0);
    int heldAt = -1;
    for (int j = 0; j < RUN; ++j) {
        win[j] = fetch(x0 - h + j, y, size.x, held, heldAt);
        sum[j] = 0.0;
    }
    for (int k = 0; k <= 2 * h; ++k) {
        for (int j = 0; j < RUN; ++j)
            sum[j] += win[j];
        for (int j = 0; j < RUN - 1; ++j)
            win[j] = win[j + 1];
        win[RUN - 1] = fetch(x0 - h + k + RUN, y, size.x, held, heldAt);
    }
    for (int q = 0; q < RUN / 4; ++q) {
        vec4 o;
        for (int j = 0; j < 4; ++j) {
            int x = x0 + 4 * q + j;
            o[j] = sum[4 * q + j] / float(min(h, size.x - 1 - x) - max(-h, -x) + 1);
        }
        if (x0 + 4 * q < size.x) values[y * stride + x0 / 4 + q] = o;
    }
}
