#version 430 core
// Compute form of addWeighted.frag for a background of the frame's size (the stage falls back on
// the fragment program otherwise): c * fLearnRate + c2 * (1 - fLearnRate) into the 16-bit dst.
layout(local_size_x = GROUP_X, local_size_y = GROUP_Y) in;
uniform sampler2D tex;
uniform sampler2D tex2;
uniform float fLearnRate;
layout(r16) writeonly uniform image2D dst;

void main() {
    ivec2 size = textureSize(tex, 0);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    vec3 c = texelFetch(tex, p, 0).rgb;
    vec3 c2 = texelFetch(tex2, p, 0).rgb;
    imageStore(dst, p, vec4(c * fLearnRate + c2 * (1.0 - fLearnRate), 1.0));
}
