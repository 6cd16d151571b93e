#version 430 core
// Compute form of flip.frag: each invocation mirrors a run of RUN texels of a row as selected and
// writes their Rec. 601 luminance, rounded as the 8-bit target rounds, four to a word of words;
// then the stages that wait for it (then.glsl). Texels past the row's end are read clamped and not
// stored: llvmpipe runs both sides of every branch, so the loops have fixed counts.
// tex: the input, sampled; bVerticalMirror, bHorizontalMirror: the mirrors; stride: words per row.
layout(local_size_x = GROUP_X, local_size_y = GROUP_Y) in;
#pragma include "inputs.glsl"
#pragma include "then.glsl"
uniform bool bVerticalMirror;
uniform bool bHorizontalMirror;
uniform int stride;
layout(std430, binding = 0) writeonly buffer Result {
    uint words[];
};

uvec4 unorm8(vec4 v) {
    return uvec4(roundEven(clamp(v, 0.0, 1.0) * 255.0));
}

void main() {
    ivec2 size = textureSize(tex, 0);
    int x0 = int(gl_GlobalInvocationID.x) * RUN;
    int y = int(gl_GlobalInvocationID.y);
    if (x0 >= size.x || y >= size.y) return;
    int sy = bVerticalMirror ? size.y - 1 - y : y;
    for (int w = 0; w < RUN / 4; ++w) {
        vec4 grey;
        for (int k = 0; k < 4; ++k) {
            int x = min(x0 + 4 * w + k, size.x - 1);
            int sx = bHorizontalMirror ? size.x - 1 - x : x;
            grey[k] = dot(vec3(0.299, 0.587, 0.114), texelFetch(tex, ivec2(sx, sy), 0).rgb);
        }
        uvec4 bytes = unorm8(grey);
        int qx = x0 / 4 + w;
        if (4 * qx < size.x) {
            words[y * stride + qx] = bytes.x | bytes.y << 8 | bytes.z << 16 | bytes.w << 24;
#if defined(THEN_STAGES)
            thenStages(vec4(bytes) / 255.0, qx, y, y * stride + qx);
#endif
        }
    }
}
