// The pointwise stages that run inside a pass on the pass's own results, where the chain lets them
// wait for it (the stages define which, after the version line): THEN_SUBTRACT 1 stores result -
// other, 2 other - result, other being the image at unit 2 (TEX2_QUADS, TEX2_FORMAT) or sampled at
// unit 1; THEN_AMPLIFY amplifies the pass's float results; THEN_THRESHOLD thresholds the last
// results. Each stage's 8-bit results go to its own buffer, four to a word, in the arithmetic of
// its own program: one pass instead of one each saves llvmpipe a dispatch and a full-frame store.
#if defined(THEN_SUBTRACT) || defined(THEN_AMPLIFY) || defined(THEN_THRESHOLD)
#define THEN_STAGES
#endif

#if defined(THEN_SUBTRACT)
#if defined(TEX2_QUADS)
layout(TEX2_QUADS, binding = 2) readonly uniform imageBuffer otherQuads;
uniform ivec2 tex2QuadsSize;
vec4 otherQuad(int qx, int y) {
    return imageLoad(otherQuads, y * ((tex2QuadsSize.x + 3) / 4) + qx);
}
#else
#if defined(TEX2_FORMAT)
layout(TEX2_FORMAT, binding = 2) readonly uniform image2D otherImage;
float otherTexel(ivec2 p) {
    return imageLoad(otherImage, p).r;
}
int otherLast() {
    return imageSize(otherImage).x - 1;
}
#else
uniform sampler2D tex2;
float otherTexel(ivec2 p) {
    return texelFetch(tex2, p, 0).r;
}
int otherLast() {
    return textureSize(tex2, 0).x - 1;
}
#endif
vec4 otherQuad(int qx, int y) {
    int last = otherLast();
    return vec4(otherTexel(ivec2(min(4 * qx, last), y)), otherTexel(ivec2(min(4 * qx + 1, last), y)),
                otherTexel(ivec2(min(4 * qx + 2, last), y)), otherTexel(ivec2(min(4 * qx + 3, last), y)));
}
#endif
layout(std430, binding = 3) writeonly buffer SubtractResult {
    uint subtractWords[];
};
#endif
#if defined(THEN_AMPLIFY)
uniform int highpassAmp;
layout(std430, binding = 4) writeonly buffer AmplifyResult {
    uint amplifyWords[];
};
#endif
#if defined(THEN_THRESHOLD)
uniform int threshold;
layout(std430, binding = 5) writeonly buffer ThresholdResult {
    uint thresholdWords[];
};
#endif

#if defined(THEN_STAGES)
uvec4 thenUnorm8(vec4 v) {
    return uvec4(roundEven(clamp(v, 0.0, 1.0) * 255.0));
}

uint thenWord(uvec4 bytes) {
    return bytes.x | bytes.y << 8 | bytes.z << 16 | bytes.w << 24;
}

// v: the pass's results for quad qx of row y (8-bit results as levels / 255), stored at word
// `index` of each stage's buffer.
void thenStages(vec4 v, int qx, int y, int index) {
#if defined(THEN_SUBTRACT)
#if THEN_SUBTRACT == 1
    uvec4 difference = thenUnorm8(v - otherQuad(qx, y));
#else
    uvec4 difference = thenUnorm8(otherQuad(qx, y) - v);
#endif
    subtractWords[index] = thenWord(difference);
    v = vec4(difference) / 255.0;
#endif
#if defined(THEN_AMPLIFY)
    vec4 level = v * 255.0;
    float scale = float(highpassAmp) / 128.0;
    uvec4 amplified = thenUnorm8(vec4(level.x * level.x * scale / 255.0, level.y * level.y * scale / 255.0,
                                      level.z * level.z * scale / 255.0, level.w * level.w * scale / 255.0));
    amplifyWords[index] = thenWord(amplified);
    v = vec4(amplified) / 255.0;
#endif
#if defined(THEN_THRESHOLD)
    float above = (float(threshold) + 1.0 / 512.0) / 255.0;
    thresholdWords[index] = thenWord(uvec4(greaterThan(v, vec4(above))) * 255u);
#endif
}
#endif
