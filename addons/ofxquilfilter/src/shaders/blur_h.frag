#version 430 core
// Horizontal box mean over the row of texels from -half_kernel to +half_kernel.
// tex: the one-channel image (only red is carried); half_kernel: half window in texels.
// At the border the window shrinks to the texels inside the image: the loop runs over
// exactly those, in the same order, so sum and count equal the skipping form's.
// A half_kernel below 0 passes the input through, as 0 does; a huge one is cut to the image.
uniform sampler2D tex;
uniform int half_kernel;

in block {
    vec2 texCoord;
} In;

layout(location = 0) out vec3 fragColor;

void main() {
    ivec2 size = textureSize(tex, 0);
    ivec2 p = ivec2(In.texCoord * vec2(size));
    int h = clamp(half_kernel, 0, size.x);
    int lo = max(-h, -p.x);
    int hi = min(h, size.x - 1 - p.x);
    float sum = 0.0;
    for (int k = lo; k <= hi; ++k) {
        sum += texelFetch(tex, p + ivec2(k, 0), 0).r;
    }
    fragColor = vec3(sum / float(hi - lo + 1), 0.0, 0.0);
}
