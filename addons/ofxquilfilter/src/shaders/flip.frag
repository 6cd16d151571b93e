#version 430 core
// Mirrors tex as selected and turns it into Rec. 601 luminance, written to all components.
// bVerticalMirror: top to bottom; bHorizontalMirror: left to right; both: half a turn.
// Output 0..1 for inputs 0..1. Sampling 1 - x at a texel centre is texel size - 1 - x,
// so the mirror is an integer fetch.
uniform sampler2D tex;
uniform bool bVerticalMirror;
uniform bool bHorizontalMirror;

in block {
    vec2 texCoord;
} In;

layout(location = 0) out vec3 fragColor;

void main() {
    ivec2 size = textureSize(tex, 0);
    ivec2 p = ivec2(In.texCoord * vec2(size));
    if (bHorizontalMirror) p.x = size.x - 1 - p.x;
    if (bVerticalMirror) p.y = size.y - 1 - p.y;
    vec3 c = texelFetch(tex, p, 0).rgb;
    fragColor = vec3(dot(vec3(0.299, 0.587, 0.114), c));
}
