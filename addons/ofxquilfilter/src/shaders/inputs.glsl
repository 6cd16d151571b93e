// How the kernels read their images; the stage defines, after the version line, which form each
// input takes. tex: TEX_QUADS <format> reads the result buffer that the stage before wrote, four
// texels a quad; TEX_FORMAT <format> loads it as an image (llvmpipe loads images faster than it
// samples textures); else it is sampled at unit 0. tex2, where TEX2_QUADS, TEX2_FORMAT or
// TEX2_SAMPLED is defined, likewise at binding 2 or unit 1. texel(p) and texSize() read single
// texels, quad(qx, y) four neighbours of a row (clamped at the row's end); texel2, tex2Size and
// quad2 the second image.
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
#elif defined(TEX2_FORMAT) || defined(TEX2_SAMPLED)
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
