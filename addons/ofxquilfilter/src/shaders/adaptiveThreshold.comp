#version 430 core
// Second pass of the adaptive threshold's compute form: sums the row sums of the window's rows
// with a running sum down a run of 64 rows per invocation, then decides as adaptiveThreshold.frag
// does, in the same exact arithmetic. tex: the image; rowSums: the first pass's result; threshold:
// window size; threshSize: offset in levels; dst: the 8-bit result.
#define RUN 64
layout(local_size_x = 64) in;
uniform sampler2D tex;
uniform usampler2D rowSums;
uniform int threshold;
uniform int threshSize;
layout(r8) writeonly uniform image2D dst;

uint quantized(float v) {
    return uint(clamp(v, 0.0, 1.0) * 65280.0 + 0.5);
}

void main() {
    ivec2 size = textureSize(tex, 0);
    int x = int(gl_GlobalInvocationID.x);
    int y0 = int(gl_GlobalInvocationID.y) * RUN;
    if (x >= size.x || y0 >= size.y) return;
    int half_window = min((max(3, threshold) / 2 * 2 + 1) / 2, 127);
    double width = double(min(size.x - 1, x + half_window) - max(0, x - half_window) + 1);
    uint sum = 0u;
    for (int j = max(0, y0 - half_window); j <= min(size.y - 1, y0 + half_window); ++j)
        sum += texelFetch(rowSums, ivec2(x, j), 0).r;
    for (int y = y0; y < min(y0 + RUN, size.y); ++y) {
        if (y > y0) {
            if (y + half_window < size.y) sum += texelFetch(rowSums, ivec2(x, y + half_window), 0).r;
            if (y - half_window - 1 >= 0) sum -= texelFetch(rowSums, ivec2(x, y - half_window - 1), 0).r;
        }
        double count = width * double(min(size.y - 1, y + half_window) - max(0, y - half_window) + 1);
        double c = double(quantized(texelFetch(tex, ivec2(x, y), 0).r)) - 256.0lf * double(threshSize);
        imageStore(dst, ivec2(x, y), vec4(2.0lf * c * count > 2.0lf * double(sum) + count ? 1.0 : 0.0));
    }
}
