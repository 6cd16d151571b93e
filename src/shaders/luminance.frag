#version 430 core
// Rec. 601 luminance of tex at the texture coordinate, written to all components; a grey
// input keeps its value. tex stays on unit 0, where the framework binds the drawn texture.
uniform sampler2D tex;

in block {
    vec2 texCoord;
} In;

layout(location = 0) out vec3 fragColor;

void main() {
    vec3 c = texture(tex, In.texCoord).rgb;
    fragColor = vec3(dot(vec3(0.299, 0.587, 0.114), c));
}
