#version 330 core
// One GlyphVertex per vertex.
layout(location = 0) in vec2 position;
layout(location = 2) in vec2 texCoord;
layout(location = 4) in vec4 color;
uniform vec2 viewport;
out vec2 vTexCoord;
out vec4 vColor;
// No background known (see the grey text fragment).
out float vUnder;

void main()
{
    gl_Position = vec4(position / viewport * 2.0 - 1.0, 0.0, 1.0);
    vTexCoord = texCoord;
    vColor = color;
    vUnder = -1.0;
}
