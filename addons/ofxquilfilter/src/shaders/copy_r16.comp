#version 430 core
// The copy stage's draw as a compute pass: tex texel for texel into the r16 target dst.
layout(local_size_x = GROUP_X, local_size_y = GROUP_Y) in;
uniform sampler2D tex;
layout(r16) writeonly uniform image2D dst;

void main() {
    ivec2 size = textureSize(tex, 0);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    imageStore(dst, p, texelFetch(tex, p, 0));
}
