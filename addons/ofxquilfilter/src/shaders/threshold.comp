#version 430 core
// Compute form of threshold.frag: 255 where red of tex is above (threshold + 1/512) / 255, else 0,
// for a run of 16 texels of a row per invocation, four to a word of words.
// tex: the amplified image; threshold: level 0..255; stride: words per row.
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
        uint word = 0u;
        for (int k = 0; k < 4; ++k) {
            int x = x0 + 4 * w + k;
            if (x >= size.x) break;
            word |= (texel(ivec2(x, y)) > level ? 255u : 0u) << (8 * k);
        }
        if (x0 + 4 * w < size.x) words[y * stride + x0 / 4 + w] = word;
    }
}
