#version 430 core
// Compute form of flip.frag: each invocation mirrors a run of 16 texels of a row as selected and
// writes their Rec. 601 luminance, rounded as the 8-bit target rounds, four to a word of words.
// tex: the input; bVerticalMirror, bHorizontalMirror: the mirrors; stride: words per row.
#define RUN 16
layout(local_size_x = 8, local_size_y = 8) in;
uniform sampler2D tex;
uniform bool bVerticalMirror;
uniform bool bHorizontalMirror;
uniform int stride;
layout(std430, binding = 0) writeonly buffer Result {
    uint words[];
};

uint unorm8(float v) {
    return uint(roundEven(clamp(v, 0.0, 1.0) * 255.0));
}

void main() {
    ivec2 size = textureSize(tex, 0);
    int x0 = int(gl_GlobalInvocationID.x) * RUN;
    int y = int(gl_GlobalInvocationID.y);
    if (x0 >= size.x || y >= size.y) return;
    int sy = bVerticalMirror ? size.y - 1 - y : y;
    for (int w = 0; w < RUN / 4; ++w) {
        uint word = 0u;
        for (int k = 0; k < 4; ++k) {
            int x = x0 + 4 * w + k;
            if (x >= size.x) break;
            int sx = bHorizontalMirror ? size.x - 1 - x : x;
            vec3 c = texelFetch(tex, ivec2(sx, sy), 0).rgb;
            word |= unorm8(dot(vec3(0.299, 0.587, 0.114), c)) << (8 * k);
        }
        if (x0 + 4 * w < size.x) words[y * stride + x0 / 4 + w] = word;
    }
}
