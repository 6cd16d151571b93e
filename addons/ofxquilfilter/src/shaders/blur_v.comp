#version 430 core
// Compute form of blur_v.frag: each work group loads a run of 32 texels of 8 columns and
// half_kernel on each side once into shared memory, then every output sums its window from there
// in the same order as the fragment program, divided by the texels inside. tex: the one-channel
// image; half_kernel: half window, at most 256 here (the stage falls back on the fragment program
// beyond); dst: the float result.
#define COLUMNS 8
#define RUN 32
#define MAX_HALF 256
layout(local_size_x = COLUMNS, local_size_y = RUN) in;
uniform sampler2D tex;
uniform int half_kernel;
layout(r32f) writeonly uniform image2D dst;
shared float tile[(RUN + 2 * MAX_HALF) * COLUMNS];

void main() {
    ivec2 size = textureSize(tex, 0);
    int h = clamp(half_kernel, 0, min(size.y, MAX_HALF));
    int x = int(gl_GlobalInvocationID.x);
    int y0 = int(gl_WorkGroupID.y) * RUN;
    int lx = int(gl_LocalInvocationID.x);
    int ly = int(gl_LocalInvocationID.y);
    for (int i = ly; i < RUN + 2 * h; i += RUN) {
        int sy = y0 - h + i;
        tile[i * COLUMNS + lx] = x < size.x && sy >= 0 && sy < size.y ? texelFetch(tex, ivec2(x, sy), 0).r : 0.0;
    }
    barrier();
    int y = y0 + ly;
    if (x >= size.x || y >= size.y) return;
    int lo = max(-h, -y);
    int hi = min(h, size.y - 1 - y);
    float sum = 0.0;
    for (int k = lo; k <= hi; ++k)
        sum += tile[(ly + h + k) * COLUMNS + lx];
    imageStore(dst, ivec2(x, y), vec4(sum / float(hi - lo + 1)));
}
