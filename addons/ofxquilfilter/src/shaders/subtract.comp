#version 430 core
// Compute form of subtract.frag for a subtrahend of the minuend's size (the stage falls back on
// the fragment program otherwise): c - c2 for a run of RUN texels of a row per invocation, its
// positive part rounded as the 8-bit target rounds, four to a word of words.
// tex: the minuend; tex2: the subtrahend; stride: words per row.
layout(local_size_x = GROUP_X, local_size_y = GROUP_Y) in;
#pragma include "inputs.glsl"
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
