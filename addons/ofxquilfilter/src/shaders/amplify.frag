#version 430 core
// Amplification: (255 c)^2 * (highpassAmp / 128) / 255, per component; an 8-bit input
// level v becomes v^2 * highpassAmp / 128 levels, saturated at 255 by the 8-bit target.
// tex: the high-passed image; highpassAmp: the operator's amplification factor.
uniform sampler2D tex;
uniform int highpassAmp;

in block {
    vec2 texCoord;
} In;

layout(location = 0) out vec3 fragColor;

void main() {
    float scale = float(highpassAmp) / 128.0;
    vec3 c = texelFetch(tex, ivec2(In.texCoord * vec2(textureSize(tex, 0))), 0).rgb;
    vec3 v = c * 255.0;
    fragColor = v * v * scale / 255.0;
}
