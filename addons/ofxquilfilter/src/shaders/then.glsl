// The pointwise stages that run inside a pass on the pass's own results, where the chain joins them
// to it (the stage defines which, after the version line): THEN_SUBTRACT 1 stores result - other,
// 2 other - result, other being the second image of inputs.glsl; THEN_AMPLIFY amplifies the pass's
// float results; THEN_THRESHOLD thresholds the last results. Each stage's 8-bit results go to its
// own buffer (at the binding THEN_<stage>_BINDING), four to a word, in the arithmetic of its own
// program: one pass instead of one each saves llvmpipe a dispatch and a full-frame store.
#if defined(THEN_SUBTRACT) || defined(THEN_AMPLIFY) || defined(THEN_THRESHOLD)
#define THEN_STAGES
#endif

#if defined(THEN_SUBTRACT)
layout(std430, binding = THEN_SUBTRACT_BINDING) writeonly buffer SubtractResult {
    uint subtractWords[];
};
#endif
#if defined(THEN_AMPLIFY)
uniform int highpassAmp;
layout(std430, binding = THEN_AMPLIFY_BINDING) writeonly buffer AmplifyResult {
    uint amplifyWords[];
};
#endif
#if defined(THEN_THRESHOLD)
uniform int threshold;
layout(std430, binding = THEN_THRESHOLD_BINDING) writeonly buffer ThresholdResult {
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
    uvec4 difference = thenUnorm8(v - quad2(qx, y));
#else
    uvec4 difference = thenUnorm8(quad2(qx, y) - v);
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
