#version 430 core
// Fixed threshold: 1 in all components where red of tex is strictly above threshold / 255,
// else 0. tex: the amplified image; threshold: level 0..255 ("Image Threshold").
// An 8-bit texel at exactly the threshold level can read back a rounding above threshold / 255;
// the guard of 1/512 level keeps it below, and moves the edge for float inputs only by that.
uniform sampler2D tex;
uniform int threshold;

in block {
    vec2 texCoord;
} In;

layout(location = 0) out vec3 fragColor;

void main() {
    float c = texelFetch(tex, ivec2(In.texCoord * vec2(textureSize(tex, 0))), 0).r;
    fragColor = vec3(c > (float(threshold) + 1.0 / 512.0) / 255.0 ? 1.0 : 0.0);
}
