#version 430 core
// Compute form of subtract.frag for a subtrahend of the minuend's size (the stage falls back on
// the fragment program otherwise): c - c2 for a run of 16 texels of a row per invocation, its
// positive part rounded as the 8-bit target rounds, four to a word of words.
// tex: the minuend; tex2: the subtrahend; stride: words per row.
#define RUN 16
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
#if defined(TEX2_QUADS)
layout(TEX2_QUADS, binding = 2) readonly uniform imageBuffer tex2Quads;
uniform ivec2 tex2QuadsSize;
ivec2 tex2Size() {
    return tex2QuadsSize;
}
vec4 quad2(int qx, int y) {
    return imageLoad(tex2Quads, y * ((tex2QuadsSize.x + 3) / 4) + qx);
}
#else
#if defined(TEX2_FORMAT)
layout(TEX2_FORMAT, binding = 2) readonly uniform image2D tex2Image;
float texel2(ivec2 p) {
    return imageLoad(tex2Image, p).r;
}
ivec2 tex2Size() {
    return imageSize(tex2Image);
}
#else
uniform sampler2D tex2;
float texel2(ivec2 p) {
    return texelFetch(tex2, p, 0).r;
}
ivec2 tex2Size() {
    return textureSize(tex2, 0);
}
#endif
vec4 quad2(int qx, int y) {
    int last = tex2Size().x - 1;
    return vec4(texel2(ivec2(min(4 * qx, last), y)), texel2(ivec2(min(4 * qx + 1, last), y)),
                texel2(ivec2(min(4 * qx + 2, last), y)), texel2(ivec2(min(4 * qx + 3, last), y)));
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
        if (x0 + 4 * w >= size.x) break;
        vec4 c = quad(x0 / 4 + w, y);
        vec4 c2 = quad2(x0 / 4 + w, y);
        uint word = 0u;
        for (int k = 0; k < 4; ++k)
            word |= unorm8(c[k] - c2[k]) << (8 * k);
        words[y * stride + x0 / 4 + w] = word;
    }
}
