#version 430 core
// The copy stage's draw as a compute pass into an 8-bit target: a run of RUN texels of a row of tex
// per invocation, rounded as the 8-bit target rounds, four to a word of words.
// tex: the image; stride: words per row.
layout(local_size_x = GROUP_X, local_size_y = GROUP_Y) in;
uniform sampler2D tex;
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
    for (int w = 0; w < RUN / 4; ++w) {
        uint word = 0u;
        for (int k = 0; k < 4; ++k) {
            int x = x0 + 4 * w + k;
            if (x >= size.x) break;
            word |= unorm8(texelFetch(tex, ivec2(x, y), 0).r) << (8 * k);
        }
        if (x0 + 4 * w < size.x) words[y * stride + x0 / 4 + w] = word;
    }
}
