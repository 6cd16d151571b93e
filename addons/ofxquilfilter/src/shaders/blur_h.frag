#version 430 core
// Horizontal box mean over the row of texels from -half_kernel to +half_kernel.
// tex: the one-channel image (only red is carried); half_kernel: half window in texels.
// At the border the window shrinks to the texels inside the image; texels outside add 0, which
// leaves the sum unchanged, so sum and count equal the skipping form's, added in the same order.
// A half_kernel below 0 passes the input through, as 0 does; a huge one is cut to the image.
// Each textureGather returns two neighbours of the row (the software rasteriser's cost is per
// lookup): at the corner between texels x and x + 1 of rows y and y + 1, w is (x, y), z (x + 1, y).
uniform sampler2D tex;
uniform int half_kernel;

in block {
    vec2 texCoord;
} In;

layout(location = 0) out vec3 fragColor;

void main() {
    ivec2 size = textureSize(tex, 0);
    vec2 texel = 1.0 / vec2(size);
    ivec2 p = ivec2(In.texCoord * vec2(size));
    int h = clamp(half_kernel, 0, size.x);
    int lo = max(-h, -p.x);
    int hi = min(h, size.x - 1 - p.x);
    float row = (float(p.y) + 1.0) * texel.y;
    float sum = 0.0;
    int k = -h;
    for (; k < h; k += 2) {
        vec4 g = textureGather(tex, vec2((float(p.x + k) + 1.0) * texel.x, row));
        sum += k >= lo && k <= hi ? g.w : 0.0;
        sum += k + 1 >= lo && k + 1 <= hi ? g.z : 0.0;
    }
    if (k <= hi) sum += texelFetch(tex, ivec2(p.x + k, p.y), 0).r;
    fragColor = vec3(sum / float(hi - lo + 1), 0.0, 0.0);
}
