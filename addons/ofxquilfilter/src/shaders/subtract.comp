#version 430 core
// Compute form of subtract.frag for a subtrahend of the minuend's size (the stage falls back on
// the fragment program otherwise): c - c2 for a run of 16 texels of a row per invocation, its
// positive part rounded as the 8-bit target rounds, four to a word of words.
// tex: the minuend; tex2: the subtrahend; stride: words per row.
#define RUN 16
layout(local_size_x = 8, local_size_y = 8) in;
// tex is read as an image where the stage knows its format (TEX_FORMAT, defined by the stage:
// llvmpipe loads images faster than it samples textures), else sampled.
#ifdef TEX_FORMAT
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
#ifdef TEX2_FORMAT
layout(TEX2_FORMAT, binding = 2) readonly uniform image2D tex2Image;
float texel2(ivec2 p) {
    return imageLoad(tex2Image, p).r;
}
#else
uniform sampler2D tex2;
float texel2(ivec2 p) {
    return texelFetch(tex2, p, 0).r;
}
#endif
uniform int stride;
layout(std430, binding = 0) writeonly buffer Result {
    uint words[];
};

uint unorm8(float v) {
    return uint(roundEven(clamp(v, 0.0, 1.0) * 255.0));
}

void main() {
    ivec2 size = texSize();
    int x0 = int(gl_GlobalInvocationID.x) * RUN;
    int y = int(gl_GlobalInvocationID.y);
    if (x0 >= size.x || y >= size.y) return;
    for (int w = 0; w < RUN / 4; ++w) {
        uint word = 0u;
        for (int k = 0; k < 4; ++k) {
            int x = x0 + 4 * w + k;
            if (x >= size.x) break;
            float c = texel(ivec2(x, y));
            float c2 = texel2(ivec2(x, y));
            word |= unorm8(c - c2) << (8 * k);
        }
        if (x0 + 4 * w < size.x) words[y * stride + x0 / 4 + w] = word;
    }
}
