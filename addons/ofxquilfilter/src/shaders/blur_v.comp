#version 430 core
// Compute form of blur_v.frag: each invocation forms the sums of four neighbouring columns down a
// run of RUN rows at once, walking their windows side by side through a window of RUN rows that
// moves by one row a step (fixed register places: llvmpipe would serialise a variable index, and it
// runs both sides of every branch, so rows outside the image are loaded clamped and selected as 0).
// Each sum adds its texels in the fragment program's order, texels outside the image as 0, so the
// float result is the same; divided by the texels inside. tex: the one-channel image; half_kernel:
// half window; stride: quads of four texels per row; values: the float result, four texels to a
// quad. Then the stages that wait for it (then.glsl).
layout(local_size_x = GROUP_X, local_size_y = GROUP_Y) in;
#pragma include "inputs.glsl"
#pragma include "then.glsl"
uniform int half_kernel;
uniform int stride;
layout(std430, binding = 0) writeonly buffer Result {
    vec4 values[];
};

vec4 fetch(int x0, int y, ivec2 size) {
    return mix(vec4(0.0), quad(x0 / 4, clamp(y, 0, size.y - 1)), bvec4(y >= 0 && y < size.y));
}

void main() {
    ivec2 size = texSize();
    int h = clamp(half_kernel, 0, size.y);
    int x0 = int(gl_GlobalInvocationID.x) * 4;
    int y0 = int(gl_GlobalInvocationID.y) * RUN;
    if (x0 >= size.x || y0 >= size.y) return;
    vec4 win[RUN];
    vec4 sum[RUN];
    for (int j = 0; j < RUN; ++j) {
        win[j] = fetch(x0, y0 - h + j, size);
        sum[j] = vec4(0.0);
    }
    for (int k = 0; k <= 2 * h; ++k) {
        for (int j = 0; j < RUN; ++j)
            sum[j] += win[j];
        for (int j = 0; j < RUN - 1; ++j)
            win[j] = win[j + 1];
        win[RUN - 1] = fetch(x0, y0 - h + k + RUN, size);
    }
    for (int j = 0; j < RUN; ++j) {
        int y = y0 + j;
        if (y < size.y) {
            vec4 mean = sum[j] / float(min(h, size.y - 1 - y) - max(-h, -y) + 1);
            values[y * stride + x0 / 4] = mean;
#if defined(THEN_STAGES)
            thenStages(mean, x0 / 4, y, y * stride + x0 / 4);
#endif
        }
    }
}
