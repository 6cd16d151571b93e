#version 430 core
// Compute form of amplify.frag: (255 c)^2 * (highpassAmp / 128) / 255 into the 8-bit dst, which
// saturates at 255. tex: the high-passed image; highpassAmp: the amplification factor.
layout(local_size_x = 64) in;
uniform sampler2D tex;
uniform int highpassAmp;
layout(r8) writeonly uniform image2D dst;

void main() {
    ivec2 size = textureSize(tex, 0);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    float scale = float(highpassAmp) / 128.0;
    vec3 c = texelFetch(tex, p, 0).rgb;
    vec3 v = c * 255.0;
    imageStore(dst, p, vec4(v * v * scale / 255.0, 1.0));
}
