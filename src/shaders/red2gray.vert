#version 430 core
// Vertex stage of the application's luminance program: passes the vertex's own texture
// coordinate (0 to 1 with rectangle textures off) and places the vertex through the renderer's
// matrix. tex is declared for the program's interface and not read here.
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
    Out.texCoord = texCoord;
    gl_Position = modelViewProjectionMatrix * vec4(position, 1.0);
}
