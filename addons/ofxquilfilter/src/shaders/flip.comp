#version 430 core
// Compute form of flip.frag, texel for texel: mirrors tex as selected and writes its Rec. 601
// luminance. tex: the input; bVerticalMirror, bHorizontalMirror: the mirrors; dst: the 8-bit result.
layout(local_size_x = 64) in;
uniform sampler2D tex;
uniform bool bVerticalMirror;
uniform bool bHorizontalMirror;
layout(r8) writeonly uniform image2D dst;

void main() {
    ivec2 size = textureSize(tex, 0);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    ivec2 q = p;
    if (bHorizontalMirror) q.x = size.x - 1 - q.x;
    if (bVerticalMirror) q.y = size.y - 1 - q.y;
    vec3 c = texelFetch(tex, q, 0).rgb;
    imageStore(dst, p, vec4(dot(vec3(0.299, 0.587, 0.114), c)));
}
