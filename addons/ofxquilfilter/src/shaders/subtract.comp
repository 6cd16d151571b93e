#version 430 core
// Compute form of subtract.frag for a subtrahend of the minuend's size (the stage falls back on
// the fragment program otherwise): c - c2, the 8-bit dst keeping its positive part.
layout(local_size_x = 64) in;
uniform sampler2D tex;
uniform sampler2D tex2;
layout(r8) writeonly uniform image2D dst;

void main() {
    ivec2 size = textureSize(tex, 0);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    vec3 c = texelFetch(tex, p, 0).rgb;
    vec3 c2 = texelFetch(tex2, p, 0).rgb;
    imageStore(dst, p, vec4(c - c2, 1.0));
}
