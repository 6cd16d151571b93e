#version 430 core
// Background learning: c * fLearnRate + c2 * (1 - fLearnRate), per component.
// tex: the current frame; tex2: the background accumulator, sampled at tex's normalised
// coordinate (it may have another size after the input size changed).
// fLearnRate 0 keeps tex2, 1 takes tex.
uniform sampler2D tex;
uniform sampler2D tex2;
uniform float fLearnRate;

in block {
    vec2 texCoord;
} In;

layout(location = 0) out vec3 fragColor;

void main() {
    vec3 c = texelFetch(tex, ivec2(In.texCoord * vec2(textureSize(tex, 0))), 0).rgb;
    vec3 c2 = texture(tex2, In.texCoord).rgb;
    fragColor = c * fLearnRate + c2 * (1.0 - fLearnRate);
}
