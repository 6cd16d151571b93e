#version 430 core
// First pass of the adaptive threshold's compute form: for every texel the sum of its row's window
// (the window of adaptiveThreshold.frag, cut at the border) in 1/256 levels, exact in integers, so
// a running sum gives it at two reads per texel whatever the window. Each invocation walks a run
// of RUN texels of one row. tex: the image; threshold: the window size; dst: R32UI row sums.
layout(local_size_x = GROUP_X, local_size_y = GROUP_Y) in;
#pragma include "inputs.glsl"
uniform int threshold;
layout(r32ui) writeonly uniform uimage2D dst;

uint quantized(float v) {
    return uint(clamp(v, 0.0, 1.0) * 65280.0 + 0.5);
}

void main() {
    ivec2 size = texSize();
    int x0 = int(gl_GlobalInvocationID.x) * RUN;
    int y = int(gl_GlobalInvocationID.y);
    if (y >= size.y || x0 >= size.x) return;
    int half_window = min((max(3, threshold) / 2 * 2 + 1) / 2, 127);
    uint sum = 0u;
    for (int i = max(0, x0 - half_window); i <= min(size.x - 1, x0 + half_window); ++i)
        sum += quantized(texel(ivec2(i, y)));
    imageStore(dst, ivec2(x0, y), uvec4(sum));
    for (int x = x0 + 1; x < min(x0 + RUN, size.x); ++x) {
        if (x + half_window < size.x) sum += quantized(texel(ivec2(x + half_window, y)));
        if (x - half_window - 1 >= 0) sum -= quantized(texel(ivec2(x - half_window - 1, y)));
        imageStore(dst, ivec2(x, y), uvec4(sum));
    }
}
