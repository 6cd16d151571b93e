#version 430 core
// Compute form of threshold.frag: 255 where red of tex is above (threshold + 1/512) / 255, else 0,
// for a run of 16 texels of a row per invocation, four to a word of words.
// tex: the amplified image; threshold: level 0..255; stride: words per row.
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
uniform int threshold;
uniform int stride;
layout(std430, binding = 0) writeonly buffer Result {
    uint words[];
};

void main() {
    ivec2 size = texSize();
    int x0 = int(gl_GlobalInvocationID.x) * RUN;
    int y = int(gl_GlobalInvocationID.y);
    if (x0 >= size.x || y >= size.y) return;
    float level = (float(threshold) + 1.0 / 512.0) / 255.0;
    for (int w = 0; w < RUN / 4; ++w) {
        if (x0 + 4 * w >= size.x) break;
        vec4 c = quad(x0 / 4 + w, y);
        uint word = 0u;
        for (int k = 0; k < 4; ++k)
            word |= (c[k] > level ? 255u : 0u) << (8 * k);
        words[y * stride + x0 / 4 + w] = word;
    }
}
