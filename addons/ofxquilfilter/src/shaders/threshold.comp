#version 430 core
// Compute form of threshold.frag: 255 where red of tex is above (threshold + 1/512) / 255, else 0,
// for a run of RUN texels of a row per invocation, four to a word of words.
// tex: the amplified image; threshold: level 0..255; stride: words per row.
layout(local_size_x = GROUP_X, local_size_y = GROUP_Y) in;
#pragma include "inputs.glsl"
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
