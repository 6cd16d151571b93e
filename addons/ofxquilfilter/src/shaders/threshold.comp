#version 430 core
// Compute form of threshold.frag: 1 where red of tex is above (threshold + 1/512) / 255, else 0.
// tex: the amplified image; threshold: level 0..255; dst: the 8-bit result.
layout(local_size_x = 64) in;
uniform sampler2D tex;
uniform int threshold;
layout(r8) writeonly uniform image2D dst;

void main() {
    ivec2 size = textureSize(tex, 0);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    float c = texelFetch(tex, p, 0).r;
    imageStore(dst, p, vec4(c > (float(threshold) + 1.0 / 512.0) / 255.0 ? 1.0 : 0.0));
}
