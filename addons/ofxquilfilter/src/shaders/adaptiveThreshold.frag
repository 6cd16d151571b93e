#version 430 core
// Mean adaptive threshold: 1 where red of tex is strictly above the mean of the square window
// around it plus threshSize / 255, else 0. threshold: window size, made odd and at least 3
// (3, 5, 21 for 20, 255 for 254); threshSize: offset in levels. The window is cut at the
// image border; the loops run over exactly the texels inside, rows in order.
uniform sampler2D tex;
uniform int threshold;
uniform int threshSize;

in block {
    vec2 texCoord;
} In;

layout(location = 0) out vec3 fragColor;

void main() {
    ivec2 size = textureSize(tex, 0);
    ivec2 p = ivec2(In.texCoord * vec2(size));
    int half_window = (max(3, threshold) / 2 * 2 + 1) / 2;
    ivec2 lo = max(ivec2(-half_window), -p);
    ivec2 hi = min(ivec2(half_window), size - 1 - p);
    float sum = 0.0;
    for (int j = lo.y; j <= hi.y; ++j) {
        for (int i = lo.x; i <= hi.x; ++i) {
            sum += texelFetch(tex, p + ivec2(i, j), 0).r;
        }
    }
    float count = float((hi.x - lo.x + 1) * (hi.y - lo.y + 1));
    float mean = sum / count + float(threshSize) / 255.0;
    float c = texelFetch(tex, p, 0).r;
    fragColor = vec3(c > mean ? 1.0 : 0.0);
}
