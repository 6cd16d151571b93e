#version 430 core
// Compute form of blur_v.frag: each invocation forms the sums of four neighbouring columns down a
// run of 8 rows at once, walking their windows side by side through a window of 8 rows that moves
// by one row a step (fixed register places: llvmpipe would serialise a variable index, and it runs
// both sides of every branch, so rows outside the image are loaded clamped and selected as 0). Each
// sum adds its texels in the fragment program's order, texels outside the image as 0, so the float
// result is the same; divided by the texels inside. tex: the one-channel image; half_kernel: half
// window, at most 256 here (the stage falls back on the fragment program beyond); stride: quads of
// four texels per row; values: the float result, four texels to a quad. Then the stages that wait
// for it (then.glsl).
#define RUN 8
#define MAX_HALF 256
layout(local_size_x = 64) in;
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

vec4 fetch(int x0, int y, ivec2 size) {
    return mix(vec4(0.0), quad(x0 / 4, clamp(y, 0, size.y - 1)), bvec4(y >= 0 && y < size.y));
}

void main() {
    ivec2 size = texSize();
    int h = clamp(half_kernel, 0, min(size.y, MAX_HALF));
    int x0 = int(gl_GlobalInvocationID.x) * 4;
    int y0 = int(gl_GlobalInvocationID.y) * RUN;
    if (x0 >= size.x || y0 >= size.y) return;
    vec4 win[RUN];
    vec4 sum[RUN];
    for (int j = 0; j < RUN; ++j) {
        win[j] = fetch(x0, y0 - h + j, size);
        sum[j] = vec4(0.0);
    }
    for (int k = 0; k <= 2 * h; ++k) {
        for (int j = 0; j < RUN; ++j)
            sum[j] += win[j];
        for (int j = 0; j < RUN - 1; ++j)
            win[j] = win[j + 1];
        win[RUN - 1] = fetch(x0, y0 - h + k + RUN, size);
    }
    for (int j = 0; j < RUN; ++j) {
        int y = y0 + j;
        if (y < size.y) {
            vec4 mean = sum[j] / float(min(h, size.y - 1 - y) - max(-h, -y) + 1);
            values[y * stride + x0 / 4] = mean;
#if defined(THEN_STAGES)
            thenStages(mean, x0 / 4, y, y * stride + x0 / 4);
#endif
        }
    }
}
