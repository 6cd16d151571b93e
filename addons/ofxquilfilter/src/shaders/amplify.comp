#version 430 core
// Compute form of amplify.frag: (255 c)^2 * (highpassAmp / 128) / 255 for a run of RUN texels of a
// row per invocation, saturated at 1 and rounded as the 8-bit target rounds, four to a word of
// words. tex: the high-passed image; highpassAmp: the amplification factor; stride: words per row.
layout(local_size_x = GROUP_X, local_size_y = GROUP_Y) in;
#pragma include "inputs.glsl"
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
        if (x0 + 4 * w >= size.x) break;
        vec4 v = quad(x0 / 4 + w, y) * 255.0;
        uint word = 0u;
        for (int k = 0; k < 4; ++k)
            word |= unorm8(v[k] * v[k] * scale / 255.0) << (8 * k);
        words[y * stride + x0 / 4 + w] = word;
    }
}
