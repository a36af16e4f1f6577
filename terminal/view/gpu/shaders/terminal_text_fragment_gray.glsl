#version 330 core
// The grayscale atlas's red channel is coverage of the vertex colour; output premultiplied. The
// atlas holds a glyph as the painter draws it white on black, where, for the faces it blends in
// its text gamma (1.7), that thickens it. Over a known background of such a face (`vUnder`, its
// luminance; negative for none or another face) the share of the text colour is what the painter
// shows there: dark text on a light background comes out as light as on the CPU path, not as heavy
// as light text on a dark one.
in vec2 vTexCoord;
in vec4 vColor;
in float vUnder;
uniform sampler2D atlas;
out vec4 fragColor;

const float kTextGamma = 1.7;

void main()
{
    float coverage = texture(atlas, vTexCoord).r;
    float text = dot(vColor.rgb, vec3(0.2126, 0.7152, 0.0722));
    if (vUnder >= 0.0 && abs(text - vUnder) > 1.0 / 255.0) {
        float share = pow(coverage, kTextGamma);
        float shown = pow(mix(pow(vUnder, kTextGamma), pow(text, kTextGamma), share), 1.0 / kTextGamma);
        coverage = clamp((shown - vUnder) / (text - vUnder), 0.0, 1.0);
    }
    float alpha = vColor.a * coverage;
    fragColor = vec4(vColor.rgb * alpha, alpha);
}
