#version 430 core
// Second pass of the adaptive threshold's compute form: for four neighbouring columns at once, sums
// the row sums of the window's rows with a running sum down a run of RUN rows per invocation, then
// decides as adaptiveThreshold.frag does, in the same exact arithmetic, four results to a word.
// tex: the image; rowSums: the first pass's result; threshold: window size; threshSize: offset in
// levels; stride: words per row; words: the 8-bit result.
layout(local_size_x = GROUP_X, local_size_y = GROUP_Y) in;
#pragma include "inputs.glsl"
uniform usampler2D rowSums;
uniform int threshold;
uniform int threshSize;
uniform int stride;
layout(std430, binding = 0) writeonly buffer Result {
    uint words[];
};

uint quantized(float v) {
    return uint(clamp(v, 0.0, 1.0) * 65280.0 + 0.5);
}

void main() {
    ivec2 size = texSize();
    int x0 = int(gl_GlobalInvocationID.x) * 4;
    int y0 = int(gl_GlobalInvocationID.y) * RUN;
    if (x0 >= size.x || y0 >= size.y) return;
    int half_window = min((max(3, threshold) / 2 * 2 + 1) / 2, 127);
    uvec4 sum = uvec4(0u);
    double width[4];
    for (int k = 0; k < 4; ++k) {
        int x = min(x0 + k, size.x - 1);
        width[k] = double(min(size.x - 1, x + half_window) - max(0, x - half_window) + 1);
    }
    for (int j = max(0, y0 - half_window); j <= min(size.y - 1, y0 + half_window); ++j)
        for (int k = 0; k < 4; ++k)
            sum[k] += texelFetch(rowSums, ivec2(min(x0 + k, size.x - 1), j), 0).r;
    for (int y = y0; y < min(y0 + RUN, size.y); ++y) {
        if (y > y0) {
            for (int k = 0; k < 4; ++k) {
                int x = min(x0 + k, size.x - 1);
                if (y + half_window < size.y) sum[k] += texelFetch(rowSums, ivec2(x, y + half_window), 0).r;
                if (y - half_window - 1 >= 0) sum[k] -= texelFetch(rowSums, ivec2(x, y - half_window - 1), 0).r;
            }
        }
        double rows = double(min(size.y - 1, y + half_window) - max(0, y - half_window) + 1);
        uint word = 0u;
        for (int k = 0; k < 4; ++k) {
            int x = min(x0 + k, size.x - 1);
            double count = width[k] * rows;
            double c = double(quantized(texel(ivec2(x, y)))) - 256.0lf * double(threshSize);
            if (x0 + k < size.x && 2.0lf * c * count > 2.0lf * double(sum[k]) + count) word |= 255u << (8 * k);
        }
        words[y * stride + x0 / 4] = word;
    }
}
