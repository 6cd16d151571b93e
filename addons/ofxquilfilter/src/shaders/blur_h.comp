#version 430 core
// Compute form of blur_h.frag: each work group loads its run of 64 texels of a row and half_kernel
// on each side once into shared memory, then every output sums its window from there in the same
// order as the fragment program (so the float result is the same), divided by the texels inside.
// tex: the one-channel image; half_kernel: half window, at most 256 here (the stage falls back on
// the fragment program beyond); dst: the float result.
#define RUN 64
#define MAX_HALF 256
layout(local_size_x = RUN) in;
uniform sampler2D tex;
uniform int half_kernel;
layout(r32f) writeonly uniform image2D dst;
shared float tile[RUN + 2 * MAX_HALF];

void main() {
    ivec2 size = textureSize(tex, 0);
    int h = clamp(half_kernel, 0, min(size.x, MAX_HALF));
    int x0 = int(gl_WorkGroupID.x) * RUN;
    int y = int(gl_WorkGroupID.y);
    int lx = int(gl_LocalInvocationID.x);
    for (int i = lx; i < RUN + 2 * h; i += RUN) {
        int sx = x0 - h + i;
        tile[i] = sx >= 0 && sx < size.x ? texelFetch(tex, ivec2(sx, y), 0).r : 0.0;
    }
    barrier();
    int x = x0 + lx;
    if (x >= size.x) return;
    int lo = max(-h, -x);
    int hi = min(h, size.x - 1 - x);
    float sum = 0.0;
    for (int k = lo; k <= hi; ++k)
        sum += tile[lx + h + k];
    imageStore(dst, ivec2(x, y), vec4(sum / float(hi - lo + 1)));
}
