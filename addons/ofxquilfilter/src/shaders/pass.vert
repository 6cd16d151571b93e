#version 430 core
// Vertex stage of every filter pass: the pass draws its frame buffer's rectangle in pixels,
// and the frame buffer has the size of tex, so position / size(tex) runs from 0 to 1 and
// lands on the centre of the input texel under each fragment.
// Reads: tex (only its size). Writes: Out.texCoord, gl_Position.
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 color;
layout(location = 2) in vec3 normal;
layout(location = 3) in vec2 texCoord;

uniform mat4 modelViewProjectionMatrix;
uniform sampler2D tex;

out gl_PerVertex {
    vec4 gl_Position;
};

out block {
    vec2 texCoord;
} Out;

void main() {
    Out.texCoord = position.xy / vec2(textureSize(tex, 0));
    gl_Position = modelViewProjectionMatrix * vec4(position, 1.0);
}
