#version 430 core
// Compute form of amplify.frag: (255 c)^2 * (highpassAmp / 128) / 255 for a run of 16 texels of a
// row per invocation, saturated at 1 and rounded as the 8-bit target rounds, four to a word of
// words. tex: the high-passed image; highpassAmp: the amplification factor; stride: words per row.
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
uniform int highpassAmp;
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
    float scale = float(highpassAmp) / 128.0;
    for (int w = 0; w < RUN / 4; ++w) {
        uint word = 0u;
        for (int k = 0; k < 4; ++k) {
            int x = x0 + 4 * w + k;
            if (x >= size.x) break;
            float v = texel(ivec2(x, y)) * 255.0;
            word |= unorm8(v * v * scale / 255.0) << (8 * k);
        }
        if (x0 + 4 * w < size.x) words[y * stride + x0 / 4 + w] = word;
    }
}
