#version 430 core
// Compute form of blur_h.frag: each invocation loads a run of 16 texels of a row and half_kernel
// on each side once, then sums every output's window from those registers in the same order as the
// fragment program (so the float result is the same), divided by the texels inside.
// tex: the one-channel image; half_kernel: half window, at most 256 here (the stage falls back on
// the fragment program beyond); stride: values per row; values: the float result.
#define RUN 16
#define MAX_HALF 256
layout(local_size_x = 64) in;
uniform sampler2D tex;
uniform int half_kernel;
uniform int stride;
layout(std430, binding = 0) writeonly buffer Result {
    float values[];
};

void main() {
    ivec2 size = textureSize(tex, 0);
    int h = clamp(half_kernel, 0, min(size.x, MAX_HALF));
    int x0 = int(gl_GlobalInvocationID.x) * RUN;
    int y = int(gl_GlobalInvocationID.y);
    if (x0 >= size.x || y >= size.y) return;
    float v[RUN + 2 * MAX_HALF];
    for (int i = 0; i < RUN + 2 * h; ++i) {
        int sx = x0 - h + i;
        v[i] = sx >= 0 && sx < size.x ? texelFetch(tex, ivec2(sx, y), 0).r : 0.0;
    }
    for (int j = 0; j < RUN; ++j) {
        int x = x0 + j;
        if (x >= size.x) break;
        int lo = max(-h, -x);
        int hi = min(h, size.x - 1 - x);
        float sum = 0.0;
        for (int k = lo; k <= hi; ++k)
            sum += v[j + h + k];
        values[y * stride + x] = sum / float(hi - lo + 1);
    }
}
