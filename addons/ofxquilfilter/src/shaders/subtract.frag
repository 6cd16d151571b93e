#version 430 core
// Difference c - c2 per component; an 8-bit target keeps its positive part.
// tex: the minuend; tex2: the subtrahend, sampled at tex's normalised coordinate (it may
// have another size after the input size changed).
uniform sampler2D tex;
uniform sampler2D tex2;

in block {
    vec2 texCoord;
} In;

layout(location = 0) out vec3 fragColor;

void main() {
    vec3 c = texelFetch(tex, ivec2(In.texCoord * vec2(textureSize(tex, 0))), 0).rgb;
    vec3 c2 = texture(tex2, In.texCoord).rgb;
    fragColor = c - c2;
}
